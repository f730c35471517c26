#pragma once
// The marker of a renderer that a camera's OutlineEffect outlines. It does nothing by itself: the
// effect draws an outline around every renderer on the marker's object whose marker is registered
// with it (OutlineEffect::AddOutline). Destroying the marker ends its outline.
#include "platform/engine/core/Component.h"

namespace propyard {

class Outline : public Component {};

} // namespace propyard
