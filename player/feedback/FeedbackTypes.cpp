/*
 * Registers the feedback components, with their editable fields and callable operations, under
 * string names. The abstract ammo display goes in ahead of its two variants, which name it as
 * their base.
 */
#include "player/feedback/FeedbackTypes.h"

#include "common/LiquidLevel.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/render/RendererComponent.h"
#include "platform/engine/render/TextMesh.h"
#include "platform/engine/ui/Text.h"
#include "player/feedback/AmmoDisplay.h"
#include "player/feedback/CameraShaker.h"
#include "player/feedback/LiquidAmmoDisplay.h"
#include "player/feedback/TextAmmoDisplay.h"
#include "player/feedback/WeaponInfoUI.h"

namespace propyard {

void RegisterFeedbackTypes(TypeRegistry& r) {
    // The resting position is left out because OnCreated takes it from the transform.
    ComponentType<CameraShaker>(r, "CameraShaker")
        .Field("m_RemainingShakeTime", &CameraShaker::m_RemainingShakeTime)
        .Field("m_ShakeStrength", &CameraShaker::m_ShakeStrength);
    ComponentType<WeaponInfoUI>(r, "WeaponInfoUI").Operation("SetAutoFire", &WeaponInfoUI::SetAutoFire);
    ComponentType<AmmoDisplay>(r, "AmmoDisplay");
    // The second template argument states the base type, tying this variant to AmmoDisplay; a new
    // display variant needs the same argument and its own entry here.
    ComponentType<TextAmmoDisplay, AmmoDisplay>(r, "TextAmmoDisplay")
        .Field("DisplayText", &TextAmmoDisplay::DisplayText)
        .Field("DisplayTextMesh", &TextAmmoDisplay::DisplayTextMesh);
    ComponentType<LiquidAmmoDisplay, AmmoDisplay>(r, "LiquidAmmoDisplay")
        .Field("Container", &LiquidAmmoDisplay::Container)
        .Field("MinLiquidAmount", &LiquidAmmoDisplay::MinLiquidAmount)
        .Field("MaxLiquidAmount", &LiquidAmmoDisplay::MaxLiquidAmount);
}

} // namespace propyard
