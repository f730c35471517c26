#pragma once
// Helpers of the client-server mode's tests: each peer is a whole game engine (null renderer and
// audio, the test tone as its microphone) with the LAN yard loaded, listening or connecting on
// loopback on ports the OS picks; a pump runs their frames until a condition holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/propyard/GameModules.h"
#include "netvoice/fire/Shooting.h"
#include "netvoice/panel/CanvasHUD.h"
#include "netvoice/voice/VoiceChat.h"
#include "netvoice/voice/VoiceChatManager.h"
#include "platform/clientserver.h"
#include "platform/engine/audio/Audio.h"
#include "platform/engine/host/ScriptedInput.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "player/weapon/Weapon.h"
#include "tests/support/TestEngine.h"

namespace propyard::test {

inline constexpr float kYardDt = 1.0f / 60.0f;
inline constexpr const char* kYardScene = "netyard";
inline constexpr const char* kYardPlayer = "resources/ClientServer/Player";

// Which voice formats a game speaks: both (negotiated), or the raw-sample one alone, like a game that
// knows no other.
enum class Speaks { Both, RawOnly };

// One game: an engine with every game module and the yard loaded.
struct Yard {
    std::unique_ptr<TestEngine> e;
    NetworkManager* net = nullptr;

    // `devices` names the test tone's capture devices (the first the default; none: no microphone).
    explicit Yard(Speaks speaks) : Yard({"Test Tone Microphone"}, speaks) {}
    explicit Yard(std::vector<std::string> devices = {"Test Tone Microphone"}, Speaks speaks = Speaks::Both)
        : e(std::make_unique<TestEngine>()) {
        InstallNullRenderer(*e, 1280, 720);
        AudioConfig audio;
        audio.backend = AudioBackend::Null;
        audio.capture = CaptureBackend::TestTone;
        audio.testTone.devices = std::move(devices);
        InstallAudio(*e, audio); // InstallGameModules keeps the module installed here
        InstallGameModules(*e, true);
        if (speaks == Speaks::RawOnly) VoiceChat::Of(*e).SetClassicOnly(true);
        std::string error;
        EXPECT_TRUE(e->scenes().LoadBuildList(error)) << error;
        EXPECT_TRUE(e->scenes().LoadSceneNow(kYardScene));
        net = &NetworkManager::Of(*e);
        net->bindAddress = "127.0.0.1";
        net->port = 0;
        net->connectTimeoutMs = 2000;
        net->timeoutMs = 3000;
    }
    NetworkManager* operator->() { return net; }

    // Feeds a script of scripted input from the next frame on (its frame numbers count from there).
    void Script(const std::string& text) {
        const int base = e->time().frameCount();
        std::string shifted, line;
        for (char c : text + "\n") {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (!line.empty()) {
                const size_t space = line.find(' ');
                const std::string when = line.substr(0, space), rest = line.substr(space);
                const size_t dash = when.find('-');
                if (dash == std::string::npos)
                    shifted += std::to_string(base + std::stoi(when)) + rest + "\n";
                else
                    shifted += std::to_string(base + std::stoi(when.substr(0, dash))) + "-" +
                               std::to_string(base + std::stoi(when.substr(dash + 1))) + rest + "\n";
            }
            line.clear();
        }
        std::vector<InputCommand> commands;
        std::string error;
        ASSERT_TRUE(ParseInputScript(shifted, commands, error)) << error;
        e->AddModule(std::make_unique<ScriptedInput>(*e, std::move(commands)));
    }

