/*
 * Plays the states of a controller's layers and writes the blended result to transforms. Update
 * advances every layer, taking transitions and queueing clip events, then builds the pose from the
 * default values up through the layers and writes it; the events are called last, because they may
 * replace the controller or destroy the animator. Ready builds the bindings and the run state on
 * first use and again after the controller was replaced. A binding stands for one property of one
 * transform, is shared by all clips that animate it, and keeps the default value that relative
 * curves and resets start from.
 */
#include "platform/engine/anim/Animator.h"
#include "platform/engine/anim/AnimationModule.h"
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Registry.h"
#include "platform/engine/core/SceneObject.h"
#include "platform/engine/core/Transform.h"

#include <algorithm>
#include <cmath>

namespace propyard {

namespace {
// Transitions one layer may take in one update: enough for an exit-time chain through short states,
// and an end to two transitions that keep re-enabling each other.
constexpr int kMaxTransitionsPerUpdate = 4;
// Normalised time within which an exit time counts as reached: sums of float frame times drift by
// about 1e-7 per frame, and a state lasting 0.25 s must end in its 15th frame at 60 frames per second.
constexpr double kExitEpsilon = 1e-5;
// Loops of one state whose events are called in one update, at most (a tiny looping clip at high speed).
constexpr long long kMaxEventPasses = 64;

// The lower bound keeps the divisions by length finite: a state of length 0 is timed as if it
// lasted a microsecond.
double LengthOf(const AnimatorState& s) { return std::max(double(s.length()), 1e-6); }

std::string NameOf(const AnimatorController& c) { return c.path().empty() ? "(made in code)" : "'" + c.path() + "'"; }
} // namespace

bool AnimatorStateInfo::IsName(std::string_view name) const {
    const int h = AnimatorNameHash(name);
    return h == shortNameHash || h == fullPathHash;
}

Animator::Animator() = default;
Animator::~Animator() = default;

// ---- set-up -------------------------------------------------------------------------------------

void Animator::SetController(AssetRef<AnimatorController> controller) {
    if (controller == m_controller) return;
    // Has to come before the bindings are cleared, as they hold the defaults. The next build reads
    // its defaults from the transforms, so without this the last pose of the old controller would
    // become the default of the new one.
    if (m_builtFor) RestoreDefaults();
    m_controller = std::move(controller);
    // Makes the next Ready call build again, so nothing is bound until the animator is used.
    m_builtFor = nullptr;
    m_bindings.clear();
    m_curveBindings.clear();
}

bool Animator::Ready() const {
    if (!m_controller) return false;
    // Getters reach this too, so a parameter can be set or read before the first update.
    if (m_builtFor != m_controller.get()) Build();
    return true;
}

void Animator::Build() const {
    m_builtFor = m_controller.get();
    m_bindings.clear();
    m_curveBindings.clear();
    BindClips(nullptr);
    ResetRun();
}

// Gives every curve of every clip an index into m_bindings, or -1 if its object is not found.
// Curves for the same transform and property get the same index, also across clips, which is what
// lets two states blend: if both move "Model", their samples land in the same slot. `previous`
// holds the bindings from before a Rebind, whose recorded defaults are taken over instead of being
// read again.
void Animator::BindClips(const std::vector<Binding>* previous) const {
    for (const AnimationClip* clip : m_controller->clips()) {
        std::vector<int>& map = m_curveBindings[clip];
        map.assign(clip->curves().size(), -1);
        for (size_t i = 0; i < clip->curves().size(); ++i) {
            const AnimationCurve& curve = clip->curves()[i];
            Transform* t = curve.path.empty() ? &transform() : transform().Find(curve.path);
            if (!t) {
                WarnOnce("path:" + curve.path, "clip '" + clip->displayName() + "' animates '" + curve.path +
                                                   "', which is not below '" + object().name() + "'");
                continue;
            }
            // The target is tested as well because it is null once its transform is gone; a new
            // transform at the same address then does not inherit the old defaults.
            auto same = [&](const Binding& b) { return b.identity == t && b.property == curve.property && b.target; };
            auto it = std::find_if(m_bindings.begin(), m_bindings.end(), same);
            if (it == m_bindings.end()) {
                Binding b;
                b.target = t;
                b.identity = t;
                b.property = curve.property;
                const Binding* old = nullptr;
                if (previous)
                    if (auto o = std::find_if(previous->begin(), previous->end(), same); o != previous->end()) old = &*o;
                if (old) {
                    b.defaultVector = old->defaultVector;
                    b.defaultRotation = old->defaultRotation;
                } else {
                    // For a rotation curve the vector holds the position, but it is not written
                    // back, since writing goes by the binding's property.
                    b.defaultVector = curve.property == AnimatedProperty::Scale ? t->localScale() : t->localPosition();
                    b.defaultRotation = t->localRotation();
                }
                m_bindings.push_back(b);
                it = m_bindings.end() - 1;
            }
            // An index stays valid when a later push_back moves the bindings; a pointer would not.
            map[i] = int(it - m_bindings.begin());
        }
    }
}

// Starts the run over: parameter values, set triggers and layer weights changed from code are lost
// as well as the playing states.
void Animator::ResetRun() const {
    const auto& params = m_controller->parameters();
    m_params.assign(params.size(), {});
    for (size_t i = 0; i < params.size(); ++i) {
        m_params[i].f = params[i].defaultFloat;
        m_params[i].i = params[i].defaultInt;
        // A trigger starts unset whatever its defaultBool says.
        m_params[i].b = params[i].type == AnimatorParameterType::Bool && params[i].defaultBool;
    }
    const auto& layers = m_controller->layers();
    m_layers.assign(layers.size(), {});
    for (size_t i = 0; i < layers.size(); ++i) {
        m_layers[i].state = layers[i].defaultState;
        m_layers[i].weight = layers[i].weight;
    }
}

void Animator::RestoreDefaults() {
    for (const Binding& b : m_bindings) {
        Transform* t = b.target.get();
        if (!t) continue;
        switch (b.property) {
        case AnimatedProperty::Position: t->SetLocalPosition(b.defaultVector); break;
        case AnimatedProperty::Rotation: t->SetLocalRotation(b.defaultRotation); break;
        case AnimatedProperty::Scale: t->SetLocalScale(b.defaultVector); break;
        }
    }
}

// Transforms go back to their defaults at once; the default states show from the next update on.
void Animator::WriteDefaultValues() {
    if (!Ready()) return;
    RestoreDefaults();
    ResetRun();
}

void Animator::Rebind() {
    if (!Ready()) return;
    RestoreDefaults();
    // RestoreDefaults above still needed the bindings in place. They are then set aside so that
    // BindClips can look up known defaults while it fills the empty list.
    std::vector<Binding> previous = std::move(m_bindings);
    m_bindings.clear();
    m_curveBindings.clear();
    // Lets a path that is still missing after the rebind be reported again.
    m_warned.clear();
    BindClips(&previous);
    ResetRun();
}

void Animator::OnEnabled() {
    if (!m_module) m_module = engine().module<AnimationModule>();
    if (m_module) m_module->Add(*this);
    else log().Error("Animator does not run: the animation module is not installed (InstallAnimation)", this);
    // The first enable skips the reset, so parameters set before it survive. Without a build there
    // is no run state to reset, and Ready will create it fresh.
    if (m_everEnabled && !keepStateOnDisable && m_builtFor) ResetRun();
    m_everEnabled = true;
}

void Animator::OnDisabled() {
    if (m_module) m_module->Remove(*this);
}

void Animator::WarnOnce(std::string_view key, const std::string& text) const {
    // The key decides what counts as the same warning, not the text, so a faulty call made every
    // frame is logged once.
    if (m_warned.insert(AnimatorNameHash(key)).second) log().Warning("Animator: " + text, this);
}

// ---- parameters ---------------------------------------------------------------------------------

int Animator::Param(int id, std::string_view name, AnimatorParameterType type, const char* what) const {
    if (!Ready()) {
        WarnOnce("no controller", std::string(what) + " without a controller: set the animator's \"controller\"");
        return -1;
    }
    // The index found here fits both the controller's parameters and m_params, which ResetRun
    // sizes alike. The callers treat -1 as "do nothing" or return false or 0.
    const int i = m_controller->FindParameter(id);
    if (i < 0) {
        // Callers that pass only a hash leave the name empty, and the warning then shows the
        // number.
        std::string label = name.empty() ? std::string("with hash ") : std::string("'");
        label += name.empty() ? std::to_string(id) : std::string(name) + "'";
        WarnOnce("param:" + std::to_string(id), "controller " + NameOf(*m_controller) + " has no parameter " + label);
        return -1;
    }
    const AnimatorParameter& p = m_controller->parameters()[size_t(i)];
    if (p.type != type) {
        // The requested type is part of the key: SetFloat and GetFloat on a bool parameter share
        // one warning, while SetInteger on it gives another.
        WarnOnce("type:" + std::to_string(id) + ":" + AnimatorParameterTypeName(type),
                 std::string(what) + " on the " + AnimatorParameterTypeName(p.type) + " parameter '" + p.name + "'");
        return -1;
    }
    return i;
}

void Animator::SetTrigger(int id, std::string_view name) {
    // The flag stays up until a transition that has it as a condition is taken, or until a reset.
    // Setting it twice before that counts once.
    if (int i = Param(id, name, AnimatorParameterType::Trigger, "SetTrigger"); i >= 0) m_params[size_t(i)].b = true;
}
void Animator::ResetTrigger(int id, std::string_view name) {
    if (int i = Param(id, name, AnimatorParameterType::Trigger, "ResetTrigger"); i >= 0) m_params[size_t(i)].b = false;
}
void Animator::SetBool(int id, bool value, std::string_view name) {
    if (int i = Param(id, name, AnimatorParameterType::Bool, "SetBool"); i >= 0) m_params[size_t(i)].b = value;
}
bool Animator::GetBool(int id, std::string_view name) const {
    int i = Param(id, name, AnimatorParameterType::Bool, "GetBool");
    return i >= 0 && m_params[size_t(i)].b;
}
void Animator::SetFloat(int id, float value, std::string_view name) {
    if (int i = Param(id, name, AnimatorParameterType::Float, "SetFloat"); i >= 0) m_params[size_t(i)].f = value;
}
float Animator::GetFloat(int id, std::string_view name) const {
    int i = Param(id, name, AnimatorParameterType::Float, "GetFloat");
    return i >= 0 ? m_params[size_t(i)].f : 0.0f;
}
void Animator::SetInteger(int id, int value, std::string_view name) {
    if (int i = Param(id, name, AnimatorParameterType::Int, "SetInteger"); i >= 0) m_params[size_t(i)].i = value;
}
int Animator::GetInteger(int id, std::string_view name) const {
    int i = Param(id, name, AnimatorParameterType::Int, "GetInteger");
    return i >= 0 ? m_params[size_t(i)].i : 0;
}

bool Animator::HasParameter(std::string_view name) const {
    if (!m_controller) return false;
    int i = m_controller->FindParameter(name);
    // Comparing the name as well keeps a name that merely shares a parameter's hash from counting.
    // No warning is given, so this can be used to probe a controller.
    return i >= 0 && m_controller->parameters()[size_t(i)].name == name;
}

bool Animator::IsTriggerSet(std::string_view name) const {
    int i = Param(StringToHash(name), name, AnimatorParameterType::Trigger, "IsTriggerSet");
    return i >= 0 && m_params[size_t(i)].b;
}

// ---- layers and states --------------------------------------------------------------------------

bool Animator::LayerOk(int layer) const {
    if (!Ready()) {
        WarnOnce("no controller", "state queried without a controller: set the animator's \"controller\"");
        return false;
    }
    // m_layers has one entry for each layer of the controller, so an index accepted here is valid
    // in both lists.
    if (layer < 0 || size_t(layer) >= m_layers.size()) {
        WarnOnce("layer:" + std::to_string(layer), "controller " + NameOf(*m_controller) + " has no layer " + std::to_string(layer));
        return false;
    }
    return true;
}

int Animator::layerCount() const { return Ready() ? int(m_layers.size()) : 0; }

int Animator::GetLayerIndex(std::string_view name) const { return m_controller ? m_controller->FindLayer(name) : -1; }

float Animator::GetLayerWeight(int layer) const { return LayerOk(layer) ? m_layers[size_t(layer)].weight : 0.0f; }

void Animator::SetLayerWeight(int layer, float weight) {
    // EvaluatePose uses the weight as a blend fraction, hence the clamp. At 0 the layer adds
    // nothing to the pose, but its states still advance and their events are still called.
    if (LayerOk(layer)) m_layers[size_t(layer)].weight = Maths::Clamp01(weight);
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
    AnimatorStateInfo info;
    if (!LayerOk(layer)) return info;
    const LayerRun& run = m_layers[size_t(layer)];
    // During a cross-fade this is the state being entered, because Take switches run.state at
    // once.
    const AnimatorState& s = m_controller->layers()[size_t(layer)].states[size_t(run.state)];
    info.shortNameHash = s.nameHash;
    info.fullPathHash = s.fullPathHash;
    // The time of a looping state is not wrapped, so the whole part counts the passes: 1.25 s in a
    // state of 0.5 s gives 2.5, halfway through the third pass.
    info.normalizedTime = float(run.time / LengthOf(s));
    info.length = s.length();
    info.speed = s.speed;
    info.speedMultiplier = s.speedParameter >= 0 ? m_params[size_t(s.speedParameter)].f : 1.0f;
    info.loop = s.loop;
    return info;
}

// A transition without duration switches at once and is not seen here.
bool Animator::IsInTransition(int layer) const { return LayerOk(layer) && m_layers[size_t(layer)].fadeState >= 0; }

void Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
    if (!LayerOk(layer)) return;
    const AnimatorLayer& def = m_controller->layers()[size_t(layer)];
    const int st = def.FindState(stateName);
    if (st < 0) {
        WarnOnce("state:" + std::string(stateName), "Play: no state '" + std::string(stateName) + "' in layer '" + def.name + "'");
        return;
    }
    LayerRun& run = m_layers[size_t(layer)];
    run.state = st;
    // The start is a fraction of the state's length: 0.5 in a state of 2 s begins at 1 s.
    run.time = double(normalizedTime) * LengthOf(def.states[size_t(st)]);
    // Lets an event lying exactly at the start time be called; CollectEvents otherwise leaves out
    // the start of its range.
    run.fresh = true;
    run.fadeState = -1;
}

