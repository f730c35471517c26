/*
 * Ties the registered name of each small behaviour to its C++ class and lists the members that can
 * be reached by name. The entries do not refer to one another, and each adds one type to the
 * registry passed in. Nearly all list fields; ButtonAudio also has an operation, through which a
 * button's click can be bound to it.
 */
#include "sandbox/behaviours/BehavioursTypes.h"
#include "platform/engine/core/Reflect.h"
#include "sandbox/behaviours/AutoSelect.h"
#include "sandbox/behaviours/Billboard.h"
#include "sandbox/behaviours/ButtonAudio.h"
#include "sandbox/behaviours/DespawnTimer.h"
#include "sandbox/behaviours/FaceCam.h"
#include "sandbox/behaviours/LastSelected.h"
#include "sandbox/behaviours/MyController.h"
#include "sandbox/behaviours/MyObject.h"
#include "sandbox/behaviours/OutOfWorld.h"
#include "sandbox/behaviours/SetActiveStart.h"
#include "sandbox/behaviours/SkyCamera.h"
#include "sandbox/behaviours/TimerScript.h"

namespace propyard {

void RegisterBehavioursTypes(TypeRegistry& r) {
    ComponentType<LastSelected>(r, "LastSelected")
        .Field("eventSystem", &LastSelected::eventSystem)
        .Field("lastSelectedGameObject", &LastSelected::lastSelectedGameObject)
        .Field("currentSelectedGameObject_Recent", &LastSelected::currentSelectedGameObject_Recent);
    // A button set here is replaced at start by the one found on the object itself.
    ComponentType<AutoSelect>(r, "AutoSelect").Field("button", &AutoSelect::button);
    ComponentType<MyController>(r, "MyController").Field("target", &MyController::target);
    ComponentType<SetActiveStart>(r, "SetActiveStart").Field("car", &SetActiveStart::car);
    // A camera set here is kept; an empty one is filled with the main camera or, failing that,
    // with another camera found in the scene.
    ComponentType<Billboard>(r, "Billboard").Field("cam", &Billboard::cam);
    ComponentType<FaceCam>(r, "FaceCam").Field("m_Camera", &FaceCam::m_Camera);
    ComponentType<SkyCamera>(r, "SkyCamera")
        .Field("PlayerCamera", &SkyCamera::PlayerCamera)
        .Field("scaleFloat", &SkyCamera::scaleFloat)
        .Field("SkyboxLocation", &SkyCamera::SkyboxLocation);
    // The clip is put on the source at every playClip, so a changed audioClip is heard from the
    // next click.
    ComponentType<ButtonAudio>(r, "ButtonAudio")
        .Field("audioSource", &ButtonAudio::audioSource)
        .Field("audioClip", &ButtonAudio::audioClip)
        .Operation("playClip", &ButtonAudio::playClip);
    ComponentType<TimerScript>(r, "TimerScript")
        .Field("TimeLeft", &TimerScript::TimeLeft)
        .Field("TimerOn", &TimerScript::TimerOn)
        .Field("TimerTxt", &TimerScript::TimerTxt);
    // Registered by name alone, without fields or operations.
    ComponentType<MyObject>(r, "MyObject");
    // The child count that the timer compares against is not listed; it is taken at start.
    ComponentType<DespawnTimer>(r, "DespawnTimer").Field("seconds", &DespawnTimer::seconds);
    ComponentType<OutOfWorld>(r, "OutOfWorld")
        .Field("height", &OutOfWorld::height)
        .Field("interval", &OutOfWorld::interval);
}

} // namespace propyard
