// The test binary's operator new: counts, per thread, the calls made while counting is on
// (support/allocations.h), then allocates as usual.
#include <cstdlib>
#include <new>

#include "support/allocations.h"

namespace {
thread_local bool tCounting = false;
thread_local long tAllocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (tCounting) ++tAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Out of line, so the compiler does not pair the inlined free with its built-in operator new.
__attribute__((noinline)) static void release(void* p) noexcept { std::free(p); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace testsupport {

void startCountingAllocations() {
  tAllocations = 0;
  tCounting = true;
}

long stopCountingAllocations() {
  tCounting = false;
  return tAllocations;
}

}  // namespace testsupport
