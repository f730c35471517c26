#pragma once
// The sandbox's first-person player: a scene-wide singleton on the player object, which also carries a
// CharacterController, the WeaponManager and a Health. Each frame it shows the health (and dies at 0),
// moves the capsule from the on-screen joystick (walking, running while the weapon is idle, jumping, a
// 0.5 s grace period at ledges, gravity 10 with a fall limit of 10, a fly mode), turns the body and the
// head from the touch pad, and eases the capsule height for crouching and the field of view for aiming.
// Weapons read its cameras, its speed and its ground contact.
//
// Layers: the player object is put on layer 9 while walking and 10 while flying; what those collide
// with is project data.
//
// Several players (a respawn while one lives): one is played at a time, the scene's Instance (the
// newest, and an older one again once the newer ones are gone). The others wait where they stand, under
// gravity: they take no input, and their camera rig (cameras, audio listener, held weapons and guns)
// and their HUD are switched off until they are played again.
#include "platform/engine.h"

namespace propyard {

class AudioClip;
class Camera;
class CharacterController;
class Health;
class RandomPlayer;
class Text;
class WeaponManager;

class Controller : public Component {
public:
    static constexpr float kGroundGrace = 0.5f;
    static constexpr float kGravity = 10;
    static constexpr float kMaxFallSpeed = 10;
    static constexpr float kFlySpeed = 10;
    static constexpr float kStandingHeight = 1.75f, kStandRate = 12;
    static constexpr float kCrouchingHeight = 1.2f, kCrouchRate = 8;
    static constexpr float kNormalFov = 60, kFovRate = 10;
    static constexpr float kPitchLimit = 89;
    static constexpr float kLookSmoothing = 10;
    static constexpr float kPitchMin = 0.8f, kPitchMax = 1.1f; // of the jump and landing sounds
    static constexpr int kWalkingLayer = 9, kFlyingLayer = 10;

    // The scene's player controller: the latest created that still lives; none once every player is gone.
    static Controller* Instance(Engine& engine) { return engine.GetInstance<Controller>(); }
    // The player that the scene's buttons and volumes act on, given the one they keep (`stored`, may be
    // none): that one while it lives and is not waiting for a newer player; otherwise the played player
    // while it carries the tag "Player", else the scene's first object tagged "Player" (none without).
    // `found`, when given, is the asker's kept find of the tag "Player", used instead of a scene search.
    static SceneObject* PlayerFor(const Component& asking, SceneObject* stored, CachedFind* found = nullptr);
    // The played player while it carries `tag` (and is active), else the scene's first object with
    // `tag` (none without): what characters that know the player by a tag look for.
    // `found`, when given, is the asker's kept find of `tag`, used instead of a scene search.
    static SceneObject* PlayedWithTag(const Component& asking, std::string_view tag, CachedFind* found = nullptr);

    // Scene editor data.
    Ref<Camera> MainCamera;
    Ref<Camera> WeaponCamera;
    AssetRef<Template> deadPrefab;
    Ref<Transform> CameraPosition; // head pivot: parent of the main camera, carries the pitch
    float MouseSensitivity = 100;
    float PlayerSpeed = 5;
    float RunningSpeed = 7;
    float JumpSpeed = 5;
    float AimFov = 40;
    bool isNoclip = false;
    // While set (by the physics gun's bridge while a held body is rotated) the look input turns nothing
    // and "Jump" is not read: the gun uses that input meanwhile. A lock set later in the frame than this
    // controller's per-frame handler takes back that frame's turn, so the view never moves under it.
    bool LockRotation = false;
    Ref<Health> hp;
    Ref<Text> hpText;
    Ref<RandomPlayer> FootstepPlayer;
    AssetRef<AudioClip> JumpingAudioCLip;
    AssetRef<AudioClip> LandingAudioClip;

    // State.
    float m_VerticalSpeed = 0;   // positive is up
    bool m_IsPaused = false;     // joystick and touch pad ignored
    float m_VerticalAngle = 0;   // pitch, -89..89
    float m_HorizontalAngle = 0; // yaw, 0..360
    bool isCrounch = false;
    bool isAiming = false;
    Ref<CharacterController> m_CharacterController;
    bool m_Grounded = true; // ground contact with the grace period
    float m_GroundedTimer = 0;
    float m_SpeedAtJump = 0; // horizontal speed kept while airborne
    Ref<WeaponManager> weaponManager;

    // This frame's horizontal movement relative to walking speed (1 walking at full stick, 0 when the
    // frame took no time).
    float Speed() const { return m_Speed; }
    // This player is the one played (see above); its equipment takes input only then.
    bool InUse() const { return Instance(engine()) == this; }
    bool Grounded() const { return m_Grounded; }

    void ToggleCrouch() { isCrounch = !isCrounch; }
    void ToogleAim() { isAiming = !isAiming; }
    void StopCameraMove() { m_IsPaused = true; }
    void CameraMove() { m_IsPaused = false; }
    void PlayFootstep();
    // Leaves the dead-body template one unit above the player and destroys the player object.
    void Die();

    void OnCreated() override;
    void OnStarted() override;
    void OnFrame() override;
    void OnAfterFrame() override;

private:
    float m_Speed = 0;
    void ApplyLook();
    // Switches the camera rig and the HUD on or off as the player becomes played or waits.
    void UpdateUse();
    bool m_Shown = true;
    bool m_Looked = false; // this frame's look was applied (it can still be taken back)
    float m_LookedFromH = 0, m_LookedFromV = 0;
    // The last look written to a transform: the same angle on a rotation nobody wrote since is left as
    // it is (the round trip through Euler angles would write a slightly different value every frame).
    struct LookWrite {
        const Transform* transform = nullptr;
        float angle = 0;
        Quaternion written;
    };
    LookWrite m_bodyLook, m_headLook;
    static void WriteLook(Transform& t, LookWrite& last, float angle, bool yaw);
    bool m_Dead = false;
};

} // namespace propyard
