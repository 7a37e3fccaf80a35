#pragma once
// The 32-bit multiplicative generator behind the voices' noise and the modulation generators'
// sample-and-hold: seed := seed * 16807 modulo 2^32, value := (signed) seed * 2^-31 (about).
// Each use keeps one generator for the whole process, shared by every instance, so the seed is an
// atomic: instances on different threads never race on it (a rare lost update just repeats a
// value, which noise does not mind). Computed in uint32 because signed overflow is undefined.
#include <atomic>
#include <cstdint>

struct ParkMiller {
  static constexpr uint32_t kMultiplier = 16807u;
  static constexpr double kScale = 4.6566129e-10;

  // The next seed as the signed value that the instrument scales.
  int32_t nextSeed() noexcept {
    const uint32_t s = seed.load(std::memory_order_relaxed) * kMultiplier;
    seed.store(s, std::memory_order_relaxed);
    return static_cast<int32_t>(s);  // modular conversion (well defined since C++20)
  }

  // The next value in (-1, 1).
  double next() noexcept { return nextSeed() * kScale; }

  // Takes the next n draws at once for a caller that computes them itself: returns the seed they
  // follow (draw k is that seed times 16807^k) and moves the generator past them; power is
  // 16807^n modulo 2^32. Callers on other threads get stretches of their own.
  uint32_t take(uint32_t power) noexcept {
    uint32_t s = seed.load(std::memory_order_relaxed);
    while (!seed.compare_exchange_weak(s, s * power, std::memory_order_relaxed)) {
    }
    return s;
  }

  // For tests: start the sequence again (seed 1 is the state at program start).
  void reset(uint32_t s = 1u) noexcept { seed.store(s, std::memory_order_relaxed); }
  uint32_t current() const noexcept { return seed.load(std::memory_order_relaxed); }

  std::atomic<uint32_t> seed{1u};
};
