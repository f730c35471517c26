/*
 * Does the arithmetic behind the engine's angles, easing, vectors, rotations, 4x4 matrices and
 * bounding boxes. Rotations are quaternions, built from axes, Euler angles or directions, blended
 * by Lerp and Slerp, and turned into matrices by Rotate and TRS. Matrices act on column vectors,
 * so translation sits in the fourth column and the right-hand factor of a product applies first.
 * Many degenerate inputs, such as a zero-length quaternion or a singular matrix, give a neutral
 * result like identity or zero instead of a division by zero.
 */
#include "platform/engine/math/Math.h"

namespace propyard {

// Shortest signed turn, in (-180, 180]. From 350 to 10 the difference is -340, which becomes +20;
// exactly half a turn comes out as +180.
float Maths::DeltaAngle(float current, float target) {
    float d = std::fmod(target - current, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d <= -180.0f) d += 360.0f;
    return d;
}

float Maths::MoveTowards(float current, float target, float maxDelta) {
    // Landing exactly on the target keeps the value from swinging around it: from 5 to 10 in steps
    // of 3 gives 8, then 10.
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + Sign(target - current) * maxDelta;
}

// The caller keeps `velocity` between calls, one variable per smoothed value; it carries the
// motion from frame to frame. Example from 0 to 10 at rest, smoothTime 0.3, deltaTime 0.02 and a
// high maxSpeed: the decay factor is about 0.875, the output about 0.08 and the new velocity about
// 7.8.
float Maths::SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                        float deltaTime) {
    // Critically damped spring (a second-order approximation of exp).
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float originalTo = target;
    // Limiting the gap limits the speed: a spring pulled by a constant gap of maxSpeed *
    // smoothTime settles at maxSpeed. The target is then moved to match the shortened gap, and the
    // real one is kept in originalTo.
    float maxChange = maxSpeed * smoothTime;
    change = Clamp(change, -maxChange, maxChange);
    target = current - change;
    float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * exp;
    float output = target + (change + temp) * exp;
    // Both sides agree exactly when the output has passed the target, or reached it from above,
    // whichever way it was heading. It then stops there with a velocity of 0; the deltaTime test
    // avoids 0/0.
    if ((originalTo - current > 0.0f) == (output > originalTo)) {
        output = originalTo;
        velocity = deltaTime > 0 ? (output - originalTo) / deltaTime : 0.0f;
    }
    return output;
}

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. The tolerance widens
// what counts as a tie, so with 1e-6 a value of 3.4999999 also gives 4 instead of 3.
double Maths::RoundHalfToEven(double v, double tieTolerance) {
    double fl = std::floor(v);
    double frac = v - fl;
    if (std::fabs(frac - 0.5) <= tieTolerance) return std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
    return frac < 0.5 ? fl : fl + 1.0;
}

// Result in [0, 360): -90 gives 270 and 725 gives 5. fmod keeps the sign of its input, hence the
// correction for negatives.
float Maths::Repeat360(float degrees) {
    float r = std::fmod(degrees, 360.0f);
    if (r < 0) r += 360.0f;
    if (r >= 360.0f) r = 0.0f; // fmod of a value a hair below 0 can round up to 360
    return r;
}

Vector3 Vector3::MoveTowards(Vector3 current, Vector3 target, float maxDelta) {
    Vector3 d = target - current;
    float m = d.magnitude();
    // The second test matters for a negative maxDelta, which steps away from the target: with both
    // points equal there is no direction, and d / m would be 0/0.
    if (m <= maxDelta || m == 0.0f) return target;
    return current + d / m * maxDelta;
}

// Dividing by the squared length means `n` need not be a unit vector: (3, 4, 0) onto (2, 0, 0)
// gives 2 * 6/4 = 3 along x. A nearly zero `n` gives zero.
Vector3 Vector3::Project(Vector3 v, Vector3 n) {
    float sq = Dot(n, n);
    if (sq < Maths::Epsilon * Maths::Epsilon) return zero();
    return n * (Dot(v, n) / sq);
}

float Vector3::Angle(Vector3 a, Vector3 b) {
    float denom = std::sqrt(a.sqrMagnitude() * b.sqrMagnitude());
    if (denom < 1e-15f) return 0.0f;
    // Rounding can push the cosine of parallel vectors slightly past 1, where acos returns NaN;
    // hence the clamp. The angle is unsigned, 0 to 180.
    return std::acos(Maths::Clamp(Dot(a, b) / denom, -1.0f, 1.0f)) * Maths::Rad2Deg;
}

