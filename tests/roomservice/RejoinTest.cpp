// Players whose connection drops keep their place: the server's rules with an exact clock (CoreRig),
// then the client library restoring its connection by itself through a relay that the test cuts.
#include <gtest/gtest.h>

#include "tests/roomservice/CoreRig.h"
#include "tests/roomservice/RoomTestSupport.h"

using namespace propyard::roomservice;
using namespace propyard::roomservice::protocol;
using namespace propyard::roomservice::test;

namespace {

// Tests at two levels. RoomRig drives the server's core with encoded messages and a clock moved by
// hand, so a reconnect window is tested to the millisecond: a test drops a session, advances
// rig.now, calls Tick and reads what the others were sent. Take hands over a session's messages
// and empties its queue, so tests drain it before the step they want to observe, and Of picks out
// one message type. RelayedRoom runs a real server and clients in real time, where waits have
// limits instead of exact moments.
template <class T> std::vector<T> Of(const std::vector<ServerMessage>& messages) {
    return CoreRig::Only<T>(messages);
}

// A room "r" made by a ("Ann", actor 1) and joined by b ("Bo", actor 2) and any further names, with
// the tokens each got.
struct RoomRig {
    // The first name creates the room and the rest join in order, so sessions[i] and tokens[i]
    // belong to actor i + 1.
    explicit RoomRig(std::uint32_t windowMs = 5000, std::vector<std::string> more = {}) : rig(Settings(windowMs)) {
        std::vector<std::string> names = {"Ann", "Bo"};
        names.insert(names.end(), more.begin(), more.end());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const SessionId id = rig.Ready(names[i]);
            rig.Receive(id, i == 0 ? EncodeCreateRoom("r", {}) : EncodeJoinRoom("r"));
            const auto joined = Of<s2c::JoinedRoom>(rig.Take(id));
            EXPECT_EQ(joined.size(), 1u);
            sessions.push_back(id);
            // An empty entry is stored even when the join failed, so both lists stay in step with
            // the actor numbers.
            tokens.push_back(joined.empty() ? std::string() : joined[0].token);
        }
        // Drains what the sessions were sent about each other's arrival, so a test starts with
        // empty queues.
        for (SessionId id : sessions)
            rig.Take(id);
    }
    // Static because it is called to construct the rig, before any member of this object exists.
    static ServerSettings Settings(std::uint32_t windowMs) {
        ServerSettings s = CoreRig::Settings();
        s.reconnectWindowMs = windowMs;
        return s;
    }
    // A new connection of player `actor` asking for its place back with `token`; what it got.
    std::vector<ServerMessage> Rejoin(int actor, const std::string& token, SessionId* id = nullptr,
                                      const std::string& room = "r") {
        // The name does not have to match the one the place was taken with: actor 3 comes back as
        // "P3" in the master role test, where it had joined as "Cy".
        const SessionId s = rig.Ready(actor == 1 ? "Ann" : actor == 2 ? "Bo" : "P" + std::to_string(actor));
        rig.Receive(s, EncodeRejoinRoom(room, actor, token));
        if (id) *id = s;
        return rig.Take(s);
    }
    CoreRig rig;
    std::vector<SessionId> sessions;
    std::vector<std::string> tokens;
};

