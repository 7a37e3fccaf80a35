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

// A full queue never allocates: it compacts when that gains room; otherwise a release takes the
// place of the newest note-on (else of the newest message that ends nothing) and anything else is
// dropped. A queue of nothing but releases drops the newcomer.
TEST(IMidiQueue, AFullQueueCompactsThenDropsWithoutAllocating) {
  IMidiQueue q;
  ASSERT_EQ(q.GetSize(), 512);
  const long allocations = testsupport::alloc::during([&] {
    for (int i = 0; i < 510; ++i) ASSERT_TRUE(q.Add(msg(i, i & 127)));
    ASSERT_TRUE(q.Add(IMidiMsg(600, 0xB0, 7, 100)));  // a controller, the newest message
    ASSERT_TRUE(q.Add(IMidiMsg(600, 0xB0, 64, 127)));  // pedal down
    q.Remove();  // room at the front: the next add compacts
    ASSERT_TRUE(q.Add(msg(1000, 1)));
    EXPECT_FALSE(q.Add(msg(1001, 2)));                       // full: a note-on is dropped
    EXPECT_FALSE(q.Add(IMidiMsg(5, 0xE0, 0, 64)));           // and so is pitch bend
    EXPECT_TRUE(q.Add(IMidiMsg(700, 0x80, 60, 0)));          // a note-off takes the newest note-on's place
    EXPECT_TRUE(q.Add(IMidiMsg(700, 0x90, 61, 0)));          // velocity 0 is a note-off
    EXPECT_TRUE(q.Add(IMidiMsg(701, 0xB0, 64, 0)));          // pedal up
    EXPECT_TRUE(q.Add(IMidiMsg(702, 0xB0, 123, 0)));         // All Notes Off
    EXPECT_TRUE(q.Add(IMidiMsg(703, 0xB0, 120, 0)));         // All Sound Off
  });
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(q.GetSize(), 512);
  ASSERT_EQ(q.ToDo(), 512);
  std::vector<IMidiMsg> all;
  while (!q.Empty()) {
    all.push_back(q.Peek());
    q.Remove();
  }
  // The newest note-ons gave way: 1000, then 509, 508, 507, 506; the rest keep offset order.
  EXPECT_EQ(all[0].mOffset, 1);
  EXPECT_EQ(all[504].mOffset, 505);
  EXPECT_EQ(all[505].mData1, 7);
  EXPECT_EQ(all[506].mData1, 64);
  for (int i = 507; i < 512; ++i) EXPECT_TRUE(all[i].IsRelease()) << i;
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].mOffset, all[i].mOffset) << i;

  // No note-on left: the newest other message that ends nothing gives way (the pedal down, then
  // the controller); in a queue of releases only, the first one that repeats an earlier one
  // (a key let go again) merges into it, so the newcomer is still taken.
  IMidiQueue r;
  for (int i = 0; i < 510; ++i) ASSERT_TRUE(r.Add(IMidiMsg(i, 0x80, i & 127, 0)));
  ASSERT_TRUE(r.Add(IMidiMsg(600, 0xB0, 7, 100)));
  ASSERT_TRUE(r.Add(IMidiMsg(600, 0xB0, 64, 127)));
  EXPECT_TRUE(r.Add(IMidiMsg(800, 0x80, 1, 0)));
  EXPECT_EQ(r.Back().mOffset, 800);
  EXPECT_TRUE(r.Add(IMidiMsg(801, 0x80, 2, 0)));
  EXPECT_TRUE(r.Add(IMidiMsg(802, 0x80, 3, 0)));
  EXPECT_TRUE(r.Add(IMidiMsg(803, 0xB0, 64, 0)));
  EXPECT_TRUE(r.Add(IMidiMsg(804, 0xB0, 64, 0)));  // the pedal lifted again
  EXPECT_TRUE(r.Add(IMidiMsg(805, 0xB0, 123, 0)));
  EXPECT_EQ(r.ToDo(), 512);
  std::vector<int> offsets;
  while (!r.Empty()) {
    offsets.push_back(r.Peek().mOffset);
    r.Remove();
  }
  // Gone: the pedal down and the controller at 600, then the releases at 128 .. 131 (keys 0 .. 3
  // let go again), each the first repeat when the next release came.
  std::vector<int> expected;
  for (int i = 0; i < 510; ++i)
    if (i < 128 || i > 131) expected.push_back(i);
  for (int o = 800; o <= 805; ++o) expected.push_back(o);
  EXPECT_EQ(offsets, expected);
}

// A release is never the one dropped: a queue full of one key's releases still takes the release
// of another key, a pedal up and All Notes Off, each time.
TEST(IMidiQueue, RepeatedReleasesMakeRoomForEveryOtherRelease) {
  IMidiQueue q;
  for (int i = 0; i < 2000; ++i) EXPECT_TRUE(q.Add(IMidiMsg(i, 0x80, 61, 0)));
  EXPECT_EQ(q.ToDo(), q.GetSize());
  for (int key = 0; key < 128; ++key) EXPECT_TRUE(q.Add(IMidiMsg(3000, 0x90, key, 0))) << key;
  EXPECT_TRUE(q.Add(IMidiMsg(3001, 0xB0, 64, 0)));
  EXPECT_TRUE(q.Add(IMidiMsg(3002, 0xB0, 120, 0)));
  bool released[128] = {};
  bool pedalUp = false, allOff = false;
  while (!q.Empty()) {
    const IMidiMsg m = q.Peek();
    q.Remove();
    if ((m.mStatus >> 4) == IMidiMsg::kControlChange)
      (m.mData1 == 64 ? pedalUp : allOff) = true;
    else
      released[m.mData1] = true;
  }
  for (int key = 0; key < 128; ++key) EXPECT_TRUE(released[key]) << key;
  EXPECT_TRUE(pedalUp);
  EXPECT_TRUE(allOff);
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
}
