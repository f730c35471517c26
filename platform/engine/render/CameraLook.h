#pragma once
// Looking and flying around with the mouse, the keys or a finger: a stand-in for the player
// controller in demo scenes. On its camera's object: "Mouse X"/"Mouse Y" turn the view while the
// cursor is locked (a click locks it, Escape frees it) or the right mouse button is held; a finger
// dragging on the screen turns it too. "Horizontal"/"Vertical" (WASD, arrows) move along the view,
// E/Q up and down, Left Shift faster.
#include "platform/engine/core/Component.h"

namespace propyard {

class CameraLook : public Component {
public:
    float sensitivity = 2;   // degrees per unit of "Mouse X"/"Mouse Y"
    float touchSensitivity = 0.2f; // degrees per pixel of finger movement
    float moveSpeed = 4;     // metres per second
    bool lockCursorOnClick = true;

    void OnStarted() override;
    void OnFrame() override;

private:
    float m_yaw = 0, m_pitch = 0;
};

} // namespace propyard
