/*
 * Formats the count once and writes it to whichever of the two labels is set.
 */
#include "player/feedback/TextAmmoDisplay.h"

#include "platform/engine/render/TextMesh.h"
#include "platform/engine/ui/Text.h"
#include <charconv>

namespace propyard {

void TextAmmoDisplay::UpdateAmount(int current, int max) {
    // A 32-bit int needs at most 11 characters, sign included, so the conversion fits.
    char buffer[16];
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, current).ptr;
    if (Text* t = DisplayText.get()) t->text.assign(buffer, size_t(end - buffer));
    if (TextMesh* t = DisplayTextMesh.get()) t->text.assign(buffer, size_t(end - buffer));
}

} // namespace propyard