// The scalar version applied to vectors, except that the gap is limited by its length and not per
// axis, so the speed limit does not bend the path.
Vector3 Vector3::SmoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smoothTime, float maxSpeed,
                            float deltaTime) {
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    Vector3 change = current - target;
    Vector3 originalTo = target;
    change = ClampMagnitude(change, maxSpeed * smoothTime);
    target = current - change;
    Vector3 temp = (velocity + change * omega) * deltaTime;
    velocity = (velocity - temp * omega) * exp;
    Vector3 output = target + (change + temp) * exp;
    // A positive dot product means the output lies beyond the target as seen from the start, so it
    // stops there.
    if (Dot(originalTo - current, output - originalTo) > 0) {
        output = originalTo;
        velocity = deltaTime > 0 ? (output - originalTo) / deltaTime : zero();
    }
    return output;
}

// Rotates without building a matrix; the formula holds only for a unit quaternion.
Vector3 Quaternion::operator*(Vector3 v) const {
    // v' = v + 2w (q x v) + 2 q x (q x v)
    Vector3 q{x, y, z};
    Vector3 t = Vector3::Cross(q, v) * 2.0f;
    return v + t * w + Vector3::Cross(q, t);
}

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
    Vector3 n = axis.normalized();
    if (n.sqrMagnitude() == 0.0f) return identity();
    // A quaternion stores half the angle: 90 degrees about up gives y = w = 0.7071.
    float half = degrees * Maths::Deg2Rad * 0.5f;
    float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

// The rightmost factor applies first: the turn about Z, then X, then Y. eulerAngles takes
// rotations apart in the same order, so the two must change together.
Quaternion Quaternion::Euler(float ex, float ey, float ez) {
    return AngleAxis(ey, Vector3::up()) * AngleAxis(ex, Vector3::right()) * AngleAxis(ez, Vector3::forward());
}

Quaternion Quaternion::Normalize(Quaternion q) {
    float m = std::sqrt(Dot(q, q));
    if (m < Maths::Epsilon) return identity();
    return {q.x / m, q.y / m, q.z / m, q.w / m};
}

