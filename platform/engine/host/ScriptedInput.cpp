/*
 * Plays a text script of frame-numbered commands as player input. ParseInputScript checks the
 * lines and sorts them by first frame; BeginFrame then applies those due in the current frame, and
 * Apply passes them to the engine's input, the gamepad or the application. Commands that name a
 * control go through ApplyControl, which finds the control by its object path and mostly queues
 * timed touch steps that BeginFrame plays back later. A "wait" holds up the commands sorted after
 * it by moving their frames, so the list has to stay sorted. Line numbers double as identities for
 * met waits and gesture fingers, which is why Append renumbers what it adds.
 */
#include "platform/engine/host/ScriptedInput.h"
#include "platform/engine/ui/Ui.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace propyard {

namespace {

// Fingers of the gestures made for controls: far above the ids that scripts and screens use.
constexpr int kControlFinger = 1 << 20;

// Splits a line at blanks. Double quotes keep blanks and '#' inside one token, there is no escape
// character, and "" gives an empty token. Outside quotes '#' starts a comment even in the middle
// of a word, so `key A down#x` yields key, A and down. `ok` turns false for an unclosed quote.
std::vector<std::string> Tokens(std::string_view line, bool& ok) {
    std::vector<std::string> out;
    ok = true;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size() || line[i] == '#') break;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) { ok = false; return out; }
            out.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != '#') ++end;
            out.emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

// A whole number in 0..INT_MAX (frame numbers, finger ids, indices); no wrapping of larger ones.
bool ToIndex(const std::string& s, int& v) {
    // Signs are refused up front because strtoll would accept "+5" and "-0".
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    // strtoll sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    long long x = std::strtoll(s.c_str(), &end, 10);
    // Returns before `v` is written, so a failed conversion leaves the caller's value alone;
    // "choose" relies on that to keep its option at -1.
    if (*end || errno == ERANGE || x > INT_MAX) return false;
    v = int(x);
    return true;
}

// Unlike ToIndex this accepts signs. The test for empty text is needed because strtoll reads "" as
// 0 and leaves no trailing character to notice.
bool ToInt(const std::string& s, int& v) {
    errno = 0;
    char* end = nullptr;
    long long x = std::strtoll(s.c_str(), &end, 10);
    if (s.empty() || *end || errno == ERANGE || x > INT_MAX || x < INT_MIN) return false;
    v = int(x);
    return true;
}

// A finite number ("nan" and "inf" are refused).
bool ToFloat(const std::string& s, float& v) {
    // A number too large for a float, such as 1e50, becomes infinity and is refused by the same
    // test as "inf". `v` is overwritten even when the result is false.
    char* end = nullptr;
    v = std::strtof(s.c_str(), &end);
    return !s.empty() && !*end && std::isfinite(v);
}

// Converts without checks, for arguments that ParseInputScript has already passed through ToFloat.
float F(const std::string& s) { return std::strtof(s.c_str(), nullptr); }

bool DownUp(const std::string& s) { return s == "down" || s == "up"; }

// `frame` + `frames`, stopping at the last frame number (a run never gets there).
int Later(int frame, int frames) {
    // The sum is formed in a wider type, since INT_MAX + 1 would overflow an int before the
    // minimum could be taken.
    return int(std::min<long long>(INT_MAX, (long long)frame + frames));
}

// "A", "DpadUp" or "GamepadA", ...
GamepadButton PadButton(const std::string& name) {
    // Returns GamepadButton::Count when neither spelling is known, which the parser reports as an
    // unknown button.
    GamepadButton b = GamepadButtonFromName(name);
    return b != GamepadButton::Count ? b : GamepadButtonFromName("Gamepad" + name);
}

// Climbs the parents starting with the object itself, so an object lies within itself; a null
// object lies within nothing.
bool Within(const SceneObject* o, const SceneObject* ancestor) {
    for (; o; o = o->transform().parent() ? &o->transform().parent()->object() : nullptr)
        if (o == ancestor) return true;
    return false;
}

// The control of an object: its own, else the nearest one above it (a button's label names the button).
UiElement* ControlOf(SceneObject& o) {
    for (SceneObject* s = &o; s; s = s->transform().parent() ? &s->transform().parent()->object() : nullptr)
        for (auto& c : s->components())
            if (auto* e = dynamic_cast<UiElement*>(c.get()); e && e->IsAlive() && e->IsControl()) return e;
    return nullptr;
}

} // namespace

