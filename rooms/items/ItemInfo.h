#pragma once
// What describes an item of the multiplayer character: data assets made in the editor. `itemName` is
// descriptive only; a gun's `damage` is taken from each hit.
#include "platform/engine.h"
#include <string>

namespace propyard {

class ItemInfo : public DataAsset {
public:
    std::string itemName;
};

class GunInfo : public ItemInfo {
public:
    float damage = 0; // per hit
};

} // namespace propyard
