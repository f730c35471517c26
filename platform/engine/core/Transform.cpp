/*
 * Holds poses relative to the parent and works out world values on demand. Setters write local
 * values and call MarkDirty, which raises the version and flags the whole subtree;
 * localToWorldMatrix and rotation run Recompute if the flag is set, and that brings the parents up
 * to date first. World setters convert into the parent's space and end in the same local fields.
 * SetParent changes the links, then the pose, and last the active state.
 */
#include "platform/engine/core/Transform.h"
#include "platform/engine/core/SceneObject.h"
#include "platform/engine/core/Scene.h"
#include <algorithm>

namespace propyard {

Transform::Transform() = default;

Transform::~Transform() {
    // The slot is nulled, not erased, because transforms listed after it keep their own indices
    // into the list.
    if (m_movedIndex != kNotMoved && m_object) m_object->scene().m_moved[m_movedIndex] = nullptr;
    // The scene destroys subtrees children first; a transform leaving keeps its parent's list exact.
    if (m_parent) std::erase(m_parent->m_children, this);
    for (Transform* c : m_children) c->m_parent = nullptr;
}

void Transform::MarkDirty() {
    ++m_version;
    m_dirty = true;
    if (m_watchers > 0 && m_movedIndex == kNotMoved && m_object) {
        std::vector<Transform*>& moved = m_object->scene().m_moved;
        m_movedIndex = uint32_t(moved.size());
        moved.push_back(this);
    }
    // Children that are already dirty are not skipped: their versions must still count this
    // change.
    for (Transform* c : m_children) c->MarkDirty();
}

void Transform::Recompute() const {
    Matrix4x4 local = Matrix4x4::TRS(m_localPosition, m_localRotation, m_localScale);
    if (m_parent) {
        m_world = m_parent->localToWorldMatrix() * local;
        // Rotation is kept apart from the matrix, where scale is mixed in; normalizing stops
        // rounding errors from growing down a deep hierarchy.
        m_worldRotation = Quaternion::Normalize(m_parent->rotation() * m_localRotation);
    } else {
        m_world = local;
        m_worldRotation = m_localRotation;
    }
    m_dirty = false;
}

const Matrix4x4& Transform::localToWorldMatrix() const {
    if (m_dirty) Recompute();
    return m_world;
}

void Transform::NoteRewrite() {
    // The pose is what it was: nothing below changes, nothing is recomputed or listed as moved. The
    // version still counts the write, because physics reads a new version as "moved by hand" and puts
    // the body where the transform says (an interpolated body is shown behind its simulated pose, so a
    // script writing the shown pose back moves the body there).
    ++m_version;
}

void Transform::SetLocalPosition(Vector3 p) {
    if (Same(p, m_localPosition)) return NoteRewrite();
    m_localPosition = p;
    MarkDirty();
}

void Transform::SetLocalRotation(Quaternion q) {
    q = Quaternion::Normalize(q);
    if (Same(q, m_localRotation)) return NoteRewrite();
    m_localRotation = q;
    MarkDirty();
}

void Transform::SetLocalScale(Vector3 s) {
    if (Same(s, m_localScale)) return NoteRewrite();
    m_localScale = s;
    MarkDirty();
}

Vector3 Transform::position() const {
    const Matrix4x4& m = localToWorldMatrix();
    return {m(0, 3), m(1, 3), m(2, 3)};
}

Quaternion Transform::rotation() const {
    if (m_dirty) Recompute();
    return m_worldRotation;
}

Vector3 Transform::lossyScale() const {
    Vector3 s = m_localScale;
    // Multiplies axis by axis without regard to rotation: (1, 2, 1) under a parent of (2, 2, 2)
    // gives (2, 4, 2). Under rotated parents with uneven scale the result is only an
    // approximation.
    for (Transform* p = m_parent; p; p = p->m_parent) s = Vector3::Scale(s, p->m_localScale);
    return s;
}

void Transform::SetPosition(Vector3 p) {
    SetLocalPosition(m_parent ? m_parent->InverseTransformPoint(p) : p);
}

void Transform::SetRotation(Quaternion q) {
    q = Quaternion::Normalize(q);
    // World rotation is parent * local, so the parent's inverse goes on the left to get the local
    // one.
    const Quaternion lq = m_parent ? Quaternion::Normalize(Quaternion::Inverse(m_parent->rotation()) * q) : q;
    if (Same(lq, m_localRotation)) return NoteRewrite();
    m_localRotation = lq;
    MarkDirty();
}

void Transform::SetPositionAndRotation(Vector3 p, Quaternion q) {
    Vector3 lp;
    Quaternion lq;
    if (m_parent) {
        lp = m_parent->InverseTransformPoint(p);
        lq = Quaternion::Normalize(Quaternion::Inverse(m_parent->rotation()) * Quaternion::Normalize(q));
    } else {
        lp = p;
        lq = Quaternion::Normalize(q);
    }
    // Both values are written before a single MarkDirty, so the version rises once for the pair.
    if (Same(lp, m_localPosition) && Same(lq, m_localRotation)) return NoteRewrite();
    m_localPosition = lp;
    m_localRotation = lq;
    MarkDirty();
}

Vector3 Transform::InverseTransformPoint(Vector3 p) const { return localToWorldMatrix().inverse().MultiplyPoint3x4(p); }
Vector3 Transform::InverseTransformVector(Vector3 v) const { return localToWorldMatrix().inverse().MultiplyVector(v); }

void Transform::Translate(Vector3 t, Space relativeTo) {
    // A direction is rotated but not scaled, so moving 1 along an own axis covers 1 world unit
    // whatever the scale.
    SetPosition(position() + (relativeTo == Space::Self ? TransformDirection(t) : t));
}

void Transform::Rotate(Vector3 eulers, Space relativeTo) {
    Quaternion e = Quaternion::Euler(eulers);
    if (relativeTo == Space::Self)
        SetLocalRotation(m_localRotation * e);
    else
        SetRotation(e * rotation());
}

void Transform::Rotate(Vector3 axis, float degrees, Space relativeTo) {
    if (relativeTo == Space::Self)
        SetLocalRotation(m_localRotation * Quaternion::AngleAxis(degrees, axis));
    else
        SetRotation(Quaternion::AngleAxis(degrees, axis) * rotation());
}

void Transform::RotateAround(Vector3 point, Vector3 axis, float degrees) {
    Quaternion q = Quaternion::AngleAxis(degrees, axis);
    SetPositionAndRotation(point + q * (position() - point), q * rotation());
}

void Transform::LookAt(Vector3 target, Vector3 worldUp) {
    Vector3 d = target - position();
    // A target closer than about 1e-6 gives no usable direction; the rotation then stays as it is.
    if (d.sqrMagnitude() > 1e-12f) SetRotation(Quaternion::LookRotation(d, worldUp));
}

bool Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == m_parent) return true;
    // IsChildOf is true for the transform itself, so it cannot become its own parent either. A
    // loop in the links would make walks such as root() endless.
    if (parent && parent->IsChildOf(*this)) return false;
    // Read before the links change, as a later recompute would use the new parent.
    Vector3 wp = position();
    Quaternion wr = rotation();
    Vector3 ws = lossyScale();
    if (m_parent) std::erase(m_parent->m_children, this);
    m_parent = parent;
    if (parent) parent->m_children.push_back(this);
    if (worldPositionStays) {
        m_localPosition = parent ? parent->InverseTransformPoint(wp) : wp;
        m_localRotation = parent ? Quaternion::Normalize(Quaternion::Inverse(parent->rotation()) * wr) : wr;
        Vector3 ps = parent ? parent->lossyScale() : Vector3::one();
        // A world scale of 6 under a parent scale of 2 becomes 3; under 0 it stays 6, which avoids
        // dividing by zero.
        auto div = [](float a, float b) { return b != 0.0f ? a / b : a; };
        m_localScale = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
    }
    MarkDirty();
    object().scene().NoteFindChange(); // paths and the order of finds follow the hierarchy
    // Comes last because it can run callbacks, which then see the finished hierarchy and pose.
    object().UpdateActiveInHierarchy(parent ? parent->object().activeInHierarchy() : true);
    return true;
}

