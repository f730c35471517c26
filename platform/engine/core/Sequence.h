#pragma once
// Timed sequences: C++ coroutines run by the scene on behalf of a component.
//
//   Sequence Blink() { for (;;) { light->SetEnabled(!light->enabled()); co_await WaitSeconds(0.5f); } }
//   StartSequence(Blink());
//
// A sequence runs up to its first wait inside StartSequence. It ends when its body returns, when it is
// stopped, or when its component's object is deactivated or destroyed (its frame is destroyed then,
// running the destructors of its locals). WaitSeconds counts scaled game time: a time scale of 0.5
// stretches it, 0 freezes it.
#include <coroutine>
#include <exception>
#include <utility>

namespace propyard {

enum class WaitKind { None, NextFrame, Seconds, RealSeconds, EndOfFrame, PhysicsStep };

struct NextFrame {};
struct WaitSeconds { float seconds; };
struct WaitRealSeconds { float seconds; };
struct WaitEndOfFrame {};
struct WaitPhysicsStep {};

class Sequence {
public:
    struct promise_type {
        WaitKind wait = WaitKind::None;
        float seconds = 0;
        std::exception_ptr error;

        Sequence get_return_object() { return Sequence(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }

        std::suspend_always await_transform(NextFrame) noexcept { return Set(WaitKind::NextFrame, 0); }
        std::suspend_always await_transform(WaitSeconds w) noexcept { return Set(WaitKind::Seconds, w.seconds); }
        std::suspend_always await_transform(WaitRealSeconds w) noexcept { return Set(WaitKind::RealSeconds, w.seconds); }
        std::suspend_always await_transform(WaitEndOfFrame) noexcept { return Set(WaitKind::EndOfFrame, 0); }
        std::suspend_always await_transform(WaitPhysicsStep) noexcept { return Set(WaitKind::PhysicsStep, 0); }

    private:
        std::suspend_always Set(WaitKind k, float s) noexcept { wait = k; seconds = s; return {}; }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Sequence() = default;
    explicit Sequence(Handle h) : m_handle(h) {}
    Sequence(Sequence&& o) noexcept : m_handle(std::exchange(o.m_handle, {})) {}
    Sequence& operator=(Sequence&& o) noexcept {
        if (this != &o) { Reset(); m_handle = std::exchange(o.m_handle, {}); }
        return *this;
    }
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    ~Sequence() { Reset(); }

    Handle Release() { return std::exchange(m_handle, {}); }
    explicit operator bool() const { return bool(m_handle); }

private:
    void Reset() { if (m_handle) m_handle.destroy(); m_handle = {}; }
    Handle m_handle;
};

using SequenceId = int;

} // namespace propyard
