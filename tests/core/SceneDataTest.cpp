/*
 * Checks how scene files become live objects, using a component with fields of many kinds. The
 * tests write JSON into a temporary folder, start an engine on it, load a scene and inspect the
 * objects or the logged error. Where a scene uses the component, it is registered before loading,
 * because the loader finds types and fields by their registered names. Besides one full load, the
 * tests cover bad data, scene switches through the build list, and nesting up to the depth limit.
 */
#include <gtest/gtest.h>
#include "platform/engine/core/Reflect.h"
#include "tests/support/TestEngine.h"

using namespace propyard;
using namespace propyard::test;

namespace {

enum class Mode { Auto = 0, Manual = 1 };
} // namespace

// A specialisation has to sit in a namespace that encloses the primary template, so the unnamed
// namespace is closed before this and reopened after it. The bad-enum case expects the names in
// this order.
template <> struct propyard::EnumNames<Mode> {
    static constexpr std::pair<const char*, Mode> values[] = {{"Auto", Mode::Auto}, {"Manual", Mode::Manual}};
};

namespace {

struct Tuning {
    float spread = 0;
    int pellets = 1;
    static void Describe(TypeBuilder<Tuning>& b);
};
void Tuning::Describe(TypeBuilder<Tuning>& b) { b.Field("spread", &Tuning::spread).Field("pellets", &Tuning::pellets); }

// Fields that kScene sets start with other values here, so one that was never loaded shows up:
// rate is 0.5 here and 0.25 there, mode is Manual here and Auto there.
struct Gadget : Component {
    float rate = 0.5f;
    int count = 4;
    bool loud = false;
    std::string label;
    Vector3 offset;
    float weight = 1;
    Vector3 size{1, 1, 1};
    Quaternion turn;
    Mode mode = Mode::Manual;
    LayerMask mask;
    KeyCode key = KeyCode::R;
    Tuning tuning;
    Ref<Transform> muzzle;
    Ref<Gadget> partner;
    AssetRef<Template> spawn;
    std::vector<Ref<SceneObject>> targets;
    Event<float> changed;
    // No event in these tests delivers -1, so it means that Receive has not run.
    int received = -1;
    std::string heard;
    void Receive(int v) { received = v; }
    void Hear(std::string s) { heard = s; }
};

// Ties the JSON names to members, and the operation names to the methods that events may call.
// Above(0) excludes 0 itself while AtLeast(0) admits it, and for a vector the bound holds for each
// element; the bad-data cases for weight and size rely on this.
void Register(TypeRegistry& r) {
    ComponentType<Gadget>(r, "Gadget")
        .Field("rate", &Gadget::rate)
        .Field("count", &Gadget::count)
        .Field("loud", &Gadget::loud)
        .Field("label", &Gadget::label)
        .Field("offset", &Gadget::offset)
        .Field("weight", &Gadget::weight).Above(0)
        .Field("size", &Gadget::size).AtLeast(0)
        .Field("turn", &Gadget::turn)
        .Field("mode", &Gadget::mode)
        .Field("mask", &Gadget::mask)
        .Field("key", &Gadget::key)
        .Field("tuning", &Gadget::tuning)
        .Field("muzzle", &Gadget::muzzle)
        .Field("partner", &Gadget::partner)
        .Field("spawn", &Gadget::spawn)
        .Field("targets", &Gadget::targets)
        .Field("changed", &Gadget::changed)
        .Operation("Receive", &Gadget::Receive)
        .Operation("Hear", &Gadget::Hear);
}

const char* kTemplate = R"({"object": {"name": "Crate", "tag": "Physics", "children": [{"name": "Lid", "position": [0, 1, 0]}]}})";

// Object 1 refers to 2 and 3, which come later in the file, so references can only be resolved
// once those objects exist. A reference may name an object although the field wants a component:
// muzzle gets that object's Transform, partner its Gadget.
const char* kScene = R"({"name": "fixture", "objects": [
  {"id": 1, "name": "Gun", "tag": "Player", "layer": 9, "position": [1, 2, 3], "rotation": [0, 90, 0],
   "components": [{"type": "Gadget", "id": 10, "rate": 0.25, "count": 6, "loud": true, "label": "bang",
                   "offset": [0, 1, 0], "mode": "Auto", "mask": ["Default", 9], "key": "LeftShift", "tuning": {"spread": 2.5, "pellets": 6},
                   "muzzle": {"ref": 2}, "partner": {"ref": 3}, "spawn": {"asset": "resources/Crate"},
                   "targets": [{"ref": 2}, {"ref": 3}],
                   "changed": [{"target": {"ref": 3}, "call": "Gadget.Receive"},
                               {"target": {"ref": 3}, "call": "Gadget.Hear", "arg": "fixed"}]}],
   "children": [{"id": 2, "name": "Muzzle", "position": [0, 0, 1]}]},
  {"id": 3, "name": "Other", "active": false, "components": [{"type": "Gadget"}]},
  {"id": 4, "template": {"asset": "resources/Crate"}, "name": "PlacedCrate", "position": [0, 5, 0]}
]})";

} // namespace