// Stops at the first bad line with its number in `error`; commands from the lines before it are
// then already in `out`. The argument counts and number formats checked here are what allow Apply
// and ApplyControl to index and convert arguments without testing them again.
bool ParseInputScript(std::string_view text, std::vector<InputCommand>& out, std::string& error) {
    std::istringstream in{std::string(text)};
    std::string line;
    int n = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(n) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++n;
        bool ok;
        auto t = Tokens(line, ok);
        if (!ok) return fail("unclosed quote");
        if (t.empty()) continue;
        InputCommand c;
        c.line = n;
        std::string range = t[0];
        // The search starts at the second character so that a leading minus is not taken for the
        // dash of a range: "10-20" splits at position 2, while "-5" is treated as a single number
        // and refused.
        size_t dash = range.find('-', 1);
        if (dash == std::string::npos) {
            if (!ToIndex(range, c.first))
                return fail("expected a frame number in 0..2147483647, got '" + range + "'");
            c.last = c.first;
        } else if (!ToIndex(range.substr(0, dash), c.first) || !ToIndex(range.substr(dash + 1), c.last) ||
                   c.last < c.first) {
            return fail("expected a frame range a-b (0 <= a <= b <= 2147483647), got '" + range + "'");
        }
        if (t.size() < 2) return fail("a command is missing after the frame");
        c.verb = t[1];
        // The verb and arguments follow the frame: `10-20 move 3 0` gives first 10, last 20, verb
        // "move" and the arguments 3 and 0.
        c.args.assign(t.begin() + 2, t.end());
        const auto& a = c.args;
        float f;
        int i;
        // Tests that `count` arguments starting at `from` lie in 0..1. It indexes without a bounds
        // check, so the callers compare the number of arguments first; `from` is 1 because
        // argument 0 is the object path.
        auto fractions = [&](size_t from, size_t count) {
            for (size_t k = from; k < from + count; ++k)
                if (!ToFloat(a[k], f) || f < 0 || f > 1) return false;
            return true;
        };
        if (c.verb == "key") {
            if (a.size() != 2 || !DownUp(a[1])) return fail("expected: key NAME down|up");
            if (KeyFromName(a[0]) == KeyCode::None) return fail("unknown key '" + a[0] + "'");
        } else if (c.verb == "button") {
            // The name is not checked here, because which virtual buttons exist depends on the
            // scene loaded when the command runs; Apply reports an unknown one.
            if (a.size() != 2 || !DownUp(a[1])) return fail("expected: button NAME down|up");
        } else if (c.verb == "mouse") {
            if (a.size() != 2 || !ToInt(a[0], i) || i < 0 || i > 4 || !DownUp(a[1])) return fail("expected: mouse 0..4 down|up");
        } else if (c.verb == "move" || c.verb == "pointer") {
            if (a.size() != 2 || !ToFloat(a[0], f) || !ToFloat(a[1], f))
                return fail("expected: " + c.verb + " X Y (finite numbers)");
        } else if (c.verb == "scroll") {
            if (a.size() != 1 || !ToFloat(a[0], f)) return fail("expected: scroll NOTCHES (a finite number)");
        } else if (c.verb == "axis") {
            if (a.size() != 2 || !ToFloat(a[1], f)) return fail("expected: axis NAME VALUE (a finite number)");
            if (!Input::IsAxisName(a[0]))
                return fail("unknown axis '" + a[0] +
                            "' (Horizontal, Vertical, \"Mouse X\", \"Mouse Y\", \"Mouse ScrollWheel\")");
        } else if (c.verb == "touch") {
            if (a.size() < 2 || !ToInt(a[0], i)) return fail("expected: touch ID down|move|up [X Y]");
            bool withPos = a[1] == "down" || a[1] == "move";
            if (!(withPos || a[1] == "up")) return fail("expected: touch ID down|move|up [X Y]");
            if (withPos && (a.size() != 4 || !ToFloat(a[2], f) || !ToFloat(a[3], f)))
                return fail("touch " + a[1] + " needs X Y (finite numbers)");
            if (!withPos && a.size() != 2) return fail("touch up takes no position");
        } else if (c.verb == "pad") {
            if (a.size() != 2 || !DownUp(a[1])) return fail("expected: pad BUTTON down|up");
            if (PadButton(a[0]) == GamepadButton::Count) return fail("unknown gamepad button '" + a[0] + "'");
        } else if (c.verb == "stick") {
            // `f` is shared by both axes, so X has to be range-checked before Y is converted into
            // the same variable.
            if (a.size() != 3 || (a[0] != "left" && a[0] != "right") || !ToFloat(a[1], f) || f < -1 || f > 1 ||
                !ToFloat(a[2], f) || f < -1 || f > 1)
                return fail("expected: stick left|right X Y (each in -1..1)");
        } else if (c.verb == "click") {
            if ((a.size() != 1 && a.size() != 3) || (a.size() == 3 && !fractions(1, 2)))
                return fail("expected: click OBJECT-PATH [X Y] (X Y fractions 0..1 of the control)");
        } else if (c.verb == "drag") {
            if (a.size() != 5 || !fractions(1, 4))
                return fail("expected: drag OBJECT-PATH FROM-X FROM-Y TO-X TO-Y (fractions 0..1 of the control)");
            // The moves of a drag are spread over the frames after the first one, so a single
            // frame would leave none between press and release.
            if (c.last == c.first) return fail("drag needs a frame range a-b to move over");
        } else if (c.verb == "text") {
            if (a.size() != 2) return fail("expected: text OBJECT-PATH TEXT (quote texts with spaces)");
        } else if (c.verb == "choose") {
            if (a.size() != 2) return fail("expected: choose OBJECT-PATH OPTION (its text or index)");
        } else if (c.verb == "wait") {
            if (a.empty() || a.size() > 2 || (a.size() == 2 && !ToIndex(a[1], i)))
                return fail("expected: wait OBJECT-PATH [COUNT] (COUNT a whole number 0..2147483647)");
            if (c.last != c.first) return fail("wait takes one frame, not a range");
        } else if (c.verb == "quit" || c.verb == "background" || c.verb == "foreground") {
            if (!a.empty()) return fail(c.verb + " takes no arguments");
        } else if (c.verb == "screenshot") {
            if (a.size() != 1) return fail("expected: screenshot FILE");
        } else {
            return fail("unknown command '" + c.verb + "'");
        }
        out.push_back(std::move(c));
    }
    // The sort is stable, so commands for the same frame run in the order in which they were
    // written. BeginFrame depends on the order by first frame to stop early.
    std::stable_sort(out.begin(), out.end(), [](const InputCommand& x, const InputCommand& y) { return x.first < y.first; });
    return true;
}

