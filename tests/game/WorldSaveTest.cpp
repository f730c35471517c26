// Saved worlds through the real sandbox: a world built by scripted input, saved and loaded in a fresh
// engine, gives the same dump and goes on the same way; saves interrupted, damaged, from a newer game
// or naming templates the game no longer has load what they can; the pause menu's Save/Load page, the
// autosave and the command line's --load and --save.
#include <filesystem>
#include <fstream>
#include <map>
#include <gtest/gtest.h>
#include "apps/propyard/GameModules.h"
#include "platform/engine/core/SceneFile.h"
#include "platform/engine/host/Host.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/render/null/NullRenderer.h"
#include "platform/engine/ui/Ui.h"
#include "platform/touch.h"
#include "common/Health.h"
#include "platform/engine/ui/Slider.h"
#include "player/equipment/AmmoBox.h"
#include "player/equipment/WeaponManager.h"
#include "player/tools/Balloon.h"
#include "player/weapon/Weapon.h"
#include "sandbox/behaviours/TimerScript.h"
#include "sandbox/enemy/EnemyAiTutorial.h"
#include "sandbox/platforms/GameTrigger.h"
#include "sandbox/platforms/MovingAction.h"
#include "sandbox/history/WorldHistory.h"
#include "sandbox/history/WorldStore.h"
#include "sandbox/modes/GunModeSwitch.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"
#include "tests/support/SandboxScene.h"

using namespace propyard;
using namespace propyard::test;

namespace {

std::string ReadAll(const std::string& file) {
    std::string text, error;
    EXPECT_TRUE(ReadTextFile(file, text, error)) << error;
    return text;
}

// The objects of a dump by path, each path with its objects in order (paths may repeat).
using DumpIndex = std::map<std::string, std::vector<const DataValue*>>;
DumpIndex Index(const DataValue& dump) {
    DumpIndex out;
    for (const DataValue& o : dump.Find("objects")->AsArray()) out[o.Find("path")->AsString()].push_back(&o);
    return out;
}
Vector3 V(const DataValue* v) { return {float((*v)[0].AsNumber()), float((*v)[1].AsNumber()), float((*v)[2].AsNumber())}; }
const DataValue* Component(const DataValue& o, std::string_view type) {
    for (const DataValue& c : o.Find("components")->AsArray())
        if (c.Find("type")->AsString() == type) return c.Find("fields");
    return nullptr;
}
bool Moves(const DataValue& o) {
    const std::string& tag = o.Find("tag")->AsString();
    return Component(o, "Rigidbody") || tag == "Physics" || tag == "Balloon" || tag == "Player" || tag == "Enemy";
}

// The world as the player left it and as a save brought it back: the same objects in the same places,
// with the same bodies (frozen or not) and joints.
void ExpectSameWorld(const DataValue& saved, const DataValue& loaded) {
    DumpIndex a = Index(saved), b = Index(loaded);
    for (auto& [path, list] : a) {
        auto it = b.find(path);
        if (it == b.end()) {
            ADD_FAILURE() << path << " is missing after loading";
            continue;
        }
        EXPECT_EQ(it->second.size(), list.size()) << path;
        for (size_t i = 0; i < list.size() && i < it->second.size(); ++i) {
            const DataValue &x = *list[i], &y = *it->second[i];
            if (!Moves(x)) continue;
            EXPECT_LT(Vector3::Distance(V(x.Find("position")), V(y.Find("position"))), 0.02f) << path;
            const DataValue* bx = Component(x, "Rigidbody");
            const DataValue* by = Component(y, "Rigidbody");
            EXPECT_EQ(bx != nullptr, by != nullptr) << path << ": a body on one side only";
            if (bx && by)
                for (const char* f : {"isKinematic", "mass", "collisionDetectionMode"})
                    EXPECT_EQ(*bx->Find(f), *by->Find(f)) << path << " " << f;
            const DataValue* jx = Component(x, "ConfigurableJoint");
            const DataValue* jy = Component(y, "ConfigurableJoint");
            EXPECT_EQ(jx != nullptr, jy != nullptr) << path << ": a joint on one side only";
            if (jx && jy) EXPECT_EQ(jx->Find("connectedBody")->isNull(), jy->Find("connectedBody")->isNull()) << path;
        }
    }
    for (auto& [path, list] : b)
        if (!a.count(path)) ADD_FAILURE() << path << " appeared from nowhere";
}

// The sandbox after a player welded the two crates by the spawn point, tied a balloon to the beach
// ball, froze the small crate in the air and spawned a bus.
struct Built {
    Sandbox s;
    Built()
        : s("10 key 5 down\n11 key 5 up\n"                         // the tool gun, on weld
            "60 button Fire down\n62 button Fire up\n"             // crate A ...
            "100 button Fire down\n102 button Fire up\n"           // ... to crate B
            "120 click \"FirstPersonControllerFinal/HUD/Balloon\"\n"
            "150 button Fire down\n152 button Fire up\n"           // a balloon on the beach ball
            "170 key G down\n171 key G up\n"                       // the physics gun
            "200 button Fire down\n"                               // the small crate, lifted ...
            "250 button Freeze down\n251 button Freeze up\n"       // ... and left hanging
            "252 button Fire up\n"
            "270 click \"Sandbox HUD/Spawn Bus\"\n") {
        s.Until(55);
        s.LookAt(s.Named("Weld Crate A").transform().position());
        s.Until(95);
        s.LookAt(s.Named("Weld Crate B").transform().position());
        s.Until(130);
        Stand({-3, 0, 3});
        s.LookAt(Prop("Beach Ball")->transform().position());
        s.Until(180);
        Stand({-4, 0, -1});
        s.LookAt(Prop("Small Crate")->transform().position());
        s.Until(210);
        for (int f = 210; f < 245; ++f) {
            s.player().m_VerticalAngle -= 0.6f; // the view lifts, the crate with it
            s.Until(f + 1);
        }
        s.Until(260);
        Stand({0, 0, -20}); // back at the spawn point, facing the open yard behind it
        s.player().m_HorizontalAngle = 180;
        s.player().m_VerticalAngle = 0;
        s.Until(400);
    }
    void Stand(Vector3 at) { s.player().transform().SetPosition(at + Vector3(0, 1, 0)); }
    SceneObject* Prop(std::string_view name) {
        for (SceneObject* o : s.w.scene().RootObjects())
            if (o->name() == name) return o;
        return nullptr;
    }
};

} // namespace

