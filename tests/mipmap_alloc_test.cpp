// Rebuilds in steady state take no memory from the heap: buffers are recycled (the audio thread may
// rebuild a table on automation). Counts the calls of operator new made by this thread while armed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "mipmap.h"
#include "publish.h"
#include "wave.h"

namespace {
thread_local bool tArmed = false;
thread_local long tAllocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (tArmed) ++tAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The non-throwing form too (std::stable_sort takes its buffer with it): every allocation of the
// binary then pairs with the delete below.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (tArmed) ++tAllocations;
  return std::malloc(n ? n : 1);
}
// Out of line, so the compiler does not pair the inlined free with its built-in operator new.
__attribute__((noinline)) static void release(void* p) noexcept { std::free(p); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

long allocationsOf(void (*f)(MipMap&, Wave&), MipMap& m, Wave& w) {
  tAllocations = 0;
  tArmed = true;
  f(m, w);
  tArmed = false;
  return tAllocations;
}

TEST(MipMapAlloc, SteadyStateRebuildsDoNotAllocate) {
  std::vector<double> v(64 * 2048);
  for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(i * 0.003);
  Wave w;
  w.putFrom(v.data(), static_cast<int>(v.size()), "big");
  MipMap m;
  auto user = [](MipMap& mm, Wave& ww) { mm.createMipMap(&ww); };
  // Warm-up: the first builds allocate the buffers and this thread's reader record.
  user(m, w);
  user(m, w);
  EXPECT_EQ(allocationsOf(user, m, w), 0);
  static std::vector<double> saw(2048);
  for (int n = 0; n < 2048; ++n) saw[n] = 1.0 - n * (2.0 / 2047);
  auto fromWave = [](MipMap& mm, Wave&) {
    mm.numWaves = 1;
    mm.createFromWave(saw.data());
  };
  EXPECT_EQ(allocationsOf(fromWave, m, w), 0);
  EXPECT_EQ(allocationsOf(user, m, w), 0);

  // A reader inside its read section across a rebuild keeps the old buffer: the build then takes a
  // second buffer, and once the reader has left, rebuilds recycle again.
  publish::ReadEpoch reader;
  reader.enter();
  EXPECT_GT(allocationsOf(fromWave, m, w), 0);
  reader.leave();
  EXPECT_EQ(allocationsOf(fromWave, m, w), 0);
  EXPECT_EQ(allocationsOf(user, m, w), 0);
}

}  // namespace
