/*
 * Drives the first-person player once per frame: health, ground contact, walking and looking, then
 * vertical motion. The ground contact found early in the frame decides whether a jump may start
 * and which speed applies, and on foot the last step carries out the jump in the same frame. Look
 * angles are kept as numbers and written to the body (yaw) and the head pivot (pitch), and
 * OnAfterFrame can undo the latest turn. A waiting player skips input and walking but still goes
 * through the vertical step.
 */
#include "player/controller/Controller.h"

#include "common/Health.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/Renderer.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/Text.h"
#include "platform/touch.h"
#include "player/equipment/WeaponManager.h"
#include "player/weapon/Weapon.h"
#include "services/audio/WorldAudioPool.h"
#include <charconv>

namespace propyard {

namespace {

// The shortest decimal form that reads back as the same float: 100 shows as "100", 87.5 as "87.5".
std::string Decimal(float v) {
    // The shortest form of a float fits well within 32 characters. to_chars writes no terminating
    // zero, so the string is built from the end pointer.
    char buffer[32];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, size_t(end - buffer));
}

Vector3 WithY(Vector3 euler, float y) {
    return {euler.x, y, euler.z};
}
Vector3 WithX(Vector3 euler, float x) {
    return {x, euler.y, euler.z};
}

} // namespace

void Controller::OnCreated() {
    engine().SetInstance(this);
    weaponManager = GetComponent<WeaponManager>();
    hp = GetComponent<Health>();
}

void Controller::OnStarted() {
    if (auto* r = engine().module<Renderer>()) r->screen().SetCursorVisible(true);
    m_IsPaused = false;
    m_Grounded = true;
    if (Camera* camera = MainCamera.get()) {
        Transform& t = camera->transform();
        // The camera is moved onto the pivot with no offset or rotation of its own, so the pivot's
        // pitch and the body's yaw alone aim it.
        t.SetParent(CameraPosition.get(), false);
        t.SetLocalPosition({});
        t.SetLocalRotation(Quaternion::identity());
    }
    m_CharacterController = GetComponent<CharacterController>();
    m_VerticalAngle = 0;
    // Yaw starts from the placed rotation; otherwise the first look would snap the player to angle
    // 0.
    m_HorizontalAngle = transform().localEulerAngles().y;
}

SceneObject* Controller::PlayerFor(const Component& asking, SceneObject* stored, CachedFind* found) {
    const Controller* kept = stored ? stored->GetComponent<Controller>() : nullptr;
    // A stored object without a Controller is returned as it is, because it has no waiting state
    // to check.
    if (stored && (!kept || kept->InUse())) return stored;
    return PlayedWithTag(asking, "Player", found);
}

SceneObject* Controller::PlayedWithTag(const Component& asking, std::string_view tag, CachedFind* found) {
    if (Controller* played = Instance(asking.engine()))
        if (SceneObject& o = played->object(); o.CompareTag(tag) && o.activeInHierarchy()) return &o;
    return found ? found->Get(asking.scene()) : asking.scene().FindWithTag(tag);
}

void Controller::UpdateUse() {
    const bool show = InUse();
    // Acts on changes alone, so the rig and the HUD are not switched again every frame.
    if (show == m_Shown) return;
    m_Shown = show;
    if (Transform* head = CameraPosition.get()) head->object().SetActive(show);
    if (Canvas* hud = GetComponentInChildren<Canvas>(true)) hud->object().SetActive(show);
}

void Controller::PlayFootstep() {
    if (RandomPlayer* p = FootstepPlayer.get()) p->PlayRandom();
}

void Controller::Die() {
    // Die can also be called from outside; the flag keeps a second call from leaving a second
    // body.
    if (m_Dead) return;
    m_Dead = true;
    Transform& t = transform();
    if (deadPrefab) scene().Instantiate(*deadPrefab, t.position() + t.up(), t.rotation());
    scene().Destroy(object());
}

