// The room service end to end: a server and several clients in this process, over ENet on loopback.
#include "tests/roomservice/RoomTestSupport.h"

using namespace propyard::roomservice;
using namespace propyard::roomservice::test;
using namespace propyard::roomservice::protocol;

namespace {

// Follows one watcher in the lobby while two other clients create, close, hide and leave rooms,
// then sends the watcher itself through a room and back.
TEST(RoomService, LobbyListsRoomsAndTheirChanges) {
    Harness h;
    h.Start();
    auto& host = h.Add("Host");
    ASSERT_TRUE(host.client.CreateRoom("first"));
    ASSERT_TRUE(h.Pump([&] { return host.client.InRoom(); }));

    // The full list when joining the lobby, then changes only.
    auto& watcher = h.Add("Watcher", true);
    // "first" existed before the watcher joined, so it can only come from the full list.
    EXPECT_EQ(watcher.client.RoomList().size(), 1u);
    auto& guest = h.Add("Guest");
    ASSERT_TRUE(guest.client.CreateRoom("second", {4, true, true}));
    // The line names "second" alone: an update carries the room that changed, not "first" again.
    ASSERT_TRUE(h.Pump([&] { return watcher.rec.Has("rooms second:1/4"); }));
    ASSERT_TRUE(guest.client.SetRoomOpen(false));
    ASSERT_TRUE(h.Pump([&] { return watcher.rec.Has("rooms second:1/4:closed"); }));
    ASSERT_TRUE(guest.client.SetRoomVisible(false));
    // Hiding a room looks like a removal to the lobby, though the room lives on with its player;
    // the entry keeps its last counts and its closed mark.
    ASSERT_TRUE(h.Pump([&] { return watcher.rec.Has("rooms second:1/4:closed:removed"); }));
    EXPECT_FALSE(guest.client.RoomIsVisible());
    ASSERT_TRUE(guest.client.LeaveRoom(true));
    ASSERT_TRUE(h.Pump([&] { return guest.rec.Has("left_room"); }));

    ASSERT_TRUE(host.client.LeaveRoom(false));
    // When the last player leaves, the room is gone and its entry carries zero counts, hence 0/0.
    ASSERT_TRUE(h.Pump([&] { return watcher.rec.Has("rooms first:0/0:removed"); }));
    EXPECT_TRUE(watcher.client.RoomList().empty());
    // RoomList is the client's merged list and is now empty, while `lastRooms` holds the last
    // update as delivered: one entry, marked as removed.
    EXPECT_EQ(watcher.rec.lastRooms.size(), 1u);
    EXPECT_TRUE(watcher.rec.lastRooms[0].removedFromList);

    // A client that was in the lobby is back in it after leaving a room, with a fresh full list.
    ASSERT_TRUE(watcher.client.CreateRoom("third"));
    ASSERT_TRUE(h.Pump([&] { return watcher.client.InRoom(); }));
    EXPECT_FALSE(watcher.client.InLobby());
    // Clears the earlier "rooms" lines, which would otherwise end the wait below at once.
    watcher.rec.Take();
    ASSERT_TRUE(watcher.client.LeaveRoom(false));
    ASSERT_TRUE(h.Pump([&] { return watcher.rec.HasPrefix("rooms"); }));
    // The bare "rooms" is an empty list: "third" vanished with its only player. It arrives after
    // "left_room", so the client has left before it sees the lobby again.
    EXPECT_EQ(watcher.rec.Take(), (Strings{"left_room", "rooms"}));
    EXPECT_TRUE(watcher.client.InLobby());
}

// Provokes create and join failures one by one and checks three views of them: the callback text,
// the server's counters and its log. Client B makes the failing requests and must stay outside a
// room throughout.
TEST(RoomService, CreateAndJoinFailuresCarryCodeAndMessage) {
    Harness h;
    ServerSettings s = Harness::TestSettings();
    // Small limits keep the cases short: two rooms reach the server's limit and nine bytes make a
    // name too long.
    s.limits.maxRooms = 2;
    s.limits.maxRoomNameLength = 8;
    h.Start(s);
    auto& a = h.Add("A");
    auto& b = h.Add("B");
    // With room for one player, the creator alone makes it full, which the join case below relies
    // on.
    ASSERT_TRUE(a.client.CreateRoom("full", {1, true, true}));
    ASSERT_TRUE(h.Pump([&] { return a.client.InRoom(); }));
    ASSERT_TRUE(a.client.SetRoomOpen(true));

    struct Case {
        std::string name;
        std::string expected;
    };
    const std::vector<Case> creates = {
        {"full", "create_failed 1 room name taken"},
        {"", "create_failed 2 bad room name: 1 to 8 bytes of UTF-8 without control characters"},
        {"ninechars", "create_failed 2 bad room name: 1 to 8 bytes of UTF-8 without control characters"},
        {"a\nb", "create_failed 2 bad room name: 1 to 8 bytes of UTF-8 without control characters"},
    };
    for (const Case& c : creates) {
        // CreateRoom returns true because the request was sent; the refusal comes later as a
        // callback. Take then empties the record so the next case waits for its own answer.
        ASSERT_TRUE(b.client.CreateRoom(c.name)) << c.name;
        ASSERT_TRUE(h.Pump([&] { return b.rec.HasPrefix("create_failed"); })) << c.name;
        EXPECT_EQ(b.rec.Take(), Strings{c.expected}) << c.name;
    }
    // A room name of only spaces is a name.
    auto& c = h.Add("C");
    // This is the second room, so it also brings the server to its limit of 2.
    ASSERT_TRUE(c.client.CreateRoom("   "));
    ASSERT_TRUE(h.Pump([&] { return c.client.InRoom(); }));
    // "one more" is exactly 8 bytes, so the name passes and the count of rooms is the sole reason
    // for the refusal.
    ASSERT_TRUE(b.client.CreateRoom("one more"));
    ASSERT_TRUE(h.Pump([&] { return b.rec.HasPrefix("create_failed"); }));
    EXPECT_EQ(b.rec.Take(), Strings{"create_failed 3 server full"});

    const std::vector<Case> joins = {
        {"missing", "join_failed 4 room not found"},
        {"full", "join_failed 5 room full"},
    };
    for (const Case& j : joins) {
        ASSERT_TRUE(b.client.JoinRoom(j.name));
        ASSERT_TRUE(h.Pump([&] { return b.rec.HasPrefix("join_failed"); })) << j.name;
        EXPECT_EQ(b.rec.Take(), Strings{j.expected}) << j.name;
    }
    ASSERT_TRUE(c.client.SetRoomOpen(false));
    // C's closing and B's join travel on different connections, with no order between them. The
    // pause lets the closing reach the server first.
    h.Settle(50);
    ASSERT_TRUE(b.client.JoinRoom("   "));
    ASSERT_TRUE(h.Pump([&] { return b.rec.HasPrefix("join_failed"); }));
    EXPECT_EQ(b.rec.Take(), Strings{"join_failed 6 room closed"});
    EXPECT_FALSE(b.client.InRoom());

    // Adds up to the 8 refusals expected in the log: 1 name taken, 3 bad names, 1 server full, 1
    // not found, 1 full and 1 closed.
    const ServerStats st = h.server->Stats();
    EXPECT_EQ(st.Refusals("room_name_taken"), 1u);
    EXPECT_EQ(st.Refusals("bad_room_name"), 3u);
    EXPECT_EQ(st.Refusals("too_many_rooms"), 1u);
    EXPECT_EQ(st.Refusals("room_not_found"), 1u);
    EXPECT_EQ(st.Refusals("room_full"), 1u);
    EXPECT_EQ(st.Refusals("room_closed"), 1u);
    EXPECT_EQ(h.LogCount("event=refused"), 8);
    EXPECT_EQ(h.LogCount("kind=room_closed detail=\"room closed\""), 1);
}

// Actor numbers count up in order of joining. The test walks through a master leaving, a plain
// player leaving after a rejoin, and the next master leaving.
TEST(RoomService, PlayersGetActorNumbersAndTheMasterSwitchesWhenTheMasterLeaves) {
    Harness h;
    h.Start();
    auto& a = h.Add("Ann");
    auto& b = h.Add("Bo");
    auto& c = h.Add("Cy");
    ASSERT_TRUE(a.client.CreateRoom("lab"));
    ASSERT_TRUE(h.Pump([&] { return a.rec.Has("joined_room"); }));
    EXPECT_TRUE(a.client.IsMasterClient());
    ASSERT_TRUE(b.client.JoinRoom("lab"));
    ASSERT_TRUE(h.Pump([&] { return a.rec.Has("entered 2 Bo") && b.rec.Has("joined_room"); }));
    ASSERT_TRUE(c.client.JoinRoom("lab"));
    // Waits for all three views before taking the records, since each client hears of the new
    // player at its own time.
    ASSERT_TRUE(
        h.Pump([&] { return a.rec.Has("entered 3 Cy") && b.rec.Has("entered 3 Cy") && c.client.InRoom(); }));
    EXPECT_EQ(a.rec.Take(), (Strings{"joined_room", "entered 2 Bo", "entered 3 Cy"}));
    // A joiner gets no "entered" lines for the players already there, nor for itself; it finds
    // them through Players().
    EXPECT_EQ(c.rec.Take(), Strings{"joined_room"});
    b.rec.Take();

    // Every client sees the same players, by actor number, with the same names; handles are stable.
    for (auto* x : {&a, &b, &c}) {
        auto players = x->client.Players();
        ASSERT_EQ(players.size(), 3u);
        EXPECT_EQ(players[0]->name, "Ann");
        EXPECT_EQ(players[1]->name, "Bo");
        EXPECT_EQ(players[2]->name, "Cy");
        // These compare pointers, not contents: the different lookups must hand out the same
        // Player object.
        EXPECT_EQ(x->client.MasterClient(), players[0]);
        EXPECT_EQ(x->client.FindPlayer(2), players[1]);
        EXPECT_TRUE(x->client.LocalPlayer()->isLocal);
    }
    EXPECT_EQ(c.client.LocalPlayer()->actorNumber, 3);
    EXPECT_FALSE(b.client.IsMasterClient());

    // A name change in the room reaches everyone, the sender included.
    b.client.SetLocalPlayerName("Bob");
    ASSERT_TRUE(h.Pump(
        [&] { return a.rec.Has("name 2 Bob") && b.rec.Has("name 2 Bob") && c.rec.Has("name 2 Bob"); }));
    EXPECT_EQ(c.client.FindPlayer(2)->name, "Bob");

    ASSERT_TRUE(a.client.LeaveRoom(true));
    ASSERT_TRUE(
        h.Pump([&] { return a.rec.Has("left_room") && b.rec.Has("master 2") && c.rec.Has("master 2"); }));
    // The leaving is reported before the switch, so by the time of "master 2" the old master is
    // already out. Player 3 was also present, and the number 2 took over.
    EXPECT_EQ(b.rec.Take(), (Strings{"name 2 Bob", "player_left 1", "master 2"}));
    EXPECT_TRUE(b.client.IsMasterClient());
    EXPECT_FALSE(a.client.InRoom());
    EXPECT_TRUE(a.client.Players().empty());

    // A non-master leaving switches nothing; a rejoin gets a new actor number.
    ASSERT_TRUE(a.client.JoinRoom("lab"));
    // Ann was 1 before; the room does not hand that number out again, so an old number cannot come
    // to mean somebody else.
    ASSERT_TRUE(h.Pump([&] { return c.rec.Has("entered 4 Ann"); }));
    c.rec.Take();
    ASSERT_TRUE(a.client.LeaveRoom(false));
    ASSERT_TRUE(h.Pump([&] { return c.rec.Has("player_left 4"); }));
    ASSERT_TRUE(b.client.LeaveRoom(false));
    ASSERT_TRUE(h.Pump([&] { return c.rec.Has("master 3"); }));
    // One master line for two departures: 4 was a plain player, 2 was the master. Cy is the last
    // one left and takes over.
    EXPECT_EQ(c.rec.Take(), (Strings{"player_left 4", "player_left 2", "master 3"}));
    EXPECT_TRUE(c.client.IsMasterClient());
}

// Checks that updates carry changed keys while the stored tables keep everything written so far,
// on the writer's side as well as on the others'.
TEST(RoomService, PropertiesReplicateWithTheChangedKeys) {
    Harness h;
    h.Start();
    auto& a = h.Add("A");
    auto& b = h.Add("B");
    h.Room("props", {&a, &b});
    // The double negation expects true: an empty update is accepted. It yields no callback either,
    // as the exact lists below have no line for it.
    EXPECT_FALSE(a.client.SetLocalPlayerProperties({}) == false);
    ASSERT_TRUE(a.client.SetLocalPlayerProperties({{"itemIndex", Value(0)}, {"kills", Value(1)}}));
    ASSERT_TRUE(a.client.SetLocalPlayerProperties({{"kills", Value(2)}}));
    // The writer gets its own updates through the callback too, so both records must show two
    // lines.
    ASSERT_TRUE(h.Pump([&] { return a.rec.Count("props") == 2 && b.rec.Count("props") == 2; }));
    // The second line lacks itemIndex because that key was not written again. The two writes stay
    // separate and in order.
    const Strings expected = {"props 1 itemIndex=0 kills=1", "props 1 kills=2"};
    EXPECT_EQ(a.rec.Take(), expected);
    EXPECT_EQ(b.rec.Take(), expected);
    const Player* seen = b.client.FindPlayer(1);
    EXPECT_EQ(seen->properties.at("kills"), Value(2));
    // The second write merged into the table; a replacement would have lost this key.
    EXPECT_EQ(seen->properties.at("itemIndex"), Value(0));
    EXPECT_EQ(a.client.LocalPlayer()->properties.at("kills").AsInt(), 2);

    // A late joiner gets the tables with the player list.
    auto& c = h.Add("C");
    ASSERT_TRUE(c.client.JoinRoom("props"));
    ASSERT_TRUE(h.Pump([&] { return c.client.InRoom(); }));
    EXPECT_EQ(c.client.FindPlayer(1)->properties.at("kills"), Value(2));
    // The joiner's tables are filled without any update callback, so code that reacts to callbacks
    // alone would miss these values and must read them on joining.
    EXPECT_EQ(c.rec.Count("props"), 0);
}

// Refusals must leave the table as it was and must not disturb later writes. The library client
// shows this for its own table, the raw client for somebody else's.
TEST(RoomService, PropertyLimitsAndWritesForOthersAreRefused) {
    Harness h;
    ServerSettings s = Harness::TestSettings();
    s.limits.maxPropertiesPerPlayer = 2;
    s.limits.maxPropertyBytesPerPlayer = 64;
    h.Start(s);
    auto& a = h.Add("A");
    auto& b = h.Add("B");
    h.Room("limits", {&a, &b});

    // Fills the table to its limit of two keys, so that the next new key is one too many.
    ASSERT_TRUE(a.client.SetLocalPlayerProperties({{"x", Value(1)}, {"y", Value(2)}}));
    ASSERT_TRUE(a.client.SetLocalPlayerProperties({{"z", Value(3)}}));                    // a third key
    ASSERT_TRUE(a.client.SetLocalPlayerProperties({{"x", Value(std::string(80, 'a'))}})); // too large
    ASSERT_TRUE(a.client.SetLocalPlayerProperties({{"", Value(1)}}));                     // bad key
    ASSERT_TRUE(a.client.SetLocalPlayerProperties({{"x", Value(5)}}));                    // replacing is fine
    // Of the five writes, three are refused and two go through, which gives these counts.
    ASSERT_TRUE(h.Pump([&] { return a.rec.Count("refused") == 3 && b.rec.Count("props") == 2; }));
    EXPECT_EQ(a.rec.Only("refused"),
              (Strings{"refused 10 more than 2 properties", "refused 10 properties larger than 64 bytes",
                       "refused 10 bad property key"}));
    // Nothing of the refused writes shows up: x goes from 1 straight to 5.
    EXPECT_EQ(b.rec.Take(), (Strings{"props 1 x=1 y=2", "props 1 x=5"}));

    // A raw client in the room writing actor 1's table is refused; actor 1's table does not change.
    RawClient& raw = h.AddRaw();
    raw.Send(EncodeJoinRoom("limits"));
    ASSERT_TRUE(h.Pump([&] { return b.rec.HasPrefix("entered 3"); }));
    // The raw client is actor 3 but names actor 1 as the target, so the refusal can only come from
    // the server.
    raw.Send(EncodeSetProps(1, {{"x", Value(666)}}));
    ASSERT_TRUE(h.Pump([&] { return raw.Last<s2c::Refused>() != nullptr; }));
    EXPECT_EQ(raw.Last<s2c::Refused>()->code, ReturnCode::PropertiesRefused);
    EXPECT_EQ(raw.Last<s2c::Refused>()->message, "properties of player 1 can only be written by that player");
    // Leaves time for a wrong update to show up; without it the checks below could pass too early.
    h.Settle(50);
    EXPECT_EQ(b.rec.Count("props"), 0);
    EXPECT_EQ(b.client.FindPlayer(1)->properties.at("x"), Value(5));

    // The refusals share one return code; the kinds counted here tell them apart.
    const ServerStats st = h.server->Stats();
    EXPECT_EQ(st.Refusals("too_many_properties"), 1u);
    EXPECT_EQ(st.Refusals("properties_too_large"), 1u);
    EXPECT_EQ(st.Refusals("bad_property_key"), 1u);
    EXPECT_EQ(st.Refusals("property_not_owner"), 1u);
    EXPECT_EQ(h.LogCount("kind=property_not_owner"), 1);
}

// Sends one call to a single player, one to the others and one to all, and checks who gets which,
// in what order and with what values.
TEST(RoomService, CallsReachTheirTargetsWithTheirArguments) {
    Harness h;
    h.Start();
    auto& a = h.Add("A");
    auto& b = h.Add("B");
    auto& c = h.Add("C");
    h.Room("calls", {&a, &b, &c});

    // Mixes vectors, numbers, a flag, text, bytes and a nested array, so that each has to survive
    // encoding and decoding.
    const ValueArray args = {Value(Float3{1, 2, 3}),
                             Value(Float3{0, 1, 0}),
                             Value(25.5f),
                             Value(7),
                             Value(true),
                             Value("text"),
                             Value(Value::Bytes{1, 2, 3}),
                             Value(ValueArray{Value(1), Value("x")})};
    ASSERT_TRUE(a.client.Call(CallTarget::ToPlayer(2), 2001, "RPC_TakeDamage", {Value(40.0f)}));
    ASSERT_TRUE(a.client.Call(CallTarget::Others(), 1001, "RPC_Others"));
    ASSERT_TRUE(a.client.Call(CallTarget::All(), 1001, "RPC_Shoot", args));
    // A hears only its call to all, so 1. B gets all three. C gets the one to the others and the
    // one to all, so 2.
    ASSERT_TRUE(h.Pump(
        [&] { return a.rec.Count("call") == 1 && b.rec.Count("call") == 3 && c.rec.Count("call") == 2; }));
    // The wait ends as soon as the counts match; this pause would let a duplicate or misdirected
    // call arrive and break the exact lists.
    h.Settle(50);
    const std::string shoot = "call 1 1001 RPC_Shoot " + Value(args).ToString();
    EXPECT_EQ(a.rec.Take(), Strings{shoot});
    EXPECT_EQ(b.rec.Take(), (Strings{"call 1 2001 RPC_TakeDamage [40]", "call 1 1001 RPC_Others []", shoot}));
    EXPECT_EQ(c.rec.Take(), (Strings{"call 1 1001 RPC_Others []", shoot}));
    // Compares the typed values, since two different types could print as the same text.
    EXPECT_EQ(b.rec.calls.back().args, args);
    // The sender is the very Player object that the client's own lookup returns.
    EXPECT_EQ(b.rec.calls.back().sender, b.client.FindPlayer(1));

    // A call to someone who is not in the room is refused to its sender.
    ASSERT_TRUE(a.client.Call(CallTarget::ToPlayer(9), 1001, "RPC_GetKill"));
    // Call returned true, as the client sends it without checking the target; the server's answer
    // brings the refusal.
    ASSERT_TRUE(h.Pump([&] { return a.rec.HasPrefix("refused"); }));
    EXPECT_EQ(a.rec.Take(), Strings{"refused 14 player 9 is not in the room"});
}

// Calls of several senders to everyone arrive in one order on every client, also when the server
// spreads its clients over several network threads.
TEST(RoomService, CallsToAllArriveInOneOrderEverywhere) {
    Harness h;
    ServerSettings s = Harness::TestSettings();
    s.threads = 2;
    h.Start(s);
    std::vector<Harness::Client*> members;
    for (int i = 0; i < 5; ++i)
        members.push_back(&h.Add("P" + std::to_string(i)));
    h.Room("order", members);
    constexpr int kRounds = 15;
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < members.size(); ++i)
            ASSERT_TRUE(members[i]->client.Call(CallTarget::All(), 1001, "Tick", {Value(round)}));
        // Services between rounds, so calls go out in several batches and the senders' traffic
        // mixes with deliveries.
        h.ServiceAll();
    }
    // 15 rounds of 5 senders make 75 calls, and each client receives all 75, its own included.
    const int total = kRounds * static_cast<int>(members.size());
    ASSERT_TRUE(h.Pump([&] {
        for (auto* m : members)
            if (m->rec.Count("call") < total) return false;
        return true;
    }));
    // Each line holds the sender and the round, such as "call 2 1001 Tick [0]", so equal lists
    // mean the same order. A client's own calls are not moved ahead.
    for (auto* m : members)
        EXPECT_EQ(m->rec.events, members[0]->rec.events);
}

