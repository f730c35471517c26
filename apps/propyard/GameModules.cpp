#include "apps/propyard/GameModules.h"
#include "apps/propyard/GameTypes.h"
#include "netvoice/voice/VoiceChat.h"
#include "platform/clientserver.h"
#include "platform/engine/anim/Animation.h"
#include "platform/engine/audio/Audio.h"
#include "platform/engine/character/Character.h"
#include "platform/engine/nav/Navigation.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/ui/render/UiRenderBridge.h"
#include "platform/roomservice.h"
#include "platform/touch.h"
#include "sandbox/history/WorldStore.h"

namespace propyard {

void InstallGameModules(Engine& engine, bool silent, bool testTone) {
    PhysicsWorld& physics = InstallPhysics(engine);
    InstallNavigation(engine);
    RegisterAudioTypes(engine.types());
    AudioConfig audio;
    audio.backend = silent ? AudioBackend::Null : AudioBackend::OpenAL;
    if (testTone) audio.capture = CaptureBackend::TestTone;
    InstallAudio(engine, audio);
    InstallAnimation(engine);
    TouchKit& kit = InstallTouch(engine); // widgets and on-screen controls (installs the UI module too)
    ConnectUiToRenderer(engine);
    kit.SetAimProbe([&physics](Vector3 origin, Vector3 direction, float range) -> SceneObject* {
        RaycastHit hit;
        if (!physics.Raycast(origin, direction, hit, range, Layers::kDefaultQueryMask, QueryTriggerInteraction::Ignore))
            return nullptr;
        return hit.collider ? &hit.collider->object() : nullptr;
    });
    InstallRoomService(engine); // the multiplayer rooms' service client (connects when a lobby asks)
    RegisterCharacterTypes(engine.types());
    InstallClientServer(engine); // host, server and client; networked objects in scene data
    VoiceChat::Of(engine);       // voice settings and timing, before the first frame
    RegisterGameTypes(engine.types());
    InstallWorldStore(engine); // saved worlds: slots, autosave, --load and --save
}

} // namespace propyard
