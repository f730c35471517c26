#pragma once
namespace propyard {
class Engine;
// Installs the modules a game scene needs after the renderer (physics, navigation, audio, animation,
// widgets and the touch kit), registers every game type and connects the modules with each other:
// the kit's aim assist casts its rays in the physics world, the widgets draw through the renderer.
// `silent` selects the null audio backend.
void InstallGameModules(Engine& engine, bool silent);
} // namespace propyard
