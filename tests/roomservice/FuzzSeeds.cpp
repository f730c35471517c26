// Writes the starting corpora of the fuzz targets, so that they begin from valid input instead of from
// nothing: one encoded example of every message for the decoder, and scripts of whole sessions of
// several clients (FuzzScript.h) for the server core.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/roomservice/Protocol.h"
#include "tests/roomservice/FuzzScript.h"

using namespace propyard::roomservice;
using namespace propyard::roomservice::protocol;
using namespace propyard::roomservice::test;

namespace {
// A property write of as many distinct two-byte keys as fit in 64 KB (one of the costliest messages
// to check); `actor` is the writer's.
std::string ManyKeys(int actor) {
    constexpr int kKeys = 16382;
    std::string m = {static_cast<char>(MsgType::SetProps), static_cast<char>(actor), static_cast<char>(0xcd),
                     static_cast<char>(kKeys >> 8), static_cast<char>(kKeys & 0xff)};
    for (int i = 0; i < kKeys; ++i)
        m += {static_cast<char>(0xa2), static_cast<char>(i >> 8), static_cast<char>(i & 0xff), 1};
    return m;
}

bool Write(const std::string& folder, const std::vector<std::string>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = folder + "/seed-" + std::to_string(i);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        std::fwrite(files[i].data(), 1, files[i].size(), f);
        std::fclose(f);
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds DECODER_FOLDER SERVER_FOLDER\n");
        return 2;
    }
    const ValueArray args = {Value(1),
                             Value(2.5f),
                             Value(true),
                             Value("s"),
                             Value(Float3{1, 2, 3}),
                             Value(Value::Bytes{1, 2}),
                             Value(ValueArray{Value(0), Value(ValueArray{})})};
    Instantiation o;
    o.viewId = 1001;
    o.resourcePath = "Spawnables/PlayerManager";
    o.data = args;
    const std::string kills = EncodeValue(Value(3));
    const std::vector<std::string> seeds = {
        EncodeHello("propyard", "1"),
        EncodeSetName("Ann"),
        EncodeJoinLobby(),
        EncodeLeaveLobby(),
        EncodeCreateRoom("lab", {}),
        EncodeJoinRoom("lab"),
        EncodeLeaveRoom(true),
        EncodeSetProps(1, {{"kills", Value(1)}, {"pos", Value(Float3{})}}),
        EncodeCall(CallTarget::All(), 1001, "RPC_Shoot", args),
        EncodeInstantiate(o),
        EncodeDestroy(1001),
        EncodeLoadScene(1),
        EncodeSetRoomFlags(false, true),
        EncodePoses(1000, {{1001, {1, 2, 3}, {0, 0, 0, 1}}, {1002, {}, {0.5f, 0.5f, 0.5f, 0.5f}}}),
        EncodeWelcome({65536, 64, 32, 64, 16384, 100, 16, 30000}),
        EncodeBye(DisconnectCause::Kicked, "why"),
        EncodeJoinedLobby(),
        EncodeRoomList(true, {{"lab", 1, 16, true, true, false}}),
        EncodeCreateFailed(1, "taken"),
        EncodeJoinFailed(4, "missing"),
        EncodeJoinedRoom({"lab", 16, true, true, 1, 2, 1, true, std::string(32, 'k'),
                          {{1, "Ann", {{"kills", kills}}, true}, {2, "Bo", {}}}, {1001, 2001}}),
        EncodeRejoinRoom("lab", 2, std::string(32, 'k')),
        EncodePlayerInactive(1),
        EncodePlayerReturned(1),
        EncodeRedirect("127.0.0.1", 5057, "lab"),
        EncodeCreateRoom("lab", {}, true),
        EncodeJoinRoom("lab", true),
        EncodePlayerEntered({2, "Bo", {}}),
        EncodePlayerLeft(2),
        EncodeMasterSwitched(2),
        EncodeLeftRoom(),
        EncodePropsChanged(1, {{"kills", kills}}),
        EncodeNameChanged(1, "Ann"),
        EncodeDestroyed(0, 1001),
        EncodeSceneLoad(1),
        EncodeRoomFlags(true, false),
        EncodeRefused(13, "slow down"),
        EncodeValue(Value(ValueArray{Value(ValueArray{Value(Float3{})})})),
    };
    std::vector<std::string> decoder = seeds;
    decoder.push_back(ManyKeys(1));

