#pragma once
// The null renderer: a real backend for headless runs and tests. It runs the whole front end (the
// cameras' culling, batching, sorting, shadows and outlines) and records what it would draw: every
// draw call of every frame in the plan (lastFrame()), and a running count. It opens no window and
// draws no pixels, so screenshots are skipped with an information line. Overlay drawers still run,
// with OverlayContext::gpu false.
#include <memory>
#include "platform/engine/render/Renderer.h"

namespace propyard {

class NullRenderer : public Renderer {
public:
    explicit NullRenderer(Engine& engine, int width = 1280, int height = 720);
    const char* backendName() const override { return "null"; }

    int framesDrawn() const { return m_frames; }
    long long totalDrawCalls() const { return m_totalDraws; }

protected:
    void Execute(const FramePlan& plan) override;

private:
    int m_frames = 0;
    long long m_totalDraws = 0;
};

// Registers the render types when needed and adds a null renderer as the engine's Renderer.
NullRenderer& InstallNullRenderer(Engine& engine, int width = 1280, int height = 720);

} // namespace propyard
