#pragma once
// Position, rotation and scale of a scene object relative to its parent, and the hierarchy. Every scene
// object has exactly one, its first component. World values are cached and recomputed on demand.
#include <vector>
#include <string_view>
#include <cstdint>
#include <cstring>
#include "platform/engine/core/Component.h"
#include "platform/engine/math/Math.h"

namespace propyard {

enum class Space { World, Self };

class Transform final : public Component {
public:
    Transform();
    ~Transform() override;

    Vector3 localPosition() const { return m_localPosition; }
    Quaternion localRotation() const { return m_localRotation; }
    Vector3 localScale() const { return m_localScale; }
    void SetLocalPosition(Vector3 p);
    void SetLocalRotation(Quaternion q);
    void SetLocalScale(Vector3 s);
    Vector3 localEulerAngles() const { return m_localRotation.eulerAngles(); }
    void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e)); }

    Vector3 position() const;
    Quaternion rotation() const;
    Vector3 lossyScale() const;
    void SetPosition(Vector3 p);
    void SetRotation(Quaternion q);
    void SetPositionAndRotation(Vector3 p, Quaternion q);
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }

    Vector3 forward() const { return rotation() * Vector3::forward(); }
    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }
    // Turns the transform so that its forward axis points along `f`.
    void SetForward(Vector3 f) { SetRotation(Quaternion::LookRotation(f, Vector3::up())); }

    const Matrix4x4& localToWorldMatrix() const;
    Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

    // Local to world: points get position, rotation and scale; vectors rotation and scale; directions
    // rotation only. The inverse operations go the other way.
    Vector3 TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
    Vector3 TransformVector(Vector3 v) const { return localToWorldMatrix().MultiplyVector(v); }
    Vector3 TransformDirection(Vector3 d) const { return rotation() * d; }
    Vector3 InverseTransformPoint(Vector3 p) const;
    Vector3 InverseTransformVector(Vector3 v) const;
    Vector3 InverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(rotation()) * d; }

    void Translate(Vector3 t, Space relativeTo = Space::Self);
    void Rotate(Vector3 eulers, Space relativeTo = Space::Self);
    void Rotate(Vector3 axis, float degrees, Space relativeTo = Space::Self);
    void RotateAround(Vector3 point, Vector3 axis, float degrees);
    void LookAt(Vector3 worldPosition, Vector3 worldUp = Vector3::up());
    void LookAt(const Transform& target, Vector3 worldUp = Vector3::up()) { LookAt(target.position(), worldUp); }

    Transform* parent() const { return m_parent; }
    // Re-parents; with worldPositionStays the world pose is kept, otherwise the local values are.
    // A parent inside this transform's own subtree is refused (returns false).
    bool SetParent(Transform* parent, bool worldPositionStays = true);
    Transform& root();
    int childCount() const { return int(m_children.size()); }
    Transform* GetChild(int i) const { return i >= 0 && i < childCount() ? m_children[size_t(i)] : nullptr; }
    const std::vector<Transform*>& children() const { return m_children; }
    // A direct child by name, or a path "a/b/c" below this transform.
    Transform* Find(std::string_view path) const;
    bool IsChildOf(const Transform& other) const; // true for itself too
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    void DetachChildren();

    // Counts every change of this transform's world pose (its own or an ancestor's): systems that mirror
    // transforms (physics, audio) compare it with the value they saw last.
    uint32_t version() const { return m_version; }
    // Watched transforms are listed in the scene's moved list when they change (Scene::movedTransforms);
    // each watcher (a renderer drawing on this object, say) adds one while it watches. A watcher may
    // leave a tag of its own (an index into its records): watchTag() gives it back while that watcher
    // is the only one, so that it finds its record without looking through the object; -1 otherwise
    // (no tag, several watchers, or one left after another stopped), and the watcher looks.
    void Watch(bool on, int tag = -1) {
        m_watchers += on ? 1 : -1;
        m_watchTag = on && m_watchers == 1 ? tag : -1;
    }
    bool watched() const { return m_watchers > 0; }
    int watchTag() const { return m_watchTag; }

private:
    friend class Scene;
    // Leaves the parent without touching activation (objects being destroyed or discarded).
    void Detach();
    void MarkDirty();
    // A setter wrote the value already there.
    void NoteRewrite();
    // Bit for bit (-0 is not 0): a write is skipped only when it would change nothing at all.
    template <class T> static bool Same(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
    void Recompute() const;

    Vector3 m_localPosition;
    Quaternion m_localRotation;
    Vector3 m_localScale{1, 1, 1};
    Transform* m_parent = nullptr;
    std::vector<Transform*> m_children;
    uint32_t m_version = 1;
    static constexpr uint32_t kNotMoved = ~0u;
    uint32_t m_movedIndex = kNotMoved; // in the scene's moved list
    int m_watchers = 0;
    int m_watchTag = -1;
    mutable bool m_dirty = true;
    mutable Matrix4x4 m_world;
    mutable Quaternion m_worldRotation;
};

} // namespace propyard
