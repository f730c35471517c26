#pragma once
// A light. Directional lights shine along their object's forward axis from infinitely far away; point
// lights reach `range` metres from their object; spot lights are point lights limited to a cone of
// `spotAngle` degrees around the forward axis (a flashlight). In data files the field `type` is
// written "lightType" (the key "type" names the component). One directional light casts shadows (the
// brightest one whose shadows are on); point and spot lights do not. The scene's ambient light comes
// from its settings: "ambientLight" (or "ambientSky", "ambientEquator", "ambientGround").
#include "platform/engine/core/Component.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class Renderer;

enum class LightType { Directional, Point, Spot };
enum class LightShadows { None, Hard, Soft };

class Light : public Component {
public:
    ~Light() override;

    LightType type = LightType::Point;
    Color color = Color::white();
    float intensity = 1;
    float range = 10;
    float spotAngle = 30;
    LightShadows shadows = LightShadows::None;
    float shadowStrength = 1;
    float shadowBias = 0.05f;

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
