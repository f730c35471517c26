#pragma once
// A camera: draws the layers of its culling mask into its viewport rectangle of the screen, in the
// order of its depth (lower first), after clearing as its clear flags say. Screen points are pixels
// from the bottom left of the screen (Screen.h); viewport points run from (0, 0) bottom left to (1, 1)
// top right of the camera's rectangle; the z of either is the distance in metres in front of the
// camera (along its forward axis).
#include <vector>
#include "platform/engine/core/Component.h"
#include "platform/engine/core/Layers.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class Renderer;
class Scene;

enum class CameraClearFlags { Skybox, SolidColor, Depth, Nothing };

class Camera : public Component {
public:
    ~Camera() override;

    float fieldOfView = 60;     // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    float depth = 0;
    LayerMask cullingMask = LayerMask::Everything();
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color backgroundColor{0.19f, 0.30f, 0.47f, 1};
    Rect rect{0, 0, 1, 1};      // viewport rectangle on the screen, 0..1
    bool orthographic = false;
    float orthographicSize = 5; // half the view's height in metres
    bool allowHDR = true;
    bool allowMSAA = true;
    bool allowDynamicResolution = false;

    // The screen rectangle in pixels and the view's proportions.
    Rect pixelRect() const;
    int pixelWidth() const;
    int pixelHeight() const;
    float aspect() const;
    // The screen size cameras measure against: the renderer's screen, or 1280 x 720 without one.
    Vector2 screenSize() const;

    Matrix4x4 worldToCameraMatrix() const; // view space: +Z forward, left-handed like the world
    Matrix4x4 cameraToWorldMatrix() const;
    Matrix4x4 projectionMatrix() const;    // OpenGL clip space
    Matrix4x4 projectionMatrix(float aspect) const;

    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 WorldToViewportPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 ViewportToWorldPoint(Vector3 viewport) const;
    Vector3 ViewportToScreenPoint(Vector3 viewport) const;
    Vector3 ScreenToViewportPoint(Vector3 screen) const;
    // The ray from the near plane through a point (z is ignored): from the camera's position outwards
    // in perspective, along the forward axis in orthographic views.
    Ray ViewportPointToRay(Vector3 viewport) const;
    Ray ScreenPointToRay(Vector3 screen) const;

    // The first enabled camera on an active object tagged "MainCamera"; null when there is none.
    static Camera* main(const Scene& scene);
    // Every enabled camera on an active object, in creation order.
    static std::vector<Camera*> allCameras(const Scene& scene);

    void OnEnabled() override;
    void OnDisabled() override;

    // Renderer side.
    void SetRegistration(Renderer* r, int slot) { m_renderer = r; m_slot = slot; }
    int slot() const { return m_slot; }
    Renderer* registeredWith() const { return m_renderer; }

private:
    Renderer* m_renderer = nullptr;
    int m_slot = -1;
};

} // namespace propyard
