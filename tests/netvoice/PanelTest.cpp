// The connection panel of the LAN yard, worked as a player works it: taps on its buttons and text
// typed into its address field, by scripted input.
#include <gtest/gtest.h>


#include "platform/engine/ui/InputField.h"
#include "platform/engine/ui/Text.h"
#include "tests/clientserver/NetTestSupport.h"
#include "tests/netvoice/YardSession.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// What the panel shows: which of its two panels, and its two texts.
struct Shown {
    bool start, stop;
    std::string server, client;
};
Shown PanelOf(Yard& y) {
    CanvasHUD* hud = y.e->scene().Find("Connection Panel")->GetComponent<CanvasHUD>();
    return {hud->PanelStart->activeInHierarchy(), hud->PanelStop->activeInHierarchy(), hud->serverText->text,
            hud->clientText->text};
}
InputField& AddressField(Yard& y) {
    return *y.e->scene().Find("Connection Panel")->GetComponent<CanvasHUD>()->inputFieldAddress;
}

constexpr const char* kHost = "\"Connection Panel/Start/Host\"";
constexpr const char* kServer = "\"Connection Panel/Start/Server\"";
constexpr const char* kClient = "\"Connection Panel/Start/Client\"";
constexpr const char* kStop = "\"Connection Panel/Stop/Stop\"";
constexpr const char* kAddress = "\"Connection Panel/Start/Address\"";

std::string Click(int frame, const char* path) { return std::to_string(frame) + " click " + path + "\n"; }

} // namespace

TEST(ConnectionPanel, HostAndServerShowTheStopPanelWithTheirTextsAndStopGoesBackToTheStart) {
    Yard y;
    y.e->StepFrames(2, kYardDt);
    Shown idle = PanelOf(y);
    EXPECT_TRUE(idle.start);
    EXPECT_FALSE(idle.stop);
    EXPECT_EQ(AddressField(y).text(), "") << "with \"localhost\" the field keeps the scene's text";

    y.Script(Click(1, kHost) + Click(10, kStop) + Click(20, kServer) + Click(30, kStop) + Click(40, kStop));
    y.e->StepFrames(4, kYardDt);
    ASSERT_EQ(y->mode(), NetworkMode::Host);
    const std::string transport = "Server: active. Transport: ENet UDP, port " + std::to_string(y->serverPort());
    Shown host = PanelOf(y);
    EXPECT_FALSE(host.start);
    EXPECT_TRUE(host.stop);
    EXPECT_EQ(host.server, transport);
    EXPECT_EQ(host.client, "Client: address=localhost");

    y.e->StepFrames(10, kYardDt); // stop on a host stops both
    EXPECT_EQ(y->mode(), NetworkMode::Offline);
    EXPECT_TRUE(PanelOf(y).start);
    EXPECT_FALSE(PanelOf(y).stop);

    y.e->StepFrames(10, kYardDt); // a server alone: its text; the client's stays as it was
    ASSERT_EQ(y->mode(), NetworkMode::Server);
    Shown server = PanelOf(y);
    EXPECT_TRUE(server.stop);
    EXPECT_EQ(server.server, "Server: active. Transport: ENet UDP, port " + std::to_string(y->serverPort()));
    EXPECT_EQ(server.client, "Client: address=localhost");

    y.e->StepFrames(10, kYardDt);
    EXPECT_EQ(y->mode(), NetworkMode::Offline);
    EXPECT_TRUE(PanelOf(y).start);
    y.e->StepFrames(10, kYardDt); // the stop button is hidden now: the tap is refused, nothing changes
    EXPECT_EQ(y.e->Claim(LogLevel::Warning, "Connection Panel/Stop/Stop"), 1);
    EXPECT_TRUE(PanelOf(y).start);
}

TEST(ConnectionPanel, TheGamepadWorksThePanel) {
    // HOST is selected when the yard starts: A presses it; the d-pad reaches the others.
    Yard y;
    y.Script("2 pad A down\n4 pad A up\n");
    y.e->StepFrames(8, kYardDt);
    EXPECT_EQ(y->mode(), NetworkMode::Host);
    EXPECT_TRUE(PanelOf(y).stop);
    y->StopHost();
    y.e->scenes().LoadSceneNow(kYardScene);
    y.Script("2 pad DpadRight down\n4 pad DpadRight up\n10 pad A down\n12 pad A up\n");
    y.e->StepFrames(16, kYardDt);
    EXPECT_EQ(y->mode(), NetworkMode::Server);
}

