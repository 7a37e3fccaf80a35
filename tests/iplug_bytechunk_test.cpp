// The byte chunk the saved state is written with: little-endian puts, bounded gets.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <algorithm>
#include <memory>
#include <vector>

#include "iplug/IPlugStructs.h"
#include "support/memory.h"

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

namespace {

// A source of n bytes (byte i is i & 255) that counts what it hands out.
struct CountedSource {
  int64_t size;
  std::shared_ptr<int64_t> handed = std::make_shared<int64_t>(0);
  iplug::IByteChunk::Source source() const {
    auto pos = std::make_shared<int64_t>(0);
    return [size = size, handed = handed, pos](uint8_t* dst, int64_t n) -> int64_t {
      const int64_t k = std::min(n, size - *pos);
      for (int64_t i = 0; i < k; ++i) dst[i] = static_cast<uint8_t>((*pos + i) & 255);
      *pos += k;
      *handed += k;
      return k;
    };
  }
};

// A chunk filling from a source never moves its bytes: a pointer taken before a range check
// (which is const, and reads on) still points at them after it, also in a copy.
TEST(IByteChunk, AFillingChunkKeepsItsBytesInPlace) {
  const CountedSource src{int64_t{3} << 20};
  iplug::IByteChunk c;
  c.FillFrom(src.source(), src.size);
  ASSERT_TRUE(c.InRange(0, 16));
  const uint8_t* p = c.GetData();
  for (const int64_t n : {int64_t{100000}, int64_t{1} << 20, src.size}) {
    ASSERT_TRUE(c.InRange(0, n)) << n;
    EXPECT_EQ(c.GetData(), p) << n;
  }
  EXPECT_EQ(p[1000], 1000 & 255);
  iplug::IByteChunk d;
  d.FillFrom(src.source(), src.size);
  ASSERT_TRUE(d.InRange(0, 16));
  const iplug::IByteChunk e = d;  // a copy fills on its own, in place as well
  const uint8_t* q = e.GetData();
  ASSERT_TRUE(e.InRange(0, int64_t{2} << 20));
  EXPECT_EQ(e.GetData(), q);
  EXPECT_EQ(e.GetData()[(1 << 20) + 7], ((1 << 20) + 7) & 255);
}

// A range check that asks for far more than the source holds takes what the source holds and no
// more memory than that, whatever the limit.
TEST(IByteChunk, AClaimPastTheSourceCostsOnlyWhatTheSourceHolds) {
  const CountedSource src{4096};
  iplug::IByteChunk c;
  c.FillFrom(src.source(), int64_t{256} << 20);
  const bool peaks = testsupport::resetPeakMemory();
  const int64_t rss = testsupport::residentBytes(false);
  EXPECT_FALSE(c.InRange(100, 0x7ffffff0));
  EXPECT_EQ(c.Size(), 4096);
  EXPECT_EQ(*src.handed, 4096);
  if (peaks && rss > 0) {
    EXPECT_LT(testsupport::residentBytes(true) - rss, int64_t{16} << 20);
  }
  // A string whose length field claims more than any stored name is refused before it is read.
  iplug::IByteChunk s;
  const int32_t n = iplug::kMaxStoredNameBytes + 1;
  s.Put(&n);
  std::vector<char> bytes(static_cast<size_t>(n), 'x');
  s.PutBytes(bytes.data(), n);
  WDL_String str;
  EXPECT_EQ(s.GetStr(str, 0), -1);
  const int32_t fits = iplug::kMaxStoredNameBytes;
  iplug::IByteChunk t;
  t.Put(&fits);
  t.PutBytes(bytes.data(), fits);
  EXPECT_EQ(t.GetStr(str, 0), 4 + fits);
}

}  // namespace
