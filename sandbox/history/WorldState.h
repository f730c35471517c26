#pragma once
// The changing state of a world's objects as data: rigid bodies (pose, velocities, frozen, collision
// mode, asleep) and the components whose fields change in play (health, the player's view and
// equipment, the enemy, moving platforms, the countdown, navigation agents). Saves and the undo
// history write and read these records; the JSON forms are documented in docs/world-saves.md.
#include <string>
#include <vector>
#include "platform/engine.h"
#include "platform/engine/physics/Physics.h"

namespace propyard {

// Numbers written in the shortest form that reads back as the same float (0.1, not 0.100000001);
// magnitudes below 1e-6 are written as 0.
DataValue Num(float f);
DataValue Vec(Vector3 v);
DataValue Quat(Quaternion q); // [x, y, z, w]
// False (out unchanged) when the value is missing or not numbers of the right count; finite only.
bool ReadNum(const DataValue* v, float& out);
bool ReadVec(const DataValue* v, Vector3& out);
bool ReadQuat(const DataValue* v, Quaternion& out); // normalised; a zero quaternion is refused
bool ReadBool(const DataValue* v, bool& out);
// The same, within limits a world can hold: positions within 100 km of the origin, speeds below
// 10 km/s, scales from 0.001 to 1000 on each axis.
bool ReadPosition(const DataValue* v, Vector3& out);
bool ReadSpeed(const DataValue* v, Vector3& out);
bool ReadScale(const DataValue* v, Vector3& out);

// One rigid body's motion and mode.
struct BodyState {
    Vector3 position;
    Quaternion rotation = Quaternion::identity();
    Vector3 velocity, angularVelocity;
    bool kinematic = false;
    CollisionDetectionMode mode = CollisionDetectionMode::Discrete;
    bool asleep = false;

    static BodyState Of(const Rigidbody& body);
    // Places the body (and its transform) at the pose when `pose`, then sets the rest.
    void ApplyTo(Rigidbody& body, bool pose) const;
    // {"position", "rotation" (with `pose`), "velocity", "angularVelocity", "kinematic", "mode",
    // "asleep"}: zero velocities, false flags and `defaultMode` are left out.
    DataValue Write(bool pose, CollisionDetectionMode defaultMode) const;
    // Reads what is there over the current values; false with `problem` for a bad member.
    bool Read(const DataValue& v, std::string& problem);
};

// The component types whose state a save keeps, by registered name.
bool HasComponentState(const Component& c);
// {"type": name, ...state}; null for components without saved state.
DataValue SaveComponentState(Component& c);
// Applies a state written by SaveComponentState to a component of that type; false with `problem`
// for a bad member (what could be read is applied).
bool LoadComponentState(Component& c, const DataValue& v, std::string& problem);
// Components of this kind act once when they start (a push); a copy made for a body that had its push
// drops them so it does not get another.
bool ActsOnceAtStart(const Component& c);

// The registered fields of a component as data (the values a data file would set), and back.
DataValue WriteFields(const Component& c);
bool ReadFields(Component& c, const DataValue& fields, std::string& problem);

} // namespace propyard
