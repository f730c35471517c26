#pragma once
// The physics gun: while "Fire" is held it grabs the rigid body under the centre of the view and carries
// it at its grab distance in front of the player; the rotation keys turn it freely or in angular steps
// about the player's or the body's axes, "Back"/"ForwardScroll" and the scroll wheel pull it closer or
// push it away, "Freeze" leaves it frozen in the air (or lets a frozen one fall), and letting go keeps
// the velocity of the last physics step, which is how bodies are thrown.
//
// The per-frame handler reads the input and hands it to the physics step in plain fields
// (_rotationInput, _scrollWheelInput, _distanceChanged); the physics step drives the held body through
// velocity changes and move-rotations only. Companions follow the four events: the view lock
// (FPSControllerBridge), the snapped-axis label (GUIController), the beam and the axis arrows.
//
// It derives from the client-server layer's networked-component base and uses none of it: no commands,
// no authority test; every instance acts on the local input of its device.
#include "platform/clientserver.h"
#include "platform/engine.h"
#include "platform/engine/physics/Physics.h"
#include <vector>

namespace propyard {

class Camera;

using BoolEvent = Event<bool>;
using GrabEvent = Event<SceneObject*>;

class PhysicsGunInteractionBehavior : public NetworkBehaviour {
public:
    LayerMask _grabLayer = LayerMask(Layers::kDefaultQueryMask);
    Ref<Camera> _camera;
    KeyCode Rotate = KeyCode::R;
    KeyCode SnapRotation = KeyCode::LeftShift;
    KeyCode SwitchAxis = KeyCode::Tab;
    KeyCode RotateZ = KeyCode::Space;
    KeyCode RotationSpeedIncrease = KeyCode::LeftControl;
    KeyCode ResetRotation = KeyCode::LeftAlt;
    Ref<Rigidbody> _grabbedRigidbody;
    Ref<Transform> _grabbedTransform;
    Vector3 _hitOffsetLocal;
    float _currentGrabDistance = 0;
    RigidbodyInterpolation _initialInterpolationSetting = RigidbodyInterpolation::None;
    Quaternion _rotationDifference{0, 0, 0, 0};
    Ref<Transform> _laserStartPoint;
    Vector3 _rotationInput;
    Ref<Transform> PlayerTransform;
    float _rotationSenstivity = 1.5f;
    float SnapRotationDegrees = 45;
    float _snappedRotationSens = 15;
    float _rotationSpeed = 5;
    Quaternion _desiredRotation = Quaternion::identity();
    float _rotationTollerance = 0.8f;
    Vector3 _lockedRot;
    Vector3 _forward, _up, _right;
    Vector3 _scrollWheelInput;
    float _scrollWheelSensitivity = 5;
    float _minObjectDistance = 2.5f;
    float _maxGrabDistance = 50;
    bool _distanceChanged = false;
    Vector3 _zeroVector3 = Vector3::zero(), _oneVector3 = Vector3::one();
    Vector2 _zeroVector2;
    bool _justReleased = false;
    bool _wasKinematic = false;
    BoolEvent OnRotation;
    BoolEvent OnRotationSnapped;
    BoolEvent OnAxisChanged;
    GrabEvent OnObjectGrabbed;
    // The beam's points (muzzle, hold point, grab point on the body), written by the physics step.
    Vector3 StartPoint, MidPoint, EndPoint;

    // The axes chosen in the latest physics step, and the held transform (none while nothing is held).
    Vector3 CurrentForward() const { return _forward; }
    Vector3 CurrentUp() const { return _up; }
    Vector3 CurrentRight() const { return _right; }
    Transform* CurrentGrabbedTransform() const { return _grabbedTransform.get(); }

    // Read-only views of the three modes.
    bool userRotation() const { return m_UserRotation; }
    bool snapRotation() const { return m_SnapRotation; }
    bool rotationAxis() const { return m_RotationAxis; }

    // Each Euler angle of `rotation` put on the nearest multiple of `grid` degrees, ties to the even
    // multiple (with the default 45: 22.5 to 0, 67.5 to 90). A grid of 0 or less leaves it as it is.
    static Quaternion SnapToGrid(Quaternion rotation, float grid);
    // The candidate with the greatest dot product with `direction` (the first of equals); zero for none.
    static Vector3 GetDirectionVector(const std::vector<Vector3>& directions, Vector3 direction);

    void OnStarted() override;
    void OnFrame() override;
    void OnPhysicsStep() override;
    // Put away (its object deactivated, as when the player switches to the weapons) or destroyed while
    // holding a body: the body is let go as by a release, so nothing stays held, frozen in its
    // rotation or locking the view.
    void OnDisabled() override;

private:
    friend void RegisterPhysicsGunTypes(TypeRegistry& r);

    void SetUserRotation(bool value);
    void SetSnapRotation(bool value);
    void SetRotationAxis(bool value);
    Ray CenterRay() const;
    bool CheckObjectDistance(float direction) const;
    void ReleaseObject();
    void RotateGrabbedObject();
    void UpdateRotationAxis();
    void NearestTranformDirection(const Transform& transformToCheck, const Transform& referenceTransform,
                                  Vector3& up, Vector3& forward, Vector3& right) const;
    void TryGrab();
    // PlayerTransform and _camera: the carrying player's (the tagged ancestor) or the scene's.
    void FindPlayerAndCamera();
    // The body was destroyed (or lost its rigid body) while held: forget it without a release.
    bool ForgetLostBody();

    bool m_UserRotation = false;
    bool m_SnapRotation = false;
    bool m_RotationAxis = false;
    bool m_KeysReserved = false;
};

} // namespace propyard
