/*
 * Supplies small value types for vectors, rotations, matrices, colours, rays, rectangles and
 * boxes, together with the scalar helpers they build on. Short operations are inline here, while
 * longer ones such as SmoothDamp and LookRotation are only declared. Values flow from one type to
 * the next: vectors and angles make a Quaternion, and positions, rotations and scales make a
 * Matrix4x4 that transforms points and directions. No state is shared between calls. Equality
 * operators compare floats exactly, so computed values need a tolerance instead.
 */
#pragma once
// Game math. Left-handed, +Y up, +Z forward, +X right; metres, kilograms, seconds; degrees at the API.
// A product a * b of rotations applies b first. Euler angles apply Z, then X, then Y (q = qY * qX * qZ)
// and are reported in [0, 360).
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <limits>

namespace propyard {

namespace Maths {
inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float Deg2Rad = PI / 180.0f;
inline constexpr float Rad2Deg = 180.0f / PI;
inline constexpr float Epsilon = 1e-6f;
inline constexpr float Infinity = std::numeric_limits<float>::infinity();

// Expects lo <= hi. NaN fails both comparisons and comes back unchanged.
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
// Clamping t keeps the result between a and b: Lerp(10, 20, 1.5) gives 20, where LerpUnclamped
// runs on to 25.
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
// Equal ends return 0, which avoids dividing by zero. A reversed range works too: a = 10, b = 0, v
// = 2.5 gives -7.5 / -10 = 0.75.
inline float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
// Zero counts as positive, so the result is 1 or -1 and never 0.
inline float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }
// The tolerance grows with the larger magnitude but has a floor of 8e-6, so values near zero can
// still match. The relative part takes over above a magnitude of 8: around 1000 the tolerance is
// about 0.001.
inline bool Approximately(float a, float b) {
    return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1e-6f * 8.0f);
}
// Angle difference in (-180, 180].
float DeltaAngle(float current, float target);
float MoveTowards(float current, float target, float maxDelta);
// The velocity is passed by reference, so the caller owns it and supplies one variable per
// smoothed value.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed, float deltaTime);
// Rounds to the nearest integer, a tie (fraction within `tieTolerance` of one half) going to the even one.
// The tolerance absorbs float noise in values such as Euler angles read back from a rotation.
double RoundHalfToEven(double v, double tieTolerance = 0.0);
// Wraps an angle into [0, 360).
float Repeat360(float degrees);
} // namespace Maths

struct Vector2 {
    float x = 0, y = 0;
    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
    Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    constexpr bool operator==(const Vector2&) const = default;
    float magnitude() const { return std::sqrt(x * x + y * y); }
    constexpr float sqrMagnitude() const { return x * x + y * y; }
    // A vector of length 1e-5 or less gives the zero vector instead of a division by almost
    // nothing. Callers that need a unit vector must handle that case.
    Vector2 normalized() const { float m = magnitude(); return m > 1e-5f ? *this / m : Vector2{}; }
    static constexpr float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    static Vector2 Lerp(Vector2 a, Vector2 b, float t) { t = Maths::Clamp01(t); return a + (b - a) * t; }
    // Shortens v without turning it: (3, 4) has length 5, so with max 2.5 it becomes (1.5, 2). The
    // m > 0 test matters when max is negative, where a zero vector would otherwise cause a
    // division by zero.
    static Vector2 ClampMagnitude(Vector2 v, float max) {
        float m = v.magnitude(); return m > max && m > 0 ? v * (max / m) : v;
    }
    static float Distance(Vector2 a, Vector2 b) { return (a - b).magnitude(); }
};
constexpr Vector2 operator*(float s, Vector2 v) { return v * s; }