// The round trip: saved, then loaded in a fresh engine; the dumps agree, and the loaded world goes on
// as the saved one would: the welded pair moves as one, the balloon lifts, the frozen crate hangs.
TEST(WorldSave, ARoundTripThroughTheSandboxKeepsTheWorld) {
    TempDir dir;
    const std::string file = dir.path() + "/world.json";
    DataValue before;
    {
        Built b;
        Sandbox& s = b.s;
        SceneObject& a = s.Named("Weld Crate B/Weld Crate A");
        EXPECT_EQ(a.GetComponent<Rigidbody>(), nullptr) << "welded";
        ASSERT_NE(b.Prop("Beach Ball")->GetComponentInChildren<Balloon>(), nullptr) << "a balloon on the beach ball";
        ASSERT_TRUE(b.Prop("Small Crate")->GetComponent<Rigidbody>()->isKinematic()) << "frozen";
        ASSERT_GT(b.Prop("Small Crate")->transform().position().y, 1.0f) << "in the air";
        ASSERT_NE(b.Prop("Bus"), nullptr);
        std::string error;
        ASSERT_TRUE(WorldStore::Of(s.w).SaveFile(file, "round trip", error)) << error;
        before = DumpScene(s.w.scene());
        s.w.CheckLog();
    }
    const std::string text = ReadAll(file);
    EXPECT_LT(text.size(), 64u * 1024u) << "a sandbox world is small";

    Sandbox s;
    WorldReport r = WorldStore::Of(s.w).LoadFileNow(file);
    ASSERT_TRUE(r.ok) << r.Summary();
    EXPECT_TRUE(r.skipped.empty()) << r.Summary();
    ExpectSameWorld(before, DumpScene(s.w.scene()));

    SceneObject& group = s.Named("Weld Crate B");
    SceneObject& part = s.Named("Weld Crate B/Weld Crate A");
    SceneObject* ball = nullptr;
    SceneObject* hanging = nullptr;
    for (SceneObject* o : s.w.scene().RootObjects()) {
        if (o->name() == "Beach Ball") ball = o;
        if (o->name() == "Small Crate") hanging = o;
    }
    ASSERT_TRUE(ball && hanging);
    const Vector3 local = part.transform().localPosition(), start = group.transform().position();
    const float ballY = ball->transform().position().y, hangY = hanging->transform().position().y;
    group.GetComponent<Rigidbody>()->AddForce({0, 6, 3}, ForceMode::VelocityChange);
    s.Until(120);
    EXPECT_GT(Vector3::Distance(group.transform().position(), start), 0.3f) << "the pair was pushed";
    EXPECT_LT(Vector3::Distance(part.transform().localPosition(), local), 1e-4f) << "the pair moves as one";
    EXPECT_GT(ball->transform().position().y, ballY + 0.5f) << "the balloon lifts the ball";
    EXPECT_NEAR(hanging->transform().position().y, hangY, 1e-3f) << "the frozen crate hangs";
    s.w.CheckLog();
}

