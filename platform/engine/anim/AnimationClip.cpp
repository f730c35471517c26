/*
 * Samples animation curves at a point in time and builds clips from parsed data files. FromData
 * hands the document to ReadClip, which reads curves and events through a FileReader; the first
 * failure stops the reading and its message travels back in the reader's error. Sampling finds the
 * two keys around a time and blends between them, and it relies on the keys being in time order,
 * which ReadCurve enforces. Events may come in any order, since AddEvent sorts them in.
 */
#include "platform/engine/anim/AnimationClip.h"
#include "platform/engine/anim/AnimationFile.h"

#include <algorithm>

namespace propyard {

// These names are also the file format's words: ReadProperty compares against them, so changing
// one changes which files load.
const char* AnimatedPropertyName(AnimatedProperty p) {
    switch (p) {
    case AnimatedProperty::Position: return "position";
    case AnimatedProperty::Rotation: return "rotation";
    case AnimatedProperty::Scale: return "scale";
    }
    return "?";
}

namespace {
// Index of the first key after `time` (1..n-1) and the blend towards it; keys.size() >= 2.
size_t Segment(const std::vector<Keyframe>& keys, float time, float& t) {
    // Finds the first key strictly later than time. The callers have already handled times at or
    // outside the ends, so the result is neither the first key nor the end. With keys at 0, 1, 1
    // and 2, time 1 gives index 3, so the later of the two equal keys takes over.
    auto it = std::upper_bound(keys.begin(), keys.end(), time, [](float v, const Keyframe& k) { return v < k.time; });
    size_t i = size_t(it - keys.begin());
    const Keyframe& a = keys[i - 1];
    const Keyframe& b = keys[i];
    // Between keys at 1 and 3, time 1.5 gives 0.25. The check keeps keys with equal times from
    // dividing by 0.
    t = b.time > a.time ? (time - a.time) / (b.time - a.time) : 1.0f;
    return i;
}
} // namespace

// Times outside the keys hold the first or last value. A curve with one key always ends in one of
// these two checks, so Segment gets at least two keys. An empty curve gives a default vector.
Vector3 AnimationCurve::SampleVector(float time) const {
    if (keys.empty()) return {};
    if (time <= keys.front().time) return keys.front().vector;
    if (time >= keys.back().time) return keys.back().vector;
    float t;
    size_t i = Segment(keys, time, t);
    return Vector3::Lerp(keys[i - 1].vector, keys[i].vector, t);
}

// Same steps for the rotation field, with Slerp. ReadCurve fills either vector or rotation,
// depending on the curve's property, so the caller must sample with the matching method.
Quaternion AnimationCurve::SampleRotation(float time) const {
    if (keys.empty()) return {};
    if (time <= keys.front().time) return keys.front().rotation;
    if (time >= keys.back().time) return keys.back().rotation;
    float t;
    size_t i = Segment(keys, time, t);
    return Quaternion::Slerp(keys[i - 1].rotation, keys[i].rotation, t);
}

void AnimationClip::AddEvent(AnimationEvent event) {
    // upper_bound puts an event behind those with the same time, so events at one moment keep the
    // order in which they were added.
    auto at = std::upper_bound(m_events.begin(), m_events.end(), event.time,
                               [](float t, const AnimationEvent& e) { return t < e.time; });
    m_events.insert(at, std::move(event));
}

std::shared_ptr<AnimationClip> AnimationClip::FromData(const DataValue& doc, const std::string& file, std::string& error) {
    anim::FileReader r{file};
    auto clip = std::make_shared<AnimationClip>();
    // A failed read may leave the clip partly filled; it is dropped and the caller gets null and
    // the message.
    if (!anim::ReadClip(r, doc, *clip)) {
        error = r.error;
        return nullptr;
    }
    return clip;
}

namespace anim {

namespace {

// The match is exact, including case.
bool ReadProperty(FileReader& r, const DataValue& v, AnimatedProperty& out) {
    if (!v.isString()) return r.Fail(std::string("expected \"position\", \"rotation\" or \"scale\", got ") + v.kindName());
    for (AnimatedProperty p : {AnimatedProperty::Position, AnimatedProperty::Rotation, AnimatedProperty::Scale})
        if (v.AsString() == AnimatedPropertyName(p)) { out = p; return true; }
    return r.Fail("'" + v.AsString() + "' is not one of position, rotation, scale");
}

// The property has to be read before the keys, because it decides how their values are parsed.
// Path and relative are optional and keep the curve's defaults.
bool ReadCurve(FileReader& r, const DataValue& v, AnimationCurve& curve) {
    if (!r.Object(v, {"path", "property", "relative", "keys"})) return false;
    if (const DataValue* p = v.Find("path")) {
        FieldScope s(r, "path");
        if (!p->isString()) return r.Fail(std::string("expected a string, got ") + p->kindName());
        curve.path = p->AsString();
    }
    const DataValue* prop = v.Find("property");
    if (!prop) return r.Fail("a curve names its \"property\"");
    {
        FieldScope s(r, "property");
        if (!ReadProperty(r, *prop, curve.property)) return false;
    }
    if (const DataValue* rel = v.Find("relative")) {
        FieldScope s(r, "relative");
        if (!r.Bool(*rel, curve.relative)) return false;
    }
    const DataValue* keys = v.Find("keys");
    if (!keys) return r.Fail("a curve has \"keys\"");
    FieldScope s(r, "keys");
    if (!r.Array(*keys)) return false;
    // ReadClip calls keys.back() on each curve it has read, which needs at least one key.
    if (keys->size() == 0) return r.Fail("a curve has at least one key");
    for (size_t i = 0; i < keys->size(); ++i) {
        FieldScope k(r, "", i);
        const DataValue& key = (*keys)[i];
        if (!r.Object(key, {"time", "value"})) return false;
        Keyframe kf;
        const DataValue* time = key.Find("time");
        const DataValue* value = key.Find("value");
        if (!time || !value) return r.Fail("a key has a \"time\" and a \"value\"");
        {
            FieldScope t(r, "time");
            if (!r.Float(*time, kf.time)) return false;
            if (kf.time < 0) return r.Fail("a key's time is 0 or later");
            // Equal times are allowed and make a jump: the value changes at once from one key to
            // the next.
            if (!curve.keys.empty() && kf.time < curve.keys.back().time)
                return r.Fail("keys are in time order (this one comes before the previous key)");
        }
        FieldScope val(r, "value");
        bool ok = curve.property == AnimatedProperty::Rotation ? r.Rotation(*value, kf.rotation) : r.Vector(*value, kf.vector);
        if (!ok) return false;
        curve.keys.push_back(kf);
    }
    return true;
}

// Time and operation are required; without an argument the event keeps its default one.
bool ReadEvent(FileReader& r, const DataValue& v, AnimationEvent& e) {
    if (!r.Object(v, {"time", "operation", "argument"})) return false;
    const DataValue* time = v.Find("time");
    const DataValue* op = v.Find("operation");
    if (!time || !op) return r.Fail("an event has a \"time\" and an \"operation\"");
    {
        FieldScope s(r, "time");
        if (!r.Float(*time, e.time)) return false;
        if (e.time < 0) return r.Fail("an event's time is 0 or later");
    }
    {
        FieldScope s(r, "operation");
        if (!r.Name(*op, e.operation)) return false;
    }
    if (const DataValue* arg = v.Find("argument")) {
        FieldScope s(r, "argument");
        if (!r.Argument(*arg, e.argument)) return false;
    }
    return true;
}

} // namespace

bool ReadClip(FileReader& r, const DataValue& doc, AnimationClip& clip) {
    if (!r.Object(doc, {"length", "loop", "curves", "events"})) return false;
    float last = 0;
    if (const DataValue* curves = doc.Find("curves")) {
        FieldScope s(r, "curves");
        if (!r.Array(*curves)) return false;
        // Curves are collected here first and reach the clip only when the whole list is valid.
        // Two curves may share a path if their properties differ.
        std::vector<AnimationCurve> read;
        for (size_t i = 0; i < curves->size(); ++i) {
            FieldScope c(r, "", i);
            AnimationCurve curve;
            if (!ReadCurve(r, (*curves)[i], curve)) return false;
            for (auto& other : read)
                if (other.path == curve.path && other.property == curve.property)
                    return r.Fail("a second " + std::string(AnimatedPropertyName(curve.property)) + " curve for '" + curve.path + "'");
            // The keys are in time order, so the last one is the latest.
            last = std::max(last, curve.keys.back().time);
            read.push_back(std::move(curve));
        }
        for (auto& c : read) clip.AddCurve(std::move(c));
    }
    if (const DataValue* events = doc.Find("events")) {
        FieldScope s(r, "events");
        if (!r.Array(*events)) return false;
        for (size_t i = 0; i < events->size(); ++i) {
            FieldScope e(r, "", i);
            AnimationEvent ev;
            if (!ReadEvent(r, (*events)[i], ev)) return false;
            last = std::max(last, ev.time);
            clip.AddEvent(std::move(ev));
        }
    }
    // Without a "length" the clip ends at its latest key or event. With keys up to 1.5 and an
    // event at 2 that is 2 seconds; a stated length of 3 is accepted and 1.8 is refused.
    float length = last;
    if (const DataValue* len = doc.Find("length")) {
        FieldScope s(r, "length");
        if (!r.Float(*len, length)) return false;
        if (length <= 0) return r.Fail("the length is above 0 seconds");
        if (length < last) return r.Fail("a key or event at " + FormatNumber(last) + " s lies beyond the length");
    } else if (length <= 0) {
        // Reached for example by a clip with only keys at time 0, or with no curves and events at
        // all.
        return r.Fail("the clip needs a \"length\" above 0 seconds (its keys and events end at 0)");
    }
    clip.SetLength(length);
    // Without "loop" the clip keeps its default setting.
    if (const DataValue* loop = doc.Find("loop")) {
        FieldScope s(r, "loop");
        bool l = false;
        if (!r.Bool(*loop, l)) return false;
        clip.SetLoop(l);
    }
    return true;
}

} // namespace anim
} // namespace propyard
