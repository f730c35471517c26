#pragma once
// Weak references to scene objects and components.
//
// Every tracked thing (scene object, component) owns a small life block on first demand. A Ref<T> holds
// the raw pointer and that block; it reads as none from the moment its target is destroyed (Destroy marks
// at once, memory goes at the end of the frame), and never dangles afterwards. Not thread-safe: everything
// runs on the engine's main thread.
#include <cstdint>
#include <cstddef>
#include <type_traits>
#include <functional>

namespace propyard {

struct LifeBlock {
    uint32_t refs = 0;
    bool alive = true;   // readable through references
    bool exists = true;  // memory still owned by its target
};

class Tracked {
public:
    Tracked() = default;
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    virtual ~Tracked();

    LifeBlock* Life() const {
        if (!m_life) m_life = new LifeBlock;
        return m_life;
    }
    // True until Destroy marks this, also while the object is still in memory until the end of the frame.
    bool IsAlive() const { return !m_life || m_life->alive; }

protected:
    void MarkDead() { Life()->alive = false; }

private:
    mutable LifeBlock* m_life = nullptr;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : m_ptr(p), m_life(p ? static_cast<const Tracked*>(p)->Life() : nullptr) { Acquire(); }
    Ref(T& p) : Ref(&p) {}
    Ref(const Ref& o) : m_ptr(o.m_ptr), m_life(o.m_life) { Acquire(); }
    Ref(Ref&& o) noexcept : m_ptr(o.m_ptr), m_life(o.m_life) { o.m_ptr = nullptr; o.m_life = nullptr; }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& o) : Ref(o.get()) {}
    ~Ref() { Release(); }

    Ref& operator=(const Ref& o) {
        if (this != &o) { Release(); m_ptr = o.m_ptr; m_life = o.m_life; Acquire(); }
        return *this;
    }
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            Release();
            m_ptr = o.m_ptr; m_life = o.m_life;
            o.m_ptr = nullptr; o.m_life = nullptr;
        }
        return *this;
    }
    Ref& operator=(T* p) { return *this = Ref(p); }
    Ref& operator=(std::nullptr_t) { Release(); m_ptr = nullptr; m_life = nullptr; return *this; }

    T* get() const { return m_life && m_life->alive ? m_ptr : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    // Identity of the target, also after its death (for keys of maps of references).
    const void* identity() const { return m_ptr; }

    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

private:
    void Acquire() { if (m_life) ++m_life->refs; }
    void Release() {
        if (m_life && --m_life->refs == 0 && !m_life->exists) delete m_life;
        m_life = nullptr;
        m_ptr = nullptr;
    }

    T* m_ptr = nullptr;
    LifeBlock* m_life = nullptr;
};

inline Tracked::~Tracked() {
    if (m_life) {
        m_life->alive = false;
        m_life->exists = false;
        if (m_life->refs == 0) delete m_life;
    }
}

} // namespace propyard

