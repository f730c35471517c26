/*
 * Ties a camera to the renderer while it is enabled and converts points between world, viewport (0
 * to 1 across the camera's rectangle) and screen pixels. The conversions go through viewport
 * space, with pixelRect giving the scale to pixels and aspect shaping the projection. In all of
 * them z is the distance along the camera's view axis, not a depth-buffer value, which is what
 * lets a projected point be turned back into a world point.
 */
#include "platform/engine/render/Camera.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Scene.h"
#include "platform/engine/render/Renderer.h"

namespace propyard {

Camera::~Camera() {
    if (m_renderer) m_renderer->Unregister(*this);
}

void Camera::OnEnabled() {
    if (Renderer* r = engine().module<Renderer>()) r->Register(*this);
}

void Camera::OnDisabled() {
    if (m_renderer) m_renderer->Unregister(*this);
}

Vector2 Camera::screenSize() const {
    if (Renderer* r = engine().module<Renderer>()) return {float(r->screen().width()), float(r->screen().height())};
    return {1280, 720};
}

// Clamps the edges, not the size: x -0.25 with width 0.5 spans 0 to 0.25, or 320 pixels of 1280. A
// negative width ends up as 0.
Rect Camera::pixelRect() const {
    Vector2 s = screenSize();
    float x0 = Maths::Clamp01(rect.x), y0 = Maths::Clamp01(rect.y);
    float x1 = Maths::Clamp01(rect.x + rect.width), y1 = Maths::Clamp01(rect.y + rect.height);
    return {x0 * s.x, y0 * s.y, std::max(0.0f, x1 - x0) * s.x, std::max(0.0f, y1 - y0) * s.y};
}

int Camera::pixelWidth() const { return int(pixelRect().width + 0.5f); }
int Camera::pixelHeight() const { return int(pixelRect().height + 0.5f); }

// An empty rectangle yields 1, which avoids dividing by zero.
float Camera::aspect() const {
    Rect r = pixelRect();
    return r.height > 0 && r.width > 0 ? r.width / r.height : 1.0f;
}

Matrix4x4 Camera::cameraToWorldMatrix() const {
    return Matrix4x4::TRS(transform().position(), transform().rotation(), Vector3::one());
}

// Undoes the position first, then the rotation. This inverts cameraToWorldMatrix only because that
// uses unit scale; the object's own scale is left out of both.
Matrix4x4 Camera::worldToCameraMatrix() const {
    return Matrix4x4::Rotate(Quaternion::Inverse(transform().rotation())) * Matrix4x4::Translate(-transform().position());
}

Matrix4x4 Camera::projectionMatrix() const { return projectionMatrix(aspect()); }

Matrix4x4 Camera::projectionMatrix(float a) const {
    float n = std::max(nearClipPlane, 1e-4f);
    // Keeps far beyond near: near 0.3 with far 0.1 gives far 0.301.
    float f = std::max(farClipPlane, n + 1e-3f);
    // orthographicSize is half the view height, so 5 at aspect 2 shows an area 20 wide and 10
    // high.
    if (orthographic) return Matrix4x4::Ortho(-orthographicSize * a, orthographicSize * a, -orthographicSize, orthographicSize, n, f);
    return Matrix4x4::Perspective(Maths::Clamp(fieldOfView, 0.01f, 179.0f), a, n, f);
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
    Vector3 v = worldToCameraMatrix().MultiplyPoint3x4(world);
    Vector4 clip = projectionMatrix() * Vector4(v, 1);
    // A point level with the camera can have w near 0 in perspective; the tiny substitute avoids a
    // division by zero.
    float w = std::fabs(clip.w) > 1e-12f ? clip.w : 1e-12f;
    // Maps -1..1 to 0..1. Check z before using x and y, as a negative z lies behind the camera.
    return {clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, v.z};
}

Vector3 Camera::ViewportToScreenPoint(Vector3 p) const {
    Rect r = pixelRect();
    return {r.x + p.x * r.width, r.y + p.y * r.height, p.z};
}

Vector3 Camera::ScreenToViewportPoint(Vector3 p) const {
    Rect r = pixelRect();
    return {r.width > 0 ? (p.x - r.x) / r.width : 0, r.height > 0 ? (p.y - r.y) / r.height : 0, p.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }

Vector3 Camera::ViewportToWorldPoint(Vector3 p) const {
    float nx = p.x * 2 - 1, ny = p.y * 2 - 1;
    float a = aspect();
    Vector3 local;
    if (orthographic) {
        local = {nx * orthographicSize * a, ny * orthographicSize, p.z};
    } else {
        // Must use the same clamp as projectionMatrix, or points would not survive a round trip.
        // At 60 degrees t is about 0.577, so at z 10 the top edge is 5.77 above the centre.
        float t = std::tan(Maths::Clamp(fieldOfView, 0.01f, 179.0f) * 0.5f * Maths::Deg2Rad);
        local = {nx * p.z * t * a, ny * p.z * t, p.z};
    }
    return transform().position() + transform().rotation() * local;
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const { return ViewportToWorldPoint(ScreenToViewportPoint(screen)); }

Ray Camera::ViewportPointToRay(Vector3 p) const {
    Vector3 origin = ViewportToWorldPoint({p.x, p.y, nearClipPlane});
    if (orthographic) return Ray(origin, transform().forward());
    Vector3 dir = origin - transform().position();
    // A near plane of 0 puts the origin on the camera itself and leaves no direction to derive, so
    // forward is used.
    if (dir.sqrMagnitude() < 1e-20f) dir = transform().forward();
    return Ray(origin, dir);
}

Ray Camera::ScreenPointToRay(Vector3 screen) const { return ViewportPointToRay(ScreenToViewportPoint(screen)); }

// Returns the first match in scene order and searches again on each call. A tagged object without
// an enabled camera does not end the search.
Camera* Camera::main(const Scene& scene) {
    for (auto& o : scene.objects()) {
        if (!o->CompareTag("MainCamera") || !o->activeInHierarchy() || !o->IsAlive()) continue;
        for (auto& c : o->components())
            if (auto* cam = dynamic_cast<Camera*>(c.get()); cam && cam->IsAlive() && cam->enabled()) return cam;
    }
    return nullptr;
}

std::vector<Camera*> Camera::allCameras(const Scene& scene) { return scene.FindObjectsOfType<Camera>(); }

} // namespace propyard
