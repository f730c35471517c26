/*
 * Turns the state of bodies and components into DataValue trees and back. Small readers check type
 * and range and change their target only on success; BodyState and the component loaders are built
 * on them. Kinds is a table that pairs component types with a save and a load function, and
 * SaveComponentState and LoadComponentState look a component up in it. Some flags are written only
 * when they differ from their usual value, which the loaders put back before reading. WriteFields
 * and ReadFields stand beside the table and go through the type's reflected fields.
 */
#include "sandbox/history/WorldState.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include "common/Health.h"
#include "platform/engine/core/Reflect.h"
#include "platform/engine/nav/NavMeshAgent.h"
#include "platform/engine/ui/Slider.h"
#include "player/controller/Controller.h"
#include "player/equipment/WeaponManager.h"
#include "player/feedback/WeaponInfoUI.h"
#include "player/tools/playerTools.h"
#include "player/weapon/Weapon.h"
#include "platform/touch.h"
#include "sandbox/behaviours/TimerScript.h"
#include "sandbox/enemy/EnemyAiTutorial.h"
#include "sandbox/forces/AddForceRebar.h"
#include "sandbox/forces/Addforce.h"
#include "sandbox/modes/GunModeSwitch.h"
#include "sandbox/platforms/MovingAction.h"

namespace propyard {

// A float widened straight to double shows its rounding: 0.1f becomes 0.10000000149011612. Going
// through the shortest text for the float gives 0.1 instead. Infinity and NaN are written as 0.
DataValue Num(float f) {
    // Below a micrometre (or a micro-anything) is the solver's noise around zero.
    if (!std::isfinite(f) || std::fabs(f) < 1e-6f) return DataValue(0);
    // The shortest form of a float is well under 32 characters, which leaves room for the closing
    // zero strtod needs.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    *r.ptr = 0;
    return DataValue(std::strtod(buf, nullptr));
}

DataValue Vec(Vector3 v) { return DataValue(DataValue::Array{Num(v.x), Num(v.y), Num(v.z)}); }

DataValue Quat(Quaternion q) { return DataValue(DataValue::Array{Num(q.x), Num(q.y), Num(q.z), Num(q.w)}); }

// On failure out stays as it was, so callers can pass a live field directly.
bool ReadNum(const DataValue* v, float& out) {
    if (!v || !v->isNumber() || !v->isFloat() || !std::isfinite(v->AsNumber())) return false;
    out = float(v->AsNumber());
    return true;
}

namespace {
// All or nothing: the numbers gather in tmp, and out is written only when all n have been read.
// The length must match exactly, and n can be at most 4, the size of tmp.
bool ReadFloatsOf(const DataValue* v, float* out, size_t n) {
    if (!v || !v->isArray() || v->size() != n) return false;
    float tmp[4];
    for (size_t i = 0; i < n; ++i)
        if (!ReadNum(&(*v)[i], tmp[i])) return false;
    std::copy_n(tmp, n, out);
    return true;
}
} // namespace

bool ReadVec(const DataValue* v, Vector3& out) { return ReadFloatsOf(v, &out.x, 3); }

// Scales the result to length 1: four times 2.5 has length 5 and becomes four times 0.5. A
// quaternion with almost no length gives no rotation and is refused.
bool ReadQuat(const DataValue* v, Quaternion& out) {
    float q[4];
    if (!ReadFloatsOf(v, q, 4)) return false;
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(len > 1e-6f)) return false;
    out = Quaternion(q[0] / len, q[1] / len, q[2] / len, q[3] / len);
    return true;
}

namespace {
// Both ends of the range are allowed. One component outside it refuses the whole vector, and the
// test is written so that NaN fails as well.
bool Within(const DataValue* v, Vector3& out, float lo, float hi) {
    Vector3 x;
    if (!ReadVec(v, x)) return false;
    for (int i = 0; i < 3; ++i)
        if (!(x[i] >= lo && x[i] <= hi)) return false;
    out = x;
    return true;
}
} // namespace

bool ReadPosition(const DataValue* v, Vector3& out) { return Within(v, out, -1e5f, 1e5f); }
bool ReadSpeed(const DataValue* v, Vector3& out) { return Within(v, out, -1e4f, 1e4f); }
// From 0.001 to 1000 on each axis, so zero and negative scales are refused.
bool ReadScale(const DataValue* v, Vector3& out) {
    Vector3 x;
    if (!Within(v, x, 1e-3f, 1e3f)) return false;
    out = x;
    return true;
}

