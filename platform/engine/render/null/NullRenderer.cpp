/*
 * Gives the front end a fixed pretend screen and reduces each executed plan to two running counts.
 */
#include "platform/engine/render/null/NullRenderer.h"

namespace propyard {

NullRenderer::NullRenderer(Engine& engine, int width, int height) : Renderer(engine) {
    screen().SetWindowSize(width, height);
    screen().SetDisplay({width, height, 60}, 96);
}

void NullRenderer::Execute(const FramePlan& plan) {
    ++m_frames;
    m_totalDraws += (long long)plan.draws.size();
}

NullRenderer& InstallNullRenderer(Engine& engine, int width, int height) {
    // MeshRenderer stands for the whole set of render types, so an engine that has it is not
    // registered again.
    if (!engine.types().Find("MeshRenderer")) RegisterRenderTypes(engine.types());
    return engine.AddModuleAs<Renderer>(std::make_unique<NullRenderer>(engine, width, height));
}

} // namespace propyard
