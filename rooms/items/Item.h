#pragma once
// Something the multiplayer character carries and uses: its description (`itemInfo`) and the object
// shown while it is equipped (`itemGameObject`, shown and hidden by the character). A gun also leaves
// an impact mark where it hits.
#include "platform/engine.h"
#include "rooms/items/ItemInfo.h"
#include <memory>

namespace propyard {

class Item : public Component {
public:
    std::shared_ptr<ItemInfo> itemInfo;
    Ref<SceneObject> itemGameObject;

    // Runs on the owner's client, once per press of the fire input.
    virtual void Use() = 0;
};

class Gun : public Item {
public:
    std::shared_ptr<Template> bulletImpactTemplate;
};

} // namespace propyard
