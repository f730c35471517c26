// Poses of networked objects on every peer: sent by the copy with authority, shown interpolated behind
// it by the others, jumps shown at once.
#include "tests/clientserver/NetTestSupport.h"

using namespace propyard;
using namespace propyard::test;

namespace {

constexpr const char* kMoverPath = "resources/Net/Mover";

void AddMover(Peer& p) {
    auto t = MakeTemplate(*p.e, "Mover");
    t->root().AddComponent<NetworkIdentity>();
    t->root().AddComponent<NetworkTransform>();
    p.e->assets().Add<Template>(kMoverPath, t);
}

} // namespace

TEST(ClientServerTransform, TheCopyWithAuthorityLeadsAndTheOthersFollowBehind) {
    Peer host, client;
    AddMover(host);
    AddMover(client);
    ASSERT_TRUE(Session(host, true, {&client}));
    // One owned by the client, one by the server.
    NetworkIdentity* clients = host->Spawn(kMoverPath, {0, 0, 0}, Quaternion::identity(), client->connectionId());
    NetworkIdentity* servers = host->Spawn(kMoverPath, {0, 5, 0}, Quaternion::identity());
    ASSERT_TRUE(clients && servers);
    const std::uint32_t cid = clients->netId(), sid = servers->netId();
    ASSERT_TRUE(Pump({&host, &client}, [&] { return client->FindIdentity(cid) && client->FindIdentity(sid); }));
    Transform& lead = client->FindIdentity(cid)->transform();
    Transform& follow = host->FindIdentity(cid)->transform();
    Transform& serverLead = host->FindIdentity(sid)->transform();
    Transform& serverFollow = client->FindIdentity(sid)->transform();
    EXPECT_TRUE(client->FindIdentity(cid)->hasAuthority());
    EXPECT_FALSE(client->FindIdentity(sid)->hasAuthority());

    // Both leaders walk +x at 3 m/s for two seconds; the followers trail, never ahead, never stuck.
    float maxLag = 0;
    for (int frame = 0; frame < 120; ++frame) {
        lead.SetPositionAndRotation(lead.position() + Vector3{0.05f, 0, 0}, Quaternion::Euler(0, frame * 1.5f, 0));
        serverLead.SetPosition(serverLead.position() + Vector3{0.05f, 0, 0});
        host.e->Frame(1.0f / 60.0f);
        client.e->Frame(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (frame > 30) {
            EXPECT_LE(follow.position().x, lead.position().x + 1e-4f) << frame;
            maxLag = std::max(maxLag, lead.position().x - follow.position().x);
        }
    }
    EXPECT_GT(maxLag, 0.2f) << "shown behind the sender";
    EXPECT_LT(maxLag, 1.0f) << "about a tenth of a second and a send interval behind at 3 m/s";
    // Standing still, every copy comes to the same pose.
    Settle({&host, &client}, 40);
    EXPECT_LT(Vector3::Distance(follow.position(), lead.position()), 1e-4f);
    EXPECT_LT(Quaternion::Angle(follow.rotation(), lead.rotation()), 0.01f);
    EXPECT_LT(Vector3::Distance(serverFollow.position(), serverLead.position()), 1e-4f);
    EXPECT_NEAR(lead.position().x, 6.0f, 1e-3f) << "the leader is moved by nobody else";

    // A jump is shown at once, without the way in between.
    lead.SetPosition({100, 0, 0});
    bool between = false;
    Pump({&host, &client}, [&] {
        between |= follow.position().x > 10 && follow.position().x < 95;
        return follow.position().x > 99.99f;
    });
    EXPECT_FALSE(between);
    EXPECT_NEAR(follow.position().x, 100, 1e-3f);
}
