// The physics components and assets in the type registry: what scene files may name and set.
#include "platform/engine/core/Reflect.h"
#include "platform/engine/physics/BoxCollider.h"
#include "platform/engine/physics/CapsuleCollider.h"
#include "platform/engine/physics/CharacterController.h"
#include "platform/engine/physics/ConfigurableJoint.h"
#include "platform/engine/physics/FixedJoint.h"
#include "platform/engine/physics/MeshCollider.h"
#include "platform/engine/physics/PhysicMaterial.h"
#include "platform/engine/physics/PhysicsWorld.h"
#include "platform/engine/physics/Rigidbody.h"
#include "platform/engine/physics/SphereCollider.h"

namespace propyard {

// Tells the type registry which names stand for the physics classes, their settings and their enum
// values, so that data can set them by text. The enum tables pair a text with an enumerator for
// the members of those types registered further down. RegisterPhysicsTypes fills the registry in
// one pass and declares a base such as Collider or Joint ahead of the types that build on it. Body
// and collider settings go through a getter and a setter, while joint and material settings are
// bound to the member itself. The registry holds the result; nothing is kept here between calls.
template <> struct EnumNames<RigidbodyInterpolation> {
    static constexpr std::pair<const char*, RigidbodyInterpolation> values[] = {
        {"None", RigidbodyInterpolation::None},
        {"Interpolate", RigidbodyInterpolation::Interpolate},
        {"Extrapolate", RigidbodyInterpolation::Extrapolate}};
};
// When a body is rebuilt, the three modes other than Discrete are treated alike: each turns on
// Bullet's swept test with the same thresholds.
template <> struct EnumNames<CollisionDetectionMode> {
    static constexpr std::pair<const char*, CollisionDetectionMode> values[] = {
        {"Discrete", CollisionDetectionMode::Discrete},
        {"Continuous", CollisionDetectionMode::Continuous},
        {"ContinuousDynamic", CollisionDetectionMode::ContinuousDynamic},
        {"ContinuousSpeculative", CollisionDetectionMode::ContinuousSpeculative}};
};
template <> struct EnumNames<CapsuleDirection> {
    static constexpr std::pair<const char*, CapsuleDirection> values[] = {
        {"X", CapsuleDirection::X}, {"Y", CapsuleDirection::Y}, {"Z", CapsuleDirection::Z}};
};
// RebuildJoint turns these into a lower and an upper bound per axis: Locked gives 0 and 0, Limited
// takes the joint's limits, and Free gives 1 and -1, which Bullet reads as no limit.
template <> struct EnumNames<ConfigurableJointMotion> {
    static constexpr std::pair<const char*, ConfigurableJointMotion> values[] = {
        {"Locked", ConfigurableJointMotion::Locked},
        {"Limited", ConfigurableJointMotion::Limited},
        {"Free", ConfigurableJointMotion::Free}};
};
// A mode other than Average makes a material count as non-default in PhysicsWorld, even if its
// friction and bounciness have the default numbers.
template <> struct EnumNames<PhysicMaterialCombine> {
    static constexpr std::pair<const char*, PhysicMaterialCombine> values[] = {
        {"Average", PhysicMaterialCombine::Average},
        {"Minimum", PhysicMaterialCombine::Minimum},
        {"Multiply", PhysicMaterialCombine::Multiply},
        {"Maximum", PhysicMaterialCombine::Maximum}};
};

// Describes the struct itself, so that the five limit members of ConfigurableJoint can be
// registered as plain fields and still be set part by part.
void SoftJointLimit::Describe(TypeBuilder<SoftJointLimit>& b) {
    b.Field("limit", &SoftJointLimit::limit)
        .Field("bounciness", &SoftJointLimit::bounciness)
        .Field("contactDistance", &SoftJointLimit::contactDistance);
}

void RegisterPhysicsTypes(TypeRegistry& r) {
    // Rigidbody stands for the whole set: if it is known, the function has run on this registry
    // before, and a second pass would register the names twice.
    if (r.Find("Rigidbody")) return;

    DataAssetType<PhysicMaterial>(r, "PhysicMaterial")
        .Field("dynamicFriction", &PhysicMaterial::dynamicFriction)
        .Field("staticFriction", &PhysicMaterial::staticFriction)
        .Field("bounciness", &PhysicMaterial::bounciness)
        .Field("frictionCombine", &PhysicMaterial::frictionCombine)
        .Field("bounceCombine", &PhysicMaterial::bounceCombine);

    // The setters matter here, because the Bullet body holds copies of these values and has to be
    // told of a change. Mass must be above zero, since Bullet takes a body of mass zero for a
    // static one; drag may be exactly zero.
    ComponentType<Rigidbody>(r, "Rigidbody")
        .Property<float>("mass", &Rigidbody::mass, &Rigidbody::SetMass).Above(0)
        .Property<float>("drag", &Rigidbody::drag, &Rigidbody::SetDrag).AtLeast(0)
        .Property<float>("angularDrag", &Rigidbody::angularDrag, &Rigidbody::SetAngularDrag).AtLeast(0)
        .Property<bool>("useGravity", &Rigidbody::useGravity, &Rigidbody::SetUseGravity)
        .Property<bool>("isKinematic", &Rigidbody::isKinematic, &Rigidbody::SetKinematic)
        .Property<bool>("freezeRotation", &Rigidbody::freezeRotation, &Rigidbody::SetFreezeRotation)
        .Property<RigidbodyInterpolation>("interpolation", &Rigidbody::interpolation, &Rigidbody::SetInterpolation)
        .Property<CollisionDetectionMode>("collisionDetectionMode", &Rigidbody::collisionDetectionMode,
                                          &Rigidbody::SetCollisionDetectionMode)
        .Operation("WakeUp", &Rigidbody::WakeUp)
        .Operation("Sleep", &Rigidbody::Sleep);

    // Carries what the collider shapes have in common. The four shapes below name it as their
    // base, so isTrigger and material are not repeated there.
    ComponentType<Collider>(r, "Collider")
        .Property<bool>("isTrigger", &Collider::isTrigger, &Collider::SetTrigger)
        .Property<AssetRef<PhysicMaterial>>("material", &Collider::material, &Collider::SetMaterial);
    ComponentType<BoxCollider, Collider>(r, "BoxCollider")
        .Property<Vector3>("center", &BoxCollider::center, &BoxCollider::SetCenter)
        .Property<Vector3>("size", &BoxCollider::size, &BoxCollider::SetSize).AtLeast(0);
    ComponentType<SphereCollider, Collider>(r, "SphereCollider")
        .Property<Vector3>("center", &SphereCollider::center, &SphereCollider::SetCenter)
        .Property<float>("radius", &SphereCollider::radius, &SphereCollider::SetRadius).AtLeast(0);
    ComponentType<CapsuleCollider, Collider>(r, "CapsuleCollider")
        .Property<Vector3>("center", &CapsuleCollider::center, &CapsuleCollider::SetCenter)
        .Property<float>("radius", &CapsuleCollider::radius, &CapsuleCollider::SetRadius).AtLeast(0)
        .Property<float>("height", &CapsuleCollider::height, &CapsuleCollider::SetHeight).AtLeast(0)
        .Property<CapsuleDirection>("direction", &CapsuleCollider::direction, &CapsuleCollider::SetDirection);
    ComponentType<MeshCollider, Collider>(r, "MeshCollider")
        .Property<AssetRef<Mesh>>("mesh", &MeshCollider::mesh, &MeshCollider::SetMesh)
        .Property<bool>("convex", &MeshCollider::convex, &MeshCollider::SetConvex);

    // Registered without Collider as its base, although PhysicsWorld handles it as one, so this
    // entry does not list isTrigger or material. RebuildSolo likewise ignores the trigger flag of
    // a character.
    ComponentType<CharacterController>(r, "CharacterController")
        .Property<float>("height", &CharacterController::height, &CharacterController::SetHeight)
        .Property<float>("radius", &CharacterController::radius, &CharacterController::SetRadius)
        .Property<Vector3>("center", &CharacterController::center, &CharacterController::SetCenter)
        .Property<float>("slopeLimit", &CharacterController::slopeLimit, &CharacterController::SetSlopeLimit)
        .Property<float>("stepOffset", &CharacterController::stepOffset, &CharacterController::SetStepOffset)
        .Property<float>("skinWidth", &CharacterController::skinWidth, &CharacterController::SetSkinWidth)
        .Property<float>("minMoveDistance", &CharacterController::minMoveDistance, &CharacterController::SetMinMoveDistance);

    // Plain fields without setters: nothing is called when one is written. PhysicsWorld notices a
    // change by comparing the joint's fields with a stored copy at the start of each step, and
    // then builds the constraint again.
    ComponentType<Joint>(r, "Joint")
        .Field("connectedBody", &Joint::connectedBody)
        .Field("anchor", &Joint::anchor)
        .Field("connectedAnchor", &Joint::connectedAnchor)
        .Field("autoConfigureConnectedAnchor", &Joint::autoConfigureConnectedAnchor)
        .Field("axis", &Joint::axis)
        .Field("secondaryAxis", &Joint::secondaryAxis)
        .Field("enableCollision", &Joint::enableCollision)
        .Field("breakForce", &Joint::breakForce)
        .Field("breakTorque", &Joint::breakTorque);
    // The three linear axes share linearLimit. Of the angular axes, x has separate low and high
    // limits, while y and z have one limit each that is applied to both sides of zero.
    ComponentType<ConfigurableJoint, Joint>(r, "ConfigurableJoint")
        .Field("xMotion", &ConfigurableJoint::xMotion)
        .Field("yMotion", &ConfigurableJoint::yMotion)
        .Field("zMotion", &ConfigurableJoint::zMotion)
        .Field("angularXMotion", &ConfigurableJoint::angularXMotion)
        .Field("angularYMotion", &ConfigurableJoint::angularYMotion)
        .Field("angularZMotion", &ConfigurableJoint::angularZMotion)
        .Field("linearLimit", &ConfigurableJoint::linearLimit)
        .Field("lowAngularXLimit", &ConfigurableJoint::lowAngularXLimit)
        .Field("highAngularXLimit", &ConfigurableJoint::highAngularXLimit)
        .Field("angularYLimit", &ConfigurableJoint::angularYLimit)
        .Field("angularZLimit", &ConfigurableJoint::angularZLimit);
    // Adds no settings of its own to those of Joint.
    ComponentType<FixedJoint, Joint>(r, "FixedJoint");
}

} // namespace propyard
