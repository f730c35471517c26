#pragma once
// Shows the clip content as a decimal number (the clip size is not shown): in a text widget, or in a
// world-space text on the weapon model.
#include "player/feedback/AmmoDisplay.h"

namespace propyard {

class Text;
class TextMesh;

class TextAmmoDisplay : public AmmoDisplay {
public:
    Ref<Text> DisplayText;
    Ref<TextMesh> DisplayTextMesh; // a label on the model itself

    void UpdateAmount(int current, int max) override;
};

} // namespace propyard