// ---- the update ---------------------------------------------------------------------------------

double Animator::StateSpeed(const AnimatorState& s) const {
    // The product may be 0, which holds the state, or negative, which plays it backwards.
    return double(s.speed) * (s.speedParameter >= 0 ? double(m_params[size_t(s.speedParameter)].f) : 1.0);
}

bool Animator::Holds(const AnimatorTransition& t) const {
    const auto& params = m_controller->parameters();
    // All conditions must hold, and an empty list holds at once, so a transition with only an exit
    // time needs no parameter.
    for (const AnimatorCondition& c : t.conditions) {
        const ParamValue& v = m_params[size_t(c.parameter)];
        const bool isInt = params[size_t(c.parameter)].type == AnimatorParameterType::Int;
        bool ok = false;
        switch (c.mode) {
        // Bools and triggers share the flag; the difference is that Take clears triggers.
        case AnimatorConditionMode::If: ok = v.b; break;
        case AnimatorConditionMode::IfNot: ok = !v.b; break;
        case AnimatorConditionMode::Greater: ok = (isInt ? float(v.i) : v.f) > c.threshold; break;
        case AnimatorConditionMode::Less: ok = (isInt ? float(v.i) : v.f) < c.threshold; break;
        // The threshold is cut to a whole number, so 2.7 compares as 2.
        case AnimatorConditionMode::Equals: ok = v.i == int(c.threshold); break;
        case AnimatorConditionMode::NotEqual: ok = v.i != int(c.threshold); break;
        }
        if (!ok) return false;
    }
    return true;
}

