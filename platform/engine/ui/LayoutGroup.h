#pragma once
// Stacks the active children of its object (rows of a room list, a scoreboard, a menu) from the top
// down (VerticalLayoutGroup) or from the left (HorizontalLayoutGroup), in sibling order, `spacing`
// canvas units apart, inside `padding`. Each child keeps its own size along the stacking direction;
// across it the child is stretched to the group's size when `controlChildSize` is set. Children made
// from a template at run time take their place at once: the layout is applied whenever the UI is
// walked (hits and drawing), and by Apply().
#include "platform/engine/core/Component.h"

namespace propyard {

template <class T> class TypeBuilder;

struct RectOffset {
    float left = 0, right = 0, top = 0, bottom = 0;
    static void Describe(TypeBuilder<RectOffset>& b);
};

class LayoutGroup : public Component {
public:
    RectOffset padding;
    float spacing = 0;
    bool controlChildSize = true;
    // Places the children now.
    void Apply();

protected:
    explicit LayoutGroup(bool vertical) : m_vertical(vertical) {}

private:
    bool m_vertical;
};

class VerticalLayoutGroup : public LayoutGroup {
public:
    VerticalLayoutGroup() : LayoutGroup(true) {}
};

class HorizontalLayoutGroup : public LayoutGroup {
public:
    HorizontalLayoutGroup() : LayoutGroup(false) {}
};

} // namespace propyard
