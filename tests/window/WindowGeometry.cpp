/*
 * Asks the X server for a window's size over SDL's own connection, and leaves width and height
 * untouched on failure.
 */
#include "tests/window/WindowGeometry.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace propyard::test {

bool ServerWindowSize(SDL_Window* window, int& width, int& height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    XWindowAttributes a{};
    // Waits until the server has handled requests still queued, such as a resize.
    XSync(info.info.x11.display, False);
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a)) return false;
    width = a.width;
    height = a.height;
    return true;
}

} // namespace propyard::test
