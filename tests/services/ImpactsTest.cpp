/*
 * Checks that an impact shows the right particle effect and plays the right sound for its surface
 * material, and that props knock when they hit something hard enough. The scene helper puts the
 * pools and the manager on one object, and a frame must run before the first impact because the
 * pools and the material lookup are made at start. An impact places a pooled effect and a pooled
 * audio source at the hit point, so tests find them again by position. The null audio backend
 * records plays, which stand in for what would be heard. The last test repeats the check on the
 * asset data.
 */
#include <gtest/gtest.h>
#include <set>
#include "platform/engine/audio/Audio.h"
#include "platform/engine/audio/null/NullAudio.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/render/Render.h"
#include "services/audio/WorldAudioPool.h"
#include "services/impacts/ImpactManager.h"
#include "services/impacts/ImpactSound.h"
#include "services/pool/PoolSystem.h"
#include "tests/support/GameWorld.h"

using namespace propyard;
using namespace propyard::test;

namespace {

void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// The three services in one object, a default setting and one for the material `wood`, made in code.
struct ImpactScene {
    GameWorld w;
    std::shared_ptr<Material> wood = Material::Create("Standard");
    ImpactManager* impacts = nullptr;

    // Without `start` the caller changes the settings and runs the first frame itself.
    explicit ImpactScene(bool start = true) {
        // The name serves the warning text only; the lookup compares the material object itself.
        wood->SetName("Wood");
        SceneObject& services = w.scene().CreateObject("Services");
        services.AddComponent<PoolSystem>();
        auto sfx = MakeTemplate(w, "WorldSFX");
        auto& src = sfx->root().AddComponent<AudioSource>();
        // The pooled sources must stay silent until an impact uses them, or the play records would
        // hold sounds that no impact caused.
        src.playOnAwake = false;
        src.spatialBlend = 1;
        services.AddComponent<WorldAudioPool>().WorldSFXSourcePrefab = sfx;
        impacts = &services.AddComponent<ImpactManager>();
        // The fields are effect, sound and material. The default has no material, as it serves
        // whatever the list does not match.
        impacts->DefaultSettings = {Puff("DefaultPuff"), Clip("impact_soft"), nullptr};
        impacts->ImpactSettings = {{Puff("WoodPuff"), Clip("impact_wood"), wood}};
        if (start) w.Frame(0.02f); // starts: the pools and the lookup are made
    }
    // A one-burst effect emitted straight along the object's forward axis.
    std::shared_ptr<Template> Puff(const char* name) {
        auto t = MakeTemplate(w, name);
        auto& ps = t->root().AddComponent<ParticleSystem>();
        ps.playOnAwake = false;
        ps.looping = false;
        // With no steady rate, the particles come from the single burst alone, so they appear only
        // when the effect is started.
        ps.rateOverTime = 0;
        ps.bursts = {ParticleBurst{}};
        // A zero radius starts the particles on the axis itself, so their offset from the hit
        // point shows the direction of the effect.
        ps.shapeRadius = 0;
        // World space lets a test compare particle positions with the hit point directly.
        ps.simulationSpace = ParticleSpace::World;
        return t;
    }
    AssetRef<AudioClip> Clip(const char* name) {
        return w.assets().Load<AudioClip>(std::string("sounds/") + name);
    }
    NullAudio& heard() { return *w.audio().nullAudio(); }
    // Returns the first match within a tight distance, or null. Tests therefore give impacts
    // separate points, so that a match belongs to one impact.
    template <class T> T* At(Vector3 p) {
        for (T* c : w.scene().FindObjectsOfType<T>())
            if ((c->transform().position() - p).magnitude() < 1e-4f) return c;
        return nullptr;
    }
};

} // namespace

