#pragma once
// A joint with each of the six degrees of freedom locked, limited or free, in the joint's frame (x along
// `axis`, y along `secondaryAxis`). Linear limits allow +-linearLimit.limit metres on each limited axis;
// the angular x limit runs from lowAngularXLimit to highAngularXLimit degrees, y and z allow +-their
// limit (y is kept below 90 degrees). Everything is free by default.
#include "platform/engine/physics/Joint.h"

namespace propyard {

template <class T> class TypeBuilder;

enum class ConfigurableJointMotion { Locked = 0, Limited = 1, Free = 2 };

struct SoftJointLimit {
    float limit = 0;        // metres for linear limits, degrees for angular ones
    float bounciness = 0;   // 0 .. 1: how much a body bounces back from the limit
    float contactDistance = 0;
    static void Describe(TypeBuilder<SoftJointLimit>& b);
};

class ConfigurableJoint final : public Joint {
public:
    ConfigurableJointMotion xMotion = ConfigurableJointMotion::Free;
    ConfigurableJointMotion yMotion = ConfigurableJointMotion::Free;
    ConfigurableJointMotion zMotion = ConfigurableJointMotion::Free;
    ConfigurableJointMotion angularXMotion = ConfigurableJointMotion::Free;
    ConfigurableJointMotion angularYMotion = ConfigurableJointMotion::Free;
    ConfigurableJointMotion angularZMotion = ConfigurableJointMotion::Free;
    SoftJointLimit linearLimit;
    SoftJointLimit lowAngularXLimit;
    SoftJointLimit highAngularXLimit;
    SoftJointLimit angularYLimit;
    SoftJointLimit angularZLimit;
};

} // namespace propyard
