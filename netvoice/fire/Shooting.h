#pragma once
// The networked fire command. A player's networked object carries a Shooting and, below it, a held
// Weapon. A press on the client that controls the object (the primary mouse button while the mouse
// is captured for looking, the on-screen FIRE, a gamepad's right trigger: the "Fire" button of the
// on-screen controls; the bare primary mouse button in a scene without them), or a call of Fire from a
// button, sends the command "CmdFire" (reliable, channel 0) to the server, and the server fires its own
// copy of the weapon once: the shot is decided there. Copies without authority never send.
//
// Beside the command the server shows its shots to the clients: each ray of a shot goes to every
// client's copy ("RpcShot": where it ended, and what it hit), which draws the trail from its own copy
// of the weapon, plays the impact and, for the shot's first ray, the fire sound and animation. The
// clip's count follows the server's ("RpcClip") for the weapon's ammo display. A host's own view is the
// server's and needs neither.
//
// Before the command the controlling client sends its pose at once, and the server shows the newest
// pose before it fires, so the shot leaves from where the player aimed rather than from the pose the
// server was still interpolating towards.
#include "platform/clientserver.h"

namespace propyard {

class Weapon;
struct RayShot;

class Shooting : public NetworkBehaviour {
public:
    // The weapon the command fires: set on the server's copy when the server starts the object.
    Ref<Weapon> _raycastShot;

    // Sends the command (from a button of the scene; refused without authority).
    void Fire();
    // Server: writes "Ran CMDFire", then one shot attempt of `_raycastShot` with all its checks (a busy
    // weapon or an empty clip refuses it, silently). Without a weapon: one warning, nothing fired.
    void CmdFire();
    // Clients: a ray of a shot the server fired (index 0 is the shot's first).
    void RpcShot(int ray, Vector3 end, bool hit, Vector3 point, Vector3 normal);
    // Clients: the rounds in the server's clip.
    void RpcClip(int clip);

    void OnStartServer() override;
    void OnStartClient() override;
    void OnFrame() override;

private:
    void OnRay(const RayShot& shot);
    bool Pressed();
    Weapon* ShownWeapon();
    Ref<Weapon> m_shown;     // this copy's weapon, which shows the server's shots
    int m_rays = -1;         // rays of the shot being fired; -1 outside CmdFire
    int m_sentClip = -1;     // the clip count the clients were last told
    bool m_warnedNoWeapon = false;
};

} // namespace propyard