TEST(Impacts, TheSurfaceMaterialChoosesTheSettingByIdentity) {
    ImpactScene s;
    auto sameName = Material::Create("Standard");
    sameName->SetName("Wood");
    struct Case {
        const Material* material;
        const char* effect;
        const char* clip;
    } cases[] = {
        {s.wood.get(), "WoodPuff", "impact_wood"},
        {sameName.get(), "DefaultPuff", "impact_soft"}, // another material of the same name
        {nullptr, "DefaultPuff", "impact_soft"},        // an object without a renderer
    };
    // The slanted normal has length 1, as 0.36 + 0.64 = 1. Straight up and straight down lie along
    // the usual up axis, where a look rotation needs special care.
    const Vector3 normals[] = {Vector3::up(), Vector3{0.6f, 0, -0.8f}, Vector3{0, -1, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].effect + std::string(" ") + std::to_string(i));
        // Points three units apart keep an earlier effect from being found in place of this one.
        const Vector3 p{float(i) * 3, 1, 0};
        s.impacts->PlayImpact(p, normals[i], cases[i].material);
        auto* ps = s.At<ParticleSystem>(p);
        ASSERT_NE(ps, nullptr);
        EXPECT_EQ(ps->object().name(), cases[i].effect);
        EXPECT_TRUE(ps->object().activeInHierarchy());
        EXPECT_TRUE(ps->isPlaying());
        ExpectNear(ps->transform().forward(), normals[i]);
        const PlayRecord& r = s.heard().played().back();
        EXPECT_EQ(r.clipName, cases[i].clip);
        ExpectNear(r.position, p);
        EXPECT_GE(r.pitch, 0.8f);
        EXPECT_LE(r.pitch, 1.1f);
        // The burst needs a frame to leave the hit point, since a particle still on it would give
        // a dot product of zero.
        s.w.Frame(0.02f);
        ASSERT_GT(ps->particleCount(), 0);
        for (const Particle& q : ps->particles())
            EXPECT_GT(Vector3::Dot(q.position - p, normals[i]), 0)
                << "the effect faces away from the surface";
    }
}

TEST(Impacts, ThirtyThreeImpactsReuseTheFirstEffectAndTheFirstSource) {
    ImpactScene s;
    // Counted after the first frame, when the pools already hold their objects. Any later growth
    // would come from impacts.
    const size_t objects = s.w.scene().objectCount();
    const Vector3 first{0, 0, 0};
    s.impacts->PlayImpact(first, Vector3::up(), nullptr);
    ParticleSystem* effect = s.At<ParticleSystem>(first);
    AudioSource* source = s.At<AudioSource>(first);
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(source, nullptr);
    // Lets the effect's clock move away from zero, so that the zero expected after its reuse
    // proves a restart.
    s.w.Frame(0.02f);
    EXPECT_GT(effect->time(), 0);
    std::set<float> pitches;
    // With the impact above this makes 33, one more than the 32 pooled effects. Impacts 1 to 31
    // must each get another effect, and number 32 wraps round to the first.
    for (int i = 1; i <= 32; ++i) {
        s.impacts->PlayImpact({float(i), 0, 0}, Vector3::up(), nullptr);
        pitches.insert(s.heard().played().back().pitch);
        if (i < 32) {
            EXPECT_NE(s.At<ParticleSystem>({float(i), 0, 0}), effect);
        }
    }
    ExpectNear(effect->transform().position(), {32, 0, 0});
    EXPECT_EQ(effect->time(), 0) << "started again from the beginning";
    EXPECT_TRUE(effect->isPlaying());
    ExpectNear(source->transform().position(), {32, 0, 0});
    EXPECT_EQ(s.heard().played().back().source, source->object().Path());
    EXPECT_EQ(s.w.scene().objectCount(), objects) << "impacts create no objects";
    // The set drops repeated values, so a fixed pitch would leave a single entry out of 32
    // impacts.
    EXPECT_GT(pitches.size(), 20u) << "a random pitch for each impact";
    for (float p : pitches) {
        EXPECT_GE(p, 0.8f);
        EXPECT_LE(p, 1.1f);
    }
}