// Dividing by the squared length makes this right for quaternions that are not unit length too;
// for a unit one it is just the conjugate.
Quaternion Quaternion::Inverse(Quaternion q) {
    float n = Dot(q, q);
    if (n < 1e-12f) return identity();
    return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

// `forward` is matched exactly, while `up` is only a hint: the real up axis is rebuilt
// perpendicular to forward.
Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
    Vector3 f = forward.normalized();
    if (f.sqrMagnitude() == 0.0f) return identity();
    Vector3 r = Vector3::Cross(up, f);
    if (r.sqrMagnitude() < 1e-10f) {
        // forward parallel to up: the shortest rotation that turns +Z onto forward
        return FromToRotation(Vector3::forward(), f);
    }
    r = r.normalized();
    // Needs no normalizing, since f and r are perpendicular unit vectors.
    Vector3 u = Vector3::Cross(f, r);
    // Rotation matrix with columns r, u, f.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    float trace = m00 + m11 + m22;
    Quaternion q;
    // Each branch first computes the component that is safely away from zero, as s (four times
    // that component) divides the others. Facing backwards gives a trace of -1 and m11 = 1, so the
    // third branch runs with s = 4 and yields (0, 1, 0, 0).
    if (trace > 0) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return Normalize(q);
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
    Vector3 a = from.normalized(), b = to.normalized();
    float d = Vector3::Dot(a, b);
    if (d >= 1.0f - 1e-6f) return identity();
    // For opposite directions the cross product vanishes and gives no axis, so any perpendicular
    // one serves; up replaces right when `a` itself lies along right.
    if (d <= -1.0f + 1e-6f) {
        Vector3 axis = Vector3::Cross(Vector3::right(), a);
        if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up(), a);
        return AngleAxis(180.0f, axis);
    }
    Vector3 c = Vector3::Cross(a, b);
    // The cross product has length sin and w is 1 + cos, which is the half-angle quaternion up to
    // scale. At 90 degrees both are 1, and normalizing gives 0.7071 each.
    return Normalize({c.x, c.y, c.z, 1.0f + d});
}

Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t) {
    t = Maths::Clamp01(t);
    // q and -q are the same rotation; flipping one makes the blend take the shorter way round.
    if (Dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
    return Normalize({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t});
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
    t = Maths::Clamp01(t);
    float d = Dot(a, b);
    if (d < 0) { b = {-b.x, -b.y, -b.z, -b.w}; d = -d; }
    // Below roughly 3.6 degrees of rotation sin(theta) gets too small to divide by well, and the
    // straight blend is practically the same.
    if (d > 0.9995f) return Lerp(a, b, t);
    float theta = std::acos(Maths::Clamp(d, -1.0f, 1.0f));
    float s = std::sin(theta);
    float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
    return Normalize({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

// The dot product is the cosine of half the angle, hence the factor 2, and its sign is dropped
// because q and -q are equal rotations. Differences under about 0.16 degrees read as 0, where acos
// is too coarse in float.
float Quaternion::Angle(Quaternion a, Quaternion b) {
    float d = std::fabs(Dot(Normalize(a), Normalize(b)));
    return d > 1.0f - 1e-6f ? 0.0f : std::acos(std::min(d, 1.0f)) * 2.0f * Maths::Rad2Deg;
}

Quaternion Quaternion::RotateTowards(Quaternion from, Quaternion to, float maxDegrees) {
    float angle = Angle(from, to);
    // Avoids dividing by zero, and makes the turn end exactly on `to`.
    if (angle == 0.0f) return to;
    // With 90 degrees to go and a limit of 30, t is 1/3; the cap at 1 prevents overshooting.
    return Slerp(from, to, std::min(1.0f, maxDegrees / angle));
}

Vector3 Quaternion::eulerAngles() const {
    // For q = qY * qX * qZ the rotation matrix M = Ry Rx Rz has
    // m12 = -sin x, m02 = sin y cos x, m22 = cos y cos x, m10 = cos x sin z, m11 = cos x cos z.
    double qx = x, qy = y, qz = z, qw = w;
    double n = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    if (n < 1e-12) return {};
    qx /= n; qy /= n; qz /= n; qw /= n;
    double m00 = 1 - 2 * (qy * qy + qz * qz);
    double m02 = 2 * (qx * qz + qw * qy);
    double m10 = 2 * (qx * qy + qw * qz);
    double m11 = 1 - 2 * (qx * qx + qz * qz);
    double m12 = 2 * (qy * qz - qw * qx);
    double m20 = 2 * (qx * qz - qw * qy);
    double m22 = 1 - 2 * (qx * qx + qy * qy);
    double sx = std::clamp(-m12, -1.0, 1.0);
    double ax, ay, az;
    // With x at 90 degrees up or down, cos x is near 0 and so are all four entries the normal
    // branch uses, leaving atan2 only noise. With z set to 0, m00 is cos y and -m20 is sin y.
    if (std::fabs(sx) > 0.999999) {
        // Gimbal lock: fold the whole yaw/roll into y.
        ax = std::asin(sx);
        ay = std::atan2(-m20, m00);
        az = 0;
    } else {
        ax = std::asin(sx);
        ay = std::atan2(m02, m22);
        az = std::atan2(m10, m11);
    }
    constexpr double r2d = 180.0 / 3.14159265358979323846;
    // Angles come back in [0, 360), so a pitch of -30 reads 330.
    return {Maths::Repeat360(float(ax * r2d)), Maths::Repeat360(float(ay * r2d)), Maths::Repeat360(float(az * r2d))};
}

void Quaternion::ToAngleAxis(float& degrees, Vector3& axis) const {
    Quaternion q = Normalize(*this);
    // Keeps the angle at 180 or less: 270 degrees about up comes back as 90 about down.
    if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
    degrees = 2.0f * std::acos(Maths::Clamp(q.w, -1.0f, 1.0f)) * Maths::Rad2Deg;
    float s = std::sqrt(std::max(0.0f, 1.0f - q.w * q.w));
    // Without rotation the axis is undefined, so right stands in for it.
    axis = s < 1e-6f ? Vector3::right() : Vector3{q.x / s, q.y / s, q.z / s};
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
    Matrix4x4 r = Zero();
    for (int c = 0; c < 4; ++c)
        for (int rr = 0; rr < 4; ++rr) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += (*this)(rr, k) * o(k, c);
            r(rr, c) = s;
        }
    return r;
}

Vector4 Matrix4x4::operator*(Vector4 v) const {
    Vector4 r;
    for (int rr = 0; rr < 4; ++rr)
        r[rr] = (*this)(rr, 0) * v.x + (*this)(rr, 1) * v.y + (*this)(rr, 2) * v.z + (*this)(rr, 3) * v.w;
    return r;
}

// Writes only the offsets, so it depends on a default-constructed matrix being the identity, as do
// Scale, Rotate and Ortho.
Matrix4x4 Matrix4x4::Translate(Vector3 t) {
    Matrix4x4 r;
    r(0, 3) = t.x; r(1, 3) = t.y; r(2, 3) = t.z;
    return r;
}

Matrix4x4 Matrix4x4::Scale(Vector3 s) {
    Matrix4x4 r;
    r(0, 0) = s.x; r(1, 1) = s.y; r(2, 2) = s.z;
    return r;
}

// Expects a unit quaternion; another length would distort the result.
Matrix4x4 Matrix4x4::Rotate(Quaternion q) {
    Matrix4x4 r;
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    r(0, 0) = 1 - 2 * (yy + zz); r(0, 1) = 2 * (xy - wz);     r(0, 2) = 2 * (xz + wy);
    r(1, 0) = 2 * (xy + wz);     r(1, 1) = 1 - 2 * (xx + zz); r(1, 2) = 2 * (yz - wx);
    r(2, 0) = 2 * (xz - wy);     r(2, 1) = 2 * (yz + wx);     r(2, 2) = 1 - 2 * (xx + yy);
    return r;
}

// Scaling the columns of the rotation equals multiplying by a scale matrix on the right, so a
// point is scaled, then rotated, then moved.
Matrix4x4 Matrix4x4::TRS(Vector3 p, Quaternion q, Vector3 s) {
    Matrix4x4 r = Rotate(q);
    for (int row = 0; row < 3; ++row) {
        r(row, 0) *= s.x; r(row, 1) *= s.y; r(row, 2) *= s.z;
    }
    r(0, 3) = p.x; r(1, 3) = p.y; r(2, 3) = p.z;
    return r;
}

Matrix4x4 Matrix4x4::Perspective(float fovY, float aspect, float n, float f) {
    // View space looks down +Z; clip z maps near to -1 and far to +1 as OpenGL expects.
    Matrix4x4 r = Zero();
    float t = 1.0f / std::tan(fovY * Maths::Deg2Rad * 0.5f);
    r(0, 0) = t / aspect;
    r(1, 1) = t;
    r(2, 2) = (f + n) / (f - n);
    r(2, 3) = -2.0f * f * n / (f - n);
    // Copies view z into w, so that the later division by w shrinks distant things. With n = 1 and
    // f = 3, z = 1 gives -1/1 = -1 and z = 3 gives 3/3 = 1.
    r(3, 2) = 1.0f;
    return r;
}

// Maps the box linearly to -1..1 on each axis: with l = 0 and rr = 800, x = 0 gives -1 and x = 800
// gives 1. Each pair of limits must differ, or the division fails.
Matrix4x4 Matrix4x4::Ortho(float l, float rr, float b, float t, float n, float f) {
    Matrix4x4 r;
    r(0, 0) = 2.0f / (rr - l); r(0, 3) = -(rr + l) / (rr - l);
    r(1, 1) = 2.0f / (t - b);  r(1, 3) = -(t + b) / (t - b);
    r(2, 2) = 2.0f / (f - n);  r(2, 3) = -(f + n) / (f - n);
    return r;
}

Matrix4x4 Matrix4x4::transpose() const {
    Matrix4x4 r;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) r(a, b) = (*this)(b, a);
    return r;
}

Matrix4x4 Matrix4x4::inverse() const {
    // Cofactor expansion (the classic 4x4 inverse).
    const float* a = m;
    float inv[16];
    // The indices run over the flat array. The formula holds for row or column order alike,
    // because inverting a transposed matrix gives the transposed inverse.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Reuses the cofactors just computed for the determinant.
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    Matrix4x4 r = Zero();
    // A singular matrix has no inverse and yields all zeros; only a determinant of exactly 0
    // counts as singular.
    if (det == 0.0f) return r;
    float invDet = 1.0f / det;
    for (int i = 0; i < 16; ++i) r.m[i] = inv[i] * invDet;
    return r;
}

// Divides by w, which projection matrices need; a w of 0 leaves the point undivided.
Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
    Vector4 r = (*this) * Vector4(p, 1.0f);
    float w = r.w != 0.0f ? r.w : 1.0f;
    return {r.x / w, r.y / w, r.z / w};
}

// Skips the bottom row and the division, so it suits matrices such as those from TRS, not a
// perspective one.
Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 p) const {
    const Matrix4x4& a = *this;
    return {a(0, 0) * p.x + a(0, 1) * p.y + a(0, 2) * p.z + a(0, 3),
            a(1, 0) * p.x + a(1, 1) * p.y + a(1, 2) * p.z + a(1, 3),
            a(2, 0) * p.x + a(2, 1) * p.y + a(2, 2) * p.z + a(2, 3)};
}

// Ignores translation, as directions have no position. Scale still applies, so the length may
// change.
Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
    const Matrix4x4& a = *this;
    return {a(0, 0) * v.x + a(0, 1) * v.y + a(0, 2) * v.z, a(1, 0) * v.x + a(1, 1) * v.y + a(1, 2) * v.z,
            a(2, 0) * v.x + a(2, 1) * v.y + a(2, 2) * v.z};
}

void Bounds::Encapsulate(Vector3 p) {
    // Both corners are taken before center and extents change. A box from 0 to 2 that takes in 6
    // gets center 3 and extents 3.
    Vector3 lo = Vector3::Min(min(), p), hi = Vector3::Max(max(), p);
    center = (lo + hi) * 0.5f;
    extents = (hi - lo) * 0.5f;
}

// Points on the border count as inside.
bool Bounds::Contains(Vector3 p) const {
    Vector3 lo = min(), hi = max();
    return p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z;
}

} // namespace propyard
