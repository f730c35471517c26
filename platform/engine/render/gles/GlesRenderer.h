#pragma once
// The OpenGL ES 3.0 backend (the same code runs on Android). Supports: instanced meshes (one call per
// material and mesh), dynamic lines and particles, the built-in shaders of Shader.h, one directional
// shadow map (hard or 3x3-filtered soft), up to eight point or spot lights per camera plus the sun,
// hemispheric ambient light, a gradient sky, outlines, MSAA (renderbuffers resolved before compositing),
// HDR (half-float targets with a highlight roll-off, when EXT_color_buffer_half_float or
// EXT_color_buffer_float is present), render and dynamic-resolution scale, a requested resolution in
// full screen, vertical sync, screenshots and the post effects of the plan (bloom at a quarter resolution,
// colour grading with a vignette, FXAA-style edge smoothing, all in the composite pass). Point and
// spot lights cast no shadows.
//
// The scene draws into its own target at the render resolution; the composite pass scales it to the
// screen picture (the screen's resolution), the overlay drawers draw there, and Present() shows it.
#include <memory>
#include <string>
#include "platform/engine/render/Renderer.h"
#include "platform/engine/render/gles/GlContext.h"

namespace propyard {

class GlesRenderer : public Renderer {
public:
    // Null with `error` when the context lacks what the renderer needs (a shader does not compile).
    static std::unique_ptr<GlesRenderer> Create(Engine& engine, GlContext& context, std::string& error);
    ~GlesRenderer() override;

    const char* backendName() const override { return "gles"; }
    bool supportsHDR() const override;
    int maxSamples() const override;
    bool ReadScreen(Image& out) override;
    // "OpenGL ES 3.2 Mesa ..." and the renderer's name, for the log.
    std::string DeviceDescription() const;

protected:
    void Execute(const FramePlan& plan) override;
    OverlayContext BeginOverlay() override;
    void EndOverlay() override;
    void Present() override;

public:
    void ShowLoading(float fraction, std::string_view stage) override;

private:
    GlesRenderer(Engine& engine, GlContext& context);
    struct State;
    std::unique_ptr<State> m_gl;
    GlContext& m_context;
};

} // namespace propyard
