#pragma once
// The physics gun's beam: while a body is held, a curved line from the muzzle through (towards) the
// hold point onto the grab point, with its texture scrolling along it, an outline around the body and
// a contact effect where the beam meets it. Follows the gun's OnObjectGrabbed event; changes nothing
// in the physics.
#include "platform/engine.h"
#include <vector>

namespace propyard {

class LineRenderer;
class OutlineEffect;
class PhysicsGunInteractionBehavior;

class GunLineRenderer : public Component {
public:
    int MainTex;
    Vector2 _uvAnimationRate{1, 0};
    Vector2 _uvOffset;
    int _arcResolution = 12;
    std::vector<Vector3> _inputPoints;
    Ref<LineRenderer> _lineRenderer;
    Ref<Transform> _attachEffect;
    Ref<SceneObject> _objectToHightlight;
    Ref<OutlineEffect> _outlineEffect;
    Ref<PhysicsGunInteractionBehavior> _physicsGun;

    GunLineRenderer();

    void StartLineRenderer(SceneObject* objectToHighlight);
    void StopLineRenderer();
    // The beam's points: a quadratic curve from a (the muzzle) bent by a control point 60 % of the way
    // to b (the hold point) onto c (the grab point); the last point is c itself.
    void UpdateArcPoints(Vector3 a, Vector3 b, Vector3 c);

    void OnStarted() override;
    void OnAfterFrame() override;

private:
    void OnObjectGrabbed(SceneObject* grabbedObject);
};

} // namespace propyard
