/*
 * Grabs the rigidbody at the centre of the view and carries, turns, pushes, pulls or freezes it.
 * OnFrame reads the input and leaves it in members such as _desiredRotation, _rotationInput and
 * _scrollWheelInput; OnPhysicsStep turns these into the body's velocity and rotation.
 * _grabbedRigidbody tells whether something is held: TryGrab sets it, ReleaseObject clears it and
 * restores the body, and ForgetLostBody clears it when the body no longer exists. That check comes
 * first in both loops, because a body can vanish between them. Listeners learn of mode changes
 * through the setters, which fire only on a change.
 */
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"
#include "common/Lookup.h"
#include "common/WorldEdits.h"
#include "platform/engine/render/Camera.h"
#include "platform/touch.h"
#include <algorithm>

namespace propyard {

namespace {
// Euler angles read back from a float rotation carry noise of a few thousandths of a degree; a
// fraction of one half within this many degrees counts as a tie.
constexpr double kSnapTieDegrees = 1e-3;
} // namespace

// Rounds each Euler angle to the nearest multiple of the grid. With a grid of 45, 50 degrees is
// 1.11 steps and becomes 45. Ties go to the even step: 22.5 becomes 0 and 67.5 becomes 90. The
// tolerance is divided by the grid because the rounding works in steps, not degrees.
Quaternion PhysicsGunInteractionBehavior::SnapToGrid(Quaternion rotation, float grid) {
    if (!(grid > 0)) return rotation; // no grid (a slider left at 0): nothing to snap to
    Vector3 e = rotation.eulerAngles();
    for (int i = 0; i < 3; ++i) {
        double n = Maths::RoundHalfToEven(double(e[i]) / grid, kSnapTieDegrees / std::fabs(grid));
        e[i] = float(n * grid);
    }
    return Quaternion::Euler(e);
}

// Picks the direction with the largest dot product. On a tie the earlier entry stays, so the order
// of the list matters; an empty list gives a default vector.
Vector3 PhysicsGunInteractionBehavior::GetDirectionVector(const std::vector<Vector3>& directions,
                                                          Vector3 direction) {
    float best = -Maths::Infinity;
    Vector3 result;
    for (const Vector3& d : directions) {
        float dot = Vector3::Dot(d, direction);
        if (dot > best) {
            best = dot;
            result = d;
        }
    }
    return result;
}

void PhysicsGunInteractionBehavior::SetUserRotation(bool value) {
    if (value == m_UserRotation) return;
    m_UserRotation = value;
    OnRotation.Invoke(value);
}

void PhysicsGunInteractionBehavior::SetSnapRotation(bool value) {
    if (value == m_SnapRotation) return;
    m_SnapRotation = value;
    OnRotationSnapped.Invoke(value);
}

void PhysicsGunInteractionBehavior::SetRotationAxis(bool value) {
    if (value == m_RotationAxis) return;
    m_RotationAxis = value;
    OnAxisChanged.Invoke(value);
}

void PhysicsGunInteractionBehavior::OnStarted() {
    FindPlayerAndCamera();
    if (!_camera) log().Error("PhysicsGunInteractionBehavior missing Camera", this);
}

void PhysicsGunInteractionBehavior::FindPlayerAndCamera() {
    // The player carrying this gun (with two players, each gun its own), else the scene's; the camera
    // tagged "MainCamera" in that player, else the scene's.
    SceneObject* player = OwnPlayer(*this);
    PlayerTransform = player ? &player->transform() : nullptr;
    Camera* camera = nullptr;
    if (SceneObject* own = player ? FindTagInChildren(player->transform(), "MainCamera") : nullptr)
        camera = own->GetComponent<Camera>();
    if (SceneObject* any = camera ? nullptr : scene().FindWithTag("MainCamera")) camera = any->GetComponent<Camera>();
    _camera = camera;
    // The keys are reserved once, though this method runs again whenever the player or camera is
    // lost.
    if (!_camera || m_KeysReserved) return;
    // The rotation keys are read here directly: the kit warns when its key map gives them a meaning.
    TouchKit::Of(*this).ReserveKeys(
        "PhysicsGun", {Rotate, SnapRotation, SwitchAxis, RotateZ, RotationSpeedIncrease, ResetRotation});
    m_KeysReserved = true;
}

// Needs a camera; the callers check for one first.
Ray PhysicsGunInteractionBehavior::CenterRay() const {
    return _camera->ViewportPointToRay({0.5f, 0.5f, 0.5f});
}

// Pushing is allowed up to the maximum distance and pulling down to the minimum, so a body beyond
// one limit can still be moved back. The distance runs from the player to the body's own position,
// not to the grabbed point.
bool PhysicsGunInteractionBehavior::CheckObjectDistance(float direction) const {
    float d = Vector3::Distance(PlayerTransform->position(), _grabbedRigidbody->position());
    if (direction > 0) return d <= _maxGrabDistance;
    if (direction < 0) return d >= _minObjectDistance;
    return false;
}

bool PhysicsGunInteractionBehavior::ForgetLostBody() {
    // A reference that is empty but still has an identity pointed at a body that has since been
    // destroyed; one that was never set, or was cleared, has none. The body cannot be restored any
    // more, so only the gun's own state is reset.
    if (_grabbedRigidbody || !_grabbedRigidbody.identity()) return false;
    _grabbedRigidbody = nullptr;
    _grabbedTransform = nullptr;
    _scrollWheelInput = _zeroVector3;
    _rotationInput = _zeroVector3;
    _distanceChanged = false;
    StartPoint = MidPoint = EndPoint = _zeroVector3;
    // The view lock and the snapped-axis label follow these; nothing is left locked.
    SetUserRotation(false);
    SetSnapRotation(false);
    return true;
}

void PhysicsGunInteractionBehavior::OnFrame() {
    ForgetLostBody();
    // The player or its camera went away (the player died and a new one came): the gun looks again,
    // and works for whoever carries it now.
    if (!_camera || !PlayerTransform) FindPlayerAndCamera();
    if (!_camera || !PlayerTransform) {
        if (_grabbedRigidbody) ReleaseObject(); // the player or its camera went away
        return;
    }
    TouchKit& kit = TouchKit::Of(*this);
    Input& in = input();

    // Letting go of Fire ends the hold and also clears _justReleased, which allows the next grab.
    if (!kit.GetButton("Fire")) {
        if (_grabbedRigidbody) ReleaseObject();
        _justReleased = false;
        return;
    }
    if (!_grabbedRigidbody) {
        if (!_justReleased) TryGrab();
        return; // rotation, distance and freeze input count from the next frame on
    }

    Rigidbody& body = *_grabbedRigidbody;
    SetUserRotation(in.GetKey(Rotate));
    // Turning starts from the rotation the body has now, not from a target it was still moving
    // towards.
    if (in.GetKeyDown(Rotate)) _desiredRotation = body.rotation();
    if (in.GetKey(ResetRotation)) body.MoveRotation(Quaternion::identity());
    if (!in.GetKey(Rotate)) {
        SetSnapRotation(false);
    } else {
        const bool rotateZ = in.GetKey(RotateZ);
        const float multiplier = in.GetKey(RotationSpeedIncrease) ? 2.5f : 1.0f;
        if (in.GetKeyDown(SwitchAxis)) {
            SetRotationAxis(!m_RotationAxis);
            OnAxisChanged.Invoke(m_RotationAxis);
        }
        // The snapped rotation is also made the target, otherwise the next physics step would turn
        // the body back towards the old one.
        if (in.GetKeyDown(SnapRotation)) {
            SetSnapRotation(true);
            Quaternion snapped = SnapToGrid(_grabbedTransform->rotation(), SnapRotationDegrees);
            body.MoveRotation(snapped);
            _desiredRotation = snapped;
        } else if (in.GetKeyUp(SnapRotation)) {
            SetSnapRotation(false);
        }
        const float mx = in.GetAxisRaw("Mouse X"), my = in.GetAxisRaw("Mouse Y");
        // Horizontal mouse movement turns about either the up or the forward axis, so the other
        // component is zeroed. The input waits here until a physics step uses and clears it.
        if (std::fabs(mx) > _rotationTollerance) {
            const float v = multiplier * mx * _rotationSenstivity;
            _rotationInput.x = rotateZ ? 0 : v;
            _rotationInput.z = rotateZ ? v : 0;
        }
        if (std::fabs(my) > _rotationTollerance) _rotationInput.y = multiplier * my * _rotationSenstivity;
    }

    float s = in.GetAxis("Mouse ScrollWheel");
    // The buttons replace the wheel's value for this frame; Back wins when both are pressed.
    if (kit.GetButtonDown("Back"))
        s = -0.4f;
    else if (kit.GetButtonDown("ForwardScroll"))
        s = 0.4f;
    if (s != 0 && CheckObjectDistance(s)) {
        _distanceChanged = true;
        _scrollWheelInput = PlayerTransform->forward() * (_scrollWheelSensitivity * s);
    } else {
        _scrollWheelInput = _zeroVector3;
    }

    // Freeze flips the kinematic state that ReleaseObject restores: a loose body stays fixed where
    // it is, a fixed one becomes loose. _justReleased keeps the gun from grabbing it again while
    // Fire is still held.
    if (kit.GetButtonDown("Freeze")) {
        body.SetCollisionDetectionMode(_wasKinematic ? CollisionDetectionMode::Continuous
                                                     : CollisionDetectionMode::ContinuousSpeculative);
        _wasKinematic = !_wasKinematic;
        body.SetKinematic(_wasKinematic);
        _justReleased = true;
        ReleaseObject();
    }
}

void PhysicsGunInteractionBehavior::OnDisabled() {
    if (!ForgetLostBody() && _grabbedRigidbody) ReleaseObject();
    _justReleased = false;
}

void PhysicsGunInteractionBehavior::TryGrab() {
    RaycastHit hit;
    if (!Physics(*this).Raycast(CenterRay(), hit, _maxGrabDistance, _grabLayer)) return;
    // (A body destroyed earlier in this frame still answers queries until the frame ends.)
    if (!hit.rigidbody || !hit.rigidbody->IsAlive()) return;
    Rigidbody& body = *hit.rigidbody;
    _grabbedRigidbody = &body;
    _wasKinematic = body.isKinematic();
    // A kinematic body would ignore the velocity the gun gives it. Its rotation is frozen so that
    // collisions do not turn it while the gun does.
    body.SetKinematic(false);
    body.SetFreezeRotation(true);
    _initialInterpolationSetting = body.interpolation();
    // The rotation relative to the player. With the player at yaw 30 and the body at 50 this is
    // 20, so when the player turns to 90 the body follows to 110.
    _rotationDifference = Quaternion::Inverse(PlayerTransform->rotation()) * body.rotation();
    // Until the first physics step chooses one, the body keeps the rotation it has (a release before
    // that step must not turn it to an old rotation).
    _desiredRotation = body.rotation();
    // Kept in local space, so the grabbed spot turns with the body.
    _hitOffsetLocal = hit.transform->InverseTransformVector(hit.point - hit.transform->position());
    _currentGrabDistance = hit.distance;
    _grabbedTransform = &body.transform();
    // The earlier kinematic state is passed along because the body itself has already been
    // changed.
    if (WorldEdits* edits = WorldEdits::Of(engine())) edits->Grabbed(body, _wasKinematic);
    OnObjectGrabbed.Invoke(&body.object());
}

void PhysicsGunInteractionBehavior::OnPhysicsStep() {
    ForgetLostBody();
    if (!_grabbedRigidbody || !_grabbedTransform || !_camera || !PlayerTransform) return;
    Rigidbody& body = *_grabbedRigidbody;
    const Ray ray = CenterRay();
    // The axes must be current before the rotations below use them.
    UpdateRotationAxis();

    const Quaternion playerRotation = PlayerTransform->rotation();
    auto R = [](float degrees, Vector3 axis) { return Quaternion::AngleAxis(degrees, axis); };
    const Quaternion free = R(_rotationInput.z, _forward) * R(_rotationInput.y, _right) *
                            R(-_rotationInput.x, _up) * _desiredRotation;
    const Quaternion following = playerRotation * _rotationDifference;

    if (m_UserRotation && m_SnapRotation) {
        // Mouse movement adds up until one axis passes the threshold, then the body turns by a
        // grid step. With a threshold of 15 and a grid of 45, an x of 20 becomes 65; turning an
        // unrotated body by -65 about world up reads as 295, or 6.56 steps, and snaps to 315, one
        // step back from 0. Axes below the threshold are dropped, and the sum starts again from
        // zero.
        _lockedRot += _rotationInput;
        const float t = _snappedRotationSens;
        if (std::fabs(_lockedRot.x) > t || std::fabs(_lockedRot.y) > t || std::fabs(_lockedRot.z) > t) {
            Vector3 c = _lockedRot;
            for (int i = 0; i < 3; ++i)
                c[i] = c[i] > t ? c[i] + SnapRotationDegrees : (c[i] < -t ? c[i] - SnapRotationDegrees : 0);
            Quaternion q = R(-c.x, _up) * R(c.y, _right) * R(c.z, _forward) * _desiredRotation;
            _desiredRotation = SnapToGrid(q, SnapRotationDegrees);
            _lockedRot = _zeroVector3;
        }
    } else if (m_UserRotation) {
        _desiredRotation = free;
    } else {
        _desiredRotation = following;
    }

    body.SetAngularVelocity(_zeroVector3);
    // Cleared so that a second physics step in the same frame does not apply the input again.
    _rotationInput = _zeroVector3;
    // Stored anew after each step, so that when the player stops turning the body it follows the
    // view from its new rotation instead of jumping back.
    _rotationDifference = Quaternion::Inverse(playerRotation) * _desiredRotation;

    const Vector3 hold = ray.GetPoint(_currentGrabDistance) + _scrollWheelInput;
    // Aims the grabbed spot, not the body's origin, at the hold point.
    const Vector3 target = hold - _grabbedTransform->TransformVector(_hitOffsetLocal);
    const Vector3 gap = target - _grabbedTransform->position();
    const float step = time().fixedDeltaTime;
    // The old velocity is cleared, so the change below is the whole velocity. With a gap of 1, a
    // step of 0.02 and a mass of 1 it is 15, which covers 0.3 of the gap in one step; a mass of 3
    // gives 5, so heavy bodies lag behind.
    body.SetVelocity(_zeroVector3);
    body.AddForce(gap / step * 0.3f / body.mass(), ForceMode::VelocityChange);

    RotateGrabbedObject();

    // The scroll offset becomes part of the grab distance, so the body stays there once the wheel
    // rests. When both point along the ray, a distance of 4 and an offset of 0.5 give 4.5.
    if (_distanceChanged) {
        _distanceChanged = false;
        _currentGrabDistance = Vector3::Distance(ray.origin, hold);
    }

    // MidPoint is where the grabbed spot should be and EndPoint where it is, so they differ while
    // the body lags.
    StartPoint = _laserStartPoint ? _laserStartPoint->position() : transform().position();
    MidPoint = hold;
    EndPoint = _grabbedTransform->TransformPoint(_hitOffsetLocal);
}

void PhysicsGunInteractionBehavior::RotateGrabbedObject() {
    Rigidbody& body = *_grabbedRigidbody;
    // Covers a share of the remaining turn in each step: a _rotationSpeed of 10 and a step of 0.02
    // give a fifth.
    body.MoveRotation(
        Quaternion::Lerp(body.rotation(), _desiredRotation, time().fixedDeltaTime * _rotationSpeed));
}

// Free turning uses the player's axes. Snapped turning uses the body's own axes, or those of the
// body's axes that lie nearest to the player's.
void PhysicsGunInteractionBehavior::UpdateRotationAxis() {
    if (!m_SnapRotation) {
        _forward = PlayerTransform->forward();
        _right = PlayerTransform->right();
        _up = PlayerTransform->up();
    } else if (m_RotationAxis) {
        _forward = _grabbedTransform->forward();
        _right = _grabbedTransform->right();
        _up = _grabbedTransform->up();
    } else {
        NearestTranformDirection(*_grabbedTransform, *PlayerTransform, _up, _forward, _right);
    }
}

void PhysicsGunInteractionBehavior::NearestTranformDirection(const Transform& transformToCheck,
                                                             const Transform& referenceTransform, Vector3& up,
                                                             Vector3& forward, Vector3& right) const {
    const Vector3 f = transformToCheck.forward(), u = transformToCheck.up(), r = transformToCheck.right();
    std::vector<Vector3> directions{f, -f, u, -u, r, -r};
    // Removes a chosen axis together with its opposite, leaving four candidates and then two, so
    // the three results lie on different axes of the body. Up is chosen first and so gets the best
    // match.
    auto remove = [&](Vector3 v) {
        std::erase_if(directions, [&](const Vector3& d) { return d == v || d == -v; });
    };
    up = GetDirectionVector(directions, referenceTransform.up());
    remove(up);
    forward = GetDirectionVector(directions, referenceTransform.forward());
    remove(forward);
    right = GetDirectionVector(directions, referenceTransform.right());
}

// Needs a held body. The turn still in progress is completed, then the state noted at the grab, or
// flipped by Freeze, is put back. WorldEdits hears of the release only after that, and listeners
// get null once the gun's references are cleared.
void PhysicsGunInteractionBehavior::ReleaseObject() {
    Rigidbody& body = *_grabbedRigidbody;
    body.MoveRotation(_desiredRotation);
    body.SetKinematic(_wasKinematic);
    body.SetInterpolation(_initialInterpolationSetting);
    body.SetFreezeRotation(false);
    if (WorldEdits* edits = WorldEdits::Of(engine())) edits->Released(body);
    _grabbedRigidbody = nullptr;
    _grabbedTransform = nullptr;
    _scrollWheelInput = _zeroVector3;
    SetUserRotation(false);
    SetSnapRotation(false);
    StartPoint = MidPoint = EndPoint = _zeroVector3;
    OnObjectGrabbed.Invoke(nullptr);
}

} // namespace propyard
