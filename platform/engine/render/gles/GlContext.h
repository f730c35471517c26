#pragma once
// What the GLES renderer needs of the platform's GL context: the window (SDL on desktop and Android)
// implements it. The renderer calls these on the engine's thread only.
namespace propyard {

class GlContext {
public:
    virtual ~GlContext() = default;
    virtual void MakeCurrent() = 0;
    virtual void SwapBuffers() = 0;
    // 0: no vertical sync; n: one swap per n display refreshes. False when the driver refuses.
    virtual bool SetSwapInterval(int interval) = 0;
    // The default framebuffer's size in pixels.
    virtual void DrawableSize(int& width, int& height) const = 0;
    // Loads a GL or EGL entry point by name (null when missing).
    virtual void* GetProcAddress(const char* name) const = 0;
};

} // namespace propyard
