#pragma once
// What the player's tools tell the world's history about the changes they make, so that they can be
// undone and redone: the spawn buttons, the tool gun (weld, balloon, remover), the cleanup buttons and
// the physics gun. The scene's history (a component of the sandbox) publishes itself per engine; a
// scene without one has none and the tools do not care.
//
// Each call comes at the moment named, while everything it needs is still there: Spawned after the
// object exists, Welded after the child is parented and before its body goes, WillRemove before the
// objects are marked destroyed, Grabbed and Released around a physics-gun hold.
#include <string_view>
#include <vector>
#include "platform/engine.h"

namespace propyard {

class Rigidbody;

class WorldEdits : public Component {
public:
    // The scene's history; none when the scene keeps none.
    static WorldEdits* Of(Engine& e) { return e.GetInstance<WorldEdits>(); }

    // `what` names the action for the player ("Crate", "balloon").
    virtual void Spawned(SceneObject& object, std::string_view what) = 0;
    virtual void Welded(SceneObject& child, SceneObject& parent) = 0;
    // `what` names the action ("remove", "clear props", "pop balloons").
    virtual void WillRemove(const std::vector<SceneObject*>& objects, std::string_view what) = 0;
    // A hold of the physics gun: Grabbed when it takes the body (kinematic: as the body was before the
    // gun made it dynamic), Released when it lets it go (moved, thrown, frozen or let fall).
    virtual void Grabbed(Rigidbody& body, bool wasKinematic) = 0;
    virtual void Released(Rigidbody& body) = 0;

protected:
    void Publish() { engine().SetInstance<WorldEdits>(this); }
};

} // namespace propyard
