#pragma once
// The test binary's own global operator new for single objects (tests/alloc_hook.cpp): it
// forwards to malloc, and on a thread that asks for it counts allocations, fails one on request,
// and remembers the blocks it handed out until they are freed (on any thread), so that a test can
// see leaks and steady-state allocations of the code it drives.
#include <cstddef>

namespace testsupport::alloc {

// Settings of the calling thread.
struct Watch {
  bool armed = false;      // count (and remember) this thread's allocations
  long count = 0;          // allocations made while armed
  long failAfter = -1;     // allocations left before one throws std::bad_alloc; -1 never
  bool remember = false;   // keep the blocks for liveBlocks()
};
Watch& thisThread();

// Remembered blocks not yet freed; forgetAll() empties the record.
long liveBlocks();
void forgetAll();

// The allocations the calling thread makes while f runs.
template <class F>
long during(F&& f) {
  Watch& w = thisThread();
  w.count = 0;
  w.armed = true;
  f();
  w.armed = false;
  return w.count;
}

}  // namespace testsupport::alloc
