// The test binary's operator new counts the allocations of a thread while it is armed, so that
// tests can show that real-time paths take no memory from the heap.
#include <cstdlib>
#include <new>

#include "support/allocations.h"

namespace {
thread_local bool tArmed = false;
thread_local long tAllocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (tArmed) ++tAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Out of line, so the compiler does not pair the inlined free with its built-in operator new.
__attribute__((noinline)) static void release(void* p) noexcept { std::free(p); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace testsupport {

long allocationsDuring(const std::function<void()>& f) {
  tAllocations = 0;
  tArmed = true;
  f();
  tArmed = false;
  return tAllocations;
}

}  // namespace testsupport