TEST(SceneData, LoadsFieldsReferencesAssetsAndEvents) {
    TempDir dir;
    dir.Write("resources/Crate.json", kTemplate);
    dir.Write("scenes/fixture.json", kScene);
    dir.Write("project.json", R"({"layers": {"9": "Player"}})");
    TestEngine e(TestConfig(dir.path()));
    Register(e.types());
    ASSERT_TRUE(e.scenes().LoadSceneNow("fixture"));
    SceneObject* gun = e.scene().Find("Gun");
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->tag(), "Player");
    EXPECT_EQ(gun->layer(), 9);
    auto* g = gun->GetComponent<Gadget>();
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(g->rate, 0.25f);
    EXPECT_EQ(g->count, 6);
    EXPECT_TRUE(g->loud);
    EXPECT_EQ(g->label, "bang");
    EXPECT_EQ(g->mode, Mode::Auto);
    // Names and numbers mix in one mask: Default is bit 0 and 9 is bit 9, which makes 513.
    EXPECT_EQ(g->mask.value, (1u << 0) | (1u << 9));
    EXPECT_EQ(g->key, KeyCode::LeftShift);
    EXPECT_EQ(g->partner->key, KeyCode::R) << "a key left out keeps its default";
    EXPECT_FLOAT_EQ(g->tuning.spread, 2.5f);
    EXPECT_EQ(g->tuning.pellets, 6);
    ASSERT_TRUE(g->muzzle);
    EXPECT_EQ(&g->muzzle->object(), e.scene().Find("Gun/Muzzle"));
    // The gun stands at x = 1 and its yaw of 90 turns the muzzle's local +z to +x, so 1 + 1 = 2.
    EXPECT_NEAR(g->muzzle->position().x, 2, 1e-5f) << "muzzle one unit ahead of a gun turned to +x";
    ASSERT_TRUE(g->partner);
    EXPECT_FALSE(g->partner->object().activeSelf());
    ASSERT_TRUE(g->spawn);
    EXPECT_EQ(g->spawn->root().tag(), "Physics");
    EXPECT_EQ(g->targets.size(), 2u);
    SceneObject* placed = e.scene().Find("PlacedCrate");
    ASSERT_NE(placed, nullptr);
    // The child comes from the template, as does the tag; the scene entry gave only the name and
    // position.
    EXPECT_EQ(placed->transform().childCount(), 1);
    EXPECT_EQ(placed->tag(), "Physics");

    // One call runs both listeners, though the partner is inactive. Receive gets 2.6 rounded to 3,
    // where truncation would give 2; Hear gets the fixed argument from the file instead of the
    // event's value.
    g->changed.Invoke(2.6f);
    EXPECT_EQ(g->partner->received, 3) << "the event's float reaches an int operation rounded";
    EXPECT_EQ(g->partner->heard, "fixed");

    DataValue dump = DumpScene(e.scene());
    EXPECT_EQ(dump.Find("scene")->AsString(), "fixture");
    std::string json = dump.ToJson();
    EXPECT_NE(json.find("\"Gun/Muzzle\""), std::string::npos);
    EXPECT_NE(json.find("\"rate\": 0.25"), std::string::npos);
    EXPECT_NE(json.find("\"key\": \"LeftShift\""), std::string::npos);
}