    void ConnectTo(Yard& server) {
        net->networkAddress = "127.0.0.1";
        net->port = server->serverPort();
        ASSERT_TRUE(net->StartClient());
    }
    NetworkIdentity* PlayerOf(int connection) {
        for (NetworkIdentity* id : net->Identities())
            if (id->isPlayerObject() && id->ownerConnection() == connection) return id;
        return nullptr;
    }
    int PlayerCount() {
        int n = 0;
        for (NetworkIdentity* id : net->Identities()) n += id->isPlayerObject() ? 1 : 0;
        return n;
    }
    template <class T> T* Of(int connection) {
        NetworkIdentity* id = PlayerOf(connection);
        return id ? id->object().GetComponentInChildren<T>(true) : nullptr;
    }
    VoiceChatManager* Voice(int connection) { return Of<VoiceChatManager>(connection); }
    Shooting* Shooter(int connection) { return Of<Shooting>(connection); }
    Weapon* Gun(int connection) { return Of<Weapon>(connection); }
    Microphone& mic() { return e->module<AudioModule>()->microphone(); }
    // Lines of the level containing the fragment.
    int Count(LogLevel level, std::string_view fragment) { return e->Count(level, fragment); }
};

// Runs a frame of every game until `done` holds; false after `maxRounds`.
inline bool RunUntil(const std::vector<Yard*>& yards, const std::function<bool()>& done, int maxRounds = 900) {
    for (int round = 0; round < maxRounds; ++round) {
        for (Yard* y : yards) y->e->Frame(kYardDt);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
inline void RunFor(const std::vector<Yard*>& yards, int rounds) {
    RunUntil(yards, [] { return false; }, rounds);
}

// Starts `server` (a host when `host` is set), connects the clients and runs until every game has
// every player object.
inline bool StartSession(Yard& server, bool host, const std::vector<Yard*>& clients) {
    if (!(host ? server->StartHost() : server->StartServer())) return false;
    std::vector<Yard*> all{&server};
    for (Yard* c : clients) {
        c->ConnectTo(server);
        all.push_back(c);
    }
    const int players = int(clients.size()) + (host ? 1 : 0);
    return RunUntil(all, [&] {
        for (Yard* y : all)
            if (y->PlayerCount() != players) return false;
        return true;
    });
}

// What a listener heard of each speaker: every clip the ear got (raw format), in order, joined, and
// every piece queued on the ear's stream (compact format, at 24000 a second).
struct Heard {
    std::map<int, std::vector<float>> samples; // by the speaker's connection
    std::map<int, std::vector<int>> clips;     // clip lengths
    std::map<int, int> wrongFormat;            // clips that were not mono at 20000 a second named "ear"
    std::map<int, std::vector<float>> streamed; // compact format

    // Listens to every copy of a player's object in `listener` (the listener's own included).
    void Listen(Yard& listener) {
        for (NetworkIdentity* id : listener->Identities()) {
            if (!id->isPlayerObject()) continue;
            const int speaker = id->ownerConnection();
            id->object().GetComponent<VoiceChatManager>()->clipReceived.AddListener([this, speaker](const AudioClip& c) {
                if (c.channels() != 1 || c.frequency() != 20000 || c.name() != "ear") ++wrongFormat[speaker];
                clips[speaker].push_back(c.samples());
                samples[speaker].insert(samples[speaker].end(), c.data().begin(), c.data().end());
            });
            id->object().GetComponent<VoiceChatManager>()->samplesQueued.AddListener([this, speaker](std::span<const float> s) {
                streamed[speaker].insert(streamed[speaker].end(), s.begin(), s.end());
            });
        }
    }
    size_t Of(int speaker) const {
        auto it = samples.find(speaker);
        return it == samples.end() ? 0 : it->second.size();
    }
    size_t Streamed(int speaker) const {
        auto it = streamed.find(speaker);
        return it == streamed.end() ? 0 : it->second.size();
    }
};

// The test tone's samples `first` .. `first + count` as a speaker's microphone records them.
inline std::vector<float> Tone(long long first, long long count) {
    std::vector<float> out;
    for (long long k = first; k < first + count; ++k) out.push_back(TestToneCapture::Sample(TestToneSettings{}, k, 20000));
    return out;
}
// Bit for bit (NaN payloads and signed zeros included); the first difference is reported.
inline ::testing::AssertionResult SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " samples, not " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return ::testing::AssertionFailure() << "sample " << i << " is " << a[i] << ", not " << b[i];
    return ::testing::AssertionSuccess();
}

} // namespace propyard::test