// Sends 40 calls in a tight loop against a limit of 5 per second. The bounds are loose because
// timing decides how many more get through.
TEST(RoomService, CallRateIsLimitedPerClient) {
    Harness h;
    ServerSettings s = Harness::TestSettings();
    s.limits.maxCallsPerSecond = 5;
    h.Start(s);
    auto& a = h.Add("A");
    auto& b = h.Add("B");
    h.Room("rate", {&a, &b});
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(a.client.Call(CallTarget::Others(), 1001, "Spam", {Value(i)}));
    ASSERT_TRUE(h.Pump([&] { return a.rec.HasPrefix("refused 13"); }));
    h.Settle(50);
    // A burst of one second's worth passes (less the name and room requests before, plus what refilled
    // meanwhile); the rest is dropped, and the sender is told once, not once per dropped call.
    EXPECT_GE(b.rec.Count("call"), 3);
    EXPECT_LE(b.rec.Count("call"), 7);
    EXPECT_EQ(a.rec.Take(), Strings{"refused 13 more than 5 requests per second"});
    // The counterpart of the bound above: if at most 7 of the 40 calls pass, at least 33 are
    // refused.
    EXPECT_GE(h.server->Stats().Refusals("rate_limited"), 33u);
    EXPECT_GE(h.LogCount("kind=rate_limited"), 1);
    // The bound lies below those 33 refusals, so one log line per refusal would fail here.
    EXPECT_LE(h.LogCount("kind=rate_limited"), 20); // logs are throttled per client too
}

