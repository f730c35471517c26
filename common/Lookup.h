#pragma once
// Lookups for the parts of a player (its HUD, its guns): their own player's pieces first, the scene's
// only when their player has none. With two players in the scene (a respawn while the first lives)
// each player's parts then work with each other rather than with the first player's.
#include "platform/engine.h"
#include <string_view>

namespace propyard {

// The nearest object tagged `tag` among `c`'s object and its ancestors; none when there is none.
SceneObject* FindTagInParents(const Component& c, std::string_view tag);
// The first object tagged `tag` among `root` and its descendants, depth first in child order; active
// ones only unless `includeHidden`.
SceneObject* FindTagInChildren(const Transform& root, std::string_view tag, bool includeHidden = false);
// The player `c` belongs to: its nearest ancestor tagged "Player", else the scene's first active object
// tagged "Player"; none when neither exists (the player is gone, or tagged "Enemy" by the AI switch).
SceneObject* OwnPlayer(const Component& c);

} // namespace propyard
