#pragma once
// Counts heap allocations in a benchmark executable: AllocationCounter.cpp replaces the global
// operator new of every executable it is linked into, and counts while counting is switched on.
namespace propyard::bench {

void ResetCountedAllocations();
void CountAllocations(bool on);
long CountedAllocations();

} // namespace propyard::bench