// The scene's own things as the player left them: the moving platforms on their way (and going on the
// same way), the enemy hurt, a target shot, an ammo box taken, the player where it stood and looked with
// its health, weapon, clip and ammo, hidden from the AI, a second player from the respawn button, the
// time scale and the countdown.
TEST(WorldSave, TheScenesOwnThingsComeBackAsTheyWere) {
    TempDir dir;
    const std::string file = dir.path() + "/world.json";
    struct State {
        std::vector<Vector3> platforms;
        float enemyHealth = 0, targetHealth = 0, health = 0, yaw = 0, pitch = 0, timeScale = 0, slider = 0, timeLeft = 0;
        Vector3 player, firstPlayer;
        std::string weapon, tag, firstTag;
        int clip = 0, ammo = 0, boxes = 0, players = 0;
    };
    auto read = [](Sandbox& s) {
        State st;
        for (MovingAction* m : s.w.scene().FindObjectsOfType<MovingAction>()) st.platforms.push_back(m->transform().position());
        st.enemyHealth = s.w.scene().FindObjectOfType<EnemyAiTutorial>()->health->health;
        st.targetHealth = s.Named("Targets/Target 3").GetComponent<Health>()->health;
        Controller& c = s.player();
        st.player = c.transform().position();
        st.yaw = c.m_HorizontalAngle;
        st.pitch = c.m_VerticalAngle;
        st.health = c.hp->health;
        st.tag = c.object().tag();
        Weapon* w = c.weaponManager->CurrentWeapon();
        st.weapon = w->name();
        st.clip = w->ClipContent();
        st.ammo = c.weaponManager->GetAmmo(w->ammoType);
        st.timeScale = s.w.time().timeScale();
        st.slider = s.Named("Sandbox HUD/Time Panel/Time Scale").GetComponent<Slider>()->value();
        st.timeLeft = s.w.scene().FindObjectOfType<TimerScript>()->TimeLeft;
        st.boxes = int(s.w.scene().FindObjectsOfType<AmmoBox>().size());
        for (Controller* k : s.w.scene().FindObjectsOfType<Controller>()) {
            ++st.players;
            if (k != &c) st.firstPlayer = k->transform().position(), st.firstTag = k->object().tag();
        }
        return st;
    };
    State saved, savedLater;
    {
        Sandbox s;
        s.Until(10);
        for (GameTrigger* t : s.w.scene().FindObjectsOfType<GameTrigger>()) t->Trigger(); // every platform starts
        s.w.scene().FindObjectOfType<EnemyAiTutorial>()->health->health = 40;
        s.Named("Targets/Target 3").GetComponent<Health>()->health = 10;
        s.w.scene().Destroy(s.w.scene().FindObjectsOfType<AmmoBox>().front()->object());
        s.Named("Sandbox HUD/AI Off").GetComponent<Button>()->Press();
        s.Named("Sandbox HUD/Time Panel/Time Scale").GetComponent<Slider>()->SetValue(0.5f);
        Controller& first = s.player();
        first.transform().SetPosition({-6, 1, -12});
        s.Named("Respawn UI/Respawn").GetComponent<Button>()->Press();
        s.Until(20);
        Controller& c = s.player();
        ASSERT_NE(&c, &first) << "the new player is the one played";
        c.transform().SetPosition({5, 1, -8});
        c.m_HorizontalAngle = 135;
        c.m_VerticalAngle = -20;
        c.hp->health = 70;
        c.weaponManager->ChangeWeapon(1, true);
        c.weaponManager->CurrentWeapon()->m_ClipContent = 7;
        c.weaponManager->m_AmmoInventory[c.weaponManager->CurrentWeapon()->ammoType] = 55;
        s.Until(150);
        saved = read(s);
        ASSERT_EQ(saved.players, 2);
        std::string error;
        ASSERT_TRUE(WorldStore::Of(s.w).SaveFile(file, "state", error)) << error;
        s.Until(210);
        savedLater = read(s);
        s.w.CheckLog();
    }
    Sandbox s;
    WorldReport r = WorldStore::Of(s.w).LoadFileNow(file);
    ASSERT_TRUE(r.ok && r.skipped.empty()) << r.Summary();
    State loaded = read(s);
    ASSERT_EQ(loaded.platforms.size(), saved.platforms.size());
    for (size_t i = 0; i < saved.platforms.size(); ++i)
        EXPECT_LT(Vector3::Distance(loaded.platforms[i], saved.platforms[i]), 0.01f) << "platform " << i;
    EXPECT_FLOAT_EQ(loaded.enemyHealth, 40);
    EXPECT_FLOAT_EQ(loaded.targetHealth, 10);
    EXPECT_EQ(loaded.boxes, saved.boxes) << "the ammo box taken stays taken";
    EXPECT_EQ(loaded.players, 2);
    EXPECT_LT(Vector3::Distance(loaded.player, saved.player), 0.02f);
    EXPECT_LT(Vector3::Distance(loaded.firstPlayer, saved.firstPlayer), 0.02f);
    EXPECT_NEAR(loaded.yaw, saved.yaw, 0.01f);
    EXPECT_NEAR(loaded.pitch, saved.pitch, 0.01f);
    EXPECT_FLOAT_EQ(loaded.health, 70);
    EXPECT_EQ(loaded.tag, saved.tag);
    EXPECT_EQ(loaded.firstTag, "Enemy") << "the first player, hidden by AI OFF, is still hidden";
    EXPECT_EQ(loaded.weapon, saved.weapon);
    EXPECT_EQ(loaded.clip, 7);
    EXPECT_EQ(loaded.ammo, 55);
    EXPECT_FLOAT_EQ(loaded.timeScale, 0.5f);
    EXPECT_FLOAT_EQ(loaded.slider, 0.5f);
    EXPECT_NEAR(loaded.timeLeft, saved.timeLeft, 0.05f);
    // The platforms go on as they would have.
    s.Until(60);
    State later = read(s);
    for (size_t i = 0; i < saved.platforms.size(); ++i)
        EXPECT_LT(Vector3::Distance(later.platforms[i], savedLater.platforms[i]), 0.02f) << "platform " << i;
    s.w.CheckLog();
}

