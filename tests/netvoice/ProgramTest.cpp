// The LAN yard as separate game processes: a headless dedicated server and two headless clients
// that start in the main menu, follow the server into the yard and hear each other's test tone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/GameProcess.h"
#include "tests/support/TestEngine.h"

using namespace propyard::test;

TEST(NetvoiceProgram, ADedicatedServerRelaysTheVoiceOfTwoHeadlessClients) {
    TempDir dir;
    dir.Write("quit.input", "240 quit\n"); // four seconds of a paced run
    const std::vector<std::string> common{"--headless", "--log-level", "info", "--prefs", "none", "--fail-on-warning"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = common;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    Game server(with({"--scene", "netyard", "--server", "--port", "0"}));
    const int port = Port(server.ReadUntil("Server: listening on"));
    ASSERT_GT(port, 0) << server.output();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    Game a(with({"--connect", address, "--input", dir.path() + "/quit.input"}));
    Game b(with({"--connect", address, "--input", dir.path() + "/quit.input"}));
    EXPECT_EQ(a.Wait(), 0) << a.output();
    EXPECT_EQ(b.Wait(), 0) << b.output();
    ASSERT_NE(server.ReadUntil("Server: connection 2 closed"), "") << server.output();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << server.output();

    for (Game* client : {&a, &b}) {
        const std::string& out = client->output();
        EXPECT_NE(out.find("Client: loading the server's scene"), std::string::npos) << out;
        EXPECT_NE(out.find("Name: Test Tone Microphone"), std::string::npos) << out;
        EXPECT_NE(out.find("RpcSend "), std::string::npos) << "it heard the other client\n" << out;
        EXPECT_EQ(out.find("CmdSend:"), std::string::npos) << out;
    }
    const std::string& out = server.output();
    EXPECT_NE(out.find("CmdSend:src "), std::string::npos) << out;
    EXPECT_NE(out.find("CmdSend:dst "), std::string::npos) << out;
    EXPECT_EQ(out.find("Name: "), std::string::npos) << "the server records nothing\n" << out;
}
