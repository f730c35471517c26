#pragma once
// The animation module: updates every enabled Animator once per frame, in the engine's animation pass
// (after every OnFrame and the sequences, before OnAfterFrame), with the scaled frame time.
//
//   InstallAnimation(engine);   // types ("Animator"), asset loaders (clips, controllers) and the module
//
// Asset paths: "animations/<name>" loads data/animations/<name>.json as an AnimationClip,
// "animators/<name>" loads data/animators/<name>.json as an AnimatorController.
#include <vector>
#include "platform/engine/core/Engine.h"
#include "platform/engine/core/Ref.h"

namespace propyard {

class Animator;
class TypeRegistry;
class Assets;

class AnimationModule : public EngineModule {
public:
    explicit AnimationModule(Engine& engine) : m_engine(engine) {}

    void AfterFrameCalls() override;
    FramePart framePart() const override { return FramePart::Animation; }

    // Animators register while enabled; one enabled during the pass is first updated in the next frame.
    void Add(Animator& animator);
    void Remove(Animator& animator);
    size_t animatorCount() const;

private:
    Engine& m_engine;
    std::vector<Ref<Animator>> m_animators;
    bool m_updating = false;
};

// Registers the types, the asset loaders and the module; a second call returns the installed module.
AnimationModule& InstallAnimation(Engine& engine);
// The "Animator" component type (fields controller, speed, keepStateOnDisable; operations SetTrigger,
// ResetTrigger, WriteDefaultValues, Rebind).
void RegisterAnimationTypes(TypeRegistry& types);
// Loaders for AnimationClip and AnimatorController assets.
void RegisterAnimationAssets(Assets& assets);

} // namespace propyard
