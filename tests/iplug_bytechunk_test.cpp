// The byte chunk the saved state is written with: little-endian puts, bounded gets.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "iplug/IPlugStructs.h"

namespace {

TEST(IByteChunk, PutsAreLittleEndianAndGrowTheChunk) {
  iplug::IByteChunk c;
  const int32_t i = 0x01020304;
  const int16_t s = -2;
  const double d = 1.0;
  EXPECT_EQ(c.Put(&i), 4);
  EXPECT_EQ(c.Put(&s), 6);
  EXPECT_EQ(c.Put(&d), 14);
  const uint8_t want[14] = {4, 3, 2, 1, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  ASSERT_EQ(c.Size(), 14);
  EXPECT_EQ(std::memcmp(c.GetData(), want, 14), 0);
  EXPECT_EQ(c.PutStr("ab"), 20);
  EXPECT_EQ(c.GetData()[14], 2);
  EXPECT_EQ(c.GetData()[18], 'a');
}

TEST(IByteChunk, GetsReturnTheNextPositionOrMinusOne) {
  iplug::IByteChunk c;
  const int32_t i = -7;
  c.Put(&i);
  c.Put(&i);
  int32_t v = 0;
  EXPECT_EQ(c.Get(&v, 0), 4);
  EXPECT_EQ(v, -7);
  EXPECT_EQ(c.Get(&v, 4), 8);
  const struct {
    int pos;
    int want;
  } cases[] = {{5, -1}, {8, -1}, {-1, -1}, {INT_MIN, -1}, {INT_MAX, -1}, {INT_MAX - 2, -1}};
  for (auto& tc : cases) {
    v = 42;
    EXPECT_EQ(c.Get(&v, tc.pos), tc.want) << tc.pos;
    EXPECT_EQ(v, 42) << "a failed get leaves the value";
  }
  double d;
  EXPECT_EQ(c.Get(&d, 0), 8);
  EXPECT_EQ(c.Get(&d, 1), -1);
  std::vector<uint8_t> raw(16);
  EXPECT_EQ(c.GetBytes(raw.data(), 0, 8), 8);
  EXPECT_EQ(c.GetBytes(raw.data(), -1, 0), -1);
  EXPECT_EQ(c.GetBytes(raw.data(), 9, 0), -1);
  EXPECT_EQ(c.GetBytes(raw.data(), 1, INT_MAX), -1);
  EXPECT_TRUE(c.InRange(8, 0));
  EXPECT_FALSE(c.InRange(INT_MAX, INT_MAX));
  EXPECT_FALSE(c.InRange(1, -1));
}

TEST(IByteChunk, StringsStopAtNulAndCheckTheirLength) {
  auto chunk = [](int32_t len, const char* bytes, int n) {
    iplug::IByteChunk c;
    c.Put(&len);
    c.PutBytes(bytes, n);
    return c;
  };
  const struct {
    const char* what;
    int32_t len;
    const char* bytes;
    int n;
    int pos;
    const char* str;
  } cases[] = {
      {"plain", 3, "abc", 3, 7, "abc"},
      {"stops at NUL", 4, "a\0bc", 4, 8, "a"},
      {"empty", 0, "", 0, 4, ""},
      {"negative length", -5, "abc", 3, 4, ""},
      {"too long", 4, "abc", 3, -1, ""},
      {"huge", INT_MAX, "abc", 3, -1, ""},
  };
  for (auto& tc : cases) {
    auto c = chunk(tc.len, tc.bytes, tc.n);
    WDL_String s("old");
    EXPECT_EQ(c.GetStr(s, 0), tc.pos) << tc.what;
    EXPECT_STREQ(s.Get(), tc.str) << tc.what;
  }
  iplug::IByteChunk empty;
  WDL_String s("old");
  EXPECT_EQ(empty.GetStr(s, 0), -1);
  EXPECT_STREQ(s.Get(), "");
}

}  // namespace