ScriptedInput::ScriptedInput(Engine& engine, std::vector<InputCommand> commands)
    : m_engine(engine), m_commands(std::move(commands)) {
    // Takes the maximum over the list because the commands are sorted by frame, and the last of
    // them need not have the highest line number.
    for (const InputCommand& c : m_commands)
        m_nextLine = std::max(m_nextLine, c.line);
}

// Adds a script while the run is under way. It is parsed into a separate list first, so a script
// with a bad line adds nothing.
bool ScriptedInput::Append(std::string_view script, std::string& error) {
    std::vector<InputCommand> more;
    if (!ParseInputScript(script, more, error)) return false;
    // Frames in the added script count from the current one: "30" appended at frame 100 runs at
    // frame 130.
    const int from = m_engine.time().frameCount();
    for (InputCommand& c : more) {
        c.first = Later(c.first, from);
        c.last = Later(c.last, from);
        c.line += m_nextLine;
    }
    for (const InputCommand& c : more)
        m_nextLine = std::max(m_nextLine, c.line);
    m_commands.insert(m_commands.end(), more.begin(), more.end());
    std::stable_sort(m_commands.begin(), m_commands.end(),
                     [](const InputCommand& x, const InputCommand& y) { return x.first < y.first; });
    return true;
}

// Counts the living, active objects with exactly this path. Without COUNT one is enough; with it
// the number must match exactly, so three objects do not satisfy a COUNT of 2, and a COUNT of 0
// waits until none is left.
bool ScriptedInput::Holds(const InputCommand& wait) const {
    const std::string& path = wait.args[0];
    int count = 0;
    for (const auto& o : m_engine.scene().objects())
        if (o->IsAlive() && o->activeInHierarchy() && o->Path() == path) ++count;
    if (wait.args.size() == 1) return count > 0;
    int wanted = 0;
    ToIndex(wait.args[1], wanted);
    return count == wanted;
}

// Includes the queued steps, since a click at frame 10 still has its release at frame 11. The
// result can grow during a run, because waits and Append move or add commands.
int ScriptedInput::lastFrame() const {
    int last = 0;
    for (auto& c : m_commands) last = std::max(last, c.last);
    for (auto& s : m_steps) last = std::max(last, s.frame);
    return last;
}

