/*
 * Describes the client-server mode's components to the type registry, binding a string name to
 * each registered field, operation and network message. A ComponentType block covers a component's
 * fields and operations; the two components that exchange messages have a NetworkMessages block
 * after it. The strings are independent of the C++ names: renaming a member leaves its registered
 * name as it was, and code that sends a message by name, as Shooting does, has to use the string
 * given here.
 */
#include "netvoice/NetvoiceTypes.h"

#include "netvoice/fire/Shooting.h"
#include "netvoice/hud/VoiceHud.h"
#include "netvoice/panel/VoicePanel.h"
#include "netvoice/panel/CanvasHUD.h"
#include "netvoice/panel/TalkKeyHint.h"
#include "netvoice/player/LocalPlayerRig.h"
#include "netvoice/voice/VoiceChatManager.h"
#include "platform/engine/audio/AudioSource.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/InputField.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/Toggle.h"
#include "platform/engine/ui/UiImage.h"
#include "player/weapon/Weapon.h"

namespace propyard {

void RegisterNetvoiceTypes(TypeRegistry& r) {
    RegisterClientServerTypes(r); // the base comes first
    // Within gives the range of the field just before it, both for sample counts (1 << 20 is
    // 1,048,576) and for rates and lengths. The lower bounds of 1 keep zero out of the packet
    // sizes, the capture length and the frames per packet.
    ComponentType<VoiceChatManager, NetworkBehaviour>(r, "VoiceChatManager")
        .Field("audioSource", &VoiceChatManager::audioSource)
        .Field("audioSourceEar", &VoiceChatManager::audioSourceEar)
        .Field("sampleRate", &VoiceChatManager::sampleRate).Within(1000, 192000)
        .Field("micSamplePacketSize", &VoiceChatManager::micSamplePacketSize).Within(1, 1 << 20)
        .Field("lastSample", &VoiceChatManager::lastSample)
        .Field("captureDevice", &VoiceChatManager::captureDevice)
        .Field("captureLength", &VoiceChatManager::captureLength).Within(1, 3600)
        .Field("maxPacketSamples", &VoiceChatManager::maxPacketSamples).Within(1, 1 << 20)
        .Field("opusBitrate", &VoiceChatManager::opusBitrate).Within(6000, 128000)
        .Field("opusFramesPerPacket", &VoiceChatManager::opusFramesPerPacket).Within(1, 8)
        .Field("talkButton", &VoiceChatManager::talkButton);
    // The audio messages, raw and Opus, name the unreliable channel: a late voice packet is worth
    // less than the next one. Their client calls leave out the owner, whose own voice would
    // otherwise come back to it. The hello, format and name messages name no channel and take the
    // default.
    NetworkMessages<VoiceChatManager>(r)
        .Command("CmdSendAudio", &VoiceChatManager::CmdSendAudio, NetChannel::Unreliable)
        .ClientCall("RpcSendAudio", &VoiceChatManager::RpcSendAudio, NetChannel::Unreliable, /*excludeOwner*/ true)
        .Command("CmdOpus", &VoiceChatManager::CmdOpus, NetChannel::Unreliable)
        .ClientCall("RpcOpus", &VoiceChatManager::RpcOpus, NetChannel::Unreliable, /*excludeOwner*/ true)
        .Command("CmdVoiceHello", &VoiceChatManager::CmdVoiceHello)
        .ClientCall("RpcVoiceFormat", &VoiceChatManager::RpcVoiceFormat)
        .ClientCall("RpcVoiceName", &VoiceChatManager::RpcVoiceName);

    // On the server OnStartServer overwrites _raycastShot with the Weapon found among the object's
    // children, so a value set through this field does not last there. The Fire operation takes
    // the same path as a key press: it sends the current poses, then the command.
    ComponentType<Shooting, NetworkBehaviour>(r, "Shooting")
        .Field("_raycastShot", &Shooting::_raycastShot)
        .Operation("Fire", &Shooting::Fire);
    // Shooting sends these by the same strings, so both places must change together. The client
    // calls do not exclude the owner, because Fire shows nothing locally: the player who fired
    // gets the trail, impact and sound from RpcShot as well.
    NetworkMessages<Shooting>(r)
        .Command("CmdFire", &Shooting::CmdFire)
        .ClientCall("RpcShot", &Shooting::RpcShot)
        .ClientCall("RpcClip", &Shooting::RpcClip);

    // A plain component without a network base or messages; its button handlers are registered as
    // operations so that they can be reached by name.
    ComponentType<CanvasHUD>(r, "CanvasHUD")
        .Field("PanelStart", &CanvasHUD::PanelStart)
        .Field("PanelStop", &CanvasHUD::PanelStop)
        .Field("buttonHost", &CanvasHUD::buttonHost)
        .Field("buttonServer", &CanvasHUD::buttonServer)
        .Field("buttonClient", &CanvasHUD::buttonClient)
        .Field("buttonStop", &CanvasHUD::buttonStop)
        .Field("inputFieldAddress", &CanvasHUD::inputFieldAddress)
        .Field("serverText", &CanvasHUD::serverText)
        .Field("clientText", &CanvasHUD::clientText)
        .Operation("ButtonHost", &CanvasHUD::ButtonHost)
        .Operation("ButtonServer", &CanvasHUD::ButtonServer)
        .Operation("ButtonClient", &CanvasHUD::ButtonClient)
        .Operation("ButtonStop", &CanvasHUD::ButtonStop)
        .Operation("ValueChangeCheck", &CanvasHUD::ValueChangeCheck)
        .Operation("SetupCanvas", &CanvasHUD::SetupCanvas);

    // Names NetworkBehaviour as its base, yet registers no messages of its own.
    ComponentType<VoiceHud, NetworkBehaviour>(r, "VoiceHud")
        .Field("voice", &VoiceHud::voice)
        .Field("speakerIcon", &VoiceHud::speakerIcon)
        .Field("meter", &VoiceHud::meter)
        .Field("meterFill", &VoiceHud::meterFill);

    ComponentType<TalkKeyHint>(r, "TalkKeyHint").Field("text", &TalkKeyHint::text);

    // At least one column is required, while maxRows may be 0.
    ComponentType<VoicePanel>(r, "VoicePanel")
        .Field("panel", &VoicePanel::panel)
        .Field("pushToTalk", &VoicePanel::pushToTalk)
        .Field("voiceDetection", &VoicePanel::voiceDetection)
        .Field("classicOnly", &VoicePanel::classicOnly)
        .Field("talkLatch", &VoicePanel::talkLatch)
        .Field("talkKey", &VoicePanel::talkKey)
        .Field("talkKeyLabel", &VoicePanel::talkKeyLabel)
        .Field("rowTemplate", &VoicePanel::rowTemplate)
        .Field("emptyText", &VoicePanel::emptyText)
        .Field("rowSpacing", &VoicePanel::rowSpacing)
        .Field("columns", &VoicePanel::columns).Within(1, 8)
        .Field("columnSpacing", &VoicePanel::columnSpacing)
        .Field("maxRows", &VoicePanel::maxRows).Within(0, 64);

    ComponentType<LocalPlayerRig, NetworkBehaviour>(r, "LocalPlayerRig")
        .Field("localComponents", &LocalPlayerRig::localComponents)
        .Field("localObjects", &LocalPlayerRig::localObjects)
        .Field("remoteObjects", &LocalPlayerRig::remoteObjects)
        .Field("sceneCamera", &LocalPlayerRig::sceneCamera);
}

} // namespace propyard
