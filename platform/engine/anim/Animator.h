#pragma once
// The Animator component: runs an AnimatorController on its object. Each frame (the engine's animation
// pass, after every OnFrame and the sequences) it advances the current state of every layer by the
// scaled frame time x `speed` x the state's speed (x its speed parameter when bound), takes the
// transitions that are due, writes the pose of every transform property its clips animate, then calls
// the animation events the states passed. A time scale of 0 (or `speed` 0) freezes it: no time, no
// transitions, no events.
//
// Poses: every property that any clip of the controller animates is written every frame. A layer's
// current state sets the properties its clip has curves for; properties it does not animate keep what
// the layers before wrote, and on the first layer the value they had when the animator started (its
// default values). During a cross-fade the old state's pose blends into the new one's.
//
// Parameters, states and defaults are built on first use (any call below or the first update), when
// the default values of the animated properties are recorded. Enabling the animator again (its object
// reactivated) puts every layer back in its default state and the parameters at their defaults,
// unless `keepStateOnDisable` is set; the pose stays as it was until the next update.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "platform/engine/anim/AnimatorController.h"
#include "platform/engine/core/Component.h"
#include "platform/engine/core/Ref.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class AnimationModule;

// The current state of one layer.
struct AnimatorStateInfo {
    int shortNameHash = 0;
    int fullPathHash = 0;      // of "<layer>.<state>"
    float normalizedTime = 0;  // 1 per pass through the clip; the whole part counts completed loops
    float length = 0;          // seconds of the state's clip at speed 1 (1 without a clip)
    float speed = 1;           // the state's own speed
    float speedMultiplier = 1; // its speed parameter's value, 1 when none is bound
    bool loop = false;

    // The short name or "<layer>.<state>".
    bool IsName(std::string_view name) const;
};

class Animator : public Component {
public:
    Animator();
    ~Animator() override;

    // Fields (scene data): "controller", "speed", "keepStateOnDisable".
    float speed = 1;
    bool keepStateOnDisable = false;
    const AssetRef<AnimatorController>& controller() const { return m_controller; }
    // A new controller: the old one's animated properties get their default values back first.
    void SetController(AssetRef<AnimatorController> controller);

    static constexpr int StringToHash(std::string_view name) { return AnimatorNameHash(name); }

    // Parameters by name or by StringToHash(name). An unknown name or a wrong type is a warning (once
    // per name) and does nothing; getters then read false / 0.
    void SetTrigger(std::string_view name) { SetTrigger(StringToHash(name), name); }
    void SetTrigger(int id) { SetTrigger(id, {}); }
    void ResetTrigger(std::string_view name) { ResetTrigger(StringToHash(name), name); }
    void ResetTrigger(int id) { ResetTrigger(id, {}); }
    void SetBool(std::string_view name, bool value) { SetBool(StringToHash(name), value, name); }
    void SetBool(int id, bool value) { SetBool(id, value, {}); }
    bool GetBool(std::string_view name) const { return GetBool(StringToHash(name), name); }
    bool GetBool(int id) const { return GetBool(id, {}); }
    void SetFloat(std::string_view name, float value) { SetFloat(StringToHash(name), value, name); }
    void SetFloat(int id, float value) { SetFloat(id, value, {}); }
    float GetFloat(std::string_view name) const { return GetFloat(StringToHash(name), name); }
    float GetFloat(int id) const { return GetFloat(id, {}); }
    void SetInteger(std::string_view name, int value) { SetInteger(StringToHash(name), value, name); }
    void SetInteger(int id, int value) { SetInteger(id, value, {}); }
    int GetInteger(std::string_view name) const { return GetInteger(StringToHash(name), name); }
    int GetInteger(int id) const { return GetInteger(id, {}); }
    bool HasParameter(std::string_view name) const;
    // A trigger set and not yet consumed by a transition.
    bool IsTriggerSet(std::string_view name) const;

    int layerCount() const;
    int GetLayerIndex(std::string_view name) const; // -1 when absent
    float GetLayerWeight(int layer) const;
    void SetLayerWeight(int layer, float weight);

