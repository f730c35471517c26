#pragma once
// Switches its `car` object on when it starts.
#include "platform/engine.h"

namespace propyard {

class SetActiveStart : public Component {
public:
    Ref<SceneObject> car;
    void OnStarted() override {
        if (car) car->SetActive(true);
    }
};

} // namespace propyard
