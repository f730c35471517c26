// Where the LAN yard puts its players: each at a spawn point of its own while there are free ones,
// then beside a taken one, so that no two stand in each other and push each other across the yard.
#include <gtest/gtest.h>

#include "tests/netvoice/YardSession.h"

using namespace propyard;
using namespace propyard::test;

TEST(YardSpawn, MorePlayersThanSpawnPointsStandApartAndStayWhereTheySpawned) {
    Yard host, a, b, c, d; // five players, four spawn points
    const std::vector<Yard*> clients{&a, &b, &c, &d};
    ASSERT_TRUE(StartSession(host, true, clients));
    std::vector<Yard*> all{&host};
    all.insert(all.end(), clients.begin(), clients.end());
    auto positions = [&] {
        std::map<int, Vector3> out;
        for (NetworkIdentity* id : host->Identities())
            if (id->isPlayerObject()) out[id->ownerConnection()] = id->object().transform().position();
        return out;
    };
    const std::map<int, Vector3> spawned = positions();
    ASSERT_EQ(spawned.size(), 5u);
    for (auto i = spawned.begin(); i != spawned.end(); ++i)
        for (auto j = std::next(i); j != spawned.end(); ++j) {
            Vector3 apart = i->second - j->second;
            apart.y = 0;
            EXPECT_GE(apart.magnitude(), host->spawnClearance - 1e-3f)
                << "players " << i->first << " and " << j->first << " spawned in each other";
        }
    RunFor(all, 120); // two idle seconds
    for (const auto& [connection, now] : positions())
        EXPECT_LT((now - spawned.at(connection)).magnitude(), 0.05f)
            << "idle player " << connection << " moved from " << spawned.at(connection).x << ", "
            << spawned.at(connection).z << " to " << now.x << ", " << now.z;
    for (Yard* y : all) y->e->CheckLog();
}