// A transition that can be taken now, before any time passes: no exit time, or an exit time that a
// non-looping state has already reached (a looping state's exit time below 1 is only met by passing it).
const AnimatorTransition* Animator::DueNow(const AnimatorLayer& layer, const LayerRun& run) const {
    const AnimatorState& s = layer.states[size_t(run.state)];
    const double n = run.time / LengthOf(s);
    auto due = [&](const AnimatorTransition& t) {
        if (t.hasExitTime) {
            if (s.loop && t.exitTime < 1) return false;
            // The time is not wrapped, so an exit time of 2.5 on a looping state means after two
            // and a half passes.
            if (n < t.exitTime - kExitEpsilon) return false;
        }
        return Holds(t);
    };
    // These come before the state's own transitions, and within a list the first one due wins. The
    // self test keeps a condition that stays true from restarting the same state over and over.
    for (const AnimatorTransition& t : layer.anyStateTransitions)
        if ((t.destination != run.state || t.canTransitionToSelf) && due(t)) return &t;
    for (const AnimatorTransition& t : s.transitions)
        if (due(t)) return &t;
    return nullptr;
}

// The exit-time transition whose exit point comes first in (from, to] (normalised times), if its
// conditions hold; `at` is that point.
const AnimatorTransition* Animator::FirstCrossing(const AnimatorLayer& layer, const LayerRun& run, double from, double to,
                                                  double& at) const {
    // Exit points are only met while playing forwards.
    if (to <= from) return nullptr;
    const AnimatorState& s = layer.states[size_t(run.state)];
    const AnimatorTransition* best = nullptr;
    double bestAt = 0;
    auto consider = [&](const AnimatorTransition& t) {
        if (!t.hasExitTime) return;
        double p;
        if (s.loop && t.exitTime < 1) {
            // Picks the next pass of the exit point after `from`. With exit time 0.25, from 2.1
            // gives 0.25 + floor(1.85) + 1 = 2.25, and from 2.5 gives 3.25. The epsilon makes a
            // start just short of the point count as past it, so a point reached by the previous
            // frame is not met again.
            p = t.exitTime + std::floor(from - t.exitTime + kExitEpsilon) + 1;
        } else {
            if (from >= t.exitTime - kExitEpsilon) return;
            p = t.exitTime;
        }
        if (p > to + kExitEpsilon) return;
        // A point within the epsilon beyond the range is pulled back to its end, so the state does
        // not play longer than the frame allows.
        p = std::min(p, to);
        // On equal points the one considered first stays, which puts any-state transitions ahead.
        // A transition whose conditions fail does not block a later one.
        if ((best && p >= bestAt) || !Holds(t)) return;
        best = &t;
        bestAt = p;
    };
    for (const AnimatorTransition& t : layer.anyStateTransitions)
        if (t.destination != run.state || t.canTransitionToSelf) consider(t);
    for (const AnimatorTransition& t : s.transitions) consider(t);
    at = bestAt;
    return best;
}

