#pragma once
// A path of points and the walk along it at constant speed. The nodes are given relative to the object
// that moves and frozen in world space by Init; Move advances a PathData by a distance, passing as many
// nodes as it covers, and treats the ends by the path type.
#include "platform/engine.h"
#include <vector>

namespace propyard {

template <class T> class TypeBuilder;

class PathSystem {
public:
    enum class PathType { BackForth = 0, Loop = 1, Once = 2 };
    enum class PathEvent { Nothing = 0, ChangedDirection = 1, Finished = 2 };

    struct PathData {
        Vector3 position;
        int currentNode = 0;
        int nextNode = 1;
        int direction = 1;
        static void Describe(TypeBuilder<PathData>& b);
    };

    PathType pathType = PathType::BackForth;
    std::vector<Vector3> localNodes{Vector3::zero()};

    const std::vector<Vector3>& worldNode() const { return m_WorldNode; }

    void Init(const Transform& parentTransform);
    void InitData(PathData& data) const;
    // Advances `data` by `distanceToGo`; returns the last event of the move (as a PathEvent value).
    int Move(PathData& data, float distanceToGo) const;
    // At least two nodes, and for the endless types (BackForth, Loop) some length between them, so a
    // walk can use up its distance.
    bool CanMove() const;

    static void Describe(TypeBuilder<PathSystem>& b);

private:
    std::vector<Vector3> m_WorldNode;
};

} // namespace propyard

template <> struct propyard::EnumNames<propyard::PathSystem::PathType> {
    static constexpr std::pair<const char*, PathSystem::PathType> values[] = {
        {"BackForth", PathSystem::PathType::BackForth},
        {"Loop", PathSystem::PathType::Loop},
        {"Once", PathSystem::PathType::Once}};
};
