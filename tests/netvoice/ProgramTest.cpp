// The LAN yard as separate game processes: a headless dedicated server and two headless clients
// that start in the main menu, follow the server into the yard and hear each other's test tone; one
// of them speaks the raw-sample format alone (its preference store says so), the other both. One
// ends by its input script, the other after a count of frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/GameProcess.h"
#include "tests/support/TestEngine.h"

using namespace propyard::test;

TEST(NetvoiceProgram, ADedicatedServerRelaysTheVoiceOfTwoHeadlessClients) {
    TempDir dir;
    dir.Write("quit.input", "240 quit\n"); // four seconds of a paced run
    dir.Write("classic.json", R"({"ints": {"voiceClassicOnly": 1}, "strings": {"username": "Old Timer"}})");
    dir.Write("new.json", R"({"ints": {}, "strings": {"username": "Newcomer"}})");
    const std::vector<std::string> common{"--headless", "--log-level", "info", "--fail-on-warning"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = common;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    Game server(with({"--prefs", "none", "--scene", "netyard", "--server", "--port", "0"}));
    const int port = Port(server.ReadUntil("Server: listening on"));
    ASSERT_GT(port, 0) << server.output();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    Game a(with({"--prefs", dir.path() + "/classic.json", "--connect", address, "--input", dir.path() + "/quit.input"}));
    // The other counts its frames: a client keeps to real time, so 240 frames are four seconds too.
    Game b(with({"--prefs", dir.path() + "/new.json", "--connect", address, "--frames", "240"}));
    EXPECT_EQ(a.Wait(), 0) << a.output();
    EXPECT_EQ(b.Wait(), 0) << b.output();
    ASSERT_NE(server.ReadUntil("Server: connection 2 closed"), "") << server.output();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << server.output();

    for (Game* client : {&a, &b}) {
        const std::string& out = client->output();
        EXPECT_NE(out.find("Client: loading the server's scene"), std::string::npos) << out;
        EXPECT_NE(out.find("Name: Test Tone Microphone"), std::string::npos) << out;
        EXPECT_EQ(out.find("CmdSend:"), std::string::npos) << out;
    }
    // The raw-only client hears the other in its own format, made by the server; the other hears it
    // in the compact one, by name.
    EXPECT_NE(a.output().find("RpcSend "), std::string::npos) << "it heard the other client\n" << a.output();
    EXPECT_EQ(a.output().find("Voice: sending"), std::string::npos) << a.output();
    EXPECT_NE(b.output().find("Voice: sending Opus"), std::string::npos) << b.output();
    EXPECT_NE(b.output().find("Voice: hearing 'Player "), std::string::npos) << "it heard the other client\n" << b.output();
    EXPECT_EQ(b.output().find("RpcSend "), std::string::npos) << b.output();
    const std::string& out = server.output();
    EXPECT_NE(out.find("CmdSend:src "), std::string::npos) << out;
    EXPECT_EQ(out.find("Name: "), std::string::npos) << "the server records nothing\n" << out;
}