void Controller::WriteLook(Transform& t, LookWrite& last, float angle, bool yaw) {
    if (last.transform == &t && last.angle == angle && t.localRotation() == last.written) return;
    const Vector3 e = t.localEulerAngles();
    t.SetLocalEulerAngles(yaw ? WithY(e, angle) : WithX(e, angle));
    // The rotation is read back after the write, so a later write by other code shows up as a
    // difference and the angle is applied again.
    last = {&t, angle, t.localRotation()};
}

void Controller::ApplyLook() {
    WriteLook(transform(), m_bodyLook, m_HorizontalAngle, true);
    if (Transform* head = CameraPosition.get()) WriteLook(*head, m_headLook, m_VerticalAngle, false);
}

void Controller::OnAfterFrame() {
    // A lock set after this frame's turn restores the angles saved before it; without a turn there
    // is nothing to restore.
    if (m_Looked && LockRotation) {
        m_HorizontalAngle = m_LookedFromH;
        m_VerticalAngle = m_LookedFromV;
        ApplyLook();
    }
    m_Looked = false;
}

void Controller::OnFrame() {
    const float dt = time().deltaTime();
    TouchKit& kit = TouchKit::Of(*this);
    CharacterController* body = m_CharacterController.get();
    // Must come before the input is read, because it refreshes m_Shown, which decides whether this
    // player is played.
    UpdateUse();
    const bool played = m_Shown; // a waiting player takes no input

    // 1. Health.
    if (Health* health = hp.get()) {
        if (Text* text = hpText.get()) text->SetText(Decimal(health->health));
        if (health->health <= 0) Die(); // the rest of the frame still runs
    }

    // 2.-4. Ground contact, with a grace period after the capsule last touched ground.
    const bool wasGrounded = m_Grounded;
    if (played && kit.GetButtonDown("Fly")) isNoclip = !isNoclip;
    bool leftGround = false;
    if (body && body->isGrounded()) {
        m_GroundedTimer = 0;
        m_Grounded = true;
    } else if (m_Grounded) {
        m_GroundedTimer += dt;
        // The timer restarts at each ground contact, so a gap of 0.3 s between contacts still
        // counts as grounded and allows a jump.
        if (m_GroundedTimer >= kGroundGrace) {
            m_Grounded = false;
            leftGround = true;
        }
    }

    // 5.-6. Walking and looking.
    m_Speed = 0;
    if (!m_IsPaused && played) {
        // Asked every frame, so a press while airborne is used up instead of jumping on landing.
        const bool jumpPressed = kit.GetButtonDown("Jump");
        if (m_Grounded && jumpPressed && !isCrounch && !LockRotation) {
            m_Grounded = false;
            m_VerticalSpeed = JumpSpeed;
            if (RandomPlayer* p = FootstepPlayer.get()) p->PlayClip(JumpingAudioCLip, kPitchMin, kPitchMax);
            leftGround = true;
        }
        // On foot, "Crouch" (C, CROUCH) toggles crouching as the DUCK toggle does; in fly mode it is
        // held to go down instead (below).
        if (!isNoclip && kit.HasButton("Crouch") && kit.GetButtonDown("Crouch")) ToggleCrouch();

        WeaponManager* manager = weaponManager.get();
        Weapon* weapon = manager ? manager->CurrentWeapon() : nullptr;
        float speed = PlayerSpeed;
        // No weapon counts as idle. A weapon in another state holds the player to walking speed.
        if ((!weapon || weapon->CurrentState() == WeaponState::Idle) && kit.JoystickRunning())
            speed = RunningSpeed;

        if (body) {
            const float height = body->height();
            // Each frame closes a share of the remaining gap: standing up from 1.2 at 0.02 s per
            // frame takes 0.24 of 0.55, giving about 1.33 after the first frame.
            body->SetHeight(isCrounch ? Maths::Lerp(height, kCrouchingHeight, dt * kCrouchRate)
                                      : Maths::Lerp(height, kStandingHeight, dt * kStandRate));
        }
        if (Camera* camera = MainCamera.get())
            camera->fieldOfView =
                Maths::Lerp(camera->fieldOfView, isAiming ? AimFov : kNormalFov, dt * kFovRate);

        // Taken once on leaving the ground, so pressing or releasing run in mid-air does not
        // change the speed.
        if (leftGround) m_SpeedAtJump = speed;

        const float h = kit.JoystickHorizontal(), v = kit.JoystickVertical();
        Vector3 move{h, 0, v};
        // The level is asked first so that the text is not built every frame for nothing.
        if (log().Wants(LogLevel::Info)) log().Info("JoyH: " + Decimal(h) + " JoyV: " + Decimal(v), this);
        // Just longer vectors are shortened, so a half-pushed stick still walks slowly.
        if (move.sqrMagnitude() > 1) move = move.normalized(); // diagonals are not faster
        move *= (m_Grounded ? speed : m_SpeedAtJump) * dt;
        const Vector3 worldMove = transform().TransformDirection(move);
        if (body) body->Move(worldMove);

        // Read every frame, also while locked, so the pad's smoothing does not carry old input over.
        const Vector2 look = kit.TouchPadValue(kLookSmoothing, 0);
        if (!LockRotation) {
            m_Looked = true;
            // Saved before the turn, for OnAfterFrame to go back to.
            m_LookedFromH = m_HorizontalAngle;
            m_LookedFromV = m_VerticalAngle;
            m_HorizontalAngle += look.x * MouseSensitivity;
            // Keeps yaw within one turn: 350 plus 20 gives 370, which becomes 10.
            if (m_HorizontalAngle > 360) m_HorizontalAngle -= 360;
            if (m_HorizontalAngle < 0) m_HorizontalAngle += 360;
            // Stopping short of 90 keeps the view from tipping over and the Euler yaw well
            // defined: pitch 80 raised by 20 ends at 89.
            m_VerticalAngle =
                Maths::Clamp(m_VerticalAngle - look.y * MouseSensitivity, -kPitchLimit, kPitchLimit);
            ApplyLook();
        }

        // A frame that took no time moved nothing: speed 0 rather than 0 / 0.
        const float walk = PlayerSpeed * dt;
        // Running at 7 with a walking speed of 5 gives 1.4 at full stick.
        m_Speed = walk > 0 ? worldMove.magnitude() / walk : 0;
    }

    // 7. Vertical motion.
    if (isNoclip) {
        object().SetLayer(kFlyingLayer);
        if (played && kit.GetButton("Jump")) {
            m_VerticalSpeed = kFlySpeed;
            if (body) body->Move(Vector3::up() * (kFlySpeed * dt));
        } else if (played && kit.GetButton("Crouch")) {
            m_VerticalSpeed = -kFlySpeed;
            if (body) body->Move(Vector3::down() * (kFlySpeed * dt));
        } else {
            m_VerticalSpeed = 0;
        }
    } else {
        object().SetLayer(kWalkingLayer);
        // Gravity is taken off before the move: a jump at 5 moves at 4.8 in its first 0.02 s. The
        // limit applies to falling, not to rising.
        m_VerticalSpeed = std::max(m_VerticalSpeed - kGravity * dt, -kMaxFallSpeed);
        // Hitting the ground clears the speed; otherwise it would build up while standing and the
        // next drop would start at full fall speed.
        if (body && HasFlag(body->Move(Vector3::up() * (m_VerticalSpeed * dt)), CollisionFlags::Below))
            m_VerticalSpeed = 0;
        // Compares with the contact from the start of the frame, so the sound plays on the landing
        // frame and not while standing.
        if (!wasGrounded && m_Grounded)
            if (RandomPlayer* p = FootstepPlayer.get()) p->PlayClip(LandingAudioClip, kPitchMin, kPitchMax);
    }
}

} // namespace propyard