bool ReadBool(const DataValue* v, bool& out) {
    if (!v || !v->isBool()) return false;
    out = v->AsBool();
    return true;
}

// ---------------------------------------------------------------- bodies

namespace {
// These names go into saved data and are matched by BodyState::Read, so renaming one would make
// data that holds the old name fail.
constexpr std::pair<const char*, CollisionDetectionMode> kModes[] = {
    {"Discrete", CollisionDetectionMode::Discrete},
    {"Continuous", CollisionDetectionMode::Continuous},
    {"ContinuousDynamic", CollisionDetectionMode::ContinuousDynamic},
    {"ContinuousSpeculative", CollisionDetectionMode::ContinuousSpeculative}};

const char* ModeName(CollisionDetectionMode m) {
    for (auto& [n, e] : kModes)
        if (e == m) return n;
    return "Discrete";
}
} // namespace

BodyState BodyState::Of(const Rigidbody& b) {
    BodyState s;
    s.position = b.position();
    s.rotation = b.rotation();
    s.velocity = b.velocity();
    s.angularVelocity = b.angularVelocity();
    s.kinematic = b.isKinematic();
    s.mode = b.collisionDetectionMode();
    s.asleep = b.IsSleeping();
    return s;
}

// The kinematic flag is set before the velocities, which are written only to a body that physics
// moves. Sleeping or waking comes last, so it stands after the other writes. Without pose the body
// stays where it is.
void BodyState::ApplyTo(Rigidbody& b, bool pose) const {
    if (pose) {
        // Both the transform and the body get the pose, so neither is left with the old one.
        b.transform().SetPositionAndRotation(position, rotation);
        b.SetPosition(position);
        b.SetRotation(rotation);
    }
    b.SetKinematic(kinematic);
    b.SetCollisionDetectionMode(mode);
    if (!kinematic) {
        b.SetVelocity(velocity);
        b.SetAngularVelocity(angularVelocity);
    }
    if (asleep)
        b.Sleep();
    else
        b.WakeUp();
}

// Leaves out what matches an awake, dynamic body at rest in defaultMode; without pose such a body
// gives an empty object. Read does not touch missing members, so the reader must start with the
// same default mode.
DataValue BodyState::Write(bool pose, CollisionDetectionMode defaultMode) const {
    DataValue d = DataValue::MakeObject();
    if (pose) {
        d["position"] = Vec(position);
        d["rotation"] = Quat(rotation);
    }
    if (velocity != Vector3::zero()) d["velocity"] = Vec(velocity);
    if (angularVelocity != Vector3::zero()) d["angularVelocity"] = Vec(angularVelocity);
    if (kinematic) d["kinematic"] = true;
    if (mode != defaultMode) d["mode"] = ModeName(mode);
    if (asleep) d["asleep"] = true;
    return d;
}

// Goes on after a bad member, so the good ones are taken even when the result is false. Each
// failure overwrites problem, which therefore names the last bad member. A missing member is no
// error.
bool BodyState::Read(const DataValue& v, std::string& problem) {
    if (!v.isObject()) {
        problem = "a body is not an object";
        return false;
    }
    bool ok = true;
    auto fail = [&](const char* what) {
        problem = std::string("body ") + what + " is not valid";
        ok = false;
    };
    if (const DataValue* p = v.Find("position"); p && !ReadPosition(p, position)) fail("position");
    if (const DataValue* p = v.Find("rotation"); p && !ReadQuat(p, rotation)) fail("rotation");
    if (const DataValue* p = v.Find("velocity"); p && !ReadSpeed(p, velocity)) fail("velocity");
    if (const DataValue* p = v.Find("angularVelocity"); p && !ReadSpeed(p, angularVelocity)) fail("angularVelocity");
    if (const DataValue* p = v.Find("kinematic"); p && !ReadBool(p, kinematic)) fail("kinematic");
    if (const DataValue* p = v.Find("asleep"); p && !ReadBool(p, asleep)) fail("asleep");
    if (const DataValue* p = v.Find("mode")) {
        bool found = false;
        if (p->isString())
            for (auto& [n, e] : kModes)
                if (p->AsString() == n) mode = e, found = true;
        if (!found) fail("mode");
    }
    return ok;
}

