/*
 * Lists the members of the frame-time label, the settings loader and the graphics menu under
 * string names. Fields expose values and references, operations expose methods. The strings are
 * separate from the C++ names: renaming a member leaves its registered name as it was, and
 * changing a string affects whatever looks the member up by it.
 */
#include "settings/SettingsTypes.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/ui/Dropdown.h"
#include "platform/engine/ui/Toggle.h"
#include "settings/loader/Display_FPS.h"
#include "settings/loader/Load_Settings.h"
#include "settings/menu/Settings_Menu.h"

namespace propyard {

void RegisterSettingsTypes(TypeRegistry& r) {
    // `deltaTime` is a running average in seconds that moves a tenth of the way to the latest
    // frame time, so a registered value is only its starting point: from 0, frames of 20 ms give 2
    // ms, then 3.8 ms. Setting `showFrameParts` makes the label switch the frame profiler on if it
    // is off.
    ComponentType<Display_FPS>(r, "Display_FPS")
        .Field("deltaTime", &Display_FPS::deltaTime)
        .Field("color", &Display_FPS::color)
        .Field("alignment", &Display_FPS::alignment)
        .Field("fontStyle", &Display_FPS::fontStyle)
        .Field("showFrameParts", &Display_FPS::showFrameParts);
    // The names differ slightly from the label's: `fpsColor` and `fpsFrameParts` here, `color` and
    // `showFrameParts` there.
    ComponentType<Load_Settings>(r, "Load_Settings")
        .Field("isFirstScene", &Load_Settings::isFirstScene)
        .Field("fpsColor", &Load_Settings::fpsColor)
        .Field("alignment", &Load_Settings::alignment)
        .Field("fontStyle", &Load_Settings::fontStyle)
        .Field("fpsFrameParts", &Load_Settings::fpsFrameParts)
        .Operation("Update_DisplayFPS", &Load_Settings::Update_DisplayFPS)
        .Operation("Enable_Object", &Load_Settings::Enable_Object)
        .Operation("Disable_Object", &Load_Settings::Disable_Object)
        .Operation("Toggle_Object", &Load_Settings::Toggle_Object);
    // Each option has a field and a Set_ operation, so a new option needs an entry in both groups.
    // The names do not always match: `temporalAntiAliasing` goes with Set_Temporal_AA.
    ComponentType<Settings_Menu>(r, "Settings_Menu")
        .Field("displayFPS", &Settings_Menu::displayFPS)
        .Field("bloomEffect", &Settings_Menu::bloomEffect)
        .Field("postEffects", &Settings_Menu::postEffects)
        .Field("dynamicResolution", &Settings_Menu::dynamicResolution)
        .Field("temporalAntiAliasing", &Settings_Menu::temporalAntiAliasing)
        .Field("vSync", &Settings_Menu::vSync)
        .Field("HDR", &Settings_Menu::HDR)
        .Field("qualityLevel", &Settings_Menu::qualityLevel)
        .Field("resolutionQuality", &Settings_Menu::resolutionQuality)
        .Field("antiAliasing", &Settings_Menu::antiAliasing)
        .Operation("Set_Quality_Level", &Settings_Menu::Set_Quality_Level)
        .Operation("Set_Resolution_Quality", &Settings_Menu::Set_Resolution_Quality)
        .Operation("Set_Anti_Aliasing", &Settings_Menu::Set_Anti_Aliasing)
        .Operation("Set_Display_FPS", &Settings_Menu::Set_Display_FPS)
        .Operation("Set_Bloom_Effect", &Settings_Menu::Set_Bloom_Effect)
        .Operation("Set_Post_Effects", &Settings_Menu::Set_Post_Effects)
        .Operation("Set_Dynamic_Resolution", &Settings_Menu::Set_Dynamic_Resolution)
        .Operation("Set_Temporal_AA", &Settings_Menu::Set_Temporal_AA)
        .Operation("Set_vSync", &Settings_Menu::Set_vSync)
        .Operation("Set_HDR", &Settings_Menu::Set_HDR)
        .Operation("Disable_Object", &Settings_Menu::Disable_Object);
}

} // namespace propyard
