/*
 * Turns the parsed data of a controller file into an AnimatorController and answers lookups by
 * name or hash on the result. FromData creates an empty controller and a Reader, which walks the
 * document from the top: parameters first, then each layer with its states, and after those the
 * transitions, since references are resolved to indices into lists that must already be filled.
 * The first failure puts its message in the shared FileReader, and every step above passes false
 * upwards, so the caller gets either a complete controller or null with the error text.
 */
#include "platform/engine/anim/AnimatorController.h"
#include "platform/engine/anim/AnimationFile.h"

#include <algorithm>
#include <cmath>

namespace propyard {

using anim::FieldScope;
using anim::FileReader;

// The spellings are the same as those accepted for a parameter's "type", so error messages name a
// type the way the file writes it. A value outside the four enumerators gives "?".
const char* AnimatorParameterTypeName(AnimatorParameterType t) {
    switch (t) {
    case AnimatorParameterType::Float: return "Float";
    case AnimatorParameterType::Int: return "Int";
    case AnimatorParameterType::Bool: return "Bool";
    case AnimatorParameterType::Trigger: return "Trigger";
    }
    return "?";
}

// Linear search by exact short name; the index is a position in `states`, the form in which
// transitions and the default state are stored. -1 means absent, which the Reader turns into an
// error.
int AnimatorLayer::FindState(std::string_view n) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == n) return int(i);
    return -1;
}

// One hash may stand for either the short name or "<layer>.<state>", so both are compared for each
// state. The first match in file order wins.
int AnimatorLayer::FindState(int hash) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].nameHash == hash || states[i].fullPathHash == hash) return int(i);
    return -1;
}

// Compares hashes alone. Within one controller that identifies a single parameter, because the
// Reader refuses two names with the same hash; a name that was never declared can still share a
// hash with a declared one.
int AnimatorController::FindParameter(int hash) const {
    for (size_t i = 0; i < m_parameters.size(); ++i)
        if (m_parameters[i].nameHash == hash) return int(i);
    return -1;
}

int AnimatorController::FindLayer(std::string_view n) const {
    for (size_t i = 0; i < m_layers.size(); ++i)
        if (m_layers[i].name == n) return int(i);
    return -1;
}

// Holds references only, so it must not outlive the FromData call whose locals it uses. Its
// methods return true on success, or false once the error is recorded in `r`. A FieldScope covers
// the stretch of code that deals with one field or array element, which keeps `r.field` in step
// with the value being read.
struct AnimatorController::Reader {
    Assets& assets;
    FileReader& r;
    AnimatorController& c;

    // Maps a string to its enumerator through a table of names, matched exactly. `out` is written
    // only on a match. The list of names is put together up front because both failure messages
    // quote it.
    template <class E, size_t N>
    bool Enum(const DataValue& v, const std::pair<const char*, E> (&names)[N], E& out) {
        std::string list;
        for (auto& [n, e] : names) list += (list.empty() ? "" : ", ") + std::string(n);
        if (!v.isString()) return r.Fail(std::string("expected one of ") + list + ", got " + v.kindName());
        for (auto& [n, e] : names)
            if (v.AsString() == n) { out = e; return true; }
        return r.Fail("'" + v.AsString() + "' is not one of " + list);
    }

