#pragma once
// An empty marker component: scenes tag objects with it so code and data can find them by type.
#include "platform/engine.h"

namespace propyard {

class MyObject : public Component {};

} // namespace propyard
