#pragma once
// An animation clip: keyframed local transforms of the animator's object and objects below it, and
// animation events that call a component's operation by name. Loaded from data/animations/<name>.json
// (asset path "animations/<name>") or written inline in a controller file:
//
//   {"length": 0.5,              seconds; default: the time of the last key or event (must come out above 0)
//    "loop": false,              starts again when it ends (a controller state may override this)
//    "curves": [
//      {"path": "Model",         object below the animator's object ("Model/Barrel" deeper, "" the object itself)
//       "property": "position",  "position", "rotation" or "scale", all local to the object's parent
//       "relative": false,       true: keys are offsets from the value the property had when the animator
//                                started: position added to it, rotation turning about the object's own
//                                axes (start x key), scale multiplying it; for clips shared by many models
//       "keys": [{"time": 0, "value": [0, 0, 0]}, {"time": 0.1, "value": [0, 0, -0.05]}]}],
//                                rotation values are Euler degrees [x, y, z] or {"x", "y", "z", "w"}
//    "events": [{"time": 0.25, "operation": "PlayFootstep", "argument": 1}]}
//                                "argument" is optional: a boolean, a number (whole: int, else float) or a string
//
// Keys are in time order within [0, length]. Values between keys are interpolated linearly (rotations
// along the shorter arc); before the first key and after the last the nearest key holds. An event calls
// the operation on the first component of the animator's object whose registered type has it, once each
// time the playing state passes the event's time (also when a frame jumps over it).
#include <memory>
#include <string>
#include <vector>
#include "platform/engine/core/Assets.h"
#include "platform/engine/core/Data.h"
#include "platform/engine/core/Value.h"
#include "platform/engine/math/Math.h"

namespace propyard {

enum class AnimatedProperty { Position, Rotation, Scale };
const char* AnimatedPropertyName(AnimatedProperty p);

struct Keyframe {
    float time = 0;
    Vector3 vector;      // position or scale keys
    Quaternion rotation; // rotation keys
};

struct AnimationCurve {
    std::string path;
    AnimatedProperty property = AnimatedProperty::Position;
    bool relative = false;
    std::vector<Keyframe> keys; // in time order, at least one

    Vector3 SampleVector(float time) const;
    Quaternion SampleRotation(float time) const;
};

struct AnimationEvent {
    float time = 0;
    std::string operation;
    Value argument;
};

class AnimationClip : public Asset {
public:
    float length() const { return m_length; }
    bool loop() const { return m_loop; }
    const std::vector<AnimationCurve>& curves() const { return m_curves; }
    // In time order.
    const std::vector<AnimationEvent>& events() const { return m_events; }
    // The asset path, or where an inline clip was written ("animators/weapon: layers[0].states[1].clip").
    std::string displayName() const { return path().empty() ? m_source : path(); }

    // Clips made in code; change a clip before any animator plays it.
    void SetLength(float seconds) { m_length = seconds; }
    void SetLoop(bool loop) { m_loop = loop; }
    void AddCurve(AnimationCurve curve) { m_curves.push_back(std::move(curve)); }
    void AddEvent(AnimationEvent event);
    void SetSource(std::string source) { m_source = std::move(source); }

    // A clip from the JSON form above; null with "<file>: field '...': reason" in `error`.
    static std::shared_ptr<AnimationClip> FromData(const DataValue& doc, const std::string& file, std::string& error);

private:
    float m_length = 1;
    bool m_loop = false;
    std::vector<AnimationCurve> m_curves;
    std::vector<AnimationEvent> m_events;
    std::string m_source;
};

} // namespace propyard
