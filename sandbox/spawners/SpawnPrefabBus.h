#pragma once
// The spawn button for something large, such as a bus: as SpawnPrefab, 7 units ahead of the player.
#include "sandbox/spawners/SpawnPrefab.h"

namespace propyard {

class SpawnPrefabBus : public SpawnPrefab {
protected:
    float Distance() const override { return 7.0f; }
};

} // namespace propyard
