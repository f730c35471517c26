#pragma once
// Installs the renderer a run asks for:
//   --headless     the null renderer (NullRenderer.h)
//   otherwise      the SDL window with its OpenGL ES 3 context and the GLES renderer; when no window or
//                  context can be had, the null renderer with a warning that says why.
// The render types are registered (once) as well, so scene files can name them.
//
// The module order is: the window (its BeginFrame feeds Input), then the renderer, then a small hook
// that hands the scripted input's "screenshot FILE" commands to the renderer.
#include "platform/engine/host/Host.h"
#include "platform/engine/render/Renderer.h"

namespace propyard {

class Window;

Renderer& InstallRenderer(Engine& engine, const HostOptions& options);
// The same, and wires the host: --screenshot FILE is written after the last frame (Host::onExit),
// and an open window marks the host as presenting frames.
Renderer& InstallRenderer(Host& host);
// The engine's window, or null (headless, or the fallback to the null renderer).
Window* WindowOf(Engine& engine);

} // namespace propyard
