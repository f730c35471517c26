/*
 * Gives each physics test its own engine, physics world and scene, with helpers that put simple
 * static and moving shapes into it. A test builds its objects, adds a Recorder to those whose
 * callbacks matter, advances time with Step and then compares poses or the joined journal.
 * Recorder folds repeated stays into one entry, so a journal shows the order of phases and does
 * not depend on how many steps a contact lasted.
 */
#pragma once
// Small worlds built in code for the physics tests.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/engine/physics/BoxCollider.h"
#include "platform/engine/physics/CapsuleCollider.h"
#include "platform/engine/physics/CharacterController.h"
#include "platform/engine/physics/Contact.h"
#include "platform/engine/physics/MeshCollider.h"
#include "platform/engine/physics/PhysicsWorld.h"
#include "platform/engine/physics/Rigidbody.h"
#include "platform/engine/physics/SphereCollider.h"
#include "tests/support/TestEngine.h"

namespace propyard::test {

constexpr float kStep = 0.02f;

class PhysicsTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, and the two references below are
    // taken from the engine, so it must stay first.
    TestEngine engine;
    PhysicsWorld& world = InstallPhysics(engine);
    Scene& scene = engine.scene();

    // One physics step per frame.
    void Step(int n = 1) { engine.StepFrames(n, kStep); }

    SceneObject& StaticBox(const std::string& name, Vector3 position, Vector3 size, Quaternion rotation = {}) {
        SceneObject& o = scene.CreateObject(name);
        o.transform().SetPositionAndRotation(position, rotation);
        o.AddComponent<BoxCollider>().SetSize(size);
        return o;
    }
    // The box is 1 thick and centred half a unit below y, which puts its top face exactly at y:
    // for 0 it spans -1 to 0.
    SceneObject& Floor(float y = 0) { return StaticBox("Floor", {0, y - 0.5f, 0}, {40, 1, 40}); }

    SceneObject& BodyBox(const std::string& name, Vector3 position, float mass = 1, Vector3 size = {1, 1, 1}) {
        SceneObject& o = scene.CreateObject(name);
        o.transform().SetPosition(position);
        o.AddComponent<BoxCollider>().SetSize(size);
        o.AddComponent<Rigidbody>().SetMass(mass);
        return o;
    }
    SceneObject& BodySphere(const std::string& name, Vector3 position, float radius = 0.5f, float mass = 1) {
        SceneObject& o = scene.CreateObject(name);
        o.transform().SetPosition(position);
        o.AddComponent<SphereCollider>().SetRadius(radius);
        o.AddComponent<Rigidbody>().SetMass(mass);
        return o;
    }
};

// Writes contact and trigger callbacks to a journal: "enter Floor", "stay Floor", "tenter Zone", ...
struct Recorder : Component {
    std::vector<std::string> journal;
    // Copies of the contacts, so that a test can examine points and velocities after the callback
    // has returned.
    std::vector<Contact> enters;
    int stays = 0;
    void OnContactEnter(const Contact& c) override {
        journal.push_back("enter " + c.object->name());
        enters.push_back(c);
    }
    void OnContactStay(const Contact& c) override {
        ++stays;
        // Only a stay that differs from the last entry is written: 50 stays on Floor add one line,
        // while stays alternating between two objects add a line each time. The stays field still
        // counts them all.
        if (journal.empty() || journal.back() != "stay " + c.object->name()) journal.push_back("stay " + c.object->name());
    }
    void OnContactExit(const Contact& c) override { journal.push_back("exit " + c.object->name()); }
    void OnTriggerEnter(Collider& o) override { journal.push_back("tenter " + o.object().name()); }
    void OnTriggerStay(Collider& o) override {
        if (journal.empty() || journal.back() != "tstay " + o.object().name()) journal.push_back("tstay " + o.object().name());
    }
    void OnTriggerExit(Collider& o) override { journal.push_back("texit " + o.object().name()); }
    // Matches whole entries, so "enter Floor" does not count "tenter Floor".
    int Count(const std::string& line) const { return int(std::count(journal.begin(), journal.end(), line)); }
};

inline std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (auto& e : v) s += (s.empty() ? "" : ", ") + e;
    return s;
}

} // namespace propyard::test
