#include "netvoice/NetvoiceTypes.h"

#include "netvoice/fire/Shooting.h"
#include "netvoice/panel/CanvasHUD.h"
#include "netvoice/player/LocalPlayerRig.h"
#include "netvoice/voice/VoiceChatManager.h"
#include "platform/engine/audio/AudioSource.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/InputField.h"
#include "platform/engine/ui/Text.h"
#include "player/weapon/Weapon.h"

namespace propyard {

void RegisterNetvoiceTypes(TypeRegistry& r) {
    RegisterClientServerTypes(r); // the base comes first
    ComponentType<VoiceChatManager, NetworkBehaviour>(r, "VoiceChatManager")
        .Field("audioSource", &VoiceChatManager::audioSource)
        .Field("audioSourceEar", &VoiceChatManager::audioSourceEar)
        .Field("sampleRate", &VoiceChatManager::sampleRate).Within(1000, 192000)
        .Field("micSamplePacketSize", &VoiceChatManager::micSamplePacketSize).Within(1, 1 << 20)
        .Field("lastSample", &VoiceChatManager::lastSample)
        .Field("captureDevice", &VoiceChatManager::captureDevice)
        .Field("captureLength", &VoiceChatManager::captureLength).Within(1, 3600)
        .Field("maxPacketSamples", &VoiceChatManager::maxPacketSamples).Within(1, 1 << 20);
    NetworkMessages<VoiceChatManager>(r)
        .Command("CmdSendAudio", &VoiceChatManager::CmdSendAudio, NetChannel::Unreliable)
        .ClientCall("RpcSendAudio", &VoiceChatManager::RpcSendAudio, NetChannel::Unreliable, /*excludeOwner*/ true);

    ComponentType<Shooting, NetworkBehaviour>(r, "Shooting")
        .Field("_raycastShot", &Shooting::_raycastShot)
        .Operation("Fire", &Shooting::Fire);
    NetworkMessages<Shooting>(r)
        .Command("CmdFire", &Shooting::CmdFire)
        .ClientCall("RpcShot", &Shooting::RpcShot)
        .ClientCall("RpcClip", &Shooting::RpcClip);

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

    ComponentType<LocalPlayerRig, NetworkBehaviour>(r, "LocalPlayerRig")
        .Field("localComponents", &LocalPlayerRig::localComponents)
        .Field("localObjects", &LocalPlayerRig::localObjects)
        .Field("remoteObjects", &LocalPlayerRig::remoteObjects)
        .Field("sceneCamera", &LocalPlayerRig::sceneCamera);
}

} // namespace propyard