bool ScriptedInput::finished() const {
    const int frame = m_engine.time().frameCount();
    for (const InputCommand& c : m_commands)
        if (c.last >= frame) return false;
    // A gesture can outlast the command that made it, so queued steps also keep the script from
    // being finished.
    return m_steps.empty();
}

// Applies the commands due now and then plays the gesture steps of this frame. Applied commands
// stay in the list and are passed over by the frame tests.
void ScriptedInput::BeginFrame() {
    const int frame = m_engine.time().frameCount();
    m_waiting = false;
    for (size_t i = 0; i < m_commands.size(); ++i) {
        const InputCommand& c = m_commands[i];
        // The list is sorted by first frame, so nothing after this command is due either. The
        // shifting done by a wait keeps that order, as it moves the whole remainder by the same
        // amount.
        if (c.first > frame) break;
        if (c.verb == "wait") {
            // A met wait is remembered by its line, so it does not hold the script up again if its
            // object disappears later.
            if (m_metWaits.count(c.line)) continue;
            const bool met = Holds(c);
            if (met) m_metWaits.insert(c.line);
            // Not yet, or just now: everything after the wait comes a frame later (what a wait sees
            // is on screen the next frame, as a player would see it before acting).
            for (size_t j = i + 1; j < m_commands.size(); ++j) {
                // While a wait is unmet this keeps later commands at least one frame ahead. With a
                // wait at frame 10 that holds in frame 13, a command written for frame 12 is moved
                // four times and runs at frame 16. Commands sorted before the wait carry on
                // meanwhile, including unfinished ranges.
                m_commands[j].first = Later(m_commands[j].first, 1);
                m_commands[j].last = Later(m_commands[j].last, 1);
            }
            if (met) continue;
            m_waiting = true;
            break;
        }
        if (frame <= c.last) Apply(c, frame);
    }
    // The steps of the controls' gestures, those made just now included.
    Input& in = m_engine.input();
    for (auto it = m_steps.begin(); it != m_steps.end();) {
        if (it->frame != frame) {
            ++it;
            continue;
        }
        // The position is worked out when the step plays, not when it is queued, so a step can aim
        // at something that appears in between. A release has no position function and does not
        // use `p`.
        Vector2 p = it->where ? it->where() : Vector2{};
        if (it->kind == Step::Down)
            in.TouchDown(it->finger, p);
        else if (it->kind == Step::Move)
            in.TouchMove(it->finger, p);
        else
            in.TouchUp(it->finger);
        it = m_steps.erase(it);
    }
}

// Carries out one command for the current frame of its range. The arguments are used unchecked, as
// the parser has already tested their number and form.
void ScriptedInput::Apply(const InputCommand& c, int frame) {
    Input& in = m_engine.input();
    const auto& a = c.args;
    bool once = frame == c.first; // state changes happen once; per-frame amounts every frame of the range
    const std::string where = "input script line " + std::to_string(c.line) + ": ";
    if (c.verb == "key") {
        if (once) in.SetKey(KeyFromName(a[0]), a[1] == "down");
    } else if (c.verb == "button") {
        if (!once) return;
        // Tested for the press alone, so an unknown button is reported once and not again at its
        // release. The state is set in either case.
        if (a[1] == "down" && !in.NamedButtonExists(a[0]))
            m_engine.log().Error(where + "no virtual button '" + a[0] + "' is registered in scene '" +
                                 m_engine.scene().name() + "'");
        in.SetNamedButton(a[0], a[1] == "down");
    } else if (c.verb == "mouse") {
        if (once) in.SetMouseButton(std::atoi(a[0].c_str()), a[1] == "down");
    } else if (c.verb == "move") {
        // The amount is applied in each frame of the range: `10-12 move 5 0` moves the mouse by 15
        // in total. Delta and position change together so that code reading either one sees the
        // same motion.
        Vector2 d{F(a[0]), F(a[1])};
        in.AddMouseDelta(d);
        in.SetMousePosition(in.mousePosition() + d);
    } else if (c.verb == "pointer") {
        in.SetMousePosition({F(a[0]), F(a[1])});
    } else if (c.verb == "scroll") {
        in.AddScroll(F(a[0]));
    } else if (c.verb == "axis") {
        in.OverrideAxis(a[0], F(a[1]));
    } else if (c.verb == "touch") {
        int id = std::atoi(a[0].c_str());
        if (a[1] == "up") {
            if (once) in.TouchUp(id);
        } else {
            Vector2 p{F(a[2]), F(a[3])};
            // A press happens in the first frame of the range, while a move is repeated at the
            // same point throughout it.
            if (a[1] == "down" && once) in.TouchDown(id, p);
            else if (a[1] == "move") in.TouchMove(id, p);
        }
    } else if (c.verb == "pad" || c.verb == "stick") {
        if (!once) return;
        UiModule* ui = FindUi(m_engine);
        if (!ui) {
            m_engine.log().Error(where + c.verb + ": no gamepad here (the UI module is not installed)");
            return;
        }
        Gamepad& pad = ui->gamepad();
        // Using the pad is what plugs it in: it counts as connected from the first pad or stick
        // command on, and nothing here disconnects it.
        pad.connected = true;
        if (c.verb == "pad")
            pad.Set(PadButton(a[0]), a[1] == "down");
        else
            (a[0] == "left" ? pad.leftStick : pad.rightStick) = {F(a[1]), F(a[2])};
    } else if (c.verb == "click" || c.verb == "drag" || c.verb == "text" || c.verb == "choose") {
        // Called once even for a range, because the gesture queues its own later frames; repeating
        // it would start a new gesture each frame.
        if (once) ApplyControl(c);
    } else if (c.verb == "quit") {
        m_engine.Quit();
    } else if (c.verb == "background" || c.verb == "foreground") {
        if (once) m_engine.applicationPaused.Invoke(c.verb == "background");
    } else if (c.verb == "screenshot") {
        if (once && onScreenshot) onScreenshot(a[0]);
    }
}

