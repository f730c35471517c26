#pragma once
// An animator controller: the parameters and the state machines (one per layer) that an Animator runs.
// Shared, read-only game data, loaded from data/animators/<name>.json (asset path "animators/<name>"):
//
//   {"parameters": [
//      {"name": "fire", "type": "Trigger"},
//      {"name": "fireSpeed", "type": "Float", "default": 1},   default 0 (Float, Int), false (Bool)
//      {"name": "grounded", "type": "Bool", "default": true},
//      {"name": "weapon", "type": "Int", "default": 0}],
//    "layers": [
//      {"name": "Base",                 default "Base" for the first layer, "Layer <index>" for others
//       "weight": 1,                    0..1, how much of the layer's pose covers the layers before it
//       "defaultState": "idle",         the first state when omitted
//       "states": [
//         {"name": "idle", "clip": {"asset": "animations/weapon_idle"}},
//         {"name": "fire", "clip": {"asset": "animations/weapon_fire"},
//          "speed": 1,                  playback speed of the clip
//          "speedParameter": "fireSpeed",   a Float parameter that multiplies the speed
//          "loop": false,               overrides the clip's own flag
//          "transitions": [{"to": "idle", "exitTime": 1, "duration": 0.05}]}],
//       "anyState": [{"to": "fire", "conditions": [{"parameter": "fire"}]}]}]}
//
// "clip" is {"asset": "animations/<name>"}, a clip written inline (the fields of a clip file, see
// AnimationClip.h), or absent: a state without a clip animates nothing and lasts 1 second.
//
// Transitions leave a state ("transitions") or any state of the layer ("anyState", checked first); the
// first whose conditions all hold and whose exit time has come is taken:
//   "to"                   a state of the same layer
//   "conditions"           [{"parameter": "fire"}]                      trigger set, or bool true ("mode": "If")
//                          [{"parameter": "grounded", "mode": "IfNot"}] bool false
//                          [{"parameter": "speed", "mode": "Greater", "threshold": 0.1}]  also "Less"; Float or Int
//                          [{"parameter": "weapon", "mode": "Equals", "threshold": 2}]    also "NotEqual"; Int
//   "exitTime"             normalised time of the state (1 = the end of its clip) before which the transition
//                          waits; below 1 on a looping state it comes once in every loop. Without it the
//                          transition is taken as soon as its conditions hold. A transition needs
//                          conditions, an exit time or both.
//   "duration"             seconds of cross-fade (default 0): the new state is current at once, and the
//                          transforms blend from the old state's pose (which keeps playing, without its
//                          events) to the new one's; a transition taken during a fade starts a new fade from
//                          the state that was current, dropping the older one
//   "offset"               normalised time at which the new state starts (default 0)
//   "canTransitionToSelf"  any-state transitions only: may restart the current state (default false)
// Triggers that a transition's conditions test are consumed when it is taken.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "platform/engine/anim/AnimationClip.h"
#include "platform/engine/core/Assets.h"
#include "platform/engine/core/Data.h"

namespace propyard {

// The stable 32-bit hash of parameter and state names (FNV-1a), as Animator::StringToHash.
constexpr int AnimatorNameHash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= uint8_t(c);
        h *= 16777619u;
    }
    return int(h);
}

enum class AnimatorParameterType { Float, Int, Bool, Trigger };
const char* AnimatorParameterTypeName(AnimatorParameterType t);

struct AnimatorParameter {
    std::string name;
    int nameHash = 0;
    AnimatorParameterType type = AnimatorParameterType::Float;
    float defaultFloat = 0;
    int defaultInt = 0;
    bool defaultBool = false;
};

enum class AnimatorConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };

struct AnimatorCondition {
    int parameter = 0; // index into the controller's parameters
    AnimatorConditionMode mode = AnimatorConditionMode::If;
    float threshold = 0;
};

struct AnimatorTransition {
    int destination = 0; // state index in the layer
    std::vector<AnimatorCondition> conditions;
    bool hasExitTime = false;
    float exitTime = 0;
    float duration = 0; // seconds
    float offset = 0;   // normalised
    bool canTransitionToSelf = false;
};

struct AnimatorState {
    std::string name;
    int nameHash = 0;     // of the short name
    int fullPathHash = 0; // of "<layer>.<state>"
    AssetRef<AnimationClip> clip;
    float speed = 1;
    int speedParameter = -1; // Float parameter index, -1: none
    bool loop = false;
    std::vector<AnimatorTransition> transitions;

    // Seconds of the clip at speed 1 (1 without a clip).
    float length() const { return clip ? clip->length() : 1.0f; }
};

struct AnimatorLayer {
    std::string name;
    float weight = 1;
    int defaultState = 0;
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> anyStateTransitions;

    int FindState(std::string_view name) const;
    int FindState(int hash) const; // short-name or full-path hash
};

class AnimatorController : public Asset {
public:
    const std::vector<AnimatorParameter>& parameters() const { return m_parameters; }
    const std::vector<AnimatorLayer>& layers() const { return m_layers; }
    // Every clip its states play, each once.
    const std::vector<const AnimationClip*>& clips() const { return m_clips; }

    int FindParameter(int hash) const; // -1 when absent
    int FindParameter(std::string_view name) const { return FindParameter(AnimatorNameHash(name)); }
    int FindLayer(std::string_view name) const;

    // A controller from the JSON form above; clips named by asset path are loaded through `assets`.
    // Null with "<file>: field '...': reason" in `error`.
    static std::shared_ptr<AnimatorController> FromData(Assets& assets, const DataValue& doc, const std::string& file,
                                                        std::string& error);

private:
    struct Reader;
    std::vector<AnimatorParameter> m_parameters;
    std::vector<AnimatorLayer> m_layers;
    std::vector<const AnimationClip*> m_clips;
};

} // namespace propyard
