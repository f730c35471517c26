// The scenes a player reaches from the main menu, found by following the scene buttons of the data:
// each scene of play has the pause menu (Escape and the II button) with its way back to the main
// menu, and the advert banner belongs to the menus, where it covers no control, on phone and desktop
// screens alike.
#include "platform/adverts.h"
#include "platform/engine/ui/Ui.h"
#include "platform/touch.h"
#include "player/controller/PauseMenu.h"
#include "tests/character/InputFeed.h"
#include "tests/support/GameWorld.h"
#include <gtest/gtest.h>
#include <map>

using namespace propyard;
using namespace propyard::test;

namespace {

constexpr float kDt = 1.0f / 60.0f;

// The way into a scene: the scene it is entered from and the path of the button pressed there.
struct Way {
    int from = -1;
    std::string button;
};

std::string PathOf(const SceneObject& o) {
    std::string path = o.name();
    for (const Transform* t = o.transform().parent(); t; t = t->parent())
        path = t->object().name() + "/" + path;
    return path;
}

// Every scene reachable from the main menu (build index 0) through buttons bound to StartGame.LoadScene,
// those of pause panels included, with the first way found into each.
std::map<int, Way> ReachableScenes() {
    std::map<int, Way> found{{0, Way{}}};
    std::vector<int> open{0};
    while (!open.empty()) {
        const int scene = open.back();
        open.pop_back();
        GameWorld w;
        std::string error;
        EXPECT_TRUE(w.scenes().LoadBuildList(error)) << error;
        if (!w.scenes().LoadSceneNow(scene)) continue;
        for (Button* b : w.scene().FindObjectsOfType<Button>(true))
            for (const PersistentCall& c : b->onClick.persistent) {
                if (!c.operation || !c.operation->owner || c.operation->owner->name != "StartGame" ||
                    c.operation->name != "LoadScene")
                    continue;
                const int* index = std::get_if<int>(&c.fixedArgument);
                if (index && !found.count(*index)) {
                    found[*index] = Way{scene, PathOf(b->object())};
                    open.push_back(*index);
                }
            }
    }
    return found;
}

// Enters `scene` from the main menu as a player would, pressing the buttons on the way (opening the
// pause menu first where the button sits in its panel).
void Enter(GameWorld& w, const std::map<int, Way>& ways, int scene) {
    const Way& way = ways.at(scene);
    if (way.from < 0) {
        ASSERT_TRUE(w.scenes().LoadSceneNow(scene));
        return;
    }
    Enter(w, ways, way.from);
    w.StepFrames(90, kDt); // a player looks a while before pressing: the banner is up by then
    SceneObject* o = w.scene().Find(way.button);
    ASSERT_NE(o, nullptr) << way.button;
    if (!o->activeInHierarchy())
        if (auto* pause = w.scene().FindObjectOfType<PauseMenu>()) pause->Pause();
    o->GetComponent<Button>()->Press();
    w.StepFrames(1, kDt);
    ASSERT_EQ(w.scenes().activeIndex(), scene) << way.button << " leads there";
}

bool IsSceneOfPlay(GameWorld& w) {
    return w.scene().Find("Touch Overlay") != nullptr;
}

bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Every control that can be pressed now: widgets, and the on-screen buttons and stick (not the look
// pad, which takes the free screen), but the adverts' own.
std::vector<std::pair<std::string, Rect>> Controls(GameWorld& w) {
    std::vector<std::pair<std::string, Rect>> out;
    auto add = [&](UiElement& e) {
        if (!e.object().activeInHierarchy() || PathOf(e.object()).starts_with("Adverts Overlay")) return;
        if (auto* r = e.GetComponent<RectTransform>()) out.emplace_back(PathOf(e.object()), r->ScreenRect());
    };
    for (Selectable* s : w.scene().FindObjectsOfType<Selectable>())
        add(*s);
    for (TouchButton* b : w.scene().FindObjectsOfType<TouchButton>())
        add(*b);
    for (TouchJoystick* j : w.scene().FindObjectsOfType<TouchJoystick>())
        add(*j);
    return out;
}

} // namespace

TEST(Menus, EverySceneOfPlayHasThePauseMenuWithItsWayBack) {
    const std::map<int, Way> ways = ReachableScenes();
    int played = 0;
    for (const auto& [scene, way] : ways) {
        GameWorld w;
        InputFeed& feed = InputFeed::Install(w);
        std::string error;
        ASSERT_TRUE(w.scenes().LoadBuildList(error)) << error;
        ASSERT_TRUE(w.scenes().LoadSceneNow(scene));
        SCOPED_TRACE(w.scenes().buildList()[size_t(scene)]);
        w.StepFrames(5, kDt);
        if (!IsSceneOfPlay(w)) continue;
        ++played;
        auto* pause = w.scene().FindObjectOfType<PauseMenu>();
        ASSERT_NE(pause, nullptr) << "no pause menu";
        ASSERT_TRUE(pause->pauseMenuUI);
        SceneObject& panel = *pause->pauseMenuUI;
        EXPECT_FALSE(panel.activeInHierarchy());

        // Escape pauses: the panel shows and the controls are still.
        feed.Key(KeyCode::Escape, true);
        w.StepFrames(1, kDt);
        feed.Key(KeyCode::Escape, false);
        w.StepFrames(1, kDt);
        EXPECT_TRUE(pause->isPaused);
        EXPECT_TRUE(panel.activeInHierarchy());
        EXPECT_FALSE(w.touch().controlsInteractable());
        Transform* resume = panel.transform().Find("Resume");
        ASSERT_NE(resume, nullptr);
        resume->object().GetComponent<Button>()->Press();
        w.StepFrames(1, kDt);
        EXPECT_FALSE(panel.activeInHierarchy());
        EXPECT_TRUE(w.touch().controlsInteractable());

        // So does a tap on the II button.
        SceneObject* ii = w.scene().Find("Touch Overlay/Pause");
        ASSERT_NE(ii, nullptr);
        const Vector2 at = RectCentre(ii->GetComponent<RectTransform>()->ScreenRect());
        feed.Next([=](Input& in) { in.TouchDown(1, at); });
        w.StepFrames(2, kDt);
        feed.Next([](Input& in) { in.TouchUp(1); });
        w.StepFrames(1, kDt);
        EXPECT_TRUE(panel.activeInHierarchy()) << "the II button pauses";

        // And the main menu is one press away.
        Transform* home = panel.transform().Find("Main Menu");
        ASSERT_NE(home, nullptr);
        home->object().GetComponent<Button>()->Press();
        w.StepFrames(1, kDt);
        EXPECT_EQ(w.scenes().activeIndex(), 0);
        w.CheckLog();
    }
    EXPECT_GE(played, 2) << "the sandbox and the physics lab";
}

// Coming from the main menu into each scene, on a wide phone, a full HD and a small screen: the banner
// shows in the menus only, and where it shows no control lies under it.
TEST(Menus, TheBannerStaysInTheMenusAndCoversNoControl) {
    const std::map<int, Way> ways = ReachableScenes();
    ASSERT_GE(ways.size(), 4u);
    struct Screen {
        int width, height;
    };
    for (Screen screen : {Screen{2400, 1080}, Screen{1920, 1080}, Screen{1280, 720}}) {
        for (const auto& [scene, way] : ways) {
            GameWorld w(TestConfig(), screen.width, screen.height);
            std::string error;
            ASSERT_TRUE(w.scenes().LoadBuildList(error)) << error;
            SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + " " +
                         w.scenes().buildList()[size_t(scene)]);
            Enter(w, ways, scene);
            w.StepFrames(90, kDt); // past the banner's first retries
            AdvertsService& ads = Adverts(w);
            if (scene == 0) EXPECT_TRUE(ads.bannerVisible()) << "the main menu shows its banner";
            if (IsSceneOfPlay(w)) EXPECT_FALSE(ads.bannerVisible()) << "a scene of play hides it";
            if (!ads.bannerVisible()) continue;
            const Rect banner = ads.bannerRect();
            for (const auto& [name, rect] : Controls(w))
                EXPECT_FALSE(Overlap(banner, rect)) << name << " lies under the banner";
            w.CheckLog();
        }
    }
}