    // Reads one parameter and appends it as the last step, so m_parameters never holds a half-read
    // entry and the duplicate checks compare against earlier parameters only. Its position in the
    // array becomes the index that conditions and speed parameters store.
    bool Parameter(const DataValue& v) {
        if (!r.Object(v, {"name", "type", "default"})) return false;
        AnimatorParameter p;
        const DataValue* name = v.Find("name");
        const DataValue* type = v.Find("type");
        if (!name || !type) return r.Fail("a parameter has a \"name\" and a \"type\"");
        {
            FieldScope s(r, "name");
            if (!r.Name(*name, p.name)) return false;
            p.nameHash = AnimatorNameHash(p.name);
            for (auto& other : c.m_parameters) {
                if (other.name == p.name) return r.Fail("a second parameter named '" + p.name + "'");
                // Animator turns names into hashes before it looks a parameter up, so two names
                // with one hash could not be told apart at run time. The clash is refused here,
                // while both names can still be reported.
                if (other.nameHash == p.nameHash) return r.Fail("the names '" + p.name + "' and '" + other.name + "' have the same hash; rename one");
            }
        }
        {
            FieldScope s(r, "type");
            static constexpr std::pair<const char*, AnimatorParameterType> names[] = {
                {"Float", AnimatorParameterType::Float}, {"Int", AnimatorParameterType::Int},
                {"Bool", AnimatorParameterType::Bool}, {"Trigger", AnimatorParameterType::Trigger}};
            if (!Enum(*type, names, p.type)) return false;
        }
        if (const DataValue* d = v.Find("default")) {
            FieldScope s(r, "default");
            // The type has to be known by now, as it decides how "default" is read. Without a
            // "default" the parameter keeps the initial values of AnimatorParameter.
            switch (p.type) {
            case AnimatorParameterType::Float:
                if (!r.Float(*d, p.defaultFloat)) return false;
                break;
            case AnimatorParameterType::Int:
                // The range is checked on the number before the cast, since converting an
                // out-of-range double to int is undefined. The limit is symmetric: 2147483647 and
                // -2147483647 pass, 2147483648 and -2147483648 do not.
                if (!d->isInteger() || std::abs(d->AsNumber()) > 2147483647.0) return r.Fail("expected a whole number");
                p.defaultInt = int(d->AsNumber());
                break;
            case AnimatorParameterType::Bool:
                if (!r.Bool(*d, p.defaultBool)) return false;
                break;
            case AnimatorParameterType::Trigger: return r.Fail("a trigger has no default (it starts reset)");
            }
        }
        c.m_parameters.push_back(std::move(p));
        return true;
    }

    bool ParameterRef(const DataValue& v, int& index) {
        std::string name;
        if (!r.Name(v, name)) return false;
        index = c.FindParameter(name);
        // The name is compared again after the lookup, because an undeclared name whose hash
        // equals that of a declared parameter would otherwise bind to the wrong one.
        if (index < 0 || c.m_parameters[size_t(index)].name != name) return r.Fail("no parameter named '" + name + "'");
        return true;
    }

    // Resolves the parameter first, since its type decides which modes fit and whether the
    // threshold must be whole. The condition stores the parameter's index, not its name.
    bool Condition(const DataValue& v, AnimatorCondition& cond) {
        if (!r.Object(v, {"parameter", "mode", "threshold"})) return false;
        const DataValue* param = v.Find("parameter");
        if (!param) return r.Fail("a condition names its \"parameter\"");
        {
            FieldScope s(r, "parameter");
            if (!ParameterRef(*param, cond.parameter)) return false;
        }
        const AnimatorParameter& p = c.m_parameters[size_t(cond.parameter)];
        if (const DataValue* mode = v.Find("mode")) {
            FieldScope s(r, "mode");
            static constexpr std::pair<const char*, AnimatorConditionMode> names[] = {
                {"If", AnimatorConditionMode::If}, {"IfNot", AnimatorConditionMode::IfNot},
                {"Greater", AnimatorConditionMode::Greater}, {"Less", AnimatorConditionMode::Less},
                {"Equals", AnimatorConditionMode::Equals}, {"NotEqual", AnimatorConditionMode::NotEqual}};
            if (!Enum(*mode, names, cond.mode)) return false;
            using T = AnimatorParameterType;
            using M = AnimatorConditionMode;
            bool fits = false;
            // Which mode suits which type: a Trigger can be tested only with If, a Bool with If or
            // IfNot, a Float with Greater or Less, and an Int with those two plus Equals and
            // NotEqual. Exact comparison of a Float is thus refused.
            switch (cond.mode) {
            case M::If: fits = p.type == T::Bool || p.type == T::Trigger; break;
            case M::IfNot: fits = p.type == T::Bool; break;
            case M::Greater:
            case M::Less: fits = p.type == T::Float || p.type == T::Int; break;
            case M::Equals:
            case M::NotEqual: fits = p.type == T::Int; break;
            }
            if (!fits)
                return r.Fail("'" + v.Find("mode")->AsString() + "' does not apply to the " +
                              AnimatorParameterTypeName(p.type) + " parameter '" + p.name + "'");
        } else if (p.type != AnimatorParameterType::Bool && p.type != AnimatorParameterType::Trigger) {
            // "mode" may be left out for a Bool or Trigger, which then keeps the mode
            // AnimatorCondition starts with. A number has no such fallback, and the message lists
            // the modes that fit its type.
            FieldScope s(r, "mode");
            return r.Fail("the " + std::string(AnimatorParameterTypeName(p.type)) + " parameter '" + p.name +
                          "' needs a \"mode\" (Greater, Less" + (p.type == AnimatorParameterType::Int ? ", Equals, NotEqual)" : ")"));
        }
        const bool compares = cond.mode != AnimatorConditionMode::If && cond.mode != AnimatorConditionMode::IfNot;
        const DataValue* threshold = v.Find("threshold");
        // Opened before the presence checks, so a missing threshold and a superfluous one are both
        // reported under "threshold".
        FieldScope s(r, "threshold");
        if (compares && !threshold) return r.Fail("a comparison needs a threshold");
        if (!compares && threshold) return r.Fail("If and IfNot take no threshold");
        if (threshold) {
            if (!r.Float(*threshold, cond.threshold)) return false;
            // For an Int parameter a threshold of 3 passes and 2.5 is refused.
            if (p.type == AnimatorParameterType::Int && !threshold->isInteger())
                return r.Fail("the Int parameter '" + p.name + "' compares with a whole number");
        }
        return true;
    }

