// Writes one encoded example of every message into a folder: the starting corpus of the decoder fuzz
// target, so it begins from valid messages instead of from nothing.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/roomservice/Protocol.h"

using namespace propyard::roomservice;
using namespace propyard::roomservice::protocol;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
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
        EncodeWelcome({65536, 64, 32, 64, 16384, 100, 16}),
        EncodeBye(DisconnectCause::Kicked, "why"),
        EncodeJoinedLobby(),
        EncodeRoomList(true, {{"lab", 1, 16, true, true, false}}),
        EncodeCreateFailed(1, "taken"),
        EncodeJoinFailed(4, "missing"),
        EncodeJoinedRoom("lab", 16, true, true, 1, 2, 1, {{1, "Ann", {{"kills", kills}}}, {2, "Bo", {}}}),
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
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(i);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 1;
        std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
        std::fclose(f);
    }
    return 0;
}