void Animator::Take(const AnimatorLayer& layer, LayerRun& run, const AnimatorTransition& t) {
    if (t.duration > 0) {
        // The leaving state has to be saved before run.state is overwritten. If a fade was already
        // running, the state it was fading out is dropped here.
        run.fadeState = run.state;
        run.fadeTime = run.time;
        run.fadeElapsed = 0;
        run.fadeDuration = t.duration;
    } else {
        run.fadeState = -1;
    }
    run.state = t.destination;
    // The offset is a fraction of the new state's length: 0.25 of 2 s starts it at 0.5 s.
    run.time = double(t.offset) * LengthOf(layer.states[size_t(t.destination)]);
    run.fresh = true;
    const auto& params = m_controller->parameters();
    // Parameters are shared by the layers, so a trigger used up here is no longer set for layers
    // that advance later in the same update.
    for (const AnimatorCondition& c : t.conditions)
        if (params[size_t(c.parameter)].type == AnimatorParameterType::Trigger) m_params[size_t(c.parameter)].b = false;
}

// Spends the frame time on one state after another. With 0.1 s to go, speed 1 and a state of 0.5 s
// standing at 0.45 s with exit time 1, the range is 0.9 to 1.1; the state plays to 0.5 s, which
// uses half the time, and the next state gets the other 0.05 s.
void Animator::AdvanceLayer(const AnimatorLayer& layer, LayerRun& run, double dt) {
    double remaining = dt;
    double fadeTime = dt; // of a cross-fade: the whole frame, or what is left of it after the fade began
    int taken = 0;
    auto take = [&](const AnimatorTransition& t) {
        Take(layer, run, t);
        fadeTime = remaining;
        ++taken;
    };
    for (;;) {
        // Once the limit is reached the current state plays out the rest of the frame, and a
        // transition still due waits for the next update.
        if (taken < kMaxTransitionsPerUpdate) {
            if (const AnimatorTransition* t = DueNow(layer, run)) {
                take(*t);
                continue;
            }
        }
        // Tested after DueNow, so a transition due at the very end of the frame is still taken. A
        // state entered with no time left stays fresh and gets its event at the start time in the
        // next update.
        if (remaining == 0) break;
        const AnimatorState& s = layer.states[size_t(run.state)];
        const double len = LengthOf(s);
        const double from = run.time;
        // There is no upper stop: the time of a finished non-looping state keeps growing, which
        // lets exit times above 1 be reached, while SampleState holds the last pose.
        double to = from + remaining * StateSpeed(s);
        if (!s.loop && to < 0) to = 0; // played backwards, a clip stops at its start
        double at = 0;
        const AnimatorTransition* t =
            taken < kMaxTransitionsPerUpdate ? FirstCrossing(layer, run, from / len, to / len, at) : nullptr;
        if (!t) {
            CollectEvents(s, run, from, to);
            run.time = to;
            break;
        }
        // Play up to the exit point, then give the rest of the frame to the next state.
        const double end = at * len;
        CollectEvents(s, run, from, end);
        run.time = end;
        // Measured as a share of the state's own time range, so the state's speed cancels out and
        // `remaining` stays in animator time.
        const double used = to != from ? std::clamp((end - from) / (to - from), 0.0, 1.0) : 1.0;
        remaining *= 1.0 - used;
        take(*t);
    }
    // The state blending out keeps playing until the fade is over.
    if (run.fadeState >= 0) {
        run.fadeTime += fadeTime * StateSpeed(layer.states[size_t(run.fadeState)]);
        // The absolute value lets a fade finish when the animator runs backwards. The state's own
        // speed does not affect how long the fade takes.
        run.fadeElapsed += float(std::fabs(fadeTime));
        if (run.fadeElapsed >= run.fadeDuration) run.fadeState = -1;
    }
}