    // Needs every state of `layer` to be in place already, because the destination is stored as an
    // index into layer.states. `anyState` selects the list of accepted keys: "canTransitionToSelf"
    // is listed only for any-state transitions.
    bool Transition(const DataValue& v, const AnimatorLayer& layer, bool anyState, AnimatorTransition& t) {
        if (anyState) {
            if (!r.Object(v, {"to", "conditions", "exitTime", "duration", "offset", "canTransitionToSelf"})) return false;
        } else if (!r.Object(v, {"to", "conditions", "exitTime", "duration", "offset"})) {
            return false;
        }
        const DataValue* to = v.Find("to");
        if (!to) return r.Fail("a transition names the state it goes \"to\"");
        {
            FieldScope s(r, "to");
            std::string name;
            if (!r.Name(*to, name)) return false;
            t.destination = layer.FindState(name);
            if (t.destination < 0) return r.Fail("no state named '" + name + "' in layer '" + layer.name + "'");
        }
        if (const DataValue* conds = v.Find("conditions")) {
            FieldScope s(r, "conditions");
            if (!r.Array(*conds)) return false;
            for (size_t i = 0; i < conds->size(); ++i) {
                FieldScope e(r, "", i);
                AnimatorCondition cond;
                if (!Condition((*conds)[i], cond)) return false;
                t.conditions.push_back(cond);
            }
        }
        // A null exit time counts as absent. hasExitTime is a separate flag because 0 is a valid
        // exit time. There is no upper limit, so 2.5 is accepted too.
        if (const DataValue* exit = v.Find("exitTime"); exit && !exit->isNull()) {
            FieldScope s(r, "exitTime");
            if (!r.Float(*exit, t.exitTime)) return false;
            if (t.exitTime < 0) return r.Fail("the exit time is 0 or later");
            t.hasExitTime = true;
        }
        if (const DataValue* d = v.Find("duration")) {
            FieldScope s(r, "duration");
            if (!r.Float(*d, t.duration)) return false;
            if (t.duration < 0) return r.Fail("the duration is 0 seconds or more");
        }
        if (const DataValue* o = v.Find("offset")) {
            FieldScope s(r, "offset");
            if (!r.Float(*o, t.offset)) return false;
            if (t.offset < 0) return r.Fail("the offset is 0 or more");
        }
        if (const DataValue* self = v.Find("canTransitionToSelf")) {
            FieldScope s(r, "canTransitionToSelf");
            if (!r.Bool(*self, t.canTransitionToSelf)) return false;
        }
        // Checked last, when both parts are known. An empty "conditions" array counts as no
        // conditions, so a transition with just "to" and "duration" fails here.
        if (t.conditions.empty() && !t.hasExitTime)
            return r.Fail("a transition needs conditions or an exit time (without either it would be taken at once, every time)");
        return true;
    }