// Follows one absence from start to end: b builds up state, drops, misses changes of three kinds,
// and returns inside the window. Each stage checks what b gets as well as what a is told, because
// the others must never see a departure and a new arrival.
TEST(RoomRejoin, ADroppedPlayerKeepsItsPlaceAndTakesItBackWithItsToken) {
    RoomRig r;
    CoreRig& rig = r.rig;
    const SessionId a = r.sessions[0], b = r.sessions[1];
    ASSERT_EQ(r.tokens[1].size(), kRejoinTokenBytes);
    EXPECT_NE(r.tokens[0], r.tokens[1]);
    Instantiation mine;
    // In these tests view ids from 1001 belong to actor 1 and those from 2001 to actor 2.
    mine.viewId = 2001;
    mine.resourcePath = "Spawnables/PlayerController";
    rig.Receive(b, EncodeSetProps(2, {{"kills", Value(3)}}));
    rig.Receive(b, EncodeInstantiate(mine));
    Instantiation theirs = mine;
    theirs.viewId = 1001;
    rig.Receive(a, EncodeInstantiate(theirs));
    rig.Take(a);

    rig.Disconnect(b, true); // its connection timed out
    // The others hear that the player is inactive, and nothing about it leaving or its objects
    // being destroyed.
    auto seen = rig.Take(a);
    ASSERT_EQ(Of<s2c::PlayerInactive>(seen).size(), 1u);
    EXPECT_EQ(Of<s2c::PlayerInactive>(seen)[0].actor, 2);
    EXPECT_TRUE(Of<s2c::PlayerLeft>(seen).empty());
    EXPECT_TRUE(Of<s2c::Destroyed>(seen).empty());
    EXPECT_EQ(rig.core.Stats().inactivePlayers, 1u);
    // A kept place still counts as a player in the room, so inactive players are included in this
    // number.
    EXPECT_EQ(rig.core.Stats().playersInRooms, 2u);
    // A call aimed at an absent player is refused and counted, not stored for its return.
    rig.Receive(a, EncodeCall(CallTarget::ToPlayer(2), 1001, "RPC_TakeDamage", {Value(10.0f)}));
    EXPECT_EQ(rig.core.Stats().Refusals("call_target_inactive"), 1u);

    // What b misses: a's property, a new object and a destroyed one.
    rig.now += 4000;
    // 4000 of the 5000 ms are over, so the place must still be there.
    rig.core.Tick(rig.now);
    rig.Receive(a, EncodeSetProps(1, {{"kills", Value(4)}}));
    Instantiation later = theirs;
    later.viewId = 1002;
    rig.Receive(a, EncodeInstantiate(later));
    rig.Receive(a, EncodeDestroy(1001));
    rig.Take(a);

    SessionId b2 = 0;
    const auto back = r.Rejoin(2, r.tokens[1], &b2);
    const auto joined = Of<s2c::JoinedRoom>(back);
    ASSERT_EQ(joined.size(), 1u);
    const s2c::JoinedRoom& j = joined[0];
    EXPECT_TRUE(j.rejoined);
    EXPECT_EQ(j.localActor, 2);
    EXPECT_EQ(j.masterActor, 1);
    // The token stays the same after a rejoin, so the same one serves for a further drop.
    EXPECT_EQ(j.token, r.tokens[1]);
    ASSERT_EQ(j.players.size(), 2u);
    // Ann's value is the one written during the absence, while Bo's own, from before the drop, was
    // kept by the server.
    EXPECT_EQ(j.players[0].properties.at("kills"), Value(4));
    EXPECT_EQ(j.players[1].name, "Bo");
    EXPECT_EQ(j.players[1].properties.at("kills"), Value(3));
    EXPECT_FALSE(j.players[1].inactive);
    // Lists what exists now, in order of creation: 2001 came first, 1001 has been destroyed, 1002
    // came last. A returning client can tell from a missing id that an object it still holds is
    // gone.
    EXPECT_EQ(j.liveViews, (std::vector<std::int32_t>{2001, 1002}));
    const auto objects = Of<s2c::Instantiated>(back);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].object.viewId, 2001); // its own, as the server keeps it
    EXPECT_EQ(objects[0].object.ownerActor, 2);
    EXPECT_EQ(objects[1].object.viewId, 1002);

    seen = rig.Take(a);
    ASSERT_EQ(Of<s2c::PlayerReturned>(seen).size(), 1u);
    EXPECT_EQ(Of<s2c::PlayerReturned>(seen)[0].actor, 2);
    // Announcing b as a new player would make the others set up a second record for it.
    EXPECT_TRUE(Of<s2c::PlayerEntered>(seen).empty());
    // The new session acts fully as actor 2: it may call on the object made over the old
    // connection, and the others see the same sender.
    rig.Receive(b2, EncodeCall(CallTarget::Others(), 2001, "RPC_Shoot", {}));
    const auto calls = Of<s2c::CallEvent>(rig.Take(a));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].sender, 2);
    EXPECT_EQ(rig.core.Stats().inactivePlayers, 0u);
    EXPECT_EQ(rig.core.Stats().rejoins, 1u);
    EXPECT_EQ(rig.LogCount("event=player_inactive"), 1);
    EXPECT_EQ(rig.LogCount("event=player_returned"), 1);
}