// Queues the events of the state's clip whose times lie in (from, to] of state time ([from, to] for a
// state that has just begun), once for every loop passed; backwards the other way round.
void Animator::CollectEvents(const AnimatorState& s, LayerRun& run, double from, double to) {
    const bool fresh = run.fresh;
    // Cleared before the early return, so it covers just the first stretch played, also in a state
    // without events.
    run.fresh = false;
    const AnimationClip* clip = s.clip.get();
    if (!clip || clip->events().empty()) return;
    const auto& events = clip->events();
    const double len = LengthOf(s);
    const bool forward = to >= from;
    auto inside = [&](double at) {
        // Leaving out the start keeps an event on a frame boundary from being called twice: a
        // frame ending at 0.25 s calls the event at 0.25 s, and the next one, starting there, does
        // not.
        if (at == from) return fresh;
        return forward ? at > from && at <= to : at < from && at >= to;
    };
    auto add = [&](const AnimationEvent& e) { m_events.push_back({clip, &e}); };
    if (!s.loop) {
        // Once a clip has ended, both ends clamp to the same time and no further events are found.
        from = std::clamp(from, 0.0, len);
        to = std::clamp(to, 0.0, len);
        if (forward) {
            for (const AnimationEvent& e : events)
                if (inside(e.time)) add(e);
        } else {
            for (auto it = events.rbegin(); it != events.rend(); ++it)
                if (inside(it->time)) add(*it);
        }
        return;
    }
    // Numbers the passes touched. For a length of 1 and a range from 0.9 to 2.1 these are 0 to 2,
    // and an event at 0.5 is queued once, at 1.5. Backward play below zero gives negative numbers,
    // hence floor and not a plain cast.
    long long first = (long long)std::floor(std::min(from, to) / len);
    long long last = (long long)std::floor(std::max(from, to) / len);
    // When too many loops went by, the passes nearest the end of the range are kept, in both
    // directions.
    if (last - first > kMaxEventPasses) {
        if (forward) first = last - kMaxEventPasses;
        else last = first + kMaxEventPasses;
    }
    if (forward) {
        for (long long k = first; k <= last; ++k)
            for (const AnimationEvent& e : events)
                if (inside(double(k) * len + e.time)) add(e);
    } else {
        for (long long k = last; k >= first; --k)
            for (auto it = events.rbegin(); it != events.rend(); ++it)
                if (inside(double(k) * len + it->time)) add(*it);
    }
}