// Builds up a room's state with two players, then lets a third join late and checks that it sees
// what is still alive. After that it removes objects by destruction, by departure and by a scene
// load.
TEST(RoomService, LateJoinerGetsTheSceneObjectsAndPropertiesAndLeaversObjectsAreRemoved) {
    Harness h;
    h.Start();
    auto& a = h.Add("A");
    auto& b = h.Add("B");
    // Turned on before joining, so that the scene requests of the room reach these clients as
    // callbacks; D at the end leaves it off.
    for (auto* x : {&a, &b})
        x->client.SetSceneSync(true);
    h.Room("game", {&a, &b});

    EXPECT_FALSE(b.client.LoadSceneForRoom(1)); // not the master client
    ASSERT_TRUE(a.client.LoadSceneForRoom(1));
    ASSERT_TRUE(h.Pump([&] { return a.rec.Has("scene 1") && b.rec.Has("scene 1"); }));
    auto manager = a.client.Instantiate("Spawnables/PlayerManager", {}, {});
    ASSERT_TRUE(manager);
    // View ids come in blocks by actor number: player 1 starts at 1001, player 2 at 2001. The
    // client can therefore return the id at once, without asking the server.
    EXPECT_EQ(manager->viewId, 1001);
    // Passes the first object's id along as instantiation data, which the check on `data` below
    // expects to find on B as 1001.
    auto character = a.client.Instantiate("Spawnables/PlayerController", {1, 2, 3}, {0, 1, 0, 0}, 0,
                                          {Value(manager->viewId)});
    ASSERT_TRUE(character);
    ASSERT_TRUE(h.Pump([&] { return b.rec.Count("instantiated") == 2; })); // the server's order is arrival
    auto other = b.client.Instantiate("Spawnables/PlayerManager", {}, {});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->viewId, 2001);
    ASSERT_TRUE(a.client.SetLocalPlayerProperties({{"kills", Value(3)}}));
    ASSERT_TRUE(b.client.SetLocalPlayerProperties({{"deaths", Value(1)}}));
    // A has one instantiated line although it created two objects: the callback tells of other
    // players' objects, not of one's own.
    ASSERT_TRUE(h.Pump([&] {
        return b.rec.Count("instantiated") == 2 && a.rec.Count("instantiated") == 1 &&
               b.rec.Count("props") == 2;
    }));
    EXPECT_EQ(b.rec.instantiated[1].data, (ValueArray{Value(1001)}));
    EXPECT_EQ(b.rec.instantiated[1].position, (Float3{1, 2, 3}));
    EXPECT_EQ(b.rec.instantiated[1].ownerActor, 1);

    // Destroyed on the owner's side; the others see it go.
    auto temp = a.client.Instantiate("Props/Crate", {}, {});
    ASSERT_TRUE(temp);
    ASSERT_TRUE(a.client.Destroy(temp->viewId));
    // 1003 is the third id of player 1, after the manager and the character. The last number is
    // the player who destroyed it.
    ASSERT_TRUE(h.Pump([&] { return b.rec.Has("destroyed 1003 by 1"); }));
    EXPECT_FALSE(b.client.Destroy(manager->viewId)); // not the owner, not the master client

    auto& c = h.Add("C");
    c.client.SetSceneSync(true);
    ASSERT_TRUE(c.client.JoinRoom("game"));
    // Three objects are live: 1001, 1002 and 2001. The crate 1003 was destroyed before C joined
    // and must not reappear.
    ASSERT_TRUE(h.Pump([&] { return c.rec.Count("instantiated") == 3; }));
    // The order matters to the game: first the room, then the scene, then the objects that belong
    // in it.
    EXPECT_EQ(c.rec.Take(), (Strings{"joined_room", "scene 1", "instantiated 1001 Spawnables/PlayerManager",
                                     "instantiated 1002 Spawnables/PlayerController",
                                     "instantiated 2001 Spawnables/PlayerManager"}));
    EXPECT_EQ(c.client.FindPlayer(1)->properties.at("kills"), Value(3));
    EXPECT_EQ(c.client.FindPlayer(2)->properties.at("deaths"), Value(1));
    EXPECT_EQ(c.client.Instantiations().size(), 3u);
    EXPECT_EQ(c.client.RoomSceneIndex(), 1);

    // The master client may destroy anyone's object.
    auto crate = c.client.Instantiate("Props/Crate", {}, {});
    ASSERT_TRUE(crate);
    // A cannot act on the crate until it has heard of it, so wait for that before destroying it.
    ASSERT_TRUE(h.Pump([&] { return a.client.FindInstantiation(crate->viewId) != nullptr; }));
    ASSERT_TRUE(a.client.Destroy(crate->viewId));
    ASSERT_TRUE(h.Pump([&] { return c.rec.Has("destroyed 3001 by 1"); }));

    // A leaver's objects go before the leaver.
    a.rec.Take();
    c.rec.Take();
    ASSERT_TRUE(b.client.LeaveRoom(false));
    ASSERT_TRUE(h.Pump([&] { return a.rec.Has("player_left 2") && c.rec.Has("player_left 2"); }));
    // The 0 stands for no player: the server removed the object because its owner left.
    EXPECT_EQ(a.rec.Take(), (Strings{"destroyed 2001 by 0", "player_left 2"}));
    EXPECT_EQ(c.rec.Take(), (Strings{"destroyed 2001 by 0", "player_left 2"}));
    // 1001 and 1002 remain. 2001 went with B, and the crate 3001 was destroyed before.
    EXPECT_EQ(c.client.Instantiations().size(), 2u);

    // A scene load drops the old scene's objects everywhere, for late joiners too.
    ASSERT_TRUE(a.client.LoadSceneForRoom(2));
    ASSERT_TRUE(h.Pump([&] { return c.rec.Has("scene 2"); }));
    EXPECT_TRUE(c.client.Instantiations().empty());
    auto& d = h.Add("D");
    ASSERT_TRUE(d.client.JoinRoom("game"));
    ASSERT_TRUE(h.Pump([&] { return d.client.InRoom(); }));
    // Gives a stray scene or object message time to arrive before the record is compared.
    h.Settle(50);
    EXPECT_EQ(d.rec.Take(), Strings{"joined_room"}); // scene sync is off on this client
    // The index is known even with scene sync off; the setting decides about the callback, not
    // about the state.
    EXPECT_EQ(d.client.RoomSceneIndex(), 2);
}