TEST(ConnectionPanel, AClientConnectsToTheTypedAddressAndThePanelShowsConnectingUntilTheNextPress) {
    Yard server, client;
    ASSERT_TRUE(server->StartServer());
    const std::string address = "127.0.0.1:" + std::to_string(server->serverPort());
    client.Script("1 text " + std::string(kAddress) + " \"" + address + "\"\n" + Click(3, kClient));
    client.e->StepFrames(2, kYardDt);
    EXPECT_EQ(client->networkAddress, address);
    client.e->StepFrames(4, kYardDt);
    ASSERT_TRUE(client->IsClientActive());
    Shown connecting = PanelOf(client);
    EXPECT_FALSE(connecting.start);
    EXPECT_TRUE(connecting.stop);
    EXPECT_EQ(connecting.client, "Connecting to " + address + "..");

    // Connected: the panel is not refreshed until it is worked out again.
    ASSERT_TRUE(RunUntil({&server, &client}, [&] { return client->LocalPlayer() != nullptr; }));
    EXPECT_EQ(PanelOf(client).client, "Connecting to " + address + "..");
    client.e->scene().Find("Connection Panel")->GetComponent<CanvasHUD>()->SetupCanvas();
    Shown connected = PanelOf(client);
    EXPECT_TRUE(connected.stop);
    EXPECT_EQ(connected.client, "Client: address=" + address);
    EXPECT_EQ(connected.server, "");

    client.Script(Click(1, kStop));
    client.e->StepFrames(3, kYardDt);
    EXPECT_FALSE(client->IsClientActive());
    EXPECT_TRUE(PanelOf(client).start);
}

TEST(ConnectionPanel, EveryKeystrokeInTheAddressFieldSetsTheAddressAndAnAddressSetEarlierIsShown) {
    Yard y;
    y.e->StepFrames(2, kYardDt);
    InputField& field = AddressField(y);
    field.ActivateInputField();
    std::string typed;
    for (char c : std::string("10.0.0.7")) {
        field.Type(std::string(1, c));
        typed += c;
        EXPECT_EQ(y->networkAddress, typed);
    }
    field.Backspace();
    EXPECT_EQ(y->networkAddress, "10.0.0.");
    field.SetText("");
    EXPECT_EQ(y->networkAddress, "localhost") << "an emptied field is the default again";
    field.DeactivateInputField();

    // The address the manager holds when the panel starts (the scene loaded again) is put in the field.
    y->networkAddress = "192.168.1.20:7800";
    ASSERT_TRUE(y.e->scenes().LoadSceneNow(kYardScene));
    y.e->StepFrames(2, kYardDt);
    EXPECT_EQ(AddressField(y).text(), "192.168.1.20:7800");
    EXPECT_EQ(y->networkAddress, "192.168.1.20:7800");
}

TEST(ConnectionPanel, AgainstAnUnreachableAddressConnectingStaysShownAndStopGivesUpTheAttempt) {
    SilentPort silent;
    Yard y;
    y->connectTimeoutMs = 300;
    const std::string address = "127.0.0.1:" + std::to_string(silent.port);
    y.Script("1 text " + std::string(kAddress) + " \"" + address + "\"\n" + Click(3, kClient));
    y.e->StepFrames(5, kYardDt);
    ASSERT_TRUE(y->IsClientActive());
    EXPECT_EQ(PanelOf(y).client, "Connecting to " + address + "..");
    // The attempt fails; the panel says what it said until the next press.
    ASSERT_TRUE(RunUntil({&y}, [&] { return !y->IsClientActive(); }, 2000));
    EXPECT_EQ(y->lastDisconnectReason(), DisconnectReason::ConnectFailed);
    EXPECT_EQ(y.e->Claim(LogLevel::Warning, "Client: cannot connect to " + address), 1);
    Shown after = PanelOf(y);
    EXPECT_TRUE(after.stop);
    EXPECT_EQ(after.client, "Connecting to " + address + "..");
    y.Script(Click(1, kStop) + Click(5, kClient) + Click(8, kStop));
    y.e->StepFrames(3, kYardDt);
    EXPECT_TRUE(PanelOf(y).start) << "stop with nothing running works the panel out again";
    // Stop while still connecting gives the attempt up.
    y.e->StepFrames(4, kYardDt);
    EXPECT_TRUE(y->IsClientActive());
    EXPECT_TRUE(PanelOf(y).stop);
    y.e->StepFrames(3, kYardDt);
    EXPECT_FALSE(y->IsClientActive());
    EXPECT_EQ(y->lastDisconnectReason(), DisconnectReason::ClientStopped);
    EXPECT_TRUE(PanelOf(y).start);
}