// Walks both sides of a 1000 ms window: after 999 ms nothing has happened, after 1001 ms the
// player has left. The same is then repeated with the last player, whose place is what keeps the
// room alive.
TEST(RoomRejoin, APlayerThatDoesNotComeBackInTimeLeavesAndTheLastOneTakesTheRoom) {
    RoomRig r(1000);
    CoreRig& rig = r.rig;
    const SessionId a = r.sessions[0], b = r.sessions[1];
    // A session in the lobby, to see how the public room list follows the places.
    const SessionId lobby = rig.Ready("L");
    rig.Receive(lobby, EncodeJoinLobby());
    Instantiation o;
    o.viewId = 2001;
    o.resourcePath = "Spawnables/PlayerController";
    rig.Receive(b, EncodeInstantiate(o));
    rig.Take(a);
    rig.Take(lobby);

    rig.Disconnect(b, true);
    rig.now += 999;
    rig.core.Tick(rig.now);
    // While the window runs nobody is reported as gone. Taking the messages also removes the
    // inactive notice, so the next check starts clean.
    EXPECT_TRUE(Of<s2c::PlayerLeft>(rig.Take(a)).empty());
    rig.now += 2;
    rig.core.Tick(rig.now);
    auto seen = rig.Take(a);
    ASSERT_EQ(Of<s2c::Destroyed>(seen).size(), 1u);
    EXPECT_EQ(Of<s2c::Destroyed>(seen)[0].viewId, 2001);
    // Nobody asked for this removal, so it is reported as done by actor 0.
    EXPECT_EQ(Of<s2c::Destroyed>(seen)[0].byActor, 0);
    ASSERT_EQ(Of<s2c::PlayerLeft>(seen).size(), 1u);
    EXPECT_EQ(Of<s2c::PlayerLeft>(seen)[0].actor, 2);
    // Several lists may have been sent since the last look; the latest one holds the current
    // count.
    auto lists = Of<s2c::RoomList>(rig.Take(lobby));
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back().rooms.at(0).playerCount, 1);
    // The token was right until the window ended. The room still exists because Ann is in it, so
    // the reason names the player and not the room.
    const auto refused = Of<s2c::JoinFailed>(r.Rejoin(2, r.tokens[1]));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].message, "rejoin refused: the player has left the room");

    // A room whose players have all dropped stays listed until the last window ends.
    rig.Disconnect(a, true);
    rig.now += 500;
    rig.core.Tick(rig.now);
    // 500 ms into Ann's absence the room has no active player, yet it stays. At 1001 ms her place
    // ends and the room goes with it.
    EXPECT_EQ(rig.core.Stats().rooms, 1u);
    rig.now += 501;
    rig.core.Tick(rig.now);
    EXPECT_EQ(rig.core.Stats().rooms, 0u);
    lists = Of<s2c::RoomList>(rig.Take(lobby));
    ASSERT_FALSE(lists.empty());
    // The lobby learns of a removed room through an entry that carries a flag, not through the
    // entry's absence.
    EXPECT_TRUE(lists.back().rooms.at(0).removedFromList);
}

