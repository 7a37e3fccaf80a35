// Rebuilds in steady state take no memory from the heap: buffers are recycled (the worker rebuilds
// tables for every automation and program change). Counts the calls of operator new made by this
// thread (support/alloc.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "mipmap.h"
#include "publish.h"
#include "support/alloc.h"
#include "wave.h"

namespace {

long allocationsOf(void (*f)(MipMap&, Wave&), MipMap& m, Wave& w) {
  return testsupport::alloc::during([&] { f(m, w); });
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

  // A build fills a spare buffer while the readers keep the one they play. A reader that stays
  // inside its read section across two rebuilds holds both buffers it may have seen, so the
  // second build takes fresh memory; once the reader has left, rebuilds recycle again.
  publish::ReadEpoch reader;
  reader.enter();
  EXPECT_EQ(allocationsOf(fromWave, m, w), 0);
  EXPECT_GT(allocationsOf(fromWave, m, w), 0);
  reader.leave();
  EXPECT_EQ(allocationsOf(fromWave, m, w), 0);
  EXPECT_EQ(allocationsOf(user, m, w), 0);
}

}  // namespace