// Fills the slots of `out` that the state's clip animates with final local values and marks them
// set; the other slots are left as they are, for EvaluatePose to pass through.
void Animator::SampleState(const AnimatorState& s, double time, std::vector<Sample>& out) const {
    const AnimationClip* clip = s.clip.get();
    if (!clip) return;
    auto found = m_curveBindings.find(clip);
    if (found == m_curveBindings.end()) return;
    const double len = LengthOf(s);
    double t = time;
    if (s.loop) {
        t = std::fmod(t, len);
        // fmod keeps the sign, so in a length of 0.5 a time of -0.1 has to be moved to 0.4.
        if (t < 0) t += len;
    } else {
        t = std::clamp(t, 0.0, len);
    }
    const float ft = float(t);
    const std::vector<int>& map = found->second;
    // A curve added to the clip after binding has no entry in the map and is not sampled.
    const size_t n = std::min(map.size(), clip->curves().size());
    for (size_t i = 0; i < n; ++i) {
        if (map[i] < 0) continue;
        const AnimationCurve& curve = clip->curves()[i];
        const Binding& b = m_bindings[size_t(map[i])];
        Sample& o = out[size_t(map[i])];
        o.set = true;
        switch (curve.property) {
        case AnimatedProperty::Position:
            // The offset goes on the recorded default and not on the transform's current value,
            // which already holds the last pose; otherwise it would add up frame after frame.
            o.vector = curve.relative ? b.defaultVector + curve.SampleVector(ft) : curve.SampleVector(ft);
            break;
        case AnimatedProperty::Rotation:
            o.rotation = curve.relative ? b.defaultRotation * curve.SampleRotation(ft) : curve.SampleRotation(ft);
            break;
        case AnimatedProperty::Scale:
            o.vector = curve.relative ? Vector3::Scale(b.defaultVector, curve.SampleVector(ft)) : curve.SampleVector(ft);
            break;
        }
    }
}

