#pragma once
// A fixture scene for the physics gun and its companions, run by a GameWorld with the real kit and its
// on-screen controls: a player with the first-person controller (facing +z, eyes about 1.68 high), the
// gun below its camera, the beam with a contact effect, the axis arrows, the snapped-axis label, and
// three boxes floating at eye height 6 units ahead: "Light" (mass 1) straight ahead, "Heavy" (mass 10)
// to the right and "Frozen" (kinematic) to the left. One physics step per 0.02 s frame.
#include "platform/engine/character/Character.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/ui/Ui.h"
#include "platform/touch.h"
#include "sandbox/beam/AxisArrows.h"
#include "sandbox/beam/GunLineRenderer.h"
#include "sandbox/physics_gun/FPSControllerBridge.h"
#include "sandbox/physics_gun/GUIController.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"
#include "tests/character/InputFeed.h"
#include "tests/support/GameWorld.h"
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace propyard::test {

constexpr float kGunFrame = 0.02f;

inline const char* kGunScene =
    R"({"name": "gun", "settings": {"touchOverlay": "resources/UI/TouchOverlay"}, "objects": [
  {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [300, 1, 300]}]},
  {"id": 1, "name": "Player", "tag": "Player", "layer": "Player",
   "components": [{"type": "CharacterController", "center": [0, 1, 0]}, {"type": "FirstPersonController"},
                  {"type": "FPSControllerBridge"}],
   "children": [
    {"id": 2, "name": "Head", "tag": "MainCamera", "position": [0, 1.6, 0],
     "components": [{"type": "Camera"}],
     "children": [
      {"id": 3, "name": "Gun", "position": [0.3, -0.3, 0.5],
       "components": [{"type": "PhysicsGunInteractionBehavior", "_grabLayer": ["Props"], "_laserStartPoint": {"ref": 4}},
                      {"type": "GunLineRenderer", "_attachEffect": {"ref": 5}}],
       "children": [{"id": 4, "name": "Muzzle", "position": [0, 0, 0.4]}]}]}]},
  {"id": 5, "name": "Contact Effect"},
  {"name": "Arrows", "components": [{"type": "AxisArrows", "XAxis": {"ref": 7}, "YAxis": {"ref": 8}, "ZAxis": {"ref": 9}}],
   "children": [{"id": 7, "name": "X"}, {"id": 8, "name": "Y"}, {"id": 9, "name": "Z"}]},
  {"name": "HUD", "components": [{"type": "Canvas"}, {"type": "GUIController", "_rotationText": {"ref": 11}}],
   "children": [{"id": 11, "name": "Snapped Label", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]},
  {"name": "Light", "layer": "Props", "position": [0, 1.68, 6],
   "components": [{"type": "BoxCollider"}, {"type": "Rigidbody", "mass": 1, "useGravity": false}, {"type": "MeshRenderer"}]},
  {"name": "Heavy", "layer": "Props", "position": [4, 1.68, 6],
   "components": [{"type": "BoxCollider"}, {"type": "Rigidbody", "mass": 10, "useGravity": false}, {"type": "MeshRenderer"}]},
  {"name": "Frozen", "layer": "Props", "position": [-4, 1.68, 6],
   "components": [{"type": "BoxCollider"}, {"type": "Rigidbody", "isKinematic": true}, {"type": "MeshRenderer"}]}
]})";

// Records every value an event delivers.
template <class T> struct Heard {
    std::vector<T> values;
    void Listen(Event<T>& e) {
        e.AddListener([this](T v) { values.push_back(v); });
    }
};

struct GunWorld {
    TempDir dir;
    std::unique_ptr<GameWorld> w;
    InputFeed* feed = nullptr;
    PhysicsGunInteractionBehavior* gun = nullptr;
    FirstPersonController* fpc = nullptr;
    Heard<SceneObject*> grabbed;
    Heard<bool> rotation, snapped, axis;

    explicit GunWorld(const std::string& scene = kGunScene) {
        WriteFixtureData(dir);
        dir.Write("scenes/gun.json", scene);
        w = std::make_unique<GameWorld>(TestConfig(dir.path()));
        feed = &InputFeed::Install(*w);
        if (!w->Load("scenes/gun")) {
            for (const LogLine& l : w->lines())
                ADD_FAILURE() << l.text;
            return;
        }
        gun = w->scene().FindObjectOfType<PhysicsGunInteractionBehavior>();
        fpc = w->scene().FindObjectOfType<FirstPersonController>();
        if (gun) {
            grabbed.Listen(gun->OnObjectGrabbed);
            rotation.Listen(gun->OnRotation);
            snapped.Listen(gun->OnRotationSnapped);
            axis.Listen(gun->OnAxisChanged);
        }
        Frames(30); // the player settles on the floor
    }
    void Frames(int n = 1) { w->StepFrames(n, kGunFrame); }
    SceneObject& Obj(const char* path) { return *w->scene().Find(path); }
    Rigidbody& Body(const char* name) { return *Obj(name).GetComponent<Rigidbody>(); }
    // Turns the view so that the centre ray points at the object's centre.
    void Aim(const char* name) {
        Vector3 eye = Obj("Player/Head").transform().position();
        Vector3 d = Obj(name).transform().position() - eye;
        float yaw = std::atan2(d.x, d.z) * Maths::Rad2Deg;
        float pitch = -std::atan2(d.y, Vector2(d.x, d.z).magnitude()) * Maths::Rad2Deg;
        fpc->SetLook(yaw, pitch);
    }
    // Aims at the object and holds "Fire" for one frame: the frame of the grab.
    void Grab(const char* name) {
        Aim(name);
        w->Press("Fire");
        Frames();
    }
    SceneObject* Held() const {
        Transform* t = gun->CurrentGrabbedTransform();
        return t ? &t->object() : nullptr;
    }
    // One frame of mouse movement in pixels ("Mouse X"/"Mouse Y" read 0.1 per pixel).
    void Mouse(Vector2 pixels) {
        feed->Next([pixels](Input& in) { in.AddMouseDelta(pixels); });
        Frames();
    }
};

inline float AngleBetween(Quaternion a, Quaternion b) {
    return Quaternion::Angle(a, b);
}

} // namespace propyard::test
