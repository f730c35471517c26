#pragma once
// Undo and redo of what the player does to the sandbox's world: spawning (CRATE, BALL, BUS), welding,
// tying a balloon, removing, CLEAR PROPS and POP BALLOONS, and a physics-gun hold from grab to release
// (a move or a throw, a freeze, an unfreeze). The tools report each action as it happens (WorldEdits);
// each becomes one step.
//
// Undo brings back what the step removed exactly as it was (pose, velocity, what was welded or tied to
// it, frozen state; taken as a copy kept aside when it went), takes away what it made, cuts a weld
// (the part keeps its place and gets its own body back) and puts a moved body back where it was picked
// up, at rest. Redo does the step again. A step whose object has gone since (fell apart, exploded, was
// cleaned up, a pooled object taken for something else) is skipped with a short message and dropped;
// nothing is made twice. While the physics gun holds a body, undo and redo wait for it to let go.
//
// Controls: the virtual buttons "Undo" and "Redo" (UNDO and REDO on the HUD; Ctrl+Z, Ctrl+Y and
// Ctrl+Shift+Z; Back with the left or right bumper on a gamepad, through the key map), and the
// operations Undo and Redo for buttons bound in data. The latest message shows on `messageText`.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>
#include "common/WorldEdits.h"
#include "platform/engine.h"
#include "sandbox/history/WorldState.h"

namespace propyard {

class Text;

class WorldHistory : public WorldEdits {
public:
    int maxSteps = 200;          // the oldest steps go beyond this
    Ref<Text> messageText;       // the line for what undo and redo did
    float messageSeconds = 3;    // how long a message stays (unscaled seconds)
    std::string undoButton = "Undo", redoButton = "Redo";

    WorldHistory();
    ~WorldHistory() override;

    void Undo();
    void Redo();
    int undoCount() const { return int(m_undo.size()); }
    int redoCount() const { return int(m_redo.size()); }
    // The label of the step Undo would take back, empty when none.
    std::string nextUndo() const;
    const std::string& lastMessage() const { return m_message; }

    // WorldEdits
    void Spawned(SceneObject& object, std::string_view what) override;
    void Welded(SceneObject& child, SceneObject& parent) override;
    void WillRemove(const std::vector<SceneObject*>& objects, std::string_view what) override;
    void Grabbed(Rigidbody& body, bool wasKinematic) override;
    void Released(Rigidbody& body) override;

    void OnCreated() override;
    void OnEnabled() override;
    void OnFrame() override;

    struct Ghost;
    struct Change;
    struct Step;

private:
    // Entities: every object a step names, by a number that stays when undo brings the object back as
    // a new copy. Gone: destroyed, or switched off or taken again by a pool since.
    int IdOf(SceneObject& o);
    SceneObject* Live(int id) const;
    void Bind(int id, SceneObject& o);

    std::unique_ptr<Ghost> MakeGhost(SceneObject& o);
    // Brings a ghost back into the world; false (nothing made) when what it hung on is gone or it is
    // there already.
    bool Bring(Ghost& g, std::string& why);
    bool Take(int id, std::unique_ptr<Ghost>& into, std::string& why);
    bool ApplyChange(Change& c, bool undo, std::string& why);

    void Push(std::unique_ptr<Step> s);
    void Say(std::string text);
    bool Holding();
    void Run(bool undo);

    struct Entity {
        Ref<SceneObject> object;
        uint32_t activations = 0;
    };
    std::unordered_map<int, Entity> m_entities;
    std::unordered_map<const SceneObject*, int> m_idOf;
    int m_nextId = 1;
    std::unique_ptr<Scene> m_stash; // the ghosts: copies that receive no callbacks
    std::deque<std::unique_ptr<Step>> m_undo;
    std::deque<std::unique_ptr<Step>> m_redo;
    struct Hold {
        Ref<Rigidbody> body;
        int id = 0;
        BodyState before;
    };
    std::optional<Hold> m_hold;
    std::string m_message;
    float m_messageLeft = 0;
    bool m_busy = false; // undoing or redoing: the tools' reports are ours
};

} // namespace propyard