TEST(RoomRejoin, AWrongOrExpiredTokenIsRefusedWithAReason) {
    struct Case {
        const char* what;
        std::uint32_t windowMs;
        int actor;            // whose place is asked for
        int tokenOf;          // whose token is given (0: made up)
        std::uint64_t waitMs; // after b's drop
        const char* room;
        const char* reason;
    };
    // The stale case waits 5000 ms of a 5000 ms window and is refused, so the window is already
    // over at that exact moment. The last case has a window of 0, with which no tokens are given
    // out in the first place.
    const Case cases[] = {
        {"made-up token", 5000, 2, 0, 0, "r", "rejoin refused: wrong token"},
        {"another player's token", 5000, 2, 1, 0, "r", "rejoin refused: wrong token"},
        {"the token of a stale place", 5000, 2, 2, 5000, "r", "rejoin refused: the player has left the room"},
        {"another room", 5000, 2, 2, 0, "s", "rejoin refused: the room is gone"},
        {"a server that keeps no places", 0, 2, 2, 0, "r", "rejoin refused: this server keeps no places"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh rig, so the refusal count checked below is 1 for its own attempt.
        RoomRig r(c.windowMs);
        CoreRig& rig = r.rig;
        if (c.windowMs == 0) EXPECT_TRUE(r.tokens[1].empty()) << c.what;
        rig.Disconnect(r.sessions[1], true);
        rig.now += c.waitMs;
        rig.core.Tick(rig.now);
        // Tokens are counted from actor 1, hence the minus one. The made-up token has the right
        // length, so it is refused for its content.
        const std::string token = c.tokenOf == 0 ? std::string(kRejoinTokenBytes, '\x42') : r.tokens[c.tokenOf - 1];
        const auto back = r.Rejoin(c.actor, token, nullptr, c.room);
        const auto refused = Of<s2c::JoinFailed>(back);
        ASSERT_EQ(refused.size(), 1u) << c.what;
        EXPECT_EQ(refused[0].code, ReturnCode::RejoinRefused) << c.what;
        EXPECT_EQ(refused[0].message, c.reason) << c.what;
        EXPECT_TRUE(Of<s2c::JoinedRoom>(back).empty()) << c.what;
        EXPECT_EQ(rig.core.Stats().Refusals("rejoin_refused"), 1u) << c.what;
        // Whoever holds a token can take the place, so it must not reach the log. Empty tokens are
        // left out because an empty string is found in every line.
        for (const std::string& line : rig.logs)
            for (const std::string& t : r.tokens)
                if (!t.empty()) EXPECT_EQ(line.find(t), std::string::npos) << "a token in the log: " << line;
    }
}

TEST(RoomRejoin, TheMasterRolePassesOnWhileTheMasterIsInactive) {
    RoomRig r(5000, {"Cy"});
    CoreRig& rig = r.rig;
    const SessionId a = r.sessions[0], b = r.sessions[1], c = r.sessions[2];
    // Returns the actors named in the master changes sent to this session since it was last read.
    // The rest of its messages are consumed along with them.
    auto masters = [&](SessionId id) {
        std::vector<int> out;
        for (const auto& m : Of<s2c::MasterSwitched>(rig.Take(id)))
            out.push_back(m.actor);
        return out;
    };
    rig.Disconnect(a, true);
    EXPECT_EQ(masters(b), std::vector<int>{2});
    EXPECT_EQ(masters(c), std::vector<int>{2});
    rig.Receive(b, EncodeLoadScene(3)); // b holds the role now
    // The absence of a refusal shows that b really holds the role and was not merely announced.
    EXPECT_TRUE(Of<s2c::Refused>(rig.Take(b)).empty());

    SessionId a2 = 0;
    const auto back = Of<s2c::JoinedRoom>(r.Rejoin(1, r.tokens[0], &a2));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].masterActor, 2); // the role does not come back with it
    EXPECT_EQ(back[0].sceneIndex, 3);
    // A returning former master triggers no new announcement, as nothing about the role has
    // changed.
    EXPECT_TRUE(masters(b).empty());

    // With every player inactive no one holds the role; the first back takes it.
    rig.Disconnect(b, true);
    // Ann has come back without the role and is eligible again: with actors 1 and 3 present, it
    // goes to 1.
    EXPECT_EQ(masters(c), std::vector<int>{1});
    rig.Disconnect(a2, true);
    rig.Disconnect(c, true);
    // Actor 3 is told in the answer to its own rejoin that it is the master, as there is no one
    // else to announce it to.
    const auto first = Of<s2c::JoinedRoom>(r.Rejoin(3, r.tokens[2]));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].masterActor, 3);
}

// The client may notice a dead connection before the server does. Here b is never disconnected,
// and the rejoin has to take over a place that still counts as active.
TEST(RoomRejoin, ANewConnectionTakesThePlaceOfOneTheServerStillHolds) {
    RoomRig r;
    CoreRig& rig = r.rig;
    const SessionId a = r.sessions[0], b = r.sessions[1];
    SessionId b2 = 0;
    EXPECT_EQ(Of<s2c::JoinedRoom>(r.Rejoin(2, r.tokens[1], &b2)).size(), 1u);
    const auto byes = Of<s2c::Bye>(rig.Take(b));
    ASSERT_EQ(byes.size(), 1u);
    EXPECT_EQ(byes[0].cause, DisconnectCause::Replaced);
    // The end of the old connection is handled only now, when the place already belongs to b2. It
    // must not mark that place inactive, which the checks on a's messages confirm.
    rig.CompleteDisconnects();
    const auto seen = rig.Take(a);
    EXPECT_TRUE(Of<s2c::PlayerInactive>(seen).empty());
    EXPECT_TRUE(Of<s2c::PlayerReturned>(seen).empty());
    EXPECT_TRUE(Of<s2c::PlayerLeft>(seen).empty());
    rig.Receive(a, EncodeCall(CallTarget::ToPlayer(2), 1001, "RPC_TakeDamage", {Value(5.0f)}));
    // Messages for actor 2 now go to the new session.
    EXPECT_EQ(Of<s2c::CallEvent>(rig.Take(b2)).size(), 1u);
    EXPECT_EQ(rig.core.Stats().playersInRooms, 2u);
}

