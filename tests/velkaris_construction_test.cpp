// Construction that runs out of memory: whatever step the allocation fails at, the failure leaves
// the creation and frees everything the construction had made (support/alloc.h watches the heap).
#include <gtest/gtest.h>

#include <new>

#include "support/alloc.h"
#include "velkaris.h"

TEST(Construction, RunningOutOfMemoryAtAnyStepLeaksNothing) {
  namespace alloc = testsupport::alloc;
  alloc::Watch& watch = alloc::thisThread();
  // A first instance sets up what the process keeps for all instances (wave data, FFT plans).
  delete iplug::MakePlug(iplug::InstanceInfo());
  // A few retired blocks are freed only by the next instance's work: one more round frees them.
  auto settle = [] { delete iplug::MakePlug(iplug::InstanceInfo()); };
  // How many allocations a whole construction makes, and that a whole one frees them all.
  alloc::forgetAll();
  watch = {true, 0, -1, true};
  delete iplug::MakePlug(iplug::InstanceInfo());
  watch.armed = false;
  const long total = watch.count;
  settle();
  ASSERT_GT(total, 100);
  ASSERT_EQ(alloc::liveBlocks(), 0);

  int failures = 0;
  for (long at = 0; at < total; at += total / 25 + 1) {
    alloc::forgetAll();
    watch = {true, 0, at, true};
    iplug::IPlugVST3* made = nullptr;
    try {
      made = iplug::MakePlug(iplug::InstanceInfo());
    } catch (const std::bad_alloc&) {
      ++failures;
    }
    watch = {};
    delete made;
    settle();
    EXPECT_EQ(alloc::liveBlocks(), 0) << "allocation " << at << " of " << total << " failed";
  }
  alloc::forgetAll();
  EXPECT_GT(failures, 15);  // most steps really failed the construction
}
