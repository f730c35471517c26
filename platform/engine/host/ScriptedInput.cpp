#include "platform/engine/host/ScriptedInput.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace propyard {

namespace {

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

bool ToInt(const std::string& s, int& v) {
    char* end = nullptr;
    long x = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end) return false;
    v = int(x);
    return true;
}

bool ToFloat(const std::string& s, float& v) {
    char* end = nullptr;
    v = std::strtof(s.c_str(), &end);
    return !s.empty() && !*end;
}

bool DownUp(const std::string& s) { return s == "down" || s == "up"; }

} // namespace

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
        size_t dash = range.find('-');
        if (dash == std::string::npos) {
            if (!ToInt(range, c.first) || c.first < 0) return fail("expected a frame number, got '" + range + "'");
            c.last = c.first;
        } else if (!ToInt(range.substr(0, dash), c.first) || !ToInt(range.substr(dash + 1), c.last) || c.first < 0 ||
                   c.last < c.first) {
            return fail("expected a frame range a-b, got '" + range + "'");
        }
        if (t.size() < 2) return fail("a command is missing after the frame");
        c.verb = t[1];
        c.args.assign(t.begin() + 2, t.end());
        const auto& a = c.args;
        float f;
        int i;
        if (c.verb == "key") {
            if (a.size() != 2 || !DownUp(a[1])) return fail("expected: key NAME down|up");
            if (KeyFromName(a[0]) == KeyCode::None) return fail("unknown key '" + a[0] + "'");
        } else if (c.verb == "button") {
            if (a.size() != 2 || !DownUp(a[1])) return fail("expected: button NAME down|up");
        } else if (c.verb == "mouse") {
            if (a.size() != 2 || !ToInt(a[0], i) || i < 0 || i > 4 || !DownUp(a[1])) return fail("expected: mouse 0..4 down|up");
        } else if (c.verb == "move" || c.verb == "pointer") {
            if (a.size() != 2 || !ToFloat(a[0], f) || !ToFloat(a[1], f)) return fail("expected: " + c.verb + " X Y");
        } else if (c.verb == "scroll") {
            if (a.size() != 1 || !ToFloat(a[0], f)) return fail("expected: scroll NOTCHES");
        } else if (c.verb == "axis") {
            if (a.size() != 2 || !ToFloat(a[1], f)) return fail("expected: axis NAME VALUE");
        } else if (c.verb == "touch") {
            if (a.size() < 2 || !ToInt(a[0], i)) return fail("expected: touch ID down|move|up [X Y]");
            bool withPos = a[1] == "down" || a[1] == "move";
            if (!(withPos || a[1] == "up")) return fail("expected: touch ID down|move|up [X Y]");
            if (withPos && (a.size() != 4 || !ToFloat(a[2], f) || !ToFloat(a[3], f))) return fail("touch " + a[1] + " needs X Y");
            if (!withPos && a.size() != 2) return fail("touch up takes no position");
        } else if (c.verb == "quit") {
            if (!a.empty()) return fail("quit takes no arguments");
        } else if (c.verb == "screenshot") {
            if (a.size() != 1) return fail("expected: screenshot FILE");
        } else {
            return fail("unknown command '" + c.verb + "'");
        }
        out.push_back(std::move(c));
    }
    std::stable_sort(out.begin(), out.end(), [](const InputCommand& x, const InputCommand& y) { return x.first < y.first; });
    return true;
}

ScriptedInput::ScriptedInput(Engine& engine, std::vector<InputCommand> commands)
    : m_engine(engine), m_commands(std::move(commands)) {}

int ScriptedInput::lastFrame() const {
    int last = 0;
    for (auto& c : m_commands) last = std::max(last, c.last);
    return last;
}

void ScriptedInput::BeginFrame() {
    int frame = m_engine.time().frameCount();
    for (const InputCommand& c : m_commands) {
        if (c.first > frame) break;
        if (frame <= c.last) Apply(c, frame);
    }
}

void ScriptedInput::Apply(const InputCommand& c, int frame) {
    Input& in = m_engine.input();
    const auto& a = c.args;
    bool once = frame == c.first; // state changes happen once; per-frame amounts every frame of the range
    if (c.verb == "key") {
        if (once) in.SetKey(KeyFromName(a[0]), a[1] == "down");
    } else if (c.verb == "button") {
        if (once) in.SetNamedButton(a[0], a[1] == "down");
    } else if (c.verb == "mouse") {
        if (once) in.SetMouseButton(std::atoi(a[0].c_str()), a[1] == "down");
    } else if (c.verb == "move") {
        Vector2 d{std::strtof(a[0].c_str(), nullptr), std::strtof(a[1].c_str(), nullptr)};
        in.AddMouseDelta(d);
        in.SetMousePosition(in.mousePosition() + d);
    } else if (c.verb == "pointer") {
        in.SetMousePosition({std::strtof(a[0].c_str(), nullptr), std::strtof(a[1].c_str(), nullptr)});
    } else if (c.verb == "scroll") {
        in.AddScroll(std::strtof(a[0].c_str(), nullptr));
    } else if (c.verb == "axis") {
        in.OverrideAxis(a[0], std::strtof(a[1].c_str(), nullptr));
    } else if (c.verb == "touch") {
        int id = std::atoi(a[0].c_str());
        if (a[1] == "up") {
            if (once) in.TouchUp(id);
        } else {
            Vector2 p{std::strtof(a[2].c_str(), nullptr), std::strtof(a[3].c_str(), nullptr)};
            if (a[1] == "down" && once) in.TouchDown(id, p);
            else if (a[1] == "move") in.TouchMove(id, p);
        }
    } else if (c.verb == "quit") {
        m_engine.Quit();
    } else if (c.verb == "screenshot") {
        if (once && onScreenshot) onScreenshot(a[0]);
    }
}

} // namespace propyard
