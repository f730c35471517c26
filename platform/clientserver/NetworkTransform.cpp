#include "platform/clientserver/NetworkTransform.h"

#include <algorithm>
#include <cmath>
#include "platform/engine/core/Time.h"
#include "platform/engine/core/Transform.h"

namespace propyard {

namespace {
constexpr std::size_t kMaxPoses = 64;
// How fast the estimate of the clock offset may grow back after a delivery faster than the rest
// (seconds per second): it follows a sender whose clock runs slow, and jitter does not shake it.
constexpr double kOffsetDrift = 0.02;
} // namespace

void NetworkTransform::OnAfterFrame() {
    if (!identity()) return;
    if (!hasAuthority()) {
        Show();
        return;
    }
    const float now = time().unscaledTime();
    if (now < m_nextSend) return;
    m_nextSend = now + 1.0f / std::max(sendRate, 0.1f);
    const Vector3 p = transform().position();
    const Quaternion q = transform().rotation();
    const bool moved = !m_sentOnce || (p - m_sentPosition).sqrMagnitude() > 1e-8f ||
                       std::fabs(Quaternion::Dot(q, m_sentRotation)) < 1 - 1e-7f;
    if (!moved && now - m_lastSent < 1) return;
    Send(now);
}

bool NetworkTransform::Send(float now) {
    const Vector3 p = transform().position();
    const Quaternion q = transform().rotation();
    bool sent = false;
    if (isServer()) sent = CallClients("RpcPose", now, p, q);
    else if (isClient()) sent = SendCommand("CmdPose", now, p, q);
    if (!sent) return false;
    m_lastSent = now;
    m_sentPosition = p;
    m_sentRotation = q;
    m_sentOnce = true;
    return true;
}

void NetworkTransform::SendPoseNow() {
    if (!identity() || !hasAuthority()) return;
    // Two poses with one time stamp would be one pose to the receivers: this one goes a hair later.
    const float now = std::max(time().unscaledTime(), m_lastSent + 1e-4f);
    Send(now);
}

void NetworkTransform::ShowNewestPose() {
    if (!identity() || hasAuthority() || m_buffer.empty()) return;
    transform().SetPositionAndRotation(m_buffer.back().position, m_buffer.back().rotation);
}

void NetworkTransform::CmdPose(float t, Vector3 position, Quaternion rotation) {
    if (!hasAuthority()) Receive({t, position, rotation});
    CallClients("RpcPose", t, position, rotation);
}

void NetworkTransform::RpcPose(float t, Vector3 position, Quaternion rotation) {
    if (hasAuthority()) return; // a host's own object, or the owner's
    Receive({t, position, rotation});
}

void NetworkTransform::Receive(const Pose& pose) {
    const double local = time().unscaledTime();
    const double offset = local - pose.time;
    if (!m_haveOffset || offset < m_offset) {
        m_offset = offset;
    } else {
        m_offset = std::min(offset, m_offset + kOffsetDrift / std::max(1.0f, sendRate));
    }
    const bool first = !m_haveOffset;
    m_haveOffset = true;
    auto at = std::lower_bound(m_buffer.begin(), m_buffer.end(), pose.time,
                               [](const Pose& p, float t) { return p.time < t; });
    if (at != m_buffer.end() && at->time == pose.time) *at = pose;
    else m_buffer.insert(at, pose);
    while (m_buffer.size() > kMaxPoses) m_buffer.pop_front();
    if (first) transform().SetPositionAndRotation(pose.position, pose.rotation);
}

void NetworkTransform::Show() {
    if (m_buffer.empty()) return;
    const double renderTime = time().unscaledTime() - m_offset - interpolationDelay;
    // The first pose after the moment shown; the ones before the pose just before it are done with.
    std::size_t next = 0;
    while (next < m_buffer.size() && m_buffer[next].time <= renderTime) ++next;
    while (next > 1) {
        m_buffer.pop_front();
        --next;
    }
    Vector3 p;
    Quaternion q;
    if (next == 0) {
        p = m_buffer.front().position;
        q = m_buffer.front().rotation;
    } else if (next == m_buffer.size()) {
        p = m_buffer.back().position;
        q = m_buffer.back().rotation;
    } else {
        const Pose& a = m_buffer[next - 1];
        const Pose& b = m_buffer[next];
        if (Vector3::Distance(a.position, b.position) > snapDistance) {
            // A jump: no flight across the scene in between.
            p = b.position;
            q = b.rotation;
        } else {
            const float span = b.time - a.time;
            const float t = span > 0 ? float((renderTime - a.time) / span) : 1.0f;
            p = Vector3::Lerp(a.position, b.position, t);
            q = Quaternion::Slerp(a.rotation, b.rotation, t);
        }
    }
    if (Vector3::Distance(transform().position(), p) > snapDistance) {
        // Far from where it is shown: show the newest pose, and interpolate from there on.
        p = m_buffer.back().position;
        q = m_buffer.back().rotation;
        while (m_buffer.size() > 1) m_buffer.pop_front();
    }
    transform().SetPositionAndRotation(p, q);
}

} // namespace propyard