// Finds the control that `path` names and turns `point`, given in fractions of its rectangle, into
// the screen position `at`. It returns null after logging one line, and `at` may have been changed
// by then. A missing UI module is logged as an error, while a control that cannot be pressed gives
// a warning.
UiElement* ScriptedInput::Reachable(const InputCommand& c, const std::string& path, Vector2 point, Vector2& at) {
    const std::string where = "input script line " + std::to_string(c.line) + ": " + c.verb + " '" + path + "': ";
    UiModule* ui = FindUi(m_engine);
    if (!ui) {
        m_engine.log().Error(where + "there are no controls here (the UI module is not installed)");
        return nullptr;
    }
    // Several objects may share a path: the first that a player could press is taken, else the first
    // one's reason is told.
    std::string reason;
    for (auto& o : m_engine.scene().objects()) {
        if (!o->IsAlive() || o->Path() != path) continue;
        std::string why;
        UiElement* e = ControlOf(*o);
        // Filled inside the last condition of the chain below. If no reason was found, that
        // condition was reached, so the rectangle is set when it is used.
        Rect r;
        if (!e)
            why = "refused, it is no control (no button, toggle, slider, field or on-screen control)";
        else if (!o->activeInHierarchy() || !e->IsVisible())
            why = "refused, the control is hidden";
        else if (!e->IsInteractableControl())
            why = "refused, the control is not interactable";
        else if ((r = e->screenRect()).width <= 0 || r.height <= 0)
            why = "refused, the control has no rectangle on screen";
        if (why.empty()) {
            // For a rectangle at x = 100 with width 200, a fraction of 0.25 gives x = 150.
            at = {r.x + r.width * point.x, r.y + r.height * point.y};
            const Vector2 screen = ui->screenSize();
            // The element found at the point has to be the named object or lie below it in the
            // hierarchy; otherwise the press would land on something else. Points off screen are
            // not looked up and get their own reason.
            UiElement* hit = at.x >= 0 && at.y >= 0 && at.x < screen.x && at.y < screen.y ? ui->Raycast(at) : nullptr;
            if (at.x < 0 || at.y < 0 || at.x >= screen.x || at.y >= screen.y)
                why = "refused, that point is off screen";
            else if (!hit || !Within(&hit->object(), o.get()))
                why = "refused, it is covered by " + (hit ? "'" + hit->object().Path() + "'" : std::string("nothing"));
            else
                return e;
        }
        // Keeps the reason of the first object with this path, and the loop goes on in case a
        // later one can be pressed.
        if (reason.empty()) reason = why;
    }
    m_engine.log().Warning(where + (reason.empty() ? "refused, no object has that path" : reason));
    return nullptr;
}