struct Vector3 {
    float x = 0, y = 0, z = 0;
    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // Not explicit, so a Vector2 can be passed wherever a Vector3 is expected, with z becoming 0.
    constexpr Vector3(Vector2 v, float z_ = 0) : x(v.x), y(v.y), z(z_) {}
    constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(Vector3 o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(Vector3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    constexpr bool operator==(const Vector3&) const = default;
    // Any index other than 0 or 1 reaches z, so there is no range check to rely on for catching a
    // bad index.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    // Avoids the square root, so compare it with a squared threshold: a limit of 0.1 m is written
    // as 0.01.
    constexpr float sqrMagnitude() const { return x * x + y * y + z * z; }
    Vector3 normalized() const { float m = magnitude(); return m > 1e-5f ? *this / m : Vector3{}; }
    // Also implicit, and it drops z without notice. An expression that mixes Vector2 and Vector3
    // can therefore lose depth and still compile.
    constexpr operator Vector2() const { return {x, y}; }

    static constexpr Vector3 zero() { return {0, 0, 0}; }
    static constexpr Vector3 one() { return {1, 1, 1}; }
    static constexpr Vector3 up() { return {0, 1, 0}; }
    static constexpr Vector3 down() { return {0, -1, 0}; }
    static constexpr Vector3 forward() { return {0, 0, 1}; }
    static constexpr Vector3 back() { return {0, 0, -1}; }
    static constexpr Vector3 right() { return {1, 0, 0}; }
    static constexpr Vector3 left() { return {-1, 0, 0}; }

    static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // The order of the operands matters, and swapping them negates the result. With the axes used
    // here, Cross(right, up) is (0, 0, 1), which is forward.
    static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    // Multiplies component by component, unlike Dot and Cross.
    static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static float Distance(Vector3 a, Vector3 b) { return (a - b).magnitude(); }
    static Vector3 Lerp(Vector3 a, Vector3 b, float t) { t = Maths::Clamp01(t); return a + (b - a) * t; }
    static constexpr Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
    static Vector3 ClampMagnitude(Vector3 v, float max) {
        float m = v.magnitude(); return m > max && m > 0 ? v * (max / m) : v;
    }
    static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDelta);
    static Vector3 Project(Vector3 v, Vector3 onNormal);
    // Removing the part along the normal leaves the part lying in the plane: (3, 2, 0) against up
    // loses (0, 2, 0) and leaves (3, 0, 0).
    static Vector3 ProjectOnPlane(Vector3 v, Vector3 planeNormal) { return v - Project(v, planeNormal); }
    // Unsigned angle in degrees between two directions.
    static float Angle(Vector3 a, Vector3 b);
    // Works on each component separately, so the result may equal neither input: (1, 5, 0) and (2,
    // 3, 0) give (1, 3, 0).
    static Vector3 Min(Vector3 a, Vector3 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
    static Vector3 Max(Vector3 a, Vector3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
    static Vector3 SmoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smoothTime, float maxSpeed,
                              float deltaTime);
};
constexpr Vector3 operator*(float s, Vector3 v) { return v * s; }

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // Use w = 1 for a point, which a matrix then translates, and w = 0 for a direction, which it
    // does not.
    constexpr Vector4(Vector3 v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
    constexpr Vector4 operator+(Vector4 o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr Vector4 operator-(Vector4 o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr bool operator==(const Vector4&) const = default;
    // Steps through memory from x, so i must be 0 to 3 and the four members must keep their order.
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    constexpr Vector3 xyz() const { return {x, y, z}; }
};

struct Quaternion {
    // The default is the identity rotation, not all zeros, so an unset rotation leaves things as
    // they are.
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }

    // Applies `o` first, then this.
    constexpr Quaternion operator*(Quaternion o) const {
        // Hamilton product; the order of the operands matters. Nothing is renormalised here, so a
        // long chain of products drifts away from unit length until normalized() is called.
        return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
                w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z};
    }
    Vector3 operator*(Vector3 v) const;
    // q and -q describe the same rotation yet compare unequal. Use Angle to ask whether two
    // rotations match.
    constexpr bool operator==(const Quaternion&) const = default;

    static Quaternion AngleAxis(float degrees, Vector3 axis);
    static Quaternion Euler(float x, float y, float z);
    static Quaternion Euler(Vector3 e) { return Euler(e.x, e.y, e.z); }
    static Quaternion Inverse(Quaternion q);
    static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::up());
    static Quaternion FromToRotation(Vector3 from, Vector3 to);
    // A negative result means the two lie on opposite halves of the sphere, so one must be negated
    // to interpolate along the shorter arc.
    static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    // Normalised linear interpolation along the shorter arc; t clamped to [0, 1].
    static Quaternion Lerp(Quaternion a, Quaternion b, float t);
    static Quaternion Slerp(Quaternion a, Quaternion b, float t);
    static Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegrees);
    // Angle in degrees between two rotations.
    static float Angle(Quaternion a, Quaternion b);
    static Quaternion Normalize(Quaternion q);

