#pragma once
// Test input for game worlds: feeds the engine's input at the start of frames, after the input has
// rolled over to the new frame, the way the window or a script does (so "went down" reads true in the
// frame a key comes down). Also copies the real data files a fixture scene needs into its folder.
#include "tests/support/TestEngine.h"
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace propyard::test {

class InputFeed : public EngineModule {
public:
    explicit InputFeed(Engine& engine) : m_engine(engine) {}
    static InputFeed& Install(Engine& engine) {
        return engine.AddModule(std::make_unique<InputFeed>(engine));
    }

    // Runs `change` at the start of the next frame only.
    void Next(std::function<void(Input&)> change) { m_next.push_back(std::move(change)); }
    void Key(KeyCode k, bool down) {
        Next([=](Input& in) { in.SetKey(k, down); });
    }
    // Pointer movement in pixels added in every frame until changed ("Mouse X" reads 0.1 per pixel).
    Vector2 move;

    void BeginFrame() override {
        Input& in = m_engine.input();
        auto changes = std::move(m_next);
        m_next.clear();
        for (auto& c : changes)
            c(in);
        if (move.x != 0 || move.y != 0) {
            in.AddMouseDelta(move);
            in.SetMousePosition(in.mousePosition() + move);
        }
    }

private:
    Engine& m_engine;
    std::vector<std::function<void(Input&)>> m_next;
};

// Copies data/<relative> of the repository into `dir`.
inline void CopyDataFile(const TempDir& dir, const std::string& relative) {
    std::ifstream in(DataRoot() + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    dir.Write(relative, text.str());
}

// A fixture folder with the project settings and the on-screen controls of the real data.
inline void WriteFixtureData(const TempDir& dir) {
    CopyDataFile(dir, "project.json");
    CopyDataFile(dir, "input/keymap.json");
    CopyDataFile(dir, "resources/UI/TouchOverlay.json");
}

} // namespace propyard::test
