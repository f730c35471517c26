#pragma once
// Makes the liquid drawn by its object's material slosh when the container moves or turns, and sets how
// full it looks. The material's shader ("Liquid") takes the surface rotation "_LiquidRotation" (4x4)
// and the fill level "_FillAmount". Each frame the wobble is a damped oscillation: the amplitudes grow
// by at most MaxWobble per frame from the container's world motion, decay at rate Recovery and drive a
// sine of WobbleSpeed cycles per second. The fill level changes only through ChangeLiquidAmount.
#include "common/LiquidLevel.h"

namespace propyard {

class Material;
class RendererComponent;

class LiquidContainer : public LiquidLevel {
public:
    float MaxWobble = 0.03f;
    float WobbleSpeed = 1;
    float Recovery = 1;

    Ref<RendererComponent> m_Renderer;
    Vector3 m_PreviousPosition;
    Vector3 m_Velocity;        // (previous - current) / frame time
    Vector3 m_LastRotation;    // Euler degrees of the previous frame
    Vector3 m_AngularVelocity; // Euler degrees per frame
    float m_WobbleAmountX = 0, m_WobbleAmountZ = 0;
    float m_WobbleAmountToAddX = 0, m_WobbleAmountToAddZ = 0;
    float m_Pulse = 0;
    float m_Time = 0.5f;
    int m_LiquidRotationId = 0, m_FillAmountId = 0;

    // Writes the level to "_FillAmount" (its meaning and range are the shader's: 0 empty .. 1 full).
    void ChangeLiquidAmount(float liquidAmount) override;
    // The renderer's own material instance (made on first use); none without a renderer or material.
    Material* material() const;

    void OnCreated() override;
    void OnFrame() override;
};

} // namespace propyard
