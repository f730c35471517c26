/*
 * Registers the light with the renderer when it is enabled and takes it out again on disabling or
 * destruction.
 */
#include "platform/engine/render/Light.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/render/Renderer.h"

namespace propyard {

Light::~Light() {
    if (m_renderer) m_renderer->Unregister(*this);
}

void Light::OnEnabled() {
    if (Renderer* r = engine().module<Renderer>()) r->Register(*this);
}

void Light::OnDisabled() {
    if (m_renderer) m_renderer->Unregister(*this);
}

} // namespace propyard