    // Euler angles in degrees, each in [0, 360).
    Vector3 eulerAngles() const;
    Quaternion normalized() const { return Normalize(*this); }
    void ToAngleAxis(float& degrees, Vector3& axis) const;
};

struct Matrix4x4 {
    // Column-major: m[column * 4 + row]; vectors are columns, so M * v.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Matrix4x4 identity() { return {}; }
    // A default Matrix4x4 is the identity, so the elements have to be cleared explicitly.
    static Matrix4x4 Zero() { Matrix4x4 r; std::fill(r.m, r.m + 16, 0.0f); return r; }
    // Takes row first although storage runs by column: element (0, 3), the x translation of an
    // affine matrix, is m[12].
    float& operator()(int row, int col) { return m[col * 4 + row]; }
    float operator()(int row, int col) const { return m[col * 4 + row]; }
    Matrix4x4 operator*(const Matrix4x4& o) const;
    Vector4 operator*(Vector4 v) const;
    bool operator==(const Matrix4x4& o) const { return std::equal(m, m + 16, o.m); }

    static Matrix4x4 TRS(Vector3 position, Quaternion rotation, Vector3 scale);
    static Matrix4x4 Translate(Vector3 t);
    static Matrix4x4 Rotate(Quaternion q);
    static Matrix4x4 Scale(Vector3 s);
    // Perspective projection to OpenGL clip space for a left-handed view (+Z into the screen).
    static Matrix4x4 Perspective(float fovYDegrees, float aspect, float nearPlane, float farPlane);
    static Matrix4x4 Ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane);
    Matrix4x4 inverse() const;
    Matrix4x4 transpose() const;
    Vector3 MultiplyPoint(Vector3 p) const;  // with the projective divide
    Vector3 MultiplyPoint3x4(Vector3 p) const;
    Vector3 MultiplyVector(Vector3 v) const;
    Vector4 GetColumn(int i) const { return {m[i * 4], m[i * 4 + 1], m[i * 4 + 2], m[i * 4 + 3]}; }
};

// Opaque black by default, since alpha starts at 1. Components are not clamped, so sums and
// products may leave 0 to 1.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    // Alpha is scaled too: white() * 0.5f is half transparent as well as grey.
    constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    constexpr Color operator*(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    constexpr Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    constexpr bool operator==(const Color&) const = default;
    // There is no subtraction operator, so b - a is written as b + a * -1. Alpha is blended like
    // the other channels.
    static Color Lerp(Color a, Color b, float t) { t = Maths::Clamp01(t); return a + (b + a * -1.0f) * t; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    static constexpr Color yellow() { return {1, 0.92f, 0.016f, 1}; }
    static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }
};

struct Ray {
    Vector3 origin;
    Vector3 direction; // unit length
    Ray() = default;
    // Normalising here makes GetPoint's argument a true distance. A zero d leaves a zero
    // direction, and GetPoint then returns the origin for any finite distance. Code that assigns
    // direction itself must keep it at unit length.
    Ray(Vector3 o, Vector3 d) : origin(o), direction(d.normalized()) {}
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    constexpr bool operator==(const Rect&) const = default;
    // Left and top-side minimums are inside, maximums are outside, so rectangles that touch never
    // both claim a point. With x = 0 and width = 10, 0 is inside and 10 is not; a rectangle of
    // zero width contains nothing.
    bool Contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
};

// The default is a single point at the origin, not an empty box, so start from the first real
// point when fitting a box around a set. Extents must not be negative, or min() and max() change
// places.
struct Bounds {
    Vector3 center;
    Vector3 extents; // half size
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    Vector3 size() const { return extents * 2.0f; }
    void Encapsulate(Vector3 p);
    bool Contains(Vector3 p) const;
};

} // namespace propyard