// A raw client joins the room as player 2 and sends requests that break the rules. Each must be
// answered with a refusal, without ending the connection and without a trace on the other client.
TEST(RoomService, TheServerRefusesWhatTheLibraryWouldNotSend) {
    Harness h;
    h.Start();
    auto& a = h.Add("A");
    h.Room("guarded", {&a});
    auto object = a.client.Instantiate("Props/Crate", {}, {});
    ASSERT_TRUE(object);

    RawClient& raw = h.AddRaw();
    raw.Send(EncodeJoinRoom("guarded"));
    ASSERT_TRUE(h.Pump([&] { return a.rec.HasPrefix("entered 2"); }));
    struct Case {
        std::string bytes;
        std::int16_t code;
        std::string message;
        const char* kind;
    };
    Instantiation foreign;
    foreign.viewId = 1005; // actor 1's block
    foreign.resourcePath = "Props/Crate";
    // The id lies in player 2's own block, so the path is the only thing left to refuse.
    Instantiation badPath;
    badPath.viewId = 2001;
    badPath.resourcePath = "bad\npath";
    const std::vector<Case> cases = {
        {EncodeDestroy(object->viewId), ReturnCode::NotOwner, "view 1001 belongs to player 1",
         "destroy_not_owner"},
        {EncodeDestroy(4242), ReturnCode::InvalidRequest, "no live object with view id 4242", "unknown_view"},
        {EncodeInstantiate(foreign), ReturnCode::InvalidRequest, "view id 1005 is outside the player's block",
         "bad_view_id"},
        {EncodeInstantiate(badPath), ReturnCode::InvalidRequest, "bad resource path", "bad_resource_path"},
        {EncodeLoadScene(3), ReturnCode::NotMasterClient, "only the master client loads scenes for the room",
         "not_master_client"},
        {EncodeJoinLobby(), ReturnCode::AlreadyInRoom, "cannot join the lobby from a room",
         "already_in_room"},
        {EncodeSetName(std::string(40, 'n')), ReturnCode::BadDisplayName,
         "bad display name: at most 32 bytes of UTF-8 without control characters", "bad_display_name"},
    };
    for (const Case& c : cases) {
        // Counting from here ties the reply to this request; the refusals of earlier cases are
        // still in the list.
        const std::size_t before = raw.received.size();
        raw.Send(c.bytes);
        ASSERT_TRUE(h.Pump([&] { return raw.received.size() > before; })) << c.kind;
        // The newest message is inspected directly instead of through Last, which could skip back
        // to an earlier refusal.
        const auto* r = std::get_if<s2c::Refused>(&raw.received.back());
        ASSERT_NE(r, nullptr) << c.kind;
        EXPECT_EQ(r->code, c.code) << c.kind;
        EXPECT_EQ(r->message, c.message) << c.kind;
        EXPECT_EQ(h.server->Stats().Refusals(c.kind), 1u) << c.kind;
    }
    h.Settle(50);
    // The entry is the sole line, and it ends in a space because the raw client has not set a
    // name.
    EXPECT_EQ(a.rec.Take(), Strings{"entered 2 "});
    EXPECT_NE(a.client.FindInstantiation(object->viewId), nullptr);
    // -1 means no scene was loaded, so the refused scene request changed nothing.
    EXPECT_EQ(a.client.RoomSceneIndex(), -1);
}