    // Without a controller, or for a layer it does not have, an empty record (hash 0).
    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
    // A cross-fade from the previous state is still blending.
    bool IsInTransition(int layer) const;
    // Switches the layer to a state (short name) at once, at a normalised time, without a cross-fade.
    void Play(std::string_view stateName, int layer = 0, float normalizedTime = 0);

    // Back to how the animator started: every property its clips animate gets its default value, the
    // parameters their defaults (triggers reset) and every layer its default state at time 0.
    void WriteDefaultValues();
    // Also finds the animated objects again (children added, renamed or replaced since): defaults are
    // written back, objects bound now for the first time record their current values as defaults.
    void Rebind();

    // Engine side: one frame of `deltaTime` scaled seconds (the animation module calls this).
    void Update(float deltaTime);

    void OnEnabled() override;
    void OnDisabled() override;

private:
    struct ParamValue {
        float f = 0;
        int i = 0;
        bool b = false;
    };
    struct LayerRun {
        int state = 0;
        double time = 0;        // seconds of clip time since the state began
        bool fresh = true;      // events at the start time are still due
        int fadeState = -1;     // state blending out, -1: none
        double fadeTime = 0;
        float fadeElapsed = 0;
        float fadeDuration = 0;
        float weight = 1;
    };
    struct Binding {
        Ref<Transform> target;
        const Transform* identity = nullptr;
        AnimatedProperty property = AnimatedProperty::Position;
        Vector3 defaultVector;
        Quaternion defaultRotation;
        Vector3 vector; // this frame's value
        Quaternion rotation;
    };
    struct Sample {
        Vector3 vector;
        Quaternion rotation;
        bool set = false;
    };
    struct PendingEvent {
        const AnimationClip* clip;
        const AnimationEvent* event;
    };

    bool Ready() const; // builds the runtime on first use; false without a controller
    void Build() const;
    // Binds every curve of the controller's clips; bindings in `previous` lend their default values.
    void BindClips(const std::vector<Binding>* previous) const;
    void ResetRun() const;
    void RestoreDefaults();
    int Param(int id, std::string_view name, AnimatorParameterType type, const char* what) const;
    void SetTrigger(int id, std::string_view name);
    void ResetTrigger(int id, std::string_view name);
    void SetBool(int id, bool value, std::string_view name);
    bool GetBool(int id, std::string_view name) const;
    void SetFloat(int id, float value, std::string_view name);
    float GetFloat(int id, std::string_view name) const;
    void SetInteger(int id, int value, std::string_view name);
    int GetInteger(int id, std::string_view name) const;
    bool LayerOk(int layer) const;

    double StateSpeed(const AnimatorState& s) const;
    bool Holds(const AnimatorTransition& t) const;
    const AnimatorTransition* DueNow(const AnimatorLayer& layer, const LayerRun& run) const;
    const AnimatorTransition* FirstCrossing(const AnimatorLayer& layer, const LayerRun& run, double from, double to,
                                            double& at) const;
    void Take(const AnimatorLayer& layer, LayerRun& run, const AnimatorTransition& t);
    void AdvanceLayer(const AnimatorLayer& layer, LayerRun& run, double dt);
    void CollectEvents(const AnimatorState& s, LayerRun& run, double from, double to);
    void SampleState(const AnimatorState& s, double time, std::vector<Sample>& out) const;
    void EvaluatePose();
    void WritePose();
    void CallEvent(const AnimationClip& clip, const AnimationEvent& e);
    // Logs a warning the first time `key` comes up on this animator.
    void WarnOnce(std::string_view key, const std::string& text) const;

    AssetRef<AnimatorController> m_controller;
    AnimationModule* m_module = nullptr;
    bool m_everEnabled = false;

    // Runtime, built lazily for m_controller.
    mutable const AnimatorController* m_builtFor = nullptr;
    mutable std::vector<ParamValue> m_params;
    mutable std::vector<LayerRun> m_layers;
    mutable std::vector<Binding> m_bindings;
    mutable std::unordered_map<const AnimationClip*, std::vector<int>> m_curveBindings; // curve -> binding, -1: unbound
    std::vector<Sample> m_fromPose, m_toPose;
    std::vector<PendingEvent> m_events;
    mutable std::unordered_set<int> m_warned;
};

} // namespace propyard