// A crash between writing a save and putting it in place (the temporary file written, the rename not
// done) leaves the slot's previous save whole; the next save goes through.
TEST(WorldSave, ASaveInterruptedBeforeItsRenameLeavesThePreviousOne) {
    TempDir dir;
    Sandbox s;
    s.Until(10);
    WorldStore& store = WorldStore::Of(s.w);
    store.SetFolder(dir.path());
    std::string error;
    ASSERT_TRUE(store.SaveSlot(1, "first", error)) << error;
    const std::string slot = dir.path() + "/" + WorldStore::SlotName("sandbox", 1);
    const std::string whole = ReadAll(slot);
    std::ofstream(slot + ".tmp") << whole.substr(0, whole.size() / 2); // the crash
    ASSERT_TRUE(store.SlotInfo(1).has_value());
    EXPECT_EQ(store.SlotInfo(1)->name, "first");
    EXPECT_EQ(ReadAll(slot), whole);
    ASSERT_TRUE(store.SaveSlot(1, "second", error)) << error;
    EXPECT_EQ(store.SlotInfo(1)->name, "second");
    EXPECT_FALSE(std::filesystem::exists(slot + ".tmp"));
    s.w.CheckLog();
}

// Saves that are damaged, from a newer game, or name what this game has not: what can be loaded is, what
// is left out is told, nothing crashes.
TEST(WorldSave, DamagedNewerAndUnknownSavesLoadWhatTheyCan) {
    TempDir dir;
    std::string good;
    {
        Built b;
        std::string error;
        ASSERT_TRUE(WorldStore::Of(b.s.w).SaveFile(dir.path() + "/good.json", "good", error)) << error;
        good = ReadAll(dir.path() + "/good.json");
    }
    auto replaced = [&](std::string from, std::string to) {
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    std::string lines = good;
    const size_t mid = lines.find('\n', lines.size() / 2);
    lines.insert(mid + 1, "{\"id\": 999, \"scene\": [not json\n");
    struct Case {
        const char* what;
        std::string text;
        bool loads;
        const char* told; // in the report
        bool hasBus;
    };
    const Case cases[] = {
        {"whole", good, true, "", true},
        {"cut off in the middle", good.substr(0, good.size() * 2 / 3), true, "the file is damaged", false},
        {"a broken line", lines, true, "1 damaged line", true},
        {"from a newer game", replaced("\"version\": 1", "\"version\": 7"), true, "saved by a newer version", true},
        {"an unknown template", replaced("resources/Vehicles/Bus", "resources/Vehicles/Airship"), true,
         "unknown template", false},
        {"a template of no world object", replaced("resources/Vehicles/Bus", "resources/UI/PauseMenu"), true,
         "not a template of world objects", false},
        {"a bad position", replaced("\"template\":\"resources/Vehicles/Bus\",\"position\":[", "\"template\":\"resources/Vehicles/Bus\",\"position\":\"north\",\"was\":["),
         true, "no position and rotation", false},
        {"an object the scene has not", replaced("\"scene\":\"Weld Crate B\"", "\"scene\":\"Weld Crate Z\""), true,
         "'Weld Crate Z': not in this scene", true},
        {"no save at all", "{\"hello\": 1}", false, "not a saved world", false},
        {"another game's scene", replaced("\"scene\":\"sandbox\"", "\"scene\":\"../../outside\""), false,
         "not a scene's", false},
        {"a scene this game has not", replaced("\"scene\":\"sandbox\"", "\"scene\":\"moonbase\""), false,
         "its scene 'moonbase' is not a scene of this game", false},
        {"a template outside the resources",
         replaced("resources/Vehicles/Bus", "resources/../scenes/menu"), true, "not a template of world objects", false},
        {"nothing", "", false, "the file is damaged and its header cannot be read", false},
        {"garbage", std::string("\x01\x02\xff{{{", 6), false, "the file is damaged and its header cannot be read", false},
    };
    Sandbox s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.Until(s.w.time().frameCount() + 2);
        WorldReport r = WorldStore::Of(s.w).LoadTextNow(c.text, c.what);
        EXPECT_EQ(r.ok, c.loads) << r.Summary();
        std::string all = r.error;
        for (const std::string& k : r.skipped) all += "\n" + k;
        EXPECT_NE(all.find(c.told), std::string::npos) << all;
        if (c.loads) {
            EXPECT_GT(r.objects, 10) << "the rest loaded";
            bool bus = false; // the spawned one (the yard has a bus of its own)
            for (SceneObject* o : s.w.scene().RootObjects())
                bus |= o->name() == "Bus" && WorldStore::Of(s.w).index().KeyOf(*o).empty();
            EXPECT_EQ(bus, c.hasBus);
            s.w.Claim(LogLevel::Warning, "World " + std::string(c.what));
        } else {
            s.w.Claim(LogLevel::Error, "cannot load the world " + std::string(c.what));
            EXPECT_EQ(s.w.scene().name(), "sandbox") << "the world played on stays";
        }
        s.w.CheckLog();
    }
}