    // Accepts three forms: null leaves `out` as it is, an object with "asset" loads a clip by
    // path, and anything else is read as a clip written inline. An "asset" object may hold no
    // other key, so the two forms cannot be mixed.
    bool Clip(const DataValue& v, const std::string& where, AssetRef<AnimationClip>& out) {
        if (v.isNull()) return true;
        if (const DataValue* path = v.Find("asset")) {
            if (!r.Object(v, {"asset"})) return false;
            if (!path->isString()) return r.Fail("expected {\"asset\": \"animations/<name>\"}");
            std::string error;
            out = assets.Load<AnimationClip>(path->AsString(), &error);
            if (!out) return r.Fail(error);
            return true;
        }
        auto clip = std::make_shared<AnimationClip>();
        // An inline clip has no asset path of its own, so its source is the controller file and
        // the field it stands in.
        clip->SetSource(where);
        if (!anim::ReadClip(r, v, *clip)) return false;
        out = std::move(clip);
        return true;
    }

    // Reads everything about a state except its transitions. That key is accepted here but left to
    // Layer, which reads it once all states of the layer exist. The layer's name must be final
    // before this call, as it goes into fullPathHash.
    bool State(const DataValue& v, AnimatorLayer& layer, AnimatorState& st) {
        if (!r.Object(v, {"name", "clip", "speed", "speedParameter", "loop", "transitions"})) return false;
        const DataValue* name = v.Find("name");
        if (!name) return r.Fail("a state has a \"name\"");
        {
            FieldScope s(r, "name");
            if (!r.Name(*name, st.name)) return false;
            st.nameHash = AnimatorNameHash(st.name);
            st.fullPathHash = AnimatorNameHash(layer.name + "." + st.name);
            for (auto& other : layer.states) {
                if (other.name == st.name) return r.Fail("a second state named '" + st.name + "' in layer '" + layer.name + "'");
                if (other.nameHash == st.nameHash) return r.Fail("the names '" + st.name + "' and '" + other.name + "' have the same hash; rename one");
            }
        }
        if (const DataValue* clip = v.Find("clip")) {
            FieldScope s(r, "clip");
            if (!Clip(*clip, r.file + ": " + r.field, st.clip)) return false;
        }
        // The clip's own loop setting is the default, and a "loop" key further down overrides it,
        // so this must stay after the clip is read and before that key. A state without a clip
        // starts as not looping.
        st.loop = st.clip && st.clip->loop();
        if (const DataValue* speed = v.Find("speed")) {
            FieldScope s(r, "speed");
            if (!r.Float(*speed, st.speed)) return false;
        }
        if (const DataValue* param = v.Find("speedParameter"); param && !param->isNull()) {
            FieldScope s(r, "speedParameter");
            if (!ParameterRef(*param, st.speedParameter)) return false;
            const AnimatorParameter& p = c.m_parameters[size_t(st.speedParameter)];
            if (p.type != AnimatorParameterType::Float)
                return r.Fail("the speed parameter '" + p.name + "' is a " + AnimatorParameterTypeName(p.type) + ", not a Float");
        }
        if (const DataValue* loop = v.Find("loop")) {
            FieldScope s(r, "loop");
            if (!r.Bool(*loop, st.loop)) return false;
        }
        return true;
    }

