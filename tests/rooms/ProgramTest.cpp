// The multiplayer rooms as separate programs: the roomserver executable and two headless games, each
// played by a scripted input file that waits for what it needs on screen, checked through their scene
// dumps.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/engine/core/Data.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {

// The scene stays empty and the counts stay 0 for whatever a dump does not contain, so a missing
// part shows up as a failed comparison in the test.
struct Dump {
    std::string scene;
    int managers = 0, characters = 0, ownCharacters = 0, scoreRows = 0;
};

// Parse errors are reported with EXPECT because gtest's ASSERT macros need a function that returns
// void. After an error the caller still gets a Dump.
Dump ReadDump(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    const DataValue d = DataValue::Parse(text.str(), error);
    EXPECT_TRUE(error.empty()) << file << ": " << error;
    Dump out;
    if (const DataValue* s = d.Find("scene")) out.scene = s->AsString();
    if (const DataValue* objects = d.Find("objects"))
        for (const DataValue& o : objects->AsArray()) {
            // Rows of the same name share one path, so comparing the whole path counts each of
            // them.
            if (o.Find("path")->AsString() == "Scoreboard/Panel/Rows/Row") ++out.scoreRows;
            // The flags are collected over all components of one object and judged after the loop,
            // so the order of the components does not matter. A manager or character counts only
            // if the same object has a RoomView.
            bool view = false, mine = false, manager = false, character = false;
            for (const DataValue& c : o.Find("components")->AsArray()) {
                const std::string type = c.Find("type")->AsString();
                if (type == "RoomView") {
                    view = true;
                    const DataValue* f = c.Find("fields");
                    // A view without fields or without isMine counts as not the player's own.
                    mine = f && f->Find("isMine") && f->Find("isMine")->AsBool();
                }
                manager |= type == "PlayerManager";
                character |= type == "PlayerController";
            }
            if (view && manager) ++out.managers;
            if (view && character) {
                ++out.characters;
                out.ownCharacters += mine ? 1 : 0;
            }
        }
    return out;
}

std::vector<std::string> GameArgs(const std::string& name, const std::string& server,
                                  const std::string& script, const std::string& dump) {
    // The script's quit is meant to end a game, well before the frame limit. With
    // --fail-on-warning a warning reaches the exit code, which the test expects to be 0.
    return {"--headless", "--frames", "400000", "--prefs",       "none", "--data",
            DataRoot(),   "--scene",  "lobby",  "--room-server", server, "--name",
            name,         "--input",  script,   "--dump-scene",  dump,   "--fail-on-warning"};
}

} // namespace

TEST(RoomsProgram, TwoGamesMeetInARoomOfTheRoomServerAndPlayTheMatch) {
    // The directory is declared first and so destroyed last, after the processes that use its
    // files.
    TempDir dir;
    // Port 0 lets the system pick a free port, so the real number has to be read from the server's
    // output.
    ChildProcess server(ROOMSERVER_PROGRAM, {"--bind", "127.0.0.1", "--port", "0"});
    ASSERT_TRUE(server.started());
    const std::string listening = server.WaitLine("event=listening");
    // " port=" is 6 characters long, so at + 6 is the first digit, and atoi stops at the first
    // character that is no digit. From " port=40123" it reads 40123.
    const size_t at = listening.find(" port=");
    ASSERT_NE(at, std::string::npos) << server.Output();
    const std::string address = "127.0.0.1:" + std::to_string(std::atoi(listening.c_str() + at + 6));

    // Ann creates the room and starts once Bo is in it; she stays until Bo has left the match.
    dir.Write("ann.input", R"(0 wait "Lobby/Title/Create"
        0 text "Lobby/Title/Room Name" "LAN party"
        1 click "Lobby/Title/Create"
        2 wait "Lobby/Room/Players Panel/Players/Player" 2
        2 click "Lobby/Room/Start"
        3 wait "PlayerController" 2
        3 wait "Scoreboard/Panel/Rows/Row" 2
        4 click "Touch Overlay/Next Item"
        6 wait "PlayerController" 1
        7 quit
    )");
    // Bo joins it from the room list and leaves once both characters are there.
    dir.Write("bo.input", R"(0 wait "Lobby/Title/Rooms/Room List/Room"
        0 click "Lobby/Title/Rooms/Room List/Room"
        1 wait "PlayerController" 2
        1 wait "Scoreboard/Panel/Rows/Row" 2
        10 quit
    )");
    // The two games run at the same time and are kept in step by the waits in their scripts, not
    // by the order they start in. Bo waits for a room to be listed, Ann for a second player, and
    // both for two characters.
    ChildProcess ann(PROPYARD_GAME,
                     GameArgs("Ann", address, dir.path() + "/ann.input", dir.path() + "/ann.json"));
    ChildProcess bo(PROPYARD_GAME,
                    GameArgs("Bo", address, dir.path() + "/bo.input", dir.path() + "/bo.json"));
    // Bo is waited for first, because Ann's script goes on to its quit only when a single
    // character is left.
    EXPECT_EQ(bo.Wait(), 0) << bo.Output();
    EXPECT_EQ(ann.Wait(), 0) << ann.Output();

    // Bo quits while Ann is still playing, so his dump holds both players, and one of the two
    // characters is his own.
    const Dump b = ReadDump(dir.path() + "/bo.json");
    EXPECT_EQ(b.scene, "arena");
    EXPECT_EQ(b.managers, 2);
    EXPECT_EQ(b.characters, 2);
    EXPECT_EQ(b.ownCharacters, 1);
    EXPECT_EQ(b.scoreRows, 2);
    // Ann quits after Bo has gone, so one of each is left. That ownCharacters is also 1 shows that
    // the remaining character is hers.
    const Dump a = ReadDump(dir.path() + "/ann.json");
    EXPECT_EQ(a.scene, "arena");
    EXPECT_EQ(a.managers, 1) << "Bo's manager left with him";
    EXPECT_EQ(a.characters, 1);
    EXPECT_EQ(a.ownCharacters, 1);
    EXPECT_EQ(a.scoreRows, 1);

    // The log is read only after the server has ended, so that it also holds what is written on
    // shutdown.
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << server.Output();
    const std::string log = server.Output();
    for (const char* event : {"event=room_created", "event=player_joined", "event=player_left"})
        EXPECT_NE(log.find(event), std::string::npos) << event << "\n" << log;
    // Headless games with --frames keep to real time while connected: no pose above the server's rate.
    const std::string stats = server.WaitLine("event=stats", 0);
    EXPECT_NE(stats.find("poses_relayed="), std::string::npos) << log;
    EXPECT_NE(stats.find("refused=none"), std::string::npos) << stats;
}
