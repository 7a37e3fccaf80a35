#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "iplug/IPlugMidi.h"
#include "support/alloc.h"

using iplug::IMidiMsg;
using iplug::IMidiQueue;

namespace {

IMidiMsg msg(int offset, int tag) { return IMidiMsg(offset, 0x90, static_cast<uint8_t>(tag), 1); }

// (offset, tag) of every queued message, in order, emptying the queue.
std::vector<std::pair<int, int>> drain(IMidiQueue& q) {
  std::vector<std::pair<int, int>> out;
  while (!q.Empty()) {
    out.emplace_back(q.Peek().mOffset, q.Peek().mData1);
    q.Remove();
  }
  return out;
}

}  // namespace

TEST(IMidiMsg, StatusAndFactories) {
  IMidiMsg m;
  m.MakeNoteOnMsg(60, 100, 5, 3);
  EXPECT_EQ(m.mStatus, 0x93);
  EXPECT_EQ(m.StatusMsg(), IMidiMsg::kNoteOn);
  EXPECT_EQ(m.Channel(), 3);
  EXPECT_EQ(m.mOffset, 5);
  m.MakePitchWheelMsg14(0, 0);
  EXPECT_DOUBLE_EQ(m.PitchWheel(), -1.0);
  m.MakePitchWheelMsg14(8192, 0);
  EXPECT_EQ(m.mData1, 0);
  EXPECT_EQ(m.mData2, 64);
  EXPECT_DOUBLE_EQ(m.PitchWheel(), 0.0);
  m.MakePitchWheelMsg14(16383, 0);
  EXPECT_DOUBLE_EQ(m.PitchWheel(), 8191.0 / 8192.0);
  EXPECT_EQ(IMidiMsg(0, 0x45, 0, 0).StatusMsg(), IMidiMsg::kNone);
  EXPECT_EQ(IMidiMsg(0, 0xF8, 0, 0).StatusMsg(), IMidiMsg::kNone);
}

// Host values 0 .. 1 become data bytes by rounding, so that k / 127 (in float, as hosts send note
// velocities) comes back as k; a note-on never gets velocity 0, which would be a note-off.
TEST(IMidiMsg, HostValuesRoundToTheNearestByte) {
  for (int k = 0; k <= 127; ++k) {
    EXPECT_EQ(IMidiMsg::Byte7FromNormalized(k / 127.0f), k) << k;
    EXPECT_EQ(IMidiMsg::Byte7FromNormalized(k / 127.0), k) << k;
    EXPECT_EQ(IMidiMsg::NoteOnVelocity(k / 127.0f), k == 0 ? 1 : k) << k;
  }
  const struct {
    double v;
    int byte;
  } edges[] = {{-1.0, 0}, {2.0, 127}, {0.5 / 127 - 1e-9, 0}, {0.5 / 127 + 1e-9, 1}, {NAN, 0}};
  for (const auto& e : edges) EXPECT_EQ(IMidiMsg::Byte7FromNormalized(e.v), e.byte) << e.v;
  EXPECT_EQ(IMidiMsg::NoteOnVelocity(NAN), 1);
  EXPECT_EQ(IMidiMsg::NoteOnVelocity(0.0), 1);
}

TEST(IMidiQueue, SortedByOffsetEqualOffsetsKeepArrivalOrder) {
  IMidiQueue q;
  q.Add(msg(10, 1));
  q.Add(msg(5, 2));
  q.Add(msg(10, 3));
  q.Add(msg(0, 4));
  q.Add(msg(5, 5));
  EXPECT_EQ(drain(q), (std::vector<std::pair<int, int>>{{0, 4}, {5, 2}, {5, 5}, {10, 1}, {10, 3}}));
}

TEST(IMidiQueue, FlushShiftsOffsets) {
  IMidiQueue q;
  q.Add(msg(50, 1));
  q.Add(msg(100, 2));
  q.Remove();
  q.Flush(44);
  EXPECT_EQ(drain(q), (std::vector<std::pair<int, int>>{{56, 2}}));
}

TEST(IMidiQueue, CompactsThenGrowsByItsStep) {
  IMidiQueue q;
  ASSERT_EQ(q.GetSize(), 512);
  for (int i = 0; i < 512; ++i) ASSERT_TRUE(q.Add(msg(i, i & 127)));
  EXPECT_EQ(q.GetSize(), 512);
  q.Remove();  // room at the front: the next add compacts instead of growing
  ASSERT_TRUE(q.Add(msg(1000, 1)));
  EXPECT_EQ(q.GetSize(), 512);
  ASSERT_TRUE(q.Add(msg(1001, 2)));  // full and nothing to gain: grows by 512
  EXPECT_EQ(q.GetSize(), 1024);
  EXPECT_EQ(q.ToDo(), 513);
  EXPECT_EQ(q.Peek().mOffset, 1);
}

TEST(IMidiQueue, ResizeRoundsToWholeUnitsAndKeepsMessages) {
  struct Case {
    int block;
    int size;
  };
  for (const Case c : {Case{1, 512}, Case{512, 512}, Case{513, 1024}, Case{4096, 4096},
                       Case{0, 512}, Case{-5, 512}}) {
    IMidiQueue q;
    q.Add(msg(3, 1));
    q.Add(msg(1, 2));
    q.Resize(c.block);
    EXPECT_EQ(q.GetSize(), c.size) << c.block;
    EXPECT_EQ(q.GetGrowStep(), c.size) << c.block;
    EXPECT_EQ(drain(q), (std::vector<std::pair<int, int>>{{1, 2}, {3, 1}})) << c.block;
  }
}

// A light reset resizes the queue to the same block size again: no allocation, and the queued
// messages stay in order (moved to the front of the buffer).
TEST(IMidiQueue, ResizeToTheSameSizeAllocatesNothing) {
  IMidiQueue q;
  q.Resize(256);
  q.Add(msg(3, 1));
  q.Add(msg(1, 2));
  q.Add(msg(0, 3));
  q.Remove();
  EXPECT_EQ(testsupport::alloc::during([&] { q.Resize(300); }), 0);
  EXPECT_EQ(q.GetSize(), 512);
  EXPECT_EQ(drain(q), (std::vector<std::pair<int, int>>{{1, 2}, {3, 1}}));
}

TEST(IMidiQueue, ResizeNeverDropsQueuedMessages) {
  IMidiQueue q(2048);
  for (int i = 0; i < 1500; ++i) q.Add(msg(i, 0));
  q.Resize(64);
  EXPECT_EQ(q.ToDo(), 1500);
  EXPECT_GE(q.GetSize(), 1500);
  EXPECT_EQ(q.GetGrowStep(), 512);
}
