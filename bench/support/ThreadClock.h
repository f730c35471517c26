#pragma once
// The CPU time of the calling thread in seconds. On a machine shared with other work, the ratios of
// the benchmarks are taken from this rather than from the wall clock: time the thread spends waiting
// for a core (preempted by other processes) is not the cost of the code under test.
#include <ctime>

namespace propyard::bench {

inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace propyard::bench
