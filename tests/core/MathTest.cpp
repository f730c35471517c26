/*
 * Pins down the conventions of the math types: axis directions, rotation order, angle ranges,
 * rounding and clamping. Rotations are mostly checked by what they do to known vectors, not by
 * their components, since a quaternion and its negative are the same rotation. The tests share a
 * comparison helper but no state.
 */
#include <gtest/gtest.h>
#include "platform/engine/math/Math.h"

using namespace propyard;

namespace {
// Compares axis by axis, so a failure shows which component is off. The tolerance is absolute.
void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
} // namespace

TEST(Math, EulerAppliesZThenXThenY) {
    // Pitching down 90 degrees turns forward to down; yaw 90 turns forward to right.
    ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::forward(), Vector3::down());
    ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::forward(), Vector3::right());
    // Z first: up -> left, then Y: left -> forward.
    ExpectNear(Quaternion::Euler(0, 90, 90) * Vector3::up(), Vector3::forward());
    // The right-hand factor acts first: 10 about z, then 20 about x, then 30 about y. The test
    // vector lies on none of these axes, so a wrong order would show.
    Quaternion composed = Quaternion::AngleAxis(30, Vector3::up()) * Quaternion::AngleAxis(20, Vector3::right()) *
                          Quaternion::AngleAxis(10, Vector3::forward());
    ExpectNear(Quaternion::Euler(20, 30, 10) * Vector3(1, 2, 3), composed * Vector3(1, 2, 3));
}

TEST(Math, EulerAnglesReportedInZeroTo360) {
    ExpectNear(Quaternion::Euler(-10, 370, 0).eulerAngles(), {350, 10, 0}, 1e-3f);
    ExpectNear(Quaternion::Euler(10, 100, 22.5f).eulerAngles(), {10, 100, 22.5f}, 1e-3f);
    ExpectNear(Quaternion::identity().eulerAngles(), {0, 0, 0});
    // -0.00001 + 360 rounds to exactly 360 in a float, whose steps there are about 0.00003, yet
    // the range must exclude 360.
    Vector3 e = Quaternion::Euler(0, -0.00001f, 0).eulerAngles();
    EXPECT_GE(e.y, 0.0f);
    EXPECT_LT(e.y, 360.0f);
}

TEST(Math, ProductAppliesRightOperandFirst) {
    Quaternion yaw = Quaternion::AngleAxis(90, Vector3::up());
    Quaternion pitch = Quaternion::AngleAxis(90, Vector3::right());
    // Pitch takes forward to down, and yaw about the vertical leaves it there. In the other order
    // yaw takes it to right, which is the pitch axis itself.
    ExpectNear((yaw * pitch) * Vector3::forward(), Vector3::down());  // pitch first
    ExpectNear((pitch * yaw) * Vector3::forward(), Vector3::right()); // yaw first
    ExpectNear((Quaternion::Inverse(yaw) * yaw) * Vector3(1, 2, 3), {1, 2, 3});
}

TEST(Math, LookRotationAndFromTo) {
    ExpectNear(Quaternion::LookRotation(Vector3::right()) * Vector3::forward(), Vector3::right());
    ExpectNear(Quaternion::LookRotation(Vector3::back()).eulerAngles(), {0, 180, 0}, 1e-3f);
    Quaternion q = Quaternion::LookRotation({0, 0, 1}, {1, 0, 0});
    ExpectNear(q * Vector3::up(), Vector3::right());
    ExpectNear(Quaternion::FromToRotation(Vector3::up(), Vector3::forward()) * Vector3::up(), Vector3::forward());
    // Straight up: no valid up vector, still a rotation that looks there.
    ExpectNear(Quaternion::LookRotation(Vector3::up()) * Vector3::forward(), Vector3::up());
}

TEST(Math, GridSnappingRoundsTiesToEven) {
    auto snap = [](Vector3 euler, float grid) {
        Vector3 e = Quaternion::Euler(euler).eulerAngles();
        // The 1e-4 slack keeps a tie a tie after the trip through the quaternion, where 22.5 may
        // come back slightly off. Here 10, 100 and 22.5 give 0.22, 2.22 and 0.5, so 0, 90 and 0.
        for (int i = 0; i < 3; ++i) e[i] = grid * float(Maths::RoundHalfToEven(e[i] / grid, 1e-4));
        return Quaternion::Euler(e);
    };
    Quaternion snapped = snap({10, 100, 22.5f}, 45);
    EXPECT_LT(Quaternion::Angle(snapped, Quaternion::Euler(0, 90, 0)), 1e-2f);
    EXPECT_EQ(Maths::RoundHalfToEven(0.5), 0);
    EXPECT_EQ(Maths::RoundHalfToEven(1.5), 2);
    EXPECT_EQ(Maths::RoundHalfToEven(2.5), 2);
    EXPECT_EQ(Maths::RoundHalfToEven(-0.5), 0);
    EXPECT_EQ(Maths::RoundHalfToEven(67.5 / 45.0), 2); // 67.5 -> 90
    // Anything within 1e-4 of the tie counts as a tie and goes to the even 0.
    EXPECT_EQ(Maths::RoundHalfToEven(0.50001, 1e-4), 0);
    EXPECT_EQ(Maths::RoundHalfToEven(0.6, 1e-4), 1);
}

TEST(Math, LerpClampsAndMatricesInvert) {
    Quaternion a = Quaternion::identity(), b = Quaternion::AngleAxis(90, Vector3::up());
    EXPECT_LT(Quaternion::Angle(Quaternion::Lerp(a, b, 2.0f), b), 1e-3f);
    EXPECT_LT(Quaternion::Angle(Quaternion::Lerp(a, b, -1.0f), a), 1e-3f);
    EXPECT_NEAR(Quaternion::Angle(Quaternion::Slerp(a, b, 0.5f), a), 45.0f, 1e-2f);
    ExpectNear(Vector3::Lerp({0, 0, 0}, {10, 0, 0}, 1.5f), {10, 0, 0});
    ExpectNear(Vector3::ClampMagnitude({3, 4, 0}, 1), {0.6f, 0.8f, 0});

    Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {2, 3, 4});
    ExpectNear(m.inverse().MultiplyPoint3x4(m.MultiplyPoint3x4({5, -6, 7})), {5, -6, 7}, 1e-3f);
    ExpectNear(Matrix4x4::TRS({0, 0, 0}, Quaternion::Euler(0, 90, 0), {1, 1, 1}).MultiplyVector({0, 0, 1}), {1, 0, 0});
}

TEST(Math, SmoothDampReachesTargetWithoutOvershoot) {
    float v = 0, x = 0;
    for (int i = 0; i < 600; ++i) {
        // v carries the speed from one call to the next, so it must live outside the loop. 600
        // steps of 1/60 s make 10 s.
        x = Maths::SmoothDamp(x, 10, v, 0.3f, 1e9f, 1.0f / 60.0f);
        EXPECT_LE(x, 10.0f + 1e-4f);
    }
    EXPECT_NEAR(x, 10, 1e-3f);
}
