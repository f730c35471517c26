#pragma once
// The snapped-rotation label: shown while the physics gun is in snapped rotation, reading
// "Snapped Axis = Object Axis" or "Snapped Axis = Player Axis" after the gun's axis mode.
#include "platform/engine.h"

namespace propyard {

class Text;

class GUIController : public Component {
public:
    Ref<Text> _rotationText;
    bool _objectAxis = false;

    void OnStarted() override;
    void OnRotationSnapped(bool snapped);
    void OnAxisChange(bool axis);
    void UpdateText();
};

} // namespace propyard
