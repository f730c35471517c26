#pragma once
// A trigger volume that takes `damage` from the Health of each collider's object as it enters; objects
// without a Health are ignored. Staying inside does no further harm; every new entry does.
#include "platform/engine.h"

namespace propyard {

class DamageOnTrigger : public Component {
public:
    int damage = 25;

    void OnTriggerEnter(Collider& other) override;
};

} // namespace propyard
