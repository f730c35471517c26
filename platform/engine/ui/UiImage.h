#pragma once
// The image widget ("Image" in data files; UiImage in code, apart from the renderer's pixel Image): a
// coloured rectangle or a sprite. A filled image shows only `fillAmount` (0..1) of itself: from the
// left, from the bottom, or as a clockwise pie from the top (a cooldown or a health ring).
#include <memory>
#include "platform/engine/ui/Graphic.h"

namespace propyard {

class Selectable;
class Sprite;

enum class ImageType { Simple, Filled };
enum class FillMethod { Horizontal, Vertical, Radial360 };

class UiImage : public Graphic {
public:
    std::shared_ptr<Sprite> sprite;
    ImageType type = ImageType::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    // Canvas units of corner rounding (0: square corners).
    float cornerRadius = 0;

    float fillAmount() const { return m_fillAmount; }
    void SetFillAmount(float f) { m_fillAmount = f < 0 ? 0 : (f > 1 ? 1 : f); }

    void Draw(UiPainter& painter, const DrawContext& context) override;

private:
    // The Selectable on the object that tints the image, as found at the scene's object stamp.
    Selectable* selectable() const;
    float m_fillAmount = 1;
    mutable Selectable* m_selectable = nullptr;
    mutable uint64_t m_selectableAt = 0;
};

} // namespace propyard
