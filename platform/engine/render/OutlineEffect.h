#pragma once
// A screen effect on a camera's object: after the camera has drawn the scene, an outline of
// `lineThickness` pixels (at a 1080-pixel-high screen; it scales with the height) in `lineColor` is
// drawn around the silhouettes of every renderer whose Outline marker is registered here. The outline
// shows through whatever lies in front of the outlined object.
#include <vector>
#include "platform/engine/core/Component.h"
#include "platform/engine/core/Ref.h"
#include "platform/engine/math/Math.h"

namespace propyard {

class Outline;

class OutlineEffect : public Component {
public:
    Color lineColor{1.0f, 0.55f, 0.05f, 1};
    float lineThickness = 3;
    // The registered markers (scene data may list some from the start).
    std::vector<Ref<Outline>> outlined;

    // Registering twice keeps one entry; unregistering an absent marker does nothing.
    void AddOutline(Outline& marker);
    void RemoveOutline(Outline& marker);
    bool HasOutline(const Outline& marker) const;
    void ClearOutlines() { outlined.clear(); }
    // The registered markers that still exist (destroyed ones are dropped).
    const std::vector<Ref<Outline>>& outlines();
};

} // namespace propyard