// Unlike the refusals in the test before, these end the connection. The sender first gets a
// message with the reason, then the disconnect, and the player left in the room stays unaffected.
TEST(RoomService, MalformedOversizedAndOutOfOrderMessagesDisconnectTheirSender) {
    Harness h;
    ServerSettings s = Harness::TestSettings();
    s.limits.maxMessageBytes = 1024;
    // Short, so that the silent client of the last case is dropped after a fifth of a second.
    s.limits.helloTimeoutMs = 200;
    h.Start(s);
    auto& a = h.Add("A");
    h.Room("safe", {&a});

    struct Case {
        bool hello;
        std::string bytes; // empty: send nothing and wait
        std::string reason;
        const char* kind;
    };
    // The explicit length 11 is needed because the bytes include a zero, at which a plain string
    // constructor would stop. The second message is 2000 bytes of text plus 12 bytes around it, so
    // 2012, well over 1024.
    const std::vector<Case> cases = {
        {true, std::string("\x09\x02\x00\x01\xa1m\xdd\xff\xff\xff\xff", 11),
         "malformed message: declared size too large", "malformed_message"},
        {true, EncodeCall(CallTarget::All(), 1, "big", {Value(std::string(2000, 'x'))}),
         "message too large: 2012 bytes, at most 1024", "message_too_large"},
        {false, EncodeJoinLobby(), "expected hello first", "protocol_violation"},
        {false, "", "no hello in time", "hello_timeout"},
    };
    for (const Case& c : cases) {
        RawClient& raw = h.AddRaw(c.hello);
        // Clients that said hello also enter the room, so the test can see A being told of their
        // departure.
        if (c.hello) {
            raw.Send(EncodeJoinRoom("safe"));
            ASSERT_TRUE(h.Pump([&] { return a.rec.HasPrefix("entered"); })) << c.kind;
        }
        if (!c.bytes.empty()) raw.Send(c.bytes);
        ASSERT_TRUE(h.Pump([&] { return raw.disconnected; })) << c.kind;
        // Read after the disconnect, which works because Service keeps decoded messages; the
        // reason must have come before the connection ended.
        const auto* bye = raw.Last<s2c::Bye>();
        ASSERT_NE(bye, nullptr) << c.kind;
        EXPECT_EQ(bye->cause, DisconnectCause::Kicked) << c.kind;
        EXPECT_EQ(bye->reason, c.reason) << c.kind;
        EXPECT_EQ(h.server->Stats().Refusals(c.kind), 1u) << c.kind;
        if (c.hello) {
            ASSERT_TRUE(h.Pump([&] { return a.rec.HasPrefix("player_left"); })) << c.kind;
        }
        // Removes this round's lines, as the next round waits for the same prefixes.
        a.rec.Take();
    }
    EXPECT_EQ(a.rec.Count("call"), 0);
    // One line for each of the four cases, the timeout included.
    EXPECT_EQ(h.LogCount("event=client_kicked"), 4);
}