TEST(Impacts, SettingsWithoutOrWithARepeatedMaterialAreReported) {
    // The first frame is held back because the settings are read at start, and entries added later
    // would miss the lookup.
    ImpactScene s(false);
    // The helper has already put the wood setting at index 0, so these two become 1 and 2, the
    // numbers the warnings name.
    s.impacts->ImpactSettings.push_back({s.Puff("Spare"), s.Clip("impact_metal"), nullptr});
    s.impacts->ImpactSettings.push_back({s.Puff("Again"), s.Clip("impact_metal"), s.wood});
    s.w.Frame(0.02f);
    EXPECT_EQ(s.w.Claim(LogLevel::Warning, "ImpactSettings[1] names no material"), 1);
    EXPECT_EQ(s.w.Claim(LogLevel::Warning, "ImpactSettings[2] repeats the material 'Wood'"), 1);
    s.impacts->PlayImpact({0, 0, 0}, Vector3::up(), s.wood.get());
    EXPECT_EQ(s.At<ParticleSystem>({0, 0, 0})->object().name(), "WoodPuff") << "the first setting is kept";
    EXPECT_EQ(s.heard().played().back().clipName, "impact_wood");
}

TEST(Impacts, WithoutAPoolServiceAnImpactShowsAndPlaysNothing) {
    GameWorld w;
    auto& impacts = w.scene().CreateObject("Impacts").AddComponent<ImpactManager>();
    // A sound is set but no effect and no pools exist, so the check shows that the manager has no
    // other way of playing a clip.
    impacts.DefaultSettings.ImpactSound = w.assets().Load<AudioClip>("sounds/impact_soft");
    w.Frame(0.02f);
    EXPECT_EQ(w.Claim(LogLevel::Warning, "the scene has no PoolSystem"), 1);
    const size_t objects = w.scene().objectCount();
    impacts.PlayImpact({0, 0, 0}, Vector3::up(), nullptr);
    EXPECT_EQ(w.scene().objectCount(), objects);
    EXPECT_EQ(w.audio().nullAudio()->playCount(), 0u);
}

namespace {
// A prop that knocks: the sound on a child, as the first audio source below the component's object.
struct Prop {
    // The object must stay declared before the speaker, because the speaker is created as a child
    // of its transform.
    SceneObject& object;
    AudioSource& speaker;
    explicit Prop(ImpactScene& s)
        : object(s.w.scene().CreateObject("Prop")),
          speaker(s.w.scene().CreateObject("Speaker", &object.transform()).AddComponent<AudioSource>()) {
        object.AddComponent<ImpactSound>().impactSound = s.Clip("impact_wood");
    }
    // Counts by clip and by source path, so a play from the shared world sources is not taken for
    // a knock.
    int knocks(ImpactScene& s) const {
        int n = 0;
        for (const PlayRecord& r : s.heard().played())
            n += r.clipName == "impact_wood" && r.source == speaker.object().Path();
        return n;
    }
};
} // namespace

TEST(Impacts, AKnockOnlyAboveTwoUnitsPerSecond) {
    ImpactScene s;
    Prop prop(s);
    // Exactly 2.0 must stay silent, so the threshold itself is excluded.
    struct Case {
        float speed;
        bool knocks;
    } cases[] = {{0.5f, false}, {2.0f, false}, {2.01f, true}, {6.0f, true}};
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        Contact contact;
        // The direction has length 1. At 2.01 its parts are about 1.21 and -1.61, both below 2 in
        // size, so a test on one component would miss this knock.
        contact.relativeVelocity = Vector3{0.6f, -0.8f, 0} * c.speed; // the magnitude counts, not a component
        // A value outside the random range of 0.7 to 1.0 shows whether the handler touched the
        // pitch. A silent contact must leave it at 5.
        prop.speaker.pitch = 5;
        prop.object.GetComponent<ImpactSound>()->OnContactEnter(contact);
        expected += c.knocks;
        EXPECT_EQ(prop.knocks(s), expected);
        if (c.knocks) {
            EXPECT_GE(prop.speaker.pitch, 0.7f);
            EXPECT_LE(prop.speaker.pitch, 1.0f);
        } else {
            EXPECT_EQ(prop.speaker.pitch, 5);
        }
    }
}

