#pragma once
// What other threads (the audio thread, the worker) ask of the editor. They only post; the
// editor's idle timer takes each request once, on the main thread, while a view is open. Every
// request is a bit in an atomic word: posting never blocks nor allocates, and requests of the same
// kind made before the timer looks make one.
#include <atomic>
#include <cstdint>

#include "velkaris.param.ids.h"

class EditorMailbox {
 public:
  enum Request : uint32_t {
    kRedraw = 1u << 0,          // every control again (a program recall)
    kLearnButtonOff = 1u << 1,  // a learn step completed
  };
  void post(Request r) noexcept { requests_.fetch_or(r); }
  bool take(Request r) noexcept { return (requests_.fetch_and(~uint32_t{r}) & r) != 0; }

  // The refresh of one parameter's controls (out-of-range indices are ignored).
  void postRefresh(int param) noexcept {
    if (param >= 0 && param < kNumParams) refresh_[param >> 6].fetch_or(bitOf(param));
  }
  bool takeRefresh(int param) noexcept {
    if (param < 0 || param >= kNumParams) return false;
    const uint64_t bit = bitOf(param);
    return (refresh_[param >> 6].fetch_and(~bit) & bit) != 0;
  }

 private:
  static constexpr int kWords = 3;
  static_assert(kNumParams <= kWords * 64, "a parameter without a refresh bit");
  static uint64_t bitOf(int param) { return uint64_t{1} << (param & 63); }
  std::atomic<uint32_t> requests_{0};
  std::atomic<uint64_t> refresh_[kWords] = {};
};