// Goes through the ways a connection can end: wrong application, full server, the client's own
// request, server shutdown and no server at all. Each must reach the client as one line with its
// own cause.
TEST(RoomService, ConnectionRefusalsAndEndingsTellTheCause) {
    Harness h;
    ServerSettings s = Harness::TestSettings();
    s.limits.maxClients = 2;
    h.Start(s);

    struct Case {
        const char* appId;
        const char* appVersion;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"other", "1", "disconnected version_mismatch application id mismatch"},
        {"propyard", "0.9", "disconnected version_mismatch application version mismatch (server runs 1)"},
    };
    for (const Case& c : cases) {
        // This client is not one of the harness's, so the wait below services it itself;
        // ServiceAll would not reach it.
        RoomClient client;
        Recorder rec;
        client.AddCallbacks(&rec);
        ClientSettings cs = h.Settings();
        cs.appId = c.appId;
        cs.appVersion = c.appVersion;
        ASSERT_TRUE(client.Connect(cs));
        ASSERT_TRUE(h.Pump([&] {
            client.Service();
            return rec.HasPrefix("disconnected");
        }));
        EXPECT_EQ(rec.Take(), Strings{c.expected});
    }

    // Both fit within the limit of 2, so the clients refused above take up no place.
    auto& a = h.Add("A");
    auto& b = h.Add("B");
    {
        // Connecting starts normally; the refusal comes as a disconnect with its own cause, not as
        // a failed Connect.
        RoomClient third;
        Recorder rec;
        third.AddCallbacks(&rec);
        ASSERT_TRUE(third.Connect(h.Settings()));
        ASSERT_TRUE(h.Pump([&] {
            third.Service();
            return rec.HasPrefix("disconnected");
        }));
        EXPECT_EQ(rec.Take(), Strings{"disconnected server_full server full"});
        EXPECT_EQ(h.server->Stats().Refusals("server_full"), 1u);
    }

    h.Room("r", {&a, &b});
    a.client.Disconnect();
    ASSERT_TRUE(h.Pump([&] { return a.rec.HasPrefix("disconnected") && b.rec.Has("player_left 1"); }));
    // The line ends in a space, as a disconnect asked for by the client carries no reason.
    EXPECT_EQ(a.rec.Take(), Strings{"disconnected client_request "});
    EXPECT_FALSE(a.client.IsConnected());
    EXPECT_FALSE(a.client.InRoom());
    // A disconnect looks to the others just like leaving the room, including the switch of the
    // master client.
    EXPECT_EQ(b.rec.Take(), (Strings{"player_left 1", "master 2"}));

    // A client can connect again after a disconnect.
    ASSERT_TRUE(a.client.Connect(h.Settings()));
    ASSERT_TRUE(h.Pump([&] { return a.rec.Has("connected"); }));

    h.server->Stop("maintenance");
    // The clients learn of the shutdown when they are serviced, so pumping goes on after Stop has
    // returned.
    ASSERT_TRUE(h.Pump([&] { return a.rec.HasPrefix("disconnected") && b.rec.HasPrefix("disconnected"); }));
    EXPECT_EQ(b.rec.Take(), Strings{"disconnected server_shutdown maintenance"});
    EXPECT_EQ(h.LogCount("event=shutdown reason=maintenance"), 1);

    // Nobody listens any more.
    RoomClient late;
    Recorder rec;
    late.AddCallbacks(&rec);
    ClientSettings cs = h.Settings();
    cs.connectTimeoutMs = 300;
    // True means that the attempt has begun. With nobody answering, the failure is reported
    // through the callback after the 300 ms.
    ASSERT_TRUE(late.Connect(cs));
    ASSERT_TRUE(h.Pump([&] {
        late.Service();
        return rec.HasPrefix("disconnected");
    }));
    EXPECT_EQ(rec.Take(), Strings{"disconnected connect_failed no answer from the server"});
}