TEST(SceneData, BadDataFailsCleanlyWithOneError) {
    // expect is a part of the error text; unparsed marks input that fails in the JSON parser,
    // before any scene change.
    struct Case { std::string what, scene, expect; bool unparsed = false; };
    const auto gadget = [](const char* fields) {
        return std::string(R"({"objects": [{"name": "A", "components": [{"type": "Gadget", )") + fields + "}]}]}";
    };
    // Five levels are open before the run of brackets, so 251 more reach 256 and the 252nd is
    // refused. 72 characters come before the run, and 72 + 252 gives the expected column 324.
    std::string deep = R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "targets": )";
    deep += std::string(30000, '[') + std::string(30000, ']') + "}]}]}";
    // Several numeric rows sit just past a limit: -2147483649 is one below the smallest int, and
    // 3.5e38 is above the largest float, about 3.4e38. Paths in the messages join object names
    // with a slash, as in A/B, and vector elements count from 0.
    const Case cases[] = {
        {"malformed JSON", R"({"objects": [ {"name": "A",, } ]})", "line 1, column", true},
        {"a number too large for a double", R"({"objects": [{"name": "A", "position": [1e400, 0, 0]}]})",
         "scenes/bad.json: line 1, column 41: the number 1e400 is too large", true},
        {"nested too deep", deep, "line 1, column 324: arrays and objects nested deeper than 256 levels", true},
        {"whole number too large", gadget(R"("count": 1e10)"),
         "field 'Gadget.count': expected a whole number from -2147483648 to 2147483647, got 10000000000"},
        {"whole number too small", gadget(R"("count": -2147483649)"), "got -2147483649"},
        {"float too large", gadget(R"("rate": 1e39)"), "field 'Gadget.rate': the number is too large for a float"},
        {"infinite position", R"({"objects": [{"name": "A", "position": [0, 3.5e38, 0]}]})",
         "object 'A', field 'position': element 1 is too large for a float"},
        {"infinite scale", R"({"objects": [{"name": "A", "children": [{"name": "B", "scale": [1, 1, -1e39]}]}]})",
         "object 'A/B', field 'scale': element 2 is too large for a float"},
        {"huge quaternion", gadget(R"("turn": {"x": 0, "y": 0, "z": 1e300, "w": 1})"), "'z' is too large for a float"},
        {"layer far out of range", R"({"objects": [{"name": "A", "layer": 1e12}]})", "field 'layer': a layer is a name or 0..31"},
        {"mask wider than 32 bits", gadget(R"("mask": 8589934592)"), "field 'Gadget.mask': expected a whole number from -2147483648 to 4294967295"},
        {"at or below an open bound", gadget(R"("weight": 0)"), "field 'Gadget.weight': expected a value above 0, got 0"},
        {"below a bound, in a vector", gadget(R"("size": [1, -0.5, 1])"), "field 'Gadget.size': expected a value of at least 0, got -0.5"},
        {"call argument out of range", R"({"objects": [{"id": 1, "name": "A", "components": [{"type": "Gadget", "changed": [{"target": {"ref": 1}, "call": "Gadget.Receive", "arg": 3e9}]}]}]})",
         "expected a whole number from -2147483648 to 2147483647, got 3000000000"},
        {"unknown type", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})", "object 'A', field 'Nope': unknown component type"},
        {"unknown field", R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "sped": 1}]}]})", "object 'A', field 'Gadget.sped': unknown field"},
        {"wrong value type", R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "count": "six"}]}]})", "field 'Gadget.count': expected a whole number, got a string"},
        {"fraction for int", R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "count": 2.5}]}]})", "field 'Gadget.count': expected a whole number, got a fraction"},
        {"dangling reference", R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Gadget", "muzzle": {"ref": 99}}]}]}]})", "object 'A/B', field 'Gadget.muzzle': no object or component with id 99"},
        {"unknown key", R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "key": "Shift"}]}]})", "field 'Gadget.key': unknown key 'Shift'"},
        {"bad enum", R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "mode": "Burst"}]}]})", "'Burst' is not one of Auto, Manual"},
        {"missing asset", R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "spawn": {"asset": "resources/None"}}]}]})", "field 'Gadget.spawn': cannot open"},
        {"unknown object key", R"({"objects": [{"name": "A", "positon": [0, 0, 0]}]})", "field 'positon': unknown key"},
        {"wrong vector size", R"({"objects": [{"name": "A", "position": [0, 0]}]})", "field 'position': expected an array of 3 numbers"},
        {"duplicate id", R"({"objects": [{"id": 1, "name": "A"}, {"id": 1, "name": "B"}]})", "id 1 is used twice"},
        {"bad event target", R"({"objects": [{"id": 1, "name": "A", "components": [{"type": "Gadget", "changed": [{"target": {"ref": 1}, "call": "Gadget.Nope"}]}]}]})", "Gadget has no operation 'Nope'"},
    };
    for (const Case& c : cases) {
        // A new folder and engine per case keep one case's log lines and objects out of the next.
        TempDir dir;
        dir.Write("scenes/bad.json", c.scene);
        TestEngine e(TestConfig(dir.path()));
        Register(e.types());
        // Stands for the scene that was open before the load; the object count below shows whether
        // it is still there.
        e.scene().CreateObject("Survivor");
        EXPECT_FALSE(e.scenes().LoadSceneNow("bad")) << c.what;
        EXPECT_EQ(e.Count(LogLevel::Error, ""), 1) << c.what;
        EXPECT_EQ(e.Claim(LogLevel::Error, c.expect), 1) << c.what << ": " << (e.lines().empty() ? "" : e.lines().back().text);
        e.CheckLog();
        // A parse failure leaves the survivor, so 1. Bad data in well-formed JSON gives 0: the old
        // scene is gone and no object built before the error stays behind.
        EXPECT_EQ(e.scene().objectCount(), c.unparsed ? 1u : 0u)
            << c.what << ": nothing of the bad file remains";
    }
    TestEngine e(TestConfig("/nonexistent-data"));
    EXPECT_FALSE(e.scenes().LoadSceneNow("none"));
    EXPECT_EQ(e.Claim(LogLevel::Error, "cannot open"), 1);
}

