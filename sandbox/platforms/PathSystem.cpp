/*
 * Carries a point along a chain of world-space nodes. Init converts the local nodes, InitData
 * places a walk on the first of them, and Move then advances it, so they must be called in that
 * order. All progress lives in the PathData; Move leaves the path itself unchanged, so one path
 * can serve several walks.
 */
#include "sandbox/platforms/PathSystem.h"

namespace propyard {

void PathSystem::Init(const Transform& parentTransform) {
    m_WorldNode.clear();
    for (const Vector3& n : localNodes)
        m_WorldNode.push_back(parentTransform.TransformPoint(n));
}

void PathSystem::InitData(PathData& data) const {
    data.currentNode = 0;
    data.nextNode = 1;
    data.direction = 1;
    data.position = m_WorldNode.empty() ? Vector3::zero() : m_WorldNode[0];
}

bool PathSystem::CanMove() const {
    if (m_WorldNode.size() < 2) return false;
    if (pathType == PathType::Once) return true; // a walk to the end always ends, even with no length
    // Comparing with node 0 is enough: if every node equals it, the whole path has no length.
    for (size_t i = 1; i < m_WorldNode.size(); ++i)
        if ((m_WorldNode[i] - m_WorldNode[0]).sqrMagnitude() > 0) return true;
    return false;
}

int PathSystem::Move(PathData& data, float d) const {
    PathEvent r = PathEvent::Nothing;
    const int count = int(m_WorldNode.size());
    if (!CanMove()) return int(r);
    // Zero-length segments are skipped in the same move; a bound on the steps keeps a degenerate path
    // from spinning here for ever.
    for (int steps = 0; d > 0 && steps < 4 * count + 1024; ++steps) {
        if (data.nextNode < 0 || data.nextNode >= count) break;
        Vector3 v = m_WorldNode[size_t(data.nextNode)] - data.position;
        float step;
        // Strictly less: with the node 2 units away and d = 2, the point lands on it but the node
        // counts as passed, and its event is returned, only in the next move.
        if (v.sqrMagnitude() < d * d) {
            step = v.magnitude();
            data.currentNode = data.nextNode;
            if (data.direction > 0) {
                data.nextNode += 1;
                if (data.nextNode >= count) {
                    if (pathType == PathType::Once) {
                        data.nextNode = data.currentNode;
                        r = PathEvent::Finished;
                        // Ends the loop after this pass; step is already set, so the point still
                        // reaches the last node below.
                        d = -1;
                    } else if (pathType == PathType::Loop) {
                        data.nextNode = 0;
                    } else {
                        // The point is now on node count - 1, so the way back starts with the one
                        // before it: node 1 of nodes 0 to 2.
                        data.nextNode = count - 2;
                        data.direction = -1;
                        r = PathEvent::ChangedDirection;
                    }
                }
            } else {
                data.nextNode -= 1;
                if (data.nextNode < 0) {
                    if (pathType == PathType::Once) {
                        data.nextNode = data.currentNode;
                        r = PathEvent::Finished;
                        d = -1;
                    } else if (pathType == PathType::Loop) {
                        data.nextNode = count - 1;
                    } else {
                        data.nextNode = 1;
                        data.direction = 1;
                        r = PathEvent::ChangedDirection;
                    }
                }
            }
        } else {
            step = d;
        }
        data.position += v.normalized() * step;
        // What is left goes into the next segment: with d = 5 and a node 3 units away, 2 units
        // remain.
        d -= step;
    }
    return int(r);
}

} // namespace propyard