// ---------------------------------------------------------------- component states

namespace {

// One row of the table in Kinds. The cast gives null for a component of another type, and save and
// load can use static_cast because the row was chosen by that cast.
struct StateKind {
    const char* name;
    std::function<Component*(Component&)> cast;
    std::function<void(Component&, DataValue&)> save;
    // Reads what it can; returns the name of the first bad member, or empty.
    std::function<std::string(Component&, const DataValue&)> load;
};

template <class T> Component* As(Component& c) { return dynamic_cast<T*>(&c); }

// Reads a member into a field, noting the first one that is bad.
struct Reader {
    const DataValue& v;
    std::string bad;
    // The member is read before bad is tested, so reading goes on after a first failure. A missing
    // member keeps the field's value and is not counted as bad.
    void Float(const char* name, float& out) {
        if (const DataValue* m = v.Find(name); m && !ReadNum(m, out) && bad.empty()) bad = name;
    }
    void Bool(const char* name, bool& out) {
        if (const DataValue* m = v.Find(name); m && !ReadBool(m, out) && bad.empty()) bad = name;
    }
    // Both bounds are allowed, and an integer outside them is refused rather than clamped.
    void Int(const char* name, int& out, int lo, int hi) {
        const DataValue* m = v.Find(name);
        if (!m) return;
        if (m->isInteger() && m->AsNumber() >= lo && m->AsNumber() <= hi)
            out = int(m->AsNumber());
        else if (bad.empty())
            bad = name;
    }
    void Vector(const char* name, Vector3& out) {
        if (const DataValue* m = v.Find(name); m && !ReadVec(m, out) && bad.empty()) bad = name;
    }
    void String(const char* name, std::string& out) {
        const DataValue* m = v.Find(name);
        if (!m) return;
        if (m->isString())
            out = m->AsString();
        else if (bad.empty())
            bad = name;
    }
};

void SaveController(Component& c, DataValue& d) {
    auto& k = static_cast<Controller&>(c);
    d["yaw"] = Num(k.m_HorizontalAngle);
    d["pitch"] = Num(k.m_VerticalAngle);
    if (k.isNoclip) d["flying"] = true;
    if (k.isCrounch) d["crouching"] = true;
    if (k.isAiming) d["aiming"] = true;
    if (k.m_VerticalSpeed != 0) d["verticalSpeed"] = Num(k.m_VerticalSpeed);
    if (!k.m_Grounded) d["grounded"] = false;
}

std::string LoadController(Component& c, const DataValue& v) {
    auto& k = static_cast<Controller&>(c);
    Reader r{v};
    r.Float("yaw", k.m_HorizontalAngle);
    r.Float("pitch", k.m_VerticalAngle);
    // A pitch beyond the limit is pulled back and not reported as bad.
    k.m_VerticalAngle = Maths::Clamp(k.m_VerticalAngle, -Controller::kPitchLimit, Controller::kPitchLimit);
    // These start at the values SaveController leaves out, so a missing flag resets the field
    // instead of keeping what it held before the load.
    bool flying = false, crouching = false, aiming = false, grounded = true;
    r.Bool("flying", flying);
    r.Bool("crouching", crouching);
    r.Bool("aiming", aiming);
    r.Bool("grounded", grounded);
    k.isNoclip = flying;
    k.isCrounch = crouching;
    k.isAiming = aiming;
    k.m_Grounded = grounded;
    k.m_VerticalSpeed = 0;
    r.Float("verticalSpeed", k.m_VerticalSpeed);
    Transform& t = k.transform();
    Vector3 e = t.localEulerAngles();
    // The yaw turns the whole player and the pitch only the head; each write keeps the other two
    // angles of its transform.
    t.SetLocalEulerAngles({e.x, k.m_HorizontalAngle, e.z});
    if (Transform* head = k.CameraPosition.get()) {
        Vector3 h = head->localEulerAngles();
        head->SetLocalEulerAngles({k.m_VerticalAngle, h.y, h.z});
    }
    return r.bad;
}

void SaveWeapons(Component& c, DataValue& d) {
    auto& m = static_cast<WeaponManager&>(c);
    d["current"] = m.m_CurrentWeapon;
    DataValue ammo = DataValue::MakeObject();
    for (auto& [type, count] : m.m_AmmoInventory) ammo[std::to_string(type)] = count;
    d["ammo"] = std::move(ammo);
    DataValue clips = DataValue::MakeArray();
    for (const Ref<Weapon>& w : m.m_Weapons) {
        DataValue e = DataValue::MakeObject();
        // An empty slot is written too, so positions in the saved list still match the current
        // index.
        e["weapon"] = w ? w->name() : std::string();
        e["clip"] = w ? w->m_ClipContent : 0;
        clips.Push(std::move(e));
    }
    d["weapons"] = std::move(clips);
}

std::string LoadWeapons(Component& c, const DataValue& v) {
    auto& m = static_cast<WeaponManager&>(c);
    std::string bad;
    if (const DataValue* ammo = v.Find("ammo")) {
        if (!ammo->isObject()) {
            bad = "ammo";
        } else {
            // Gathered aside and then put in place of the whole inventory: ammo types not in the
            // data are gone, and a bad entry is skipped without losing the good ones.
            std::map<int, int> inventory;
            for (auto& [k, n] : ammo->AsObject()) {
                char* end = nullptr;
                long type = std::strtol(k.c_str(), &end, 10);
                // After strtol, end points at the first character it could not use: 12 passes and
                // 12x is refused. Counts from 0 to kMaxAmmo are accepted.
                if (k.empty() || *end || !n.isInteger() || n.AsNumber() < 0 || n.AsNumber() > WeaponManager::kMaxAmmo) {
                    if (bad.empty()) bad = "ammo." + k;
                    continue;
                }
                inventory[int(type)] = int(n.AsNumber());
            }
            m.m_AmmoInventory = std::move(inventory);
        }
    }
    if (const DataValue* weapons = v.Find("weapons"); weapons && weapons->isArray()) {
        // By name: the weapons carried are made again from the player's starting list.
        for (const DataValue& e : weapons->AsArray()) {
            const DataValue* n = e.Find("weapon");
            const DataValue* clip = e.Find("clip");
            if (!n || !n->isString() || !clip || !clip->isInteger()) {
                if (bad.empty()) bad = "weapons";
                continue;
            }
            // Carried weapons of that name get the clip, held between 0 and their clipSize: 50
            // saved for a clip of 30 gives 30. A name that is not carried is ignored.
            for (const Ref<Weapon>& w : m.m_Weapons)
                if (w && w->name() == n->AsString())
                    w->m_ClipContent = Maths::Clamp(int(clip->AsNumber()), 0, std::max(0, w->clipSize));
        }
    } else if (weapons && bad.empty()) {
        bad = "weapons";
    }
    int current = m.m_CurrentWeapon;
    if (const DataValue* cur = v.Find("current")) {
        // With three weapons, 0 to 2 are valid; anything else keeps the present weapon.
        if (cur->isInteger() && cur->AsNumber() >= 0 && cur->AsNumber() < double(m.m_Weapons.size()))
            current = int(cur->AsNumber());
        else if (bad.empty())
            bad = "current";
    }
    // ChangeWeapon runs only for a real change on an enabled manager; a disabled one just gets the
    // index. This follows the ammo and clips, so the loaded counts are in place before the switch.
    if (current != m.m_CurrentWeapon && m.enabled()) m.ChangeWeapon(current, true);
    else m.m_CurrentWeapon = current;
    // Refreshed even without a switch, since the clip or the ammo may have changed above.
    if (Weapon* w = m.CurrentWeapon())
        if (WeaponInfoUI* ui = WeaponInfoUI::Instance(c.engine())) ui->UpdateAmmoAmount(w->m_ClipContent, m.GetAmmo(w->ammoType));
    return bad;
}

void SaveEnemy(Component& c, DataValue& d) {
    auto& e = static_cast<EnemyAiTutorial&>(c);
    d["walkPoint"] = Vec(e.walkPoint);
    if (e.walkPointSet) d["walkPointSet"] = true;
    if (e.alreadyAttacked) d["alreadyAttacked"] = true;
    d["attackTimer"] = Num(e.attackTimer);
}

std::string LoadEnemy(Component& c, const DataValue& v) {
    auto& e = static_cast<EnemyAiTutorial&>(c);
    Reader r{v};
    if (const DataValue* m = v.Find("walkPoint"); m && !ReadPosition(m, e.walkPoint)) r.bad = "walkPoint";
    e.walkPointSet = false;
    r.Bool("walkPointSet", e.walkPointSet);
    // Remembered so that Invoke runs only when the load itself turns the attack state on; an
    // attack already under way gets no second reset.
    const bool wasAttacking = e.alreadyAttacked;
    e.alreadyAttacked = false;
    r.Bool("alreadyAttacked", e.alreadyAttacked);
    // The cool-down of an attack in progress ends after a whole interval from now.
    if (e.alreadyAttacked && !wasAttacking) e.Invoke("ResetAttack", e.timeBetweenAttacks);
    r.Float("attackTimer", e.attackTimer);
    return r.bad;
}

void SaveAgent(Component& c, DataValue& d) {
    auto& a = static_cast<NavMeshAgent&>(c);
    if (a.hasPath()) d["destination"] = Vec(a.destination());
    if (a.isStopped()) d["stopped"] = true;
}

std::string LoadAgent(Component& c, const DataValue& v) {
    auto& a = static_cast<NavMeshAgent&>(c);
    Reader r{v};
    // Warp comes before SetDestination, so the agent starts from where its object stands. The
    // transform must therefore have its loaded position before this runs.
    a.Warp(a.transform().position());
    Vector3 dest;
    if (const DataValue* m = v.Find("destination")) {
        if (ReadPosition(m, dest))
            a.SetDestination(dest);
        else
            r.bad = "destination";
    }
    bool stopped = false;
    r.Bool("stopped", stopped);
    a.SetStopped(stopped);
    return r.bad;
}

void SavePlatform(Component& c, DataValue& d) {
    auto& m = static_cast<MovingAction&>(c);
    if (m.m_isMoving) d["moving"] = true;
    d["position"] = Vec(m.pathData.position);
    d["currentNode"] = m.pathData.currentNode;
    d["nextNode"] = m.pathData.nextNode;
    d["direction"] = m.pathData.direction;
}

std::string LoadPlatform(Component& c, const DataValue& v) {
    auto& m = static_cast<MovingAction&>(c);
    Reader r{v};
    // Limits the node numbers to the path as it is now: 4 nodes allow 0 to 3, and an empty path
    // allows only 0.
    const int nodes = int(m.path.worldNode().size());
    m.m_isMoving = false;
    r.Bool("moving", m.m_isMoving);
    PathSystem::PathData d = m.pathData;
    // Within this statement m is the data member and hides the component of the same name.
    if (const DataValue* m = v.Find("position"); m && !ReadPosition(m, d.position) && r.bad.empty()) r.bad = "position";
    r.Int("currentNode", d.currentNode, 0, std::max(0, nodes - 1));
    r.Int("nextNode", d.nextNode, 0, std::max(0, nodes - 1));
    r.Int("direction", d.direction, -1, 1);
    m.pathData = d;
    // The object is moved only when no member was bad; the path data above takes the good members
    // either way.
    if (r.bad.empty()) m.transform().SetPosition(d.position);
    return r.bad;
}

// Built on first use and then shared. KindOf takes the first row that fits, and dynamic_cast also
// accepts derived classes, so a row for a derived type would have to stand before that of its
// base.
const std::vector<StateKind>& Kinds() {
    static const std::vector<StateKind> kinds = {
        {"Health", As<Health>,
         [](Component& c, DataValue& d) { d["health"] = Num(static_cast<Health&>(c).health); },
         [](Component& c, const DataValue& v) {
             Reader r{v};
             r.Float("health", static_cast<Health&>(c).health);
             return r.bad;
         }},
        {"Controller", As<Controller>, SaveController, LoadController},
        {"WeaponManager", As<WeaponManager>, SaveWeapons, LoadWeapons},
        {"GunModeSwitch", As<GunModeSwitch>,
         [](Component& c, DataValue& d) { d["gunMode"] = static_cast<GunModeSwitch&>(c).gunMode; },
         [](Component& c, const DataValue& v) {
             Reader r{v};
             bool on = static_cast<GunModeSwitch&>(c).gunMode;
             r.Bool("gunMode", on);
             // Runs even when the member is missing; then the present mode is set again.
             static_cast<GunModeSwitch&>(c).SetGunMode(on);
             return r.bad;
         }},
        {"playerTools", As<playerTools>,
         [](Component& c, DataValue& d) { d["currentTool"] = static_cast<playerTools&>(c).currentTool; },
         [](Component& c, const DataValue& v) {
             Reader r{v};
             r.String("currentTool", static_cast<playerTools&>(c).currentTool);
             return r.bad;
         }},
        {"EnemyAiTutorial", As<EnemyAiTutorial>, SaveEnemy, LoadEnemy},
        {"NavMeshAgent", As<NavMeshAgent>, SaveAgent, LoadAgent},
        {"MovingAction", As<MovingAction>, SavePlatform, LoadPlatform},
        {"TimerScript", As<TimerScript>,
         [](Component& c, DataValue& d) {
             auto& t = static_cast<TimerScript&>(c);
             d["timeLeft"] = Num(t.TimeLeft);
             if (!t.TimerOn) d["stopped"] = true;
         },
         [](Component& c, const DataValue& v) {
             auto& t = static_cast<TimerScript&>(c);
             Reader r{v};
             r.Float("timeLeft", t.TimeLeft);
             // Stored the other way round from TimerOn: a missing member means the timer runs.
             bool stopped = false;
             r.Bool("stopped", stopped);
             t.TimerOn = !stopped;
             return r.bad;
         }},
    };
    return kinds;
}

const StateKind* KindOf(const Component& c) {
    // The const_cast only satisfies the signature of cast, which tests the type and changes
    // nothing.
    for (const StateKind& k : Kinds())
        if (k.cast(const_cast<Component&>(c))) return &k;
    return nullptr;
}

} // namespace