TEST(SceneData, BuildListLoadsByIndexAtEndOfFrame) {
    TempDir dir;
    // List entries have no .json ending; their position is the build index, so one is 0 and two is
    // 1.
    dir.Write("buildlist.json", R"({"scenes": ["scenes/one", "scenes/two"]})");
    dir.Write("scenes/one.json", R"({"objects": [{"name": "First"}, {"name": "Kept", "keepOnLoad": true}]})");
    dir.Write("scenes/two.json", R"({"objects": [{"name": "Second"}]})");
    TestEngine e(TestConfig(dir.path()));
    std::string error;
    ASSERT_TRUE(e.scenes().LoadBuildList(error)) << error;
    std::vector<int> loaded;
    // Has to be added before the first load, or index 0 would be missing from loaded.
    e.sceneLoaded.AddListener([&](int i) { loaded.push_back(i); });
    ASSERT_TRUE(e.scenes().LoadSceneNow(0));
    // Unlike LoadSceneNow, this only queues the switch; Frame carries it out.
    e.scenes().LoadScene(1);
    EXPECT_NE(e.scene().Find("First"), nullptr) << "the switch waits for the end of the frame";
    e.Frame(0.01f);
    EXPECT_EQ(e.scene().Find("First"), nullptr);
    EXPECT_NE(e.scene().Find("Second"), nullptr);
    EXPECT_NE(e.scene().Find("Kept"), nullptr);
    EXPECT_EQ(e.scene().buildIndex(), 1);
    EXPECT_EQ(loaded, (std::vector<int>{0, 1}));
    // The list has only indices 0 and 1. The error is logged by the call itself, with no frame in
    // between.
    e.scenes().LoadScene(7);
    EXPECT_EQ(e.Claim(LogLevel::Error, "no scene with build index 7"), 1);
}

TEST(SceneData, AHierarchyAsDeepAsTheFileAllowsLoadsRunsAndGoes) {
    // Each level of objects takes two levels of the file (the object and its children).
    const int levels = (DataValue::kMaxDepth - 1) / 2;
    std::string scene = R"({"objects": )";
    // One level adds an array and an object. With the limit of 256 that the bad-data test names,
    // 127 levels make 1 + 2 * 127 = 255 open brackets, and the innermost empty array is the 256th.
    for (int i = 0; i < levels; ++i) scene += R"([{"name": "L", "position": [0, 1, 0], "children": )";
    scene += "[]";
    for (int i = 0; i < levels; ++i) scene += "}]";
    scene += "}";
    TempDir dir;
    dir.Write("scenes/deep.json", scene);
    TestEngine e(TestConfig(dir.path()));
    ASSERT_TRUE(e.scenes().LoadSceneNow("deep"));
    e.Frame(0.02f);
    EXPECT_EQ(e.scene().objectCount(), size_t(levels));
    std::string path = "L";
    for (int i = 1; i < levels; ++i) path += "/L";
    SceneObject* bottom = e.scene().Find(path);
    ASSERT_NE(bottom, nullptr);
    // Each object sits 1 above its parent, so the bottom's world height equals the number of
    // levels.
    EXPECT_FLOAT_EQ(bottom->transform().position().y, float(levels));
    e.scene().UnloadAll(true);
}
