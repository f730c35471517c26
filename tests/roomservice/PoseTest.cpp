// Poses on the wire and through the server: their 23-byte form, the checks of the decoder, and the
// relay to the other players of the room on its own budget.
#include "tests/roomservice/RoomTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace propyard::roomservice;
using namespace propyard::roomservice::test;
using namespace propyard::roomservice::protocol;

namespace {

// Records the poses a client receives.
struct PoseLog : Recorder {
    std::vector<std::pair<int, std::vector<ViewPose>>> received;
    void OnPosesReceived(int sender, std::uint32_t, const std::vector<ViewPose>& poses) override {
        received.emplace_back(sender, poses);
    }
};

TEST(RoomPoses, RoundTripKeepsPositionsExactlyAndRotationsClosely) {
    const float h = std::sqrt(0.5f);
    const std::vector<ViewPose> poses = {
        {1001, {1.5f, -2.25f, 1e6f}, {0, 0, 0, 1}},
        {1002, {0, 0, 0}, {h, 0, 0, -h}},            // the largest component negative
        {1003, {3, 4, 5}, {0.5f, 0.5f, 0.5f, 0.5f}}, // a tie
        {1004, {}, {0, 0, 0, 0}},                    // not a rotation: sent as none
        {1005, {}, {0.1f, 0.7f, -0.2f, 0.3f}},       // not unit length
    };
    const std::string bytes = EncodePoses(77, poses);
    ServerMessage m;
    std::string error;
    // The server passes on exactly what it received after the sender.
    ClientMessage in;
    ASSERT_TRUE(DecodeClientMessage(bytes, in, error)) << error;
    const auto& c = std::get<c2s::Poses>(in);
    EXPECT_EQ(c.Count(), poses.size());
    EXPECT_EQ(c.ViewId(2), 1003);
    ASSERT_TRUE(DecodeServerMessage(EncodePoseEvent(4, c.relayTail), m, error)) << error;
    const auto& e = std::get<s2c::PoseEvent>(m);
    EXPECT_EQ(e.sender, 4);
    EXPECT_EQ(e.timeMs, 77u);
    ASSERT_EQ(e.poses.size(), poses.size());
    for (std::size_t i = 0; i < poses.size(); ++i) {
        EXPECT_EQ(e.poses[i].viewId, poses[i].viewId);
        EXPECT_EQ(e.poses[i].position, poses[i].position);
        Rotation q = poses[i].rotation;
        float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        if (len < 1e-6f) q = {0, 0, 0, 1}, len = 1;
        const Rotation& r = e.poses[i].rotation;
        // The same rotation, possibly as its negative.
        const float dot = std::fabs((q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w) / len);
        EXPECT_NEAR(dot, 1, 1e-4) << i;
    }
    // One character's update: small enough for about 20 a second within 2 KB.
    const std::string one = EncodePoses(123456789, {poses[1]});
    ASSERT_TRUE(DecodeClientMessage(one, in, error));
    EXPECT_LE(EncodePoseEvent(4, std::get<c2s::Poses>(in).relayTail).size(), 40u);
}

TEST(RoomPoses, TheDecoderRefusesWhatReceiversCouldNotShow) {
    char pose[kPoseBytes];
    PackPose({1001, {1, 2, 3}, {0, 0, 0, 1}}, pose);
    auto message = [](std::string body) {
        std::string s = EncodePoses(1, {{1001, {}, {}}});
        // type, u32 time (fixint 1), then the bin header and body: replace the body.
        return s.substr(0, 2) + std::string("\xc4", 1) + static_cast<char>(body.size()) + body;
    };
    const std::string good(pose, kPoseBytes);
    ClientMessage out;
    std::string error;
    ASSERT_TRUE(DecodeClientMessage(message(good), out, error)) << error;

    std::string badIndex = good;
    badIndex[16] = 4;
    std::string nan = good;
    const float n = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&nan[8], &n, 4);
    std::string inf = good;
    const float i = std::numeric_limits<float>::infinity();
    std::memcpy(&inf[4], &i, 4);
    struct Case {
        std::string bytes;
        const char* error;
    };
    for (const Case& k :
         {Case{message(""), "poses of a bad length"}, Case{message(good.substr(1)), "poses of a bad length"},
          Case{message(badIndex), "bad pose"}, Case{message(nan), "bad pose"},
          Case{message(inf), "bad pose"}}) {
        EXPECT_FALSE(DecodeClientMessage(k.bytes, out, error));
        EXPECT_EQ(error, k.error);
    }
    std::vector<ViewPose> many(kMaxPosesPerMessage + 1);
    EXPECT_FALSE(DecodeClientMessage(EncodePoses(1, many), out, error));
    EXPECT_EQ(error, "too many poses");
}

TEST(RoomPoses, TheServerPassesPosesToTheOthersOnlyOfTheOwnersOwnViewsWithinTheBudget) {
    Harness h;
    ServerSettings s = Harness::TestSettings();
    s.limits.maxPoseMessagesPerSecond = 10;
    s.limits.maxCallsPerSecond = 5; // poses do not use this budget
    h.Start(s);
    auto& a = h.Add("A");
    auto& b = h.Add("B");
    auto& c = h.Add("C");
    PoseLog logB, logC, logA;
    a.client.AddCallbacks(&logA);
    b.client.AddCallbacks(&logB);
    c.client.AddCallbacks(&logC);
    ASSERT_TRUE(a.client.CreateRoom("p"));
    ASSERT_TRUE(h.Pump([&] { return a.client.InRoom(); }));
    ASSERT_TRUE(b.client.JoinRoom("p"));
    ASSERT_TRUE(h.Pump([&] { return b.client.InRoom() && a.client.Players().size() == 2; }));
    EXPECT_FALSE(c.client.SendPoses(1, {{1, {}, {}}})); // not in a room

    const int actor = a.client.LocalPlayer()->actorNumber;
    const int view = actor * kViewIdsPerActor + 1;
    ASSERT_TRUE(a.client.SendPoses(5, {{view, {1, 2, 3}, {}}}));
    ASSERT_TRUE(h.Pump([&] { return !logB.received.empty(); }));
    h.Settle();
    EXPECT_EQ(logB.received[0].first, actor);
    EXPECT_EQ(logB.received[0].second[0].position, (Float3{1, 2, 3}));
    EXPECT_TRUE(logA.received.empty());
    EXPECT_TRUE(logC.received.empty());

    // Someone else's view: refused, nothing passed on, the sender stays.
    ASSERT_TRUE(b.client.SendPoses(6, {{view, {9, 9, 9}, {}}}));
    ASSERT_TRUE(h.Pump([&] { return h.server->Stats().Refusals("pose_not_owner") == 1; }));
    h.Settle();
    EXPECT_TRUE(logA.received.empty());
    EXPECT_TRUE(b.client.IsConnected());

    // A burst over the budget: the excess dropped and counted, the call budget untouched.
    logB.received.clear();
    for (int i = 0; i < 25; ++i)
        a.client.SendPoses(10 + static_cast<std::uint32_t>(i), {{view, {static_cast<float>(i), 0, 0}, {}}});
    h.Settle(300);
    EXPECT_GE(h.server->Stats().Refusals("pose_rate_limited"), 10u);
    EXPECT_LE(logB.received.size(), 12u);
    EXPECT_GE(logB.received.size(), 1u);
    EXPECT_EQ(h.server->Stats().Refusals("rate_limited"), 0u);
    EXPECT_TRUE(a.client.SetLocalPlayerProperties({{"k", Value(1)}}));
    ASSERT_TRUE(h.Pump([&] { return b.rec.HasPrefix("props"); }));
}

} // namespace