// Keeping a place is for lost connections. The leave even asks to become inactive, and the place
// is given up all the same; so it is for a clean goodbye and for a client that the server throws
// out for breaking the protocol.
TEST(RoomRejoin, LeavingOrAGoodbyeGivesThePlaceUpAtOnce) {
    for (const char* how : {"leave", "goodbye", "kicked"}) {
        RoomRig r;
        CoreRig& rig = r.rig;
        const SessionId b = r.sessions[1];
        if (std::string(how) == "leave")
            rig.Receive(b, EncodeLeaveRoom(true));
        else if (std::string(how) == "goodbye")
            rig.Disconnect(b, false);
        else
            rig.Receive(b, EncodeHello("propyard", "1")); // a second hello
        const auto seen = rig.Take(r.sessions[0]);
        EXPECT_EQ(Of<s2c::PlayerLeft>(seen).size(), 1u) << how;
        EXPECT_TRUE(Of<s2c::PlayerInactive>(seen).empty()) << how;
        EXPECT_EQ(rig.core.Stats().inactivePlayers, 0u) << how;
    }
}

// ----- The client library through a relay the test cuts -----

ServerSettings QuickSettings(std::uint32_t windowMs) {
    ServerSettings s = Harness::TestSettings();
    s.reconnectWindowMs = windowMs;
    s.clientTimeoutMs = 1000; // the server notices a dead connection within a second
    return s;
}

// Records the client's connection states besides the usual events.
struct StateRecorder : Recorder {
    // The prefix lets a test pick out the states alone, as an ordered list, from among the other
    // recorded events.
    void OnConnectionStateChanged(ConnectionState s) override {
        events.push_back(std::string("state ") + ConnectionStateName(s));
    }
    void OnPlayerInactive(const Player& p) override { events.push_back("inactive " + std::to_string(p.actorNumber)); }
    void OnPlayerReturned(const Player& p) override { events.push_back("returned " + std::to_string(p.actorNumber)); }
};

struct RelayedRoom {
    // Ann joins first and becomes actor 1, Bo actor 2; the tests rely on these numbers. The relay
    // is created after the server has started, since it needs the server's port.
    explicit RelayedRoom(std::uint32_t windowMs) {
        h.Start(QuickSettings(windowMs));
        relay = std::make_unique<UdpRelay>(h.server->port());
        // Ann connects directly; Bo goes through the relay.
        h.clients.push_back(std::make_unique<Harness::Client>());
        // The plain pointers stay valid while the list grows, because each client is held by its
        // own unique_ptr.
        ann = h.clients.back().get();
        h.clients.push_back(std::make_unique<Harness::Client>());
        bo = h.clients.back().get();
        ann->client.AddCallbacks(&ann->rec);
        bo->client.AddCallbacks(&bo->rec);
        bo->client.AddCallbacks(&boStates);
        ann->client.AddCallbacks(&annStates);
        ann->client.SetLocalPlayerName("Ann");
        bo->client.SetLocalPlayerName("Bo");
        ClientSettings cs = h.Settings();
        // The clients' timeout matches the server's, so both ends notice a cut after about a
        // second.
        cs.timeoutMs = 1000;
        EXPECT_TRUE(ann->client.Connect(cs));
        // Bo's settings differ from Ann's in the port alone, which is why cutting the relay leaves
        // Ann untouched.
        cs.port = relay->port();
        EXPECT_TRUE(bo->client.Connect(cs));
        EXPECT_TRUE(h.Pump([&] { return ann->client.IsConnected() && bo->client.IsConnected(); }));
        h.Room("r", {ann, bo});
        // Drops the states recorded while connecting, so the tests see just what follows a cut.
        boStates.Take();
        annStates.Take();
    }
    Harness h;
    std::unique_ptr<UdpRelay> relay;
    Harness::Client* ann = nullptr;
    Harness::Client* bo = nullptr;
    StateRecorder boStates, annStates;
};

