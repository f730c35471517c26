/*
 * Switches a speaker icon, a voice meter and a talk button on and off by polling the voice
 * component after each frame. OnStarted settles the references and hides icon and meter;
 * OnAfterFrame then takes one of two paths, meter and talk button on the local player's copy, icon
 * on the others. The two shown flags hold what was last applied, so SetActive is called on a
 * change only.
 */
#include "netvoice/hud/VoiceHud.h"

#include "netvoice/voice/VoiceChat.h"
#include "netvoice/voice/VoiceChatManager.h"
#include "platform/engine/core/SceneObject.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/ui/UiImage.h"
#include "platform/touch/TouchButton.h"

namespace propyard {

namespace {
// `shown` is the caller's record of the last state applied and moves only when an object is there
// to switch.
void Show(SceneObject* o, bool on, bool& shown) {
    if (!o || shown == on) return;
    o->SetActive(on);
    shown = on;
}
} // namespace

void VoiceHud::OnStarted() {
    if (!voice) voice = GetComponent<VoiceChatManager>();
    // Both flags start out true, so these calls get past the check in Show and switch the objects
    // off even if the scene left them active.
    Show(speakerIcon.get(), false, m_iconShown);
    Show(meter.get(), false, m_meterShown);
    if (UiImage* fill = meterFill.get()) { // a bar filled from the left ("type" in data names the component)
        fill->type = ImageType::Filled;
        fill->fillMethod = FillMethod::Horizontal;
    }
    if (!isLocalPlayer() || !voice) return;
    // Of several buttons with the same name the last one found is kept.
    for (TouchButton* b : scene().FindObjectsOfType<TouchButton>())
        if (b->buttonName == voice->talkButton) m_talkButton = &b->object();
}

void VoiceHud::OnAfterFrame() {
    VoiceChatManager* v = voice.get();
    if (!v || !identity()) return;
    if (isLocalPlayer()) {
        Show(meter.get(), v->speaking(), m_meterShown);
        if (UiImage* fill = meterFill.get(); fill && m_meterShown) fill->SetFillAmount(v->level());
        if (SceneObject* b = m_talkButton.get()) {
            // Compared with the button's real state, not a stored flag, so a change made elsewhere
            // is corrected as well.
            const bool on = VoiceChat::Of(*this).pushToTalk();
            if (b->activeSelf() != on) b->SetActive(on);
        }
        return;
    }
    SceneObject* icon = speakerIcon.get();
    Show(icon, v->heard(), m_iconShown);
    if (!icon || !m_iconShown) return;
    // Turned to the view: the first camera that draws (the local player's own).
    if (Camera* cam = scene().FindObjectOfType<Camera>()) {
        icon->transform().LookAt(cam->transform().position());
        // LookAt points the icon's forward axis at the camera; the half turn about its own up axis
        // leaves that axis pointing away from the viewer.
        icon->transform().Rotate(Vector3::up(), 180, Space::Self);
    }
}

} // namespace propyard
