/*
 * These tests put pools in a TestEngine scene, register a template with InitPool under a size, and
 * then ask GetInstance for objects made from it. Returned pointers and the scene's object count
 * tell reuse apart from creation. Expected error messages are collected with Claim, which gives
 * the number found.
 */
#include <gtest/gtest.h>
#include "services/pool/PoolSystem.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {
struct Marker : Component {};
} // namespace

TEST(PoolSystem, RotatesWithoutInUseMarks) {
    TestEngine e;
    auto& pool = e.scene().CreateObject("Pools").AddComponent<PoolSystem>();
    EXPECT_EQ(PoolSystem::Instance(e), &pool);
    auto trail = MakeTemplate(e, "Trail");
    trail->root().AddComponent<Marker>();
    pool.InitPool(*trail, 16);
    // If this second call took effect, request 17 would get another of 32 instances instead of
    // coming round to the first.
    pool.InitPool(*trail, 32);
    EXPECT_EQ(pool.PoolSize(&trail->root()), 16) << "the first caller fixes the size";
    // Counted after InitPool, so the instances made there are included and only creation by
    // GetInstance would change the number.
    size_t before = e.scene().objectCount();
    std::vector<Marker*> got;
    for (int i = 0; i < 17; ++i) {
        Marker* m = pool.GetInstance<Marker>(trail.get());
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->object().activeSelf());
        got.push_back(m);
        // Hiding the first instance lets the last request prove that GetInstance switches a reused
        // object back on.
        if (i == 0) m->object().SetActive(false); // the caller hides it when done
    }
    EXPECT_EQ(got[16], got[0]) << "the seventeenth request returns the first instance";
    EXPECT_TRUE(got[0]->object().activeSelf()) << "re-activated";
    EXPECT_EQ(e.scene().objectCount(), before) << "no instance created after the pool was made";
    EXPECT_EQ(got[0]->object().transform().parent(), nullptr) << "instances are root objects";
}

TEST(PoolSystem, UnknownTemplateAndSizeZero) {
    TestEngine e;
    auto& pool = e.scene().CreateObject("Pools").AddComponent<PoolSystem>();
    auto t = MakeTemplate(e, "Spark");
    EXPECT_EQ(pool.GetInstance(t.get()), nullptr);
    EXPECT_EQ(e.Claim(LogLevel::Error, "No pool was init with this prefab"), 1);
    EXPECT_EQ(pool.GetInstance(static_cast<const Template*>(nullptr)), nullptr);
    EXPECT_EQ(e.Claim(LogLevel::Error, "No pool was init with this prefab"), 1);
    pool.InitPool(*t, 0);
    size_t before = e.scene().objectCount();
    SceneObject* first = pool.GetInstance(t.get());
    SceneObject* second = pool.GetInstance(t.get());
    EXPECT_EQ(first, second);
    EXPECT_EQ(e.scene().objectCount(), before + 1) << "a pool of size 0 makes exactly one instance";
}

TEST(PoolSystem, InstanceFoundOnFirstUseAndReplacedAfterDestruction) {
    TestEngine e;
    EXPECT_EQ(PoolSystem::Instance(e), nullptr);
    auto& a = e.scene().CreateObject("A").AddComponent<PoolSystem>();
    EXPECT_EQ(PoolSystem::Instance(e), &a);
    // A second pool must not take over while the first one lives; it becomes the instance only
    // after A is destroyed.
    auto& b = e.scene().CreateObject("B").AddComponent<PoolSystem>();
    EXPECT_EQ(PoolSystem::Instance(e), &a) << "the stored one is kept";
    e.scene().Destroy(a.object());
    EXPECT_EQ(PoolSystem::Instance(e), &b);
    // An instance destroyed by gameplay is replaced, so callers never receive a dead object.
    auto t = MakeTemplate(e, "Puff");
    // With size 1 both requests fall on the same slot, so no other live instance can stand in for
    // the destroyed one.
    b.InitPool(*t, 1);
    SceneObject* one = b.GetInstance(t.get());
    e.scene().Destroy(*one);
    e.Frame(0.01f);
    SceneObject* two = b.GetInstance(t.get());
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(two->IsAlive());
}