// Carries out a command aimed at a control. Clicks, drags and choices become touch steps spread
// over several frames; "text" is done at once on the field. When Reachable refuses, it has already
// logged why, so nothing is added here.
void ScriptedInput::ApplyControl(const InputCommand& c) {
    const auto& a = c.args;
    // Apply calls this in the command's first frame, so this is also the current frame, and steps
    // queued for it still play in the same BeginFrame.
    const int frame = c.first;
    const int finger = kControlFinger + c.line;
    Vector2 at;
    if (c.verb == "click") {
        const Vector2 point = a.size() == 3 ? Vector2{F(a[1]), F(a[2])} : Vector2{0.5f, 0.5f};
        if (!Reachable(c, a[0], point, at)) return;
        m_steps.push_back({Step::Down, frame, finger, [at] { return at; }});
        // The release comes one frame after the range, so press and release are not in the same
        // frame: `10-12 click` presses at frame 10 and lifts at frame 13.
        m_steps.push_back({Step::Up, Later(c.last, 1), finger, {}});
    } else if (c.verb == "drag") {
        UiElement* e = Reachable(c, a[0], {F(a[1]), F(a[2])}, at);
        if (!e) return;
        const Rect r = e->screenRect();
        // Both ends are fixed from the rectangle as it is now; a control that moves while being
        // dragged does not bend the path.
        const Vector2 from = at, to{r.x + r.width * F(a[3]), r.y + r.height * F(a[4])};
        m_steps.push_back({Step::Down, frame, finger, [from] { return from; }});
        const int frames = c.last - c.first;
        for (int k = 1; k <= frames; ++k) {
            // For a drag over 20-24 the press is at frame 20, the moves at frames 21 to 24 with t
            // = 0.25, 0.5, 0.75 and 1, and the release at frame 25. The last move therefore lands
            // exactly on the end point.
            const float t = float(k) / float(frames);
            m_steps.push_back({Step::Move, frame + k, finger, [from, to, t] { return from + (to - from) * t; }});
        }
        m_steps.push_back({Step::Up, Later(c.last, 1), finger, {}});
    } else if (c.verb == "text") {
        UiElement* e = Reachable(c, a[0], {0.5f, 0.5f}, at);
        // Casting null gives null, so this covers both a refused control and one of another kind;
        // the inner test on `e` avoids a second warning for the first case.
        auto* field = dynamic_cast<InputField*>(e);
        if (!field) {
            if (e)
                m_engine.log().Warning("input script line " + std::to_string(c.line) + ": text '" + a[0] +
                                       "': refused, the control is no input field");
            return;
        }
        // As a player does: focus the field, replace what it holds, end the edit (Return).
        field->ActivateInputField();
        if (!field->isFocused()) {
            m_engine.log().Warning("input script line " + std::to_string(c.line) + ": text '" + a[0] +
                                   "': refused, the field is read-only");
            return;
        }
        field->SetText("");
        field->Type(a[1]);
        field->DeactivateInputField();
    } else if (c.verb == "choose") {
        UiElement* e = Reachable(c, a[0], {0.5f, 0.5f}, at);
        auto* list = dynamic_cast<Dropdown*>(e);
        if (!list) {
            if (e)
                m_engine.log().Warning("input script line " + std::to_string(c.line) + ": choose '" + a[0] +
                                       "': refused, the control is no drop-down");
            return;
        }
        // Option texts are compared before the argument is read as an index, so an option whose
        // text is "2" wins over the option at index 2. Among equal texts the first is taken.
        int option = -1;
        for (size_t k = 0; k < list->options.size() && option < 0; ++k)
            if (list->options[k] == a[1]) option = int(k);
        // Text that is no index leaves `option` at -1, and an index past the end is set back to
        // -1, so one test below refuses both.
        if (option < 0 && ToIndex(a[1], option) && option >= int(list->options.size())) option = -1;
        if (option < 0) {
            m_engine.log().Warning("input script line " + std::to_string(c.line) + ": choose '" + a[0] +
                                   "': refused, it has no option '" + a[1] + "'");
            return;
        }
        // A tap opens the list, a tap on the option (where the open list shows it) chooses it.
        m_steps.push_back({Step::Down, frame, finger, [at] { return at; }});
        m_steps.push_back({Step::Up, Later(frame, 1), finger, {}});
        // The list may be gone by the time the second tap plays, so the step holds a Ref and tests
        // it then, falling back to the point of the first tap.
        Ref<Dropdown> ref = list;
        // A choice made at frame 40 presses at 40 and 42 and releases at 41 and 43. The option's
        // rectangle is read at frame 42, after the first tap has had time to open the list.
        m_steps.push_back({Step::Down, Later(frame, 2), finger, [ref, option, at] {
                               return ref ? RectCentre(ref->OptionRect(option)) : at;
                           }});
        m_steps.push_back({Step::Up, Later(frame, 3), finger, {}});
    }
}

} // namespace propyard
