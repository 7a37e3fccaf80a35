#pragma once
// Heap allocations made by the calling thread: the test binary's operator new (tests/allocations.cpp)
// counts the calls of each thread while that thread has counting on.
namespace testsupport {

void startCountingAllocations();
// Counting off; the calls of operator new made by this thread since startCountingAllocations.
long stopCountingAllocations();

// The allocations made by this thread while f runs.
template <class F>
long allocationsDuring(F&& f) {
  startCountingAllocations();
  f();
  return stopCountingAllocations();
}

}  // namespace testsupport