    // Sessions: three clients, a lobby, a room and everything done in it, then leaving.
    const std::string hello = EncodeHello("propyard", "1");
    ScriptWriter session;
    for (int c = 0; c < 3; ++c)
        session.Connect(c).Message(c, hello).Message(c, EncodeSetName("P" + std::to_string(c)));
    session.Message(2, EncodeJoinLobby())
        .Message(0, EncodeJoinLobby())
        .Message(0, EncodeCreateRoom("lab", {2, true, true}))
        .Message(1, EncodeJoinRoom("lab"))
        .Message(0, EncodeSetProps(1, {{"kills", Value(1)}}))
        .Message(1, EncodeSetProps(2, {{"deaths", Value(2)}, {"pos", Value(Float3{1, 2, 3})}}))
        .Message(1, EncodeCall(CallTarget::All(), 1001, "RPC_Shoot", args))
        .Message(0, EncodeCall(CallTarget::ToPlayer(2), 2001, "RPC_TakeDamage", {Value(25.0f)}))
        .Message(0, EncodeInstantiate(o))
        .Message(0, EncodePoses(100, {{1001, {1, 2, 3}, {0, 0, 0, 1}}}))
        .Message(1, EncodePoses(120, {{1001, {}, {0, 1, 0, 0}}})) // not its own
        .Message(1, EncodeLoadScene(1))
        .Message(0, EncodeLoadScene(1))
        .Message(0, EncodeSetRoomFlags(false, true))
        .Message(2, EncodeJoinRoom("lab"))
        .Time(300)
        .Message(0, EncodeDestroy(1001))
        .Message(0, EncodeLeaveRoom(false))
        .Message(2, EncodeLeaveLobby())
        .Time(1200)
        .Disconnect(1)
        .Message(2, EncodeJoinLobby())
        .Message(2, EncodeRejoinRoom("lab", 2, std::string(32, 'x'))) // a guessed token
        .Time(40000);
    // Floods and faults: a costly property write, requests before the hello, the lobby over and over,
    // objects up to their limits, the network layer's reports.
    ScriptWriter floods;
    floods.Connect(0).Message(0, hello).Message(0, EncodeCreateRoom("r", {})).Message(0, ManyKeys(1));
    floods.Connect(1).Message(1, EncodeJoinLobby()).Time(1000);
    floods.Connect(2).Message(2, hello);
    for (int i = 0; i < 6; ++i)
        floods.Message(2, EncodeJoinLobby()).Message(2, EncodeLeaveLobby());
    floods.Message(2, EncodeJoinLobby()).Message(2, EncodeCreateRoom("s", {})).Message(2, EncodeLeaveRoom(true));
    Instantiation big = o;
    big.data = {Value(Value::Bytes(200, 1))};
    for (int i = 1; i < 14; ++i) {
        big.viewId = 1000 + i;
        floods.Message(0, EncodeInstantiate(big));
    }
    floods.Network(0, 4).Network(2, 1).Network(3, 2).Network(3, 3).CloseDone().Connect(3).Time(2000).CloseDone();
    // Every refusal once: names, rooms, properties, objects, the rate limit, the client limit.
    ScriptWriter refusals;
    for (int c = 0; c < 4; ++c)
        refusals.Connect(c).Message(c, hello);
    Instantiation foreign = o, badPath = o;
    foreign.viewId = 2001;
    badPath.resourcePath = "bad\npath";
    refusals.Message(0, EncodeCreateRoom("r", {1, true, true}))
        .Message(1, EncodeCreateRoom("r", {}))
        .Message(1, EncodeCreateRoom("", {}))
        .Message(1, EncodeJoinRoom("r"))
        .Message(1, EncodeJoinRoom("none"))
        .Message(1, EncodeSetName(std::string(40, 'n')))
        .Message(0, EncodeSetProps(1, {{"a", Value(1)}, {"b", Value(2)}, {"c", Value(3)}, {"d", Value(4)}, {"e", Value(5)}}))
        .Message(0, EncodeSetProps(1, {{"a", Value(std::string(600, 'x'))}}))
        .Message(0, EncodeSetProps(2, {{"a", Value(1)}}))
        .Message(0, EncodeSetProps(1, {{"", Value(1)}}))
        .Message(0, EncodeInstantiate(foreign))
        .Message(0, EncodeInstantiate(badPath))
        .Message(0, EncodeInstantiate(big))
        .Message(0, EncodeDestroy(4242))
        .Message(0, EncodeCall(CallTarget::ToPlayer(7), 1, "M", {}))
        .Message(1, EncodeLoadScene(2))
        .Message(1, EncodeLeaveRoom(false));
    for (int i = 0; i < 40; ++i)
        refusals.Message(1, EncodeSetName("x"));
    refusals.Message(1, std::string(66000, 'x')).Time(1500).CloseDone().Connect(1).Time(1000);
    if (!Write(argv[1], decoder) || !Write(argv[2], {session.out, floods.out, refusals.out})) return 1;
    return 0;
}
