// The reclamation rule of the snapshot hand-over: a retired snapshot is reusable only once every
// reader that entered before its retirement has left.
#include "publish.h"

#include <gtest/gtest.h>

namespace {

TEST(Publish, RetiredSnapshotWaitsForEarlierReaders) {
  publish::ReadEpoch a, b;
  EXPECT_TRUE(publish::reclaimable(publish::retireTag())) << "no reader inside";

  a.enter();
  const uint64_t t1 = publish::retireTag();
  b.enter();  // entered after the retirement: cannot hold that snapshot
  EXPECT_FALSE(publish::reclaimable(t1));
  a.leave();
  EXPECT_TRUE(publish::reclaimable(t1));
  const uint64_t t2 = publish::retireTag();
  EXPECT_FALSE(publish::reclaimable(t2)) << "b entered before t2";
  b.leave();
  EXPECT_TRUE(publish::reclaimable(t2));
}

TEST(Publish, SectionsNest) {
  publish::ReadEpoch a;
  a.enter();
  a.enter();
  const uint64_t t = publish::retireTag();
  a.leave();
  EXPECT_TRUE(a.inside());
  EXPECT_FALSE(publish::reclaimable(t));
  a.leave();
  EXPECT_FALSE(a.inside());
  EXPECT_TRUE(publish::reclaimable(t));
  a.leave();  // an extra leave is harmless
  EXPECT_FALSE(a.inside());
  {
    publish::ReadEpoch::Scope s(a);
    EXPECT_TRUE(a.inside());
  }
  EXPECT_FALSE(a.inside());
}

TEST(Publish, ReleasedReadersDoNotBlock) {
  uint64_t t = 0;
  {
    publish::ReadEpoch gone;
    gone.enter();
    t = publish::retireTag();
    gone.leave();
  }
  publish::ReadEpoch reused;  // may take the released record
  EXPECT_TRUE(publish::reclaimable(t));
}

}  // namespace