    // Builds the layer in a local and appends it at the end, so m_layers holds complete layers
    // only. The order inside matters: name, then states, then whatever refers to states by name.
    bool Layer(const DataValue& v, size_t index) {
        if (!r.Object(v, {"name", "weight", "defaultState", "states", "anyState"})) return false;
        AnimatorLayer layer;
        // Unnamed layers become "Base", "Layer 1", "Layer 2" and so on by position. These names
        // take part in the duplicate check: if the first layer is called "Layer 1", an unnamed
        // second layer is refused.
        layer.name = index == 0 ? "Base" : "Layer " + std::to_string(index);
        if (const DataValue* name = v.Find("name")) {
            FieldScope s(r, "name");
            if (!r.Name(*name, layer.name)) return false;
        }
        for (auto& other : c.m_layers)
            if (other.name == layer.name) {
                FieldScope s(r, "name");
                return r.Fail("a second layer named '" + layer.name + "'");
            }
        if (const DataValue* w = v.Find("weight")) {
            FieldScope s(r, "weight");
            if (!r.Float(*w, layer.weight)) return false;
            if (layer.weight < 0 || layer.weight > 1) return r.Fail("the weight lies in 0..1");
        }
        const DataValue* states = v.Find("states");
        if (!states) return r.Fail("a layer has \"states\"");
        {
            FieldScope s(r, "states");
            if (!r.Array(*states)) return false;
            if (states->size() == 0) return r.Fail("a layer has at least one state");
            // States first, so that transitions can name states that come later.
            for (size_t i = 0; i < states->size(); ++i) {
                FieldScope e(r, "", i);
                AnimatorState st;
                if (!State((*states)[i], layer, st)) return false;
                layer.states.push_back(std::move(st));
            }
        }
        // Without this key the layer keeps the default index that AnimatorLayer starts with. An
        // unknown name is an error rather than a fallback to another state.
        if (const DataValue* def = v.Find("defaultState")) {
            FieldScope s(r, "defaultState");
            std::string name;
            if (!r.Name(*def, name)) return false;
            layer.defaultState = layer.FindState(name);
            if (layer.defaultState < 0) return r.Fail("no state named '" + name + "' in layer '" + layer.name + "'");
        }
        {
            // Second pass over the same array. The first pass added exactly one state per element
            // or gave up, so index i means the same state in the file and in layer.states. The
            // "states" scope is opened again so that errors carry the full field path.
            FieldScope s(r, "states");
            for (size_t i = 0; i < states->size(); ++i) {
                const DataValue* ts = (*states)[i].Find("transitions");
                if (!ts) continue;
                FieldScope e(r, "", i);
                FieldScope t(r, "transitions");
                if (!r.Array(*ts)) return false;
                for (size_t j = 0; j < ts->size(); ++j) {
                    FieldScope k(r, "", j);
                    AnimatorTransition tr;
                    if (!Transition((*ts)[j], layer, false, tr)) return false;
                    layer.states[i].transitions.push_back(std::move(tr));
                }
            }
        }
        if (const DataValue* any = v.Find("anyState")) {
            FieldScope s(r, "anyState");
            if (!r.Array(*any)) return false;
            for (size_t j = 0; j < any->size(); ++j) {
                FieldScope k(r, "", j);
                AnimatorTransition tr;
                if (!Transition((*any)[j], layer, true, tr)) return false;
                layer.anyStateTransitions.push_back(std::move(tr));
            }
        }
        c.m_layers.push_back(std::move(layer));
        return true;
    }

    // Parameters are optional but must be read before the layers, whose conditions and speed
    // parameters look them up. Where "parameters" stands in the file makes no difference.
    bool Document(const DataValue& doc) {
        if (!r.Object(doc, {"parameters", "layers"})) return false;
        if (const DataValue* params = doc.Find("parameters")) {
            FieldScope s(r, "parameters");
            if (!r.Array(*params)) return false;
            for (size_t i = 0; i < params->size(); ++i) {
                FieldScope e(r, "", i);
                if (!Parameter((*params)[i])) return false;
            }
        }
        const DataValue* layers = doc.Find("layers");
        if (!layers) return r.Fail("a controller has \"layers\"");
        FieldScope s(r, "layers");
        if (!r.Array(*layers)) return false;
        if (layers->size() == 0) return r.Fail("a controller has at least one layer");
        for (size_t i = 0; i < layers->size(); ++i) {
            FieldScope e(r, "", i);
            if (!Layer((*layers)[i], i)) return false;
        }
        // Collects each distinct clip object once, in order of first use, comparing pointers: two
        // states that hold the same clip give one entry, while two inline clips give two even if
        // their contents match. The pointers do not own; the states' references keep the clips
        // alive.
        for (auto& layer : c.m_layers)
            for (auto& st : layer.states)
                if (st.clip && std::find(c.m_clips.begin(), c.m_clips.end(), st.clip.get()) == c.m_clips.end())
                    c.m_clips.push_back(st.clip.get());
        return true;
    }
};

// `error` is written only on failure and left untouched on success. A partly filled controller is
// released when null is returned, so callers never see one.
std::shared_ptr<AnimatorController> AnimatorController::FromData(Assets& assets, const DataValue& doc, const std::string& file,
                                                                 std::string& error) {
    FileReader r{file};
    auto c = std::make_shared<AnimatorController>();
    Reader reader{assets, r, *c};
    if (!reader.Document(doc)) {
        error = r.error;
        return nullptr;
    }
    return c;
}

} // namespace propyard
