#include "sandbox/spawners/DisableAI.h"

namespace propyard {

void DisableAI::DisableAIButton() {
    if (player) player->SetTag("Enemy");
}

void DisableAI::EnableAIButton() {
    if (player) player->SetTag("Player");
}

} // namespace propyard
