/*
 * Selects the button on its own object at start, replacing a reference set beforehand and doing
 * nothing when there is none.
 */
#include "sandbox/behaviours/AutoSelect.h"

namespace propyard {

void AutoSelect::OnStarted() {
    button = GetComponent<Button>();
    if (button) button->Select();
}

} // namespace propyard
