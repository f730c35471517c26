/*
 * Tilts the liquid surface in the material from two decaying amplitudes that share one sine wave.
 * OnCreated must run first, since it finds the renderer and the shader property ids used later.
 * Each OnFrame decays the amplitudes, writes the tilt and only then measures the motion since the
 * last frame, so a push shows from the next frame on.
 */
#include "sandbox/liquid/LiquidContainer.h"

#include "platform/engine/render/Material.h"
#include "platform/engine/render/RendererComponent.h"
#include "platform/engine/render/Shader.h"
#include <cmath>

namespace propyard {

void LiquidContainer::OnCreated() {
    m_Renderer = GetComponent<RendererComponent>();
    material(); // the renderer's own instance from now on, so other renderers keep their level
    m_LiquidRotationId = Shader::PropertyToID("_LiquidRotation");
    m_FillAmountId = Shader::PropertyToID("_FillAmount");
}

Material* LiquidContainer::material() const {
    RendererComponent* r = m_Renderer.get();
    return r ? r->material() : nullptr;
}

// Without a material the level is dropped, not kept for later.
void LiquidContainer::ChangeLiquidAmount(float liquidAmount) {
    if (Material* m = material()) m->SetFloat(m_FillAmountId, liquidAmount);
}

void LiquidContainer::OnFrame() {
    Material* mat = material();
    if (!mat) return;
    const float dt = time().deltaTime();
    m_Time += dt;
    // With Recovery 1 and a frame of 0.02 s, an amplitude of 0.03 falls to 0.0294.
    m_WobbleAmountToAddX = Maths::Lerp(m_WobbleAmountToAddX, 0, dt * Recovery);
    m_WobbleAmountToAddZ = Maths::Lerp(m_WobbleAmountToAddZ, 0, dt * Recovery);

    m_Pulse = 6.2831855f * WobbleSpeed;
    const float wave = std::sin(m_Pulse * m_Time);
    m_WobbleAmountX = m_WobbleAmountToAddX * wave;
    m_WobbleAmountZ = m_WobbleAmountToAddZ * wave;

    const Quaternion surface = Quaternion::AngleAxis(m_WobbleAmountZ, Vector3::right()) *
                               Quaternion::AngleAxis(m_WobbleAmountX, Vector3::forward());
    mat->SetMatrix(m_LiquidRotationId, Matrix4x4::Rotate(surface));

    const Vector3 position = transform().position();
    const Vector3 euler = transform().eulerAngles();
    // A frame that took no time (time scale 0) measures no velocity instead of dividing by zero, which
    // would leave the amplitudes NaN for good.
    m_Velocity = dt > 0 ? (m_PreviousPosition - position) / dt : Vector3{};
    m_AngularVelocity = euler - m_LastRotation;

    // With MaxWobble 0.03, a speed of 0.5 adds 0.015 and any speed from 1 up adds 0.03. The clamp
    // also bounds the jump of an Euler angle that wraps from 359 to 1.
    m_WobbleAmountToAddX +=
        Maths::Clamp((m_AngularVelocity.z * 0.2f + m_Velocity.x) * MaxWobble, -MaxWobble, MaxWobble);
    m_WobbleAmountToAddZ +=
        Maths::Clamp((m_Velocity.z + m_AngularVelocity.x * 0.2f) * MaxWobble, -MaxWobble, MaxWobble);

    m_PreviousPosition = position;
    m_LastRotation = euler;
}

} // namespace propyard