bool HasComponentState(const Component& c) { return c.IsAlive() && KindOf(c) != nullptr; }

// A component without a row in the table gives a default DataValue, without a type member.
DataValue SaveComponentState(Component& c) {
    const StateKind* k = KindOf(c);
    if (!k) return {};
    DataValue d = DataValue::MakeObject();
    d["type"] = k->name;
    k->save(c, d);
    return d;
}

// False does not mean that nothing was loaded: good members may already be in place. A bad weapon
// list is reported as "WeaponManager.weapons is not valid". The type member of v is not compared
// here, so pairing a state with its component is up to the caller.
bool LoadComponentState(Component& c, const DataValue& v, std::string& problem) {
    const StateKind* k = KindOf(c);
    if (!k || !v.isObject()) {
        problem = "not a state of this component";
        return false;
    }
    std::string bad = k->load(c, v);
    if (bad.empty()) return true;
    problem = std::string(k->name) + "." + bad + " is not valid";
    return false;
}

// Undo removes these components from an object it brings back. Another component that pushes once
// at its start has to be named here, or the returned object would be pushed a second time.
bool ActsOnceAtStart(const Component& c) {
    return dynamic_cast<const Addforce*>(&c) || dynamic_cast<const AddForceRebar*>(&c);
}

DataValue WriteFields(const Component& c) {
    DataValue d = DataValue::MakeObject();
    if (const TypeInfo* t = c.type())
        for (const FieldInfo* f : t->AllFields())
            if (const void* o = f->owner->Cast(const_cast<Component&>(c))) d[f->name] = f->write(o);
    return d;
}

// Stops at the first field that is unknown or cannot be read, and the fields before it stay set.
bool ReadFields(Component& c, const DataValue& fields, std::string& problem) {
    const TypeInfo* t = c.type();
    if (!t || !fields.isObject()) return false;
    ReadContext ctx{c.engine(), "world state"};
    ctx.objectPath = c.object().Path();
    for (auto& [name, v] : fields.AsObject()) {
        const FieldInfo* f = t->FindField(name);
        void* o = f ? f->owner->Cast(c) : nullptr;
        ctx.field = t->name + "." + name;
        if (!o || !f->read(o, v, ctx)) {
            // An unknown field never reaches read, so ctx.error is still empty and the message is
            // made here from the type and field name.
            problem = ctx.error.empty() ? "no field " + ctx.field : ctx.error;
            return false;
        }
    }
    return true;
}

} // namespace propyard