void Animator::EvaluatePose() {
    const size_t n = m_bindings.size();
    for (Binding& b : m_bindings) {
        // Starting from the defaults each time brings a property back to its default when no
        // playing state animates it any more.
        b.vector = b.defaultVector;
        b.rotation = b.defaultRotation;
    }
    m_fromPose.resize(n);
    m_toPose.resize(n);
    const auto& layers = m_controller->layers();
    for (size_t li = 0; li < layers.size(); ++li) {
        const LayerRun& run = m_layers[li];
        const float w = run.weight;
        if (w <= 0) continue;
        // The two buffers are reused for each layer, so marks of the layer before have to go.
        for (Sample& s : m_toPose) s.set = false;
        for (Sample& s : m_fromPose) s.set = false;
        SampleState(layers[li].states[size_t(run.state)], run.time, m_toPose);
        const bool fading = run.fadeState >= 0 && run.fadeDuration > 0;
        // The share of the new state: 0.05 s into a fade of 0.2 s gives 0.25.
        const float f = fading ? Maths::Clamp01(run.fadeElapsed / run.fadeDuration) : 1.0f;
        if (fading) SampleState(layers[li].states[size_t(run.fadeState)], run.fadeTime, m_fromPose);
        for (size_t i = 0; i < n; ++i) {
            const Sample& to = m_toPose[i];
            const Sample& from = m_fromPose[i];
            if (!to.set && !from.set) continue;
            Binding& b = m_bindings[i];
            // What a state does not animate passes through from the layers before.
            if (b.property == AnimatedProperty::Rotation) {
                // If only one of the two states animates the property, the value from the lower
                // layers stands in for the other, so the property eases in or out instead of
                // jumping.
                Quaternion a = from.set ? from.rotation : b.rotation;
                Quaternion d = to.set ? to.rotation : b.rotation;
                Quaternion v = fading ? Quaternion::Slerp(a, d, f) : d;
                b.rotation = w >= 1 ? v : Quaternion::Slerp(b.rotation, v, w);
            } else {
                Vector3 a = from.set ? from.vector : b.vector;
                Vector3 d = to.set ? to.vector : b.vector;
                Vector3 v = fading ? Vector3::Lerp(a, d, f) : d;
                // The weight blends from the result so far towards this layer: with 2 from below,
                // 4 here and weight 0.5 the result is 3.
                b.vector = w >= 1 ? v : Vector3::Lerp(b.vector, v, w);
            }
        }
    }
}

