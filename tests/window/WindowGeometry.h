#pragma once
// The size a window really has on the X server, asked of the server itself (not of SDL, which reports
// what it asked for). Kept apart from the tests: Xlib's macros would clash with their names.
struct SDL_Window;

namespace propyard::test {

// False where the window is not an X11 window.
bool ServerWindowSize(SDL_Window* window, int& width, int& height);

} // namespace propyard::test
