/*
 * Registers the beam and the axis arrows. GunLineRenderer exposes its scroll rate, point count and
 * contact effect, plus the operations that start and stop it; its line renderer, outline effect
 * and gun are not listed, and OnStarted looks them up. AxisArrows exposes its arrows and the
 * operation that shows or hides them, and likewise finds its gun at start.
 */
#include "sandbox/beam/BeamTypes.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/render/Render.h"
#include "sandbox/beam/AxisArrows.h"
#include "sandbox/beam/GunLineRenderer.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"

namespace propyard {

void RegisterBeamTypes(TypeRegistry& r) {
    ComponentType<GunLineRenderer>(r, "GunLineRenderer")
        .Field("_uvAnimationRate", &GunLineRenderer::_uvAnimationRate)
        .Field("_arcResolution", &GunLineRenderer::_arcResolution)
        .Field("_attachEffect", &GunLineRenderer::_attachEffect)
        .Operation("StopLineRenderer", &GunLineRenderer::StopLineRenderer)
        .Operation("StartLineRenderer", &GunLineRenderer::StartLineRenderer);
    ComponentType<AxisArrows>(r, "AxisArrows")
        .Field("XAxis", &AxisArrows::XAxis)
        .Field("YAxis", &AxisArrows::YAxis)
        .Field("ZAxis", &AxisArrows::ZAxis)
        .Operation("EnableArrows", &AxisArrows::EnableArrows);
}

} // namespace propyard