void Animator::WritePose() {
    // Runs after all layers are blended, so a transform property is written at most once per
    // update. A value other code gave to a bound property is overwritten here.
    for (const Binding& b : m_bindings) {
        Transform* t = b.target.get();
        if (!t) continue;
        // Unchanged values are left alone: every write counts as a move for systems that mirror transforms.
        switch (b.property) {
        case AnimatedProperty::Position:
            if (t->localPosition() != b.vector) t->SetLocalPosition(b.vector);
            break;
        case AnimatedProperty::Rotation:
            if (t->localRotation() != b.rotation) t->SetLocalRotation(b.rotation);
            break;
        case AnimatedProperty::Scale:
            if (t->localScale() != b.vector) t->SetLocalScale(b.vector);
            break;
        }
    }
}

void Animator::CallEvent(const AnimationClip& clip, const AnimationEvent& e) {
    for (const auto& c : object().components()) {
        if (!c->IsAlive() || !c->type()) continue;
        if (const OperationInfo* op = c->type()->FindOperation(e.operation)) {
            op->Invoke(*c, e.argument);
            return; // the call may have changed the component list
        }
    }
    WarnOnce("event:" + e.operation, "animation event '" + e.operation + "' of clip '" + clip.displayName() +
                                         "' has no receiver: no component on '" + object().name() + "' has that operation");
}

void Animator::Update(float deltaTime) {
    if (!Ready()) return;
    const double dt = double(deltaTime) * double(speed);
    // A speed of 0 freezes everything: no transition is taken, no event is called, nothing is
    // written, and set triggers wait.
    if (dt == 0) return;
    AssetRef<AnimatorController> keep = m_controller; // events below may replace it
    const auto& layers = keep->layers();
    m_events.clear();
    // The layers only queue events here. The queue points into clips held by the controller's
    // states, which is why `keep` has to live until the calls below are done.
    for (size_t i = 0; i < layers.size(); ++i) AdvanceLayer(layers[i], m_layers[i], dt);
    if (!m_bindings.empty()) {
        EvaluatePose();
        WritePose();
    }
    if (m_events.empty()) return;
    std::vector<PendingEvent> events;
    // Moved to a local list because an event may lead back into this animator and change m_events
    // during the loop.
    events.swap(m_events);
    Ref<Animator> self(this);
    for (const PendingEvent& e : events) {
        // An event may disable or destroy this animator (or its object): the rest are dropped then.
        if (!self || !isActiveAndEnabled()) return;
        CallEvent(*e.clip, *e.event);
    }
    events.clear();
    if (m_events.empty()) m_events.swap(events); // keeps the buffer for the next frame
}

} // namespace propyard
