/*
 * Keeps the list of enabled animators, steps them with the frame time, and registers the component
 * type and the asset loaders. An update can call animation events, and these may enable, disable
 * or destroy animators while the list is being walked. Removal during the pass therefore only
 * nulls an entry, and the nulls are erased once the pass is over.
 */
#include "platform/engine/anim/AnimationModule.h"
#include "platform/engine/anim/AnimationFile.h"
#include "platform/engine/anim/Animator.h"
#include "platform/engine/core/Reflect.h"

#include <algorithm>

namespace propyard {

void AnimationModule::AfterFrameCalls() {
    const float dt = m_engine.time().deltaTime();
    m_updating = true;
    // Animators added during the pass (enabled by an animation event) wait for the next frame.
    const size_t n = m_animators.size();
    // Goes by index because Add may grow the vector during an update and move its storage. An
    // entry nulled by an earlier animator's event is skipped.
    for (size_t i = 0; i < n; ++i)
        if (Animator* a = m_animators[i].get()) a->Update(dt);
    m_updating = false;
    std::erase_if(m_animators, [](const Ref<Animator>& r) { return !r; });
}

void AnimationModule::Add(Animator& animator) {
    // A second entry would advance the animator twice per frame. One removed and added again
    // within a pass gets a new entry at the end, since its old one is null by then.
    for (auto& r : m_animators)
        if (r.get() == &animator) return;
    m_animators.emplace_back(&animator);
}

void AnimationModule::Remove(Animator& animator) {
    for (auto& r : m_animators)
        if (r.get() == &animator) r = nullptr;
    // Erasing during the pass would shift later entries down, and the loop in AfterFrameCalls
    // would step over one of them.
    if (!m_updating) std::erase_if(m_animators, [](const Ref<Animator>& r) { return !r; });
}

size_t AnimationModule::animatorCount() const {
    // Entries nulled during the pass are still in the vector, so its size could be too high.
    return size_t(std::count_if(m_animators.begin(), m_animators.end(), [](const Ref<Animator>& r) { return bool(r); }));
}

void RegisterAnimationTypes(TypeRegistry& types) {
    // Makes a repeated call do nothing, so the trigger operations below are not added twice.
    if (types.Find("Animator")) return;
    auto b = ComponentType<Animator>(types, "Animator");
    b.Property<AssetRef<AnimatorController>>("controller", &Animator::controller, &Animator::SetController)
        .Field("speed", &Animator::speed)
        .Field("keepStateOnDisable", &Animator::keepStateOnDisable)
        .Operation("WriteDefaultValues", &Animator::WriteDefaultValues)
        .Operation("Rebind", &Animator::Rebind);
    // Triggers by name for events bound in data; the member functions are overloaded, so the calls are
    // spelled out here.
    TypeInfo& info = b.info();
    auto trigger = [&info](const char* name, void (*call)(Animator&, const std::string&)) {
        OperationInfo op;
        op.name = name;
        op.owner = &info;
        op.argument = ValueKind::String;
        // The stored callable captures only the function pointer by value, so it does not depend
        // on locals of this function, which are gone when an event calls it.
        op.call = [call](void* o, const Value& v) { call(*static_cast<Animator*>(o), FromValue<std::string>(v)); };
        info.operations.push_back(std::move(op));
    };
    trigger("SetTrigger", [](Animator& a, const std::string& n) { a.SetTrigger(std::string_view(n)); });
    trigger("ResetTrigger", [](Animator& a, const std::string& n) { a.ResetTrigger(std::string_view(n)); });
}

void RegisterAnimationAssets(Assets& assets) {
    assets.RegisterLoader<AnimationClip>([](Assets& a, const std::string& path, std::string& error) -> std::shared_ptr<Asset> {
        const std::string file = a.FilePath(path, "json");
        DataValue doc;
        if (!anim::ReadJsonFile(file, doc, error)) return nullptr;
        return AnimationClip::FromData(doc, file, error);
    });
    assets.RegisterLoader<AnimatorController>([](Assets& a, const std::string& path, std::string& error) -> std::shared_ptr<Asset> {
        const std::string file = a.FilePath(path, "json");
        DataValue doc;
        if (!anim::ReadJsonFile(file, doc, error)) return nullptr;
        return AnimatorController::FromData(a, doc, file, error);
    });
}

AnimationModule& InstallAnimation(Engine& engine) {
    if (AnimationModule* m = engine.module<AnimationModule>()) return *m;
    RegisterAnimationTypes(engine.types());
    RegisterAnimationAssets(engine.assets());
    return engine.AddModule(std::make_unique<AnimationModule>(engine));
}

} // namespace propyard