// The pause menu's Save/Load page, by touch: a named slot is saved with its time, size and picture
// line; loading it brings the world back in a fresh scene; an empty slot cannot be loaded.
TEST(WorldSave, ThePauseMenuSavesAndLoadsNamedSlots) {
    TempDir dir;
    Sandbox s("10 click \"Sandbox HUD/Spawn Crate\"\n"
              "20 key Escape down\n21 key Escape up\n"
              "30 click \"Pause Menu/Pause Panel/Save Load\"\n"
              "40 text \"Pause Menu/Pause Panel/Saves/Slot 2/Name\" \"Crate tower\"\n"
              "50 click \"Pause Menu/Pause Panel/Saves/Slot 2/Save\"\n");
    WorldStore& store = WorldStore::Of(s.w);
    store.SetFolder(dir.path());
    s.Until(35);
    SceneObject& page = s.Named("Pause Menu/Pause Panel/Saves");
    ASSERT_TRUE(page.activeInHierarchy());
    EXPECT_EQ(s.Named("Pause Menu/Pause Panel/Saves/Slot 2/Info").GetComponent<Text>()->text, "empty");
    EXPECT_FALSE(s.Named("Pause Menu/Pause Panel/Saves/Slot 2/Load").GetComponent<Button>()->interactable);
    s.Until(55);
    ASSERT_TRUE(store.SlotInfo(2).has_value());
    EXPECT_EQ(store.SlotInfo(2)->name, "Crate tower");
    const std::string info = s.Named("Pause Menu/Pause Panel/Saves/Slot 2/Info").GetComponent<Text>()->text;
    EXPECT_NE(info.find("objects"), std::string::npos) << info;
    EXPECT_EQ(s.Named("Pause Menu/Pause Panel/Saves/Status").GetComponent<Text>()->text, "Saved 'Crate tower'");

    // The crate goes, the slot is loaded: the crate is back, the menu gone, the controls live.
    auto crates = [&] {
        int n = 0;
        for (SceneObject* o : s.w.scene().RootObjects())
            n += o->templatePath() == "resources/Props/Crate" && store.index().KeyOf(*o).empty();
        return n;
    };
    ASSERT_EQ(crates(), 1);
    for (SceneObject* o : s.w.scene().RootObjects())
        if (o->templatePath() == "resources/Props/Crate" && store.index().KeyOf(*o).empty()) s.w.scene().Destroy(*o);
    s.Until(57);
    ASSERT_EQ(crates(), 0);
    s.Named("Pause Menu/Pause Panel/Saves/Slot 2/Load").GetComponent<Button>()->Press();
    s.Until(60);
    EXPECT_EQ(crates(), 1) << "the saved crate is back";
    EXPECT_TRUE(s.w.touch().controlsInteractable());
    EXPECT_NE(s.w.scene().FindObjectOfType<WorldHistory>(), nullptr);
    s.w.Claim(LogLevel::Info, "World 'Crate tower' loaded");
    s.w.CheckLog();
}

