// The test binary's global operator new and delete: see support/alloc.h.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "support/alloc.h"

namespace testsupport::alloc {

namespace {

// Remembered blocks, in a fixed open-addressed table: the record itself never allocates.
constexpr size_t kSlots = size_t{1} << 18;
std::atomic<void*> gLive[kSlots];
std::atomic<long> gLiveCount{0};

size_t slotOf(void* p) { return (reinterpret_cast<uintptr_t>(p) >> 4) * 2654435761u % kSlots; }

void rememberBlock(void* p) {
  for (size_t i = slotOf(p), n = 0; n < kSlots; i = (i + 1) % kSlots, ++n) {
    void* empty = nullptr;
    if (gLive[i].compare_exchange_strong(empty, p)) {
      gLiveCount.fetch_add(1);
      return;
    }
  }
}

void forgetBlock(void* p) {
  if (gLiveCount.load(std::memory_order_relaxed) == 0) return;
  for (size_t i = slotOf(p), n = 0; n < kSlots; i = (i + 1) % kSlots, ++n) {
    void* expected = p;
    if (gLive[i].compare_exchange_strong(expected, nullptr)) {
      gLiveCount.fetch_sub(1);
      return;
    }
  }
}

}  // namespace

Watch& thisThread() {
  thread_local Watch w;
  return w;
}

long liveBlocks() { return gLiveCount.load(); }

void forgetAll() {
  for (auto& slot : gLive) slot.store(nullptr, std::memory_order_relaxed);
  gLiveCount = 0;
}

}  // namespace testsupport::alloc

namespace {

void* allocate(std::size_t n) {
  testsupport::alloc::Watch& w = testsupport::alloc::thisThread();
  if (w.armed) {
    ++w.count;
    if (w.failAfter == 0) throw std::bad_alloc();
    if (w.failAfter > 0) --w.failAfter;
  }
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (w.armed && w.remember) testsupport::alloc::rememberBlock(p);
  return p;
}

// Out of line, so the compiler does not pair the inlined free with its built-in operator new.
__attribute__((noinline)) void release(void* p) noexcept {
  if (!p) return;
  testsupport::alloc::forgetBlock(p);
  std::free(p);
}

}  // namespace

// Only the single-object forms: the sanitizers pair the array forms with their own.
void* operator new(std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
// The non-throwing form too (std::stable_sort takes its buffer with it): its blocks come back
// through the delete above, so both must be ours.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
