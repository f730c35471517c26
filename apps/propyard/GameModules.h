#pragma once
namespace propyard {
class Engine;
// Installs the modules a game scene needs after the renderer (physics, navigation, audio, animation,
// widgets and the touch kit), registers every game type and connects the modules with each other:
// the kit's aim assist casts its rays in the physics world, the widgets draw through the renderer.
// `silent` selects the null audio backend; the microphone then records the test tone, and so it does
// with `testTone` (voice chat without a microphone).
void InstallGameModules(Engine& engine, bool silent, bool testTone = false);
} // namespace propyard
