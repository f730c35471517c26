/*
 * Binds text names to member pointers for the tool components, so that code holding only the
 * registry can reach their fields and call their operations by name.
 */
#include "player/tools/ToolsTypes.h"

#include "platform/engine/core/Reflect.h"
#include "player/tools/Balloon.h"
#include "player/tools/ButtonsTools.h"
#include "player/tools/ToolGunTextChanger.h"
#include "player/tools/playerTools.h"

namespace propyard {

void RegisterToolsTypes(TypeRegistry& r) {
    // Plain text that Weapon::Fire compares with "weld", "balloon" and "remover"; a shot with
    // other text here still spends a round but performs no tool action.
    ComponentType<playerTools>(r, "playerTools").Field("currentTool", &playerTools::currentTool);
    ComponentType<ButtonsTools>(r, "ButtonsTools")
        .Field("player", &ButtonsTools::player)
        .Field("tool", &ButtonsTools::tool)
        .Operation("ButtonPressTool", &ButtonsTools::ButtonPressTool);
    // A label set through these fields lasts only while the lookup finds no object with its tag; a
    // match replaces it. The operations do nothing while their label is empty.
    ComponentType<ToolGunTextChanger>(r, "ToolGunTextChanger")
        .Field("balloonText", &ToolGunTextChanger::balloonText)
        .Field("weldText", &ToolGunTextChanger::weldText)
        .Field("removerText", &ToolGunTextChanger::removerText)
        .Operation("ActivateBalloonText", &ToolGunTextChanger::ActivateBalloonText)
        .Operation("ActivateWeldText", &ToolGunTextChanger::ActivateWeldText)
        .Operation("ActivateRemoverText", &ToolGunTextChanger::ActivateRemoverText)
        .Operation("DeactivateBalloonText", &ToolGunTextChanger::DeactivateBalloonText)
        .Operation("DeactivateWeldText", &ToolGunTextChanger::DeactivateWeldText)
        .Operation("DeactivateRemoverText", &ToolGunTextChanger::DeactivateRemoverText);
    ComponentType<Balloon>(r, "Balloon")
        .Field("lift", &Balloon::lift)
        .Field("maxRiseSpeed", &Balloon::maxRiseSpeed)
        .Field("keepUpright", &Balloon::keepUpright);
}

} // namespace propyard