// Two targets remove themselves from inside a callback, while the client is going through its
// targets. The recorder, registered before them, must still get both calls.
TEST(RoomService, CallbackTargetsCanBeRemovedDuringADispatch) {
    Harness h;
    h.Start();
    auto& a = h.Add("A");
    auto& b = h.Add("B");
    h.Room("cb", {&a, &b});

    struct SelfRemoving : RoomCallbacks {
        RoomClient* client = nullptr;
        int calls = 0;
        void OnCallReceived(const CallInfo&) override {
            ++calls;
            client->RemoveCallbacks(this);
        }
    };
    // Declared after the harness, so they are destroyed before it and its client B. They must be
    // unregistered by then, or B would be left with pointers to dead objects.
    SelfRemoving first, second;
    first.client = second.client = &b.client;
    b.client.AddCallbacks(&first);
    b.client.AddCallbacks(&second);
    ASSERT_TRUE(a.client.Call(CallTarget::Others(), 1, "One"));
    ASSERT_TRUE(a.client.Call(CallTarget::Others(), 1, "Two"));
    // Waiting on the recorder shows that both calls arrived, so a count of 1 below means that the
    // removal took effect before the second.
    ASSERT_TRUE(h.Pump([&] { return b.rec.Count("call") == 2; }));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
}

