/*
 * Replaces the global allocation functions so that a benchmark can count the operator new calls
 * made between two points. Each form of new ends in Allocate or AllocateAligned, which bump a
 * shared counter while the switch is on and then take memory from the C heap. The switch and the
 * counter are process-wide, so allocations of other threads count as well.
 */
#include "bench/support/AllocationCounter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <new>
#include <unistd.h>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

// PROPYARD_ALLOC_STACKS=N writes the call stacks of the first N allocations counted to stderr (build
// with -g to read them with addr2line), to find where a figure comes from.
long StacksWanted() {
    // Read once, at the first counted allocation; an unset variable gives 0, so no stack is
    // written.
    static const long n = [] {
        const char* v = std::getenv("PROPYARD_ALLOC_STACKS");
        return v ? std::atol(v) : 0L;
    }();
    return n;
}
// Set while this thread writes a stack: an allocation made by that work is still counted but
// starts no further stack, which could otherwise recurse without end.
thread_local bool t_inStack = false;

void Counted() {
    // fetch_add returns the value before the addition, so indexes start at 0: with N = 2,
    // allocations 0 and 1 are written and 2 is not.
    const long index = g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (index >= StacksWanted() || t_inStack) return;
    t_inStack = true;
    void* frames[24];
    const int n = backtrace(frames, 24);
    std::fprintf(stderr, "-- allocation %ld\n", index);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    t_inStack = false;
}

void* Allocate(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) Counted();
    // malloc(0) may return null, which would pass for exhausted memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t n, std::align_val_t a) {
    if (g_counting.load(std::memory_order_relaxed)) Counted();
    const std::size_t align = std::size_t(a);
    // Rounds the size up to a multiple of the alignment for aligned_alloc: 40 bytes at alignment
    // 32 become 71 / 32 * 32 = 64.
    if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}

// The nothrow forms must report failure as null, so the bad_alloc of Allocate ends here.
void* AllocateNoThrow(std::size_t n) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
} // namespace

namespace propyard::bench {
void ResetCountedAllocations() { g_allocations = 0; }
void CountAllocations(bool on) { g_counting = on; }
long CountedAllocations() { return g_allocations.load(); }
} // namespace propyard::bench

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateNoThrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateNoThrow(n); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
// Memory from malloc and aligned_alloc alike goes back through free, so the sized and aligned
// forms need no extra work.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