TEST(Impacts, APropDroppedOnTheFloorKnocksOnceAndRestsSilently) {
    // Keeps the speed of the first contact only; -1 means none so far. If the prop never lands,
    // the speed check below fails on that value.
    struct FirstSpeed : Component {
        float speed = -1;
        void OnContactEnter(const Contact& c) override {
            if (speed < 0) speed = c.relativeVelocity.magnitude();
        }
    };
    // Dropped from rest with its bottom `gap` above the floor.
    struct Case {
        float gap;
        float speed; // at the floor
        int knocks;
    } cases[] = {{0.45f, 3.0f, 1}, {0.05f, 1.0f, 0}};
    // Falling 0.45 gives sqrt(2 * 9.81 * 0.45), about 3.0, and falling 0.05 gives about 1.0. The
    // two cases lie on either side of the knock threshold of 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        ImpactScene s;
        SceneObject& floor = s.w.scene().CreateObject("Floor");
        floor.transform().SetPosition({0, -0.5f, 0});
        floor.AddComponent<BoxCollider>().SetSize({20, 1, 20});
        Prop prop(s);
        // The floor's top is at y = 0 and the unit box reaches 0.5 below its centre, so a gap of
        // 0.45 starts the centre at 0.95.
        prop.object.transform().SetPosition({0, 0.5f + c.gap, 0});
        prop.object.AddComponent<BoxCollider>();
        prop.object.AddComponent<Rigidbody>().SetMass(2);
        auto& probe = prop.object.AddComponent<FirstSpeed>();
        s.w.StepFrames(150, 0.02f); // three seconds: the fall and a long rest on the floor
        // One step of 0.02 seconds changes the falling speed by about 0.2, so the tolerance covers
        // landing a step early or late.
        EXPECT_NEAR(probe.speed, c.speed, 0.25f);
        // The count is taken after the long rest, so contacts while lying still must not have
        // added a knock.
        EXPECT_EQ(prop.knocks(s), c.knocks);
        EXPECT_NEAR(prop.object.transform().position().y, 0.5f, 0.02f) << "resting on the floor";
    }
}

// The sandbox's own impact data: every surface material finds its particle template and sound.
TEST(Impacts, TheSandboxImpactDataLoadsAndServesEverySurface) {
    GameWorld w;
    std::string error;
    auto services = w.assets().Resource<Template>("Effects/ImpactServices", &error);
    ASSERT_NE(services, nullptr) << error;
    w.scene().Instantiate(*services);
    w.Frame(0.02f);
    ImpactManager* impacts = ImpactManager::Instance(w);
    ASSERT_NE(impacts, nullptr);
    // Red stands for a material without a setting of its own, and null for a surface without a
    // material. Both must end at the default.
    struct Case {
        const char* material;
        const char* effect;
        const char* clip;
    } cases[] = {
        {"materials/Wood", "ImpactWood", "impact_wood"},
        {"materials/Metal", "ImpactMetal", "impact_metal"},
        {"materials/Concrete", "ImpactConcrete", "impact_stone"},
        {"materials/Red", "ImpactDefault", "impact_soft"},
        {nullptr, "ImpactDefault", "impact_soft"},
    };
    std::set<std::string> effects;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(i);
        AssetRef<Material> m =
            cases[i].material ? w.assets().Load<Material>(cases[i].material, &error) : nullptr;
        // A null material is right only for the case that names none. For the others it means a
        // failed load, which would otherwise pass unnoticed as the default.
        ASSERT_TRUE(!cases[i].material || m) << error;
        const Vector3 p{float(i) * 2, 0, 5};
        impacts->PlayImpact(p, Vector3::up(), m);
        ParticleSystem* found = nullptr;
        for (ParticleSystem* ps : w.scene().FindObjectsOfType<ParticleSystem>())
            if ((ps->transform().position() - p).magnitude() < 1e-4f) found = ps;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->object().name(), cases[i].effect);
        EXPECT_EQ(w.audio().nullAudio()->played().back().clipName, cases[i].clip);
    }
    w.StepFrames(60, 0.02f);
    // The log is checked after 1.2 seconds of frames, so messages raised while the effects play
    // out are covered too.
    w.CheckLog();
    // Every template of the effects folder loads.
    for (const char* t : {"ImpactDefault", "ImpactWood", "ImpactMetal", "ImpactConcrete", "WorldSFXSource"})
        EXPECT_NE(w.assets().Resource<Template>(std::string("Effects/") + t, &error), nullptr) << error;
}
