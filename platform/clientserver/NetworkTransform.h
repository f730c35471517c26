#pragma once
// Keeps a networked object's pose the same on every peer. The copy with authority (the owner's client
// for a player's object, the server for its own objects) sends its transform's world pose `sendRate`
// times a second on the unreliable channel, while it moves and once a second while it stands still:
// a client as the command "CmdPose", which the server applies to its copy and relays to the other
// clients; the server as the client call "RpcPose". The other copies keep the poses in a short buffer
// and show the object `interpolationDelay` seconds behind the sender, interpolating between the two
// poses around that moment (holding the newest when none is newer), and jump at once to a pose
// farther than `snapDistance` from the one shown (a teleport, a respawn).
//
// Copies without authority should not move the object themselves: leave their character and input
// components off (test isLocalPlayer / hasAuthority), and make their rigid bodies kinematic.
#include <deque>
#include "platform/clientserver.h"

namespace propyard {

class NetworkTransform : public NetworkBehaviour {
public:
    float sendRate = 20;              // poses per second from the copy with authority
    float interpolationDelay = 0.1f;  // seconds behind the sender that the other copies show
    float snapDistance = 5;           // metres: a farther pose is shown at once

    void OnAfterFrame() override;

    // The pose messages: `time` is the sender's unscaled clock, in seconds.
    void CmdPose(float time, Vector3 position, Quaternion rotation);
    void RpcPose(float time, Vector3 position, Quaternion rotation);

    // The copy with authority: sends the current pose now, whatever the rate (before a command that the
    // server should carry out from exactly this pose, such as a shot).
    void SendPoseNow();
    // The other copies: shows the newest pose received at once, without the interpolation delay (the
    // server, before it carries out such a command); the next frame interpolates again.
    void ShowNewestPose();

    // Poses waiting to be shown (for tests and diagnostics).
    std::size_t bufferedPoses() const { return m_buffer.size(); }

private:
    struct Pose {
        float time;
        Vector3 position;
        Quaternion rotation;
    };
    void Receive(const Pose& pose);
    void Show();
    bool Send(float now);

    std::deque<Pose> m_buffer;
    double m_offset = 0;    // local unscaled time minus the sender's, at the fastest delivery seen
    bool m_haveOffset = false;
    float m_nextSend = 0;
    float m_lastSent = -1e9f;
    Vector3 m_sentPosition;
    Quaternion m_sentRotation;
    bool m_sentOnce = false;
};

} // namespace propyard