TEST(RoomRejoin, TheClientReconnectsByItselfAndCatchesUpOnWhatItMissed) {
    RelayedRoom t(20000);
    Harness& h = t.h;
    RoomClient& bo = t.bo->client;
    RoomClient& ann = t.ann->client;
    // The addresses are kept to show later that the client updated its player records in place.
    // Code that holds such a pointer must survive a reconnect.
    const Player* boSelf = bo.LocalPlayer();
    const Player* annSeenByBo = bo.FindPlayer(1);
    ASSERT_TRUE(bo.SetLocalPlayerProperties({{"kills", Value(2)}}));
    const auto boObject = bo.Instantiate("Spawnables/PlayerController", {}, {});
    const auto annObject = ann.Instantiate("Spawnables/PlayerController", {}, {});
    ASSERT_TRUE(boObject && annObject);
    ASSERT_TRUE(h.Pump([&] { return bo.FindInstantiation(annObject->viewId) && ann.FindInstantiation(boObject->viewId); }));

    t.relay->Cut(true);
    ASSERT_TRUE(h.Pump([&] { return bo.connectionState() == ConnectionState::Reconnecting; }, 5000));
    // The two ends discover the cut by their own timeouts, in no fixed order, so each is waited
    // for separately.
    ASSERT_TRUE(h.Pump([&] { return t.annStates.Has("inactive 2"); }, 5000));
    // To the application Bo is still in the room while the client tries to get back.
    EXPECT_TRUE(bo.InRoom());
    EXPECT_TRUE(ann.FindPlayer(2)->isInactive);
    EXPECT_TRUE(ann.FindInstantiation(boObject->viewId)) << "its objects stay while it is away";
    // Meanwhile Bo's own changes wait, calls are refused, and Ann moves on.
    EXPECT_TRUE(bo.SetLocalPlayerProperties({{"deaths", Value(1)}}));
    // A property change can wait because its value is still true later. A call is refused at once,
    // so the caller knows it was not sent.
    EXPECT_FALSE(bo.Call(CallTarget::All(), boObject->viewId, "RPC_Shoot"));
    ASSERT_TRUE(ann.SetLocalPlayerProperties({{"kills", Value(7)}}));
    const auto annLater = ann.Instantiate("Spawnables/PlayerManager", {}, {});
    ASSERT_TRUE(ann.Destroy(annObject->viewId));
    // Gives Ann's changes time to reach the server while Bo is still cut off, so that he can learn
    // of them through the rejoin.
    h.Settle(300);
    // Empties the record, so the counts below cover nothing but the catching up.
    t.bo->rec.Take();

    t.relay->Cut(false);
    ASSERT_TRUE(h.Pump([&] { return bo.connectionState() == ConnectionState::Connected; }, 5000));
    // Waits for both directions: Ann's new object has reached Bo, and the property Bo set while
    // offline has reached Ann.
    ASSERT_TRUE(h.Pump([&] { return bo.FindInstantiation(annLater->viewId) && ann.FindPlayer(2)->properties.count("deaths"); }));
    // The same place: actor, its properties, its objects, and the same player records on this side.
    EXPECT_EQ(bo.LocalPlayer(), boSelf);
    EXPECT_EQ(bo.LocalPlayer()->actorNumber, 2);
    EXPECT_EQ(bo.FindPlayer(1), annSeenByBo);
    EXPECT_EQ(bo.LocalPlayer()->properties.at("kills"), Value(2));
    EXPECT_EQ(ann.FindPlayer(2)->properties.at("deaths"), Value(1));
    EXPECT_TRUE(ann.FindInstantiation(boObject->viewId));
    EXPECT_TRUE(t.annStates.Has("returned 2"));
    EXPECT_FALSE(ann.FindPlayer(2)->isInactive);
    // Ann must see a pause and a return, never a departure followed by a new arrival.
    EXPECT_FALSE(t.ann->rec.HasPrefix("player_left"));
    EXPECT_FALSE(t.ann->rec.HasPrefix("entered"));
    // What Bo missed, as callbacks; nothing of the connection's own callbacks again.
    const Recorder& rec = t.bo->rec;
    EXPECT_TRUE(rec.Has("props 1 kills=7"));
    EXPECT_TRUE(rec.Has("instantiated " + std::to_string(annLater->viewId) + " Spawnables/PlayerManager"));
    // Ann destroyed the object, yet Bo is told it was actor 0: the rejoin answer lists the ids of
    // the live views and does not say who removed the others.
    EXPECT_TRUE(rec.Has("destroyed " + std::to_string(annObject->viewId) + " by 0"));
    // The server sends a returning player its own objects too, but those Bo already has must not
    // be announced again.
    EXPECT_EQ(rec.Count("instantiated"), 1);
    EXPECT_FALSE(rec.HasPrefix("joined_room"));
    EXPECT_FALSE(rec.HasPrefix("connected"));
    EXPECT_FALSE(rec.HasPrefix("disconnected"));
    EXPECT_EQ(t.boStates.Only("state"), (Strings{"state reconnecting", "state connected"}));
    // And it plays on.
    ASSERT_TRUE(bo.Call(CallTarget::Others(), boObject->viewId, "RPC_Shoot"));
    EXPECT_TRUE(h.Pump([&] { return t.ann->rec.HasPrefix("call 2"); }));
    EXPECT_EQ(h.server->Stats().rejoins, 1u);
}

