#pragma once
// The name tag over a character: the owner's display name, written once at start; hidden on the
// owner's own copy (a player never sees their own tag). The tag is a world-space text.
#include "platform/engine/render/TextMesh.h"
#include "platform/roomservice.h"

namespace propyard {

class UsernameDisplay : public Component {
public:
    Ref<RoomView> playerView;
    Ref<TextMesh> text;

    void OnStarted() override;
};

} // namespace propyard