// These operations are refused on the spot by their return value, with no message to the server
// and no callback to wait for.
TEST(RoomService, OperationsOutsideTheirStateReturnFalse) {
    Harness h;
    h.Start();
    RoomClient offline;
    EXPECT_FALSE(offline.JoinLobby());
    EXPECT_FALSE(offline.CreateRoom("x"));
    EXPECT_FALSE(offline.Call(CallTarget::All(), 1, "M"));
    EXPECT_FALSE(offline.Instantiate("P", {}, {}).has_value());
    auto& a = h.Add("A");
    // Connected but in no room: leaving and writing properties both need one.
    EXPECT_FALSE(a.client.LeaveRoom(false));
    EXPECT_FALSE(a.client.SetLocalPlayerProperties({{"k", Value(1)}}));
    EXPECT_FALSE(a.client.Connect(h.Settings())); // already connected
    ASSERT_TRUE(a.client.CreateRoom("busy"));
    // No pumping happens in between, so the create request is still unanswered here.
    EXPECT_FALSE(a.client.JoinRoom("other")); // a request is on its way
    ASSERT_TRUE(h.Pump([&] { return a.client.InRoom(); }));
    EXPECT_FALSE(a.client.JoinLobby());
    // Larger than the server accepts: refused locally instead of getting this client disconnected.
    EXPECT_FALSE(a.client.Call(CallTarget::All(), 1, "M", {Value(std::string(70000, 'x'))}));
    ASSERT_TRUE(a.client.LeaveRoom(false));
    // The room counts as left from the moment of the request, even though the server's answer has
    // not been processed yet.
    EXPECT_FALSE(a.client.Call(CallTarget::All(), 1, "M")); // leaving
}

} // namespace

namespace {

// Starts a running server again and then a second server on the same port. Both must return false
// with a text, and neither may harm the first.
TEST(RoomService, StartFailuresAreReported) {
    Harness h;
    h.Start();
    std::string error;
    EXPECT_FALSE(h.server->Start(&error));
    EXPECT_EQ(error, "already started");

    ServerSettings s = Harness::TestSettings();
    // Takes the port the system gave the first server, so that binding it again must fail.
    s.port = h.server->port();
    // This server is started without the harness, so its log lines are dropped and do not mix with
    // those of `h`.
    s.log = [](const ServerLogLine&) {};
    RoomServer second(s);
    EXPECT_FALSE(second.Start(&error));
    // Compares only the start of the text, up to the port; whatever follows is left open and
    // printed if the check fails.
    EXPECT_EQ(error.rfind("cannot bind 127.0.0.1:" + std::to_string(s.port), 0), 0u) << error;

    // The server still serves.
    auto& a = h.Add("A");
    EXPECT_TRUE(a.client.IsConnected());
}

} // namespace