// The server needs about 1000 ms to notice the cut and then keeps the place for 1500 ms, so Ann
// sees Bo leave after some 2.5 seconds; the limit of 8 seconds leaves room for slow machines.
TEST(RoomRejoin, AClientAwayPastTheWindowEndsAsALostConnectionAndTheOthersSeeItLeave) {
    RelayedRoom t(1500);
    Harness& h = t.h;
    const auto boObject = t.bo->client.Instantiate("Spawnables/PlayerController", {}, {});
    ASSERT_TRUE(boObject);
    ASSERT_TRUE(h.Pump([&] { return t.ann->client.FindInstantiation(boObject->viewId) != nullptr; }));
    t.relay->Cut(true);
    ASSERT_TRUE(h.Pump([&] { return t.ann->rec.HasPrefix("player_left 2"); }, 8000));
    EXPECT_TRUE(t.ann->rec.Has("destroyed " + std::to_string(boObject->viewId) + " by 0"));
    // The relay is still cut, so Bo cannot have been told anything. The client has to give up by
    // itself instead of trying forever.
    ASSERT_TRUE(h.Pump([&] { return t.bo->rec.HasPrefix("disconnected"); }, 8000));
    EXPECT_TRUE(t.bo->rec.HasPrefix("disconnected rejoin_failed")) << t.bo->rec.Only("disconnected")[0];
    EXPECT_FALSE(t.bo->client.InRoom());
    EXPECT_EQ(t.bo->client.connectionState(), ConnectionState::Disconnected);
    // Back on the network, it starts anew.
    t.relay->Cut(false);
    // The same client object can be used again after a failed rejoin. This time it connects
    // straight to the server and not through the relay.
    EXPECT_TRUE(t.bo->client.Connect(h.Settings()));
    EXPECT_TRUE(h.Pump([&] { return t.bo->client.IsConnected(); }));
}

TEST(RoomRejoin, BackFromTheBackgroundASilentConnectionIsRestoredAtOnce) {
    RelayedRoom t(20000);
    Harness& h = t.h;
    RoomClient& bo = t.bo->client;
    // The app is suspended: nothing is serviced for a few seconds, and the network dropped meanwhile.
    t.relay->Cut(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until) {
        // Ann is serviced alone, so her connection stays alive while Bo's is silent for well over
        // its timeout of 1000 ms.
        t.ann->client.Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    t.relay->Cut(false);
    const auto back = std::chrono::steady_clock::now();
    // Called before the first Service after the pause, with the network already back, as an app
    // would on returning to the foreground.
    bo.ResumedFromBackground();
    // The state alone would not do: right after the pause it may still read connected from before.
    // The recorded event shows that the connection was actually restored.
    ASSERT_TRUE(h.Pump([&] { return bo.connectionState() == ConnectionState::Connected && t.boStates.Has("state connected"); }, 3000));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - back).count();
    // The time is measured from the moment of return, so it covers noticing the loss as well as
    // the rejoin.
    EXPECT_LT(ms, 1500) << "restored long after the app came back";
    EXPECT_EQ(bo.LocalPlayer()->actorNumber, 2);
    EXPECT_EQ(t.ann->client.Players().size(), 2u);
    EXPECT_FALSE(t.ann->rec.HasPrefix("player_left"));
}

} // namespace