// The autosave: when the app goes to the background and when the scene is left (not for a scene left
// before it was played); the command line saves at the end of a run and starts the next from the save.
TEST(WorldSave, TheAutosaveAndTheCommandLine) {
    TempDir dir;
    {
        Sandbox s("5 click \"Sandbox HUD/Spawn Ball\"\n10 background\n");
        WorldStore& store = WorldStore::Of(s.w);
        store.SetFolder(dir.path());
        s.Until(8);
        EXPECT_FALSE(store.SlotInfo(WorldStore::kAutosave).has_value());
        s.Until(12);
        ASSERT_TRUE(store.SlotInfo(WorldStore::kAutosave).has_value()) << "saved on the way to the background";
        const std::string autosave = dir.path() + "/" + WorldStore::SlotName("sandbox", 0);
        std::filesystem::remove(autosave);
        ASSERT_TRUE(s.w.scenes().LoadSceneNow("menu"));
        EXPECT_TRUE(std::filesystem::exists(autosave)) << "saved when the sandbox was left";
        std::filesystem::remove(autosave);
        ASSERT_TRUE(s.w.scenes().LoadSceneNow("sandbox"));
        ASSERT_TRUE(s.w.scenes().LoadSceneNow("menu"));
        EXPECT_FALSE(std::filesystem::exists(autosave)) << "a sandbox left unplayed keeps the autosave it had";
        s.w.CheckLog();
    }

    // --save FILE at the end of one run, --load FILE at the start of the next.
    const std::string file = dir.path() + "/cli.json", script = dir.path() + "/spawn.input";
    std::ofstream(script) << "5 click \"Sandbox HUD/Spawn Bus\"\n";
    auto run = [&](std::vector<const char*> args, const std::function<void(Engine&)>& after) {
        args.insert(args.begin(), "propyard");
        HostOptions o;
        std::string error;
        ASSERT_TRUE(ParseHostOptions(int(args.size()), args.data(), o, error)) << error;
        o.dataRoot = DataRoot();
        if (!o.loadWorld.empty() && o.scene.empty()) o.scene = WorldSceneOf(o.loadWorld);
        Host host(o);
        InstallNullRenderer(host.engine(), 1280, 720);
        InstallGameModules(host.engine(), true);
        ASSERT_TRUE(host.Start());
        WorldStore::Of(host.engine()).UseCommandLine(o.loadWorld, o.saveWorld);
        EXPECT_EQ(host.Run(), 0);
        after(host.engine());
    };
    run({"--headless", "--scene", "sandbox", "--frames", "120", "--prefs", "none", "--input", script.c_str(), "--save",
         file.c_str()},
        [](Engine&) {});
    ASSERT_TRUE(std::filesystem::exists(file));
    run({"--headless", "--frames", "1", "--prefs", "none", "--load", file.c_str()}, [](Engine& e) {
        EXPECT_EQ(e.scene().name(), "sandbox");
        bool bus = false;
        for (SceneObject* o : e.scene().RootObjects())
            bus |= o->name() == "Bus" && WorldStore::Of(e).index().KeyOf(*o).empty();
        EXPECT_TRUE(bus) << "the run started from the save";
    });
}