void Transform::Detach() {
    if (m_parent) std::erase(m_parent->m_children, this);
    m_parent = nullptr;
    MarkDirty();
    object().scene().NoteFindChange();
}

Transform& Transform::root() {
    Transform* t = this;
    while (t->m_parent) t = t->m_parent;
    return *t;
}

Transform* Transform::Find(std::string_view path) const {
    const Transform* t = this;
    while (!path.empty() && t) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        // The first child with the name wins and there is no going back: if two are called "a" and
        // only the second has a "b", "a/b" finds nothing.
        for (Transform* c : t->m_children)
            if (c->object().name() == part) { next = c; break; }
        t = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return const_cast<Transform*>(t == this ? nullptr : t);
}

bool Transform::IsChildOf(const Transform& other) const {
    for (const Transform* t = this; t; t = t->m_parent)
        if (t == &other) return true;
    return false;
}

int Transform::GetSiblingIndex() const {
    if (!m_parent) return 0;
    auto& v = m_parent->m_children;
    return int(std::find(v.begin(), v.end(), this) - v.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (!m_parent) return;
    auto& v = m_parent->m_children;
    // Removed first, so the index counts the other siblings: in A, B, C, moving A to 2 gives B, C,
    // A, and 5 is clamped to 2.
    std::erase(v, this);
    index = std::clamp(index, 0, int(v.size()));
    v.insert(v.begin() + index, this);
    object().scene().NoteFindChange();
}

void Transform::SetAsLastSibling() { if (m_parent) SetSiblingIndex(int(m_parent->m_children.size())); }

void Transform::DetachChildren() {
    // SetParent erases from m_children, so the loop needs a copy.
    auto kids = m_children;
    for (Transform* c : kids) c->SetParent(nullptr, true);
}

} // namespace propyard
