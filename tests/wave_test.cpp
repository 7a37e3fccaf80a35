// The user wave container: sample conversion, the saved record's byte layout and malformed records.
#include "wave.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "iplug/IPlugStructs.h"
#include "support/chunks.h"

namespace {

// Builds n samples of a slow sine scaled to 0.9, so every value stays inside [-1, 1] and none of
// them is clamped.
std::vector<double> ramp(int n) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = std::sin(i * 0.01) * 0.9;
  return v;
}

// Appends the raw in-memory bytes of v. On a little-endian host this matches the record layout
// checked below; for example, int32 5 becomes 05 00 00 00.
template <class T>
void put(std::vector<uint8_t>& b, T v) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));
  b.insert(b.end(), raw, raw + sizeof(T));
}

using testsupport::chunkOf;

// Reads the doubles back and scales them by 32767 with rounding to recover the stored 16-bit
// values, so two waves compare exactly as integers.
std::vector<int16_t> samplesOf(const Wave& w) {
  std::vector<double> d(w.getSize());
  w.putInto(d.data());
  std::vector<int16_t> s;
  for (double x : d) s.push_back(static_cast<int16_t>(std::lround(x * 32767.0)));
  return s;
}

TEST(Wave, StartsEmpty) {
  Wave w;
  EXPECT_FALSE(w.isValid());
  EXPECT_EQ(w.getSize(), 0u);
  EXPECT_EQ(w.getName(), "");
}

// The cases show truncation toward zero: 0.99999*32767 = 32766.67 gives 32766, 0.5 gives 16383,
// and 6.2e-5*32767 ≈ 2.03 gives 2. Out-of-range inputs clamp to ±32767, so -32768 never appears.
TEST(Wave, PutFromClampsTruncatesAndZeroesNonFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    int16_t out;
  } cases[] = {
      {1.5, 32767},       {-2.0, -32767},     {0.99999, 32766},  {1.0, 32767},
      {-1.0, -32767},     {0.5, 16383},       {-0.5, -16383},    {1e-6, 0},
      {-1e-6, 0},         {std::nan(""), 0},  {inf, 0},          {-inf, 0},
      {3.0517578125e-5, 0}, {6.2e-5, 2},
  };
  std::vector<double> in;
  for (auto& c : cases) in.push_back(c.in);
  Wave w;
  w.putFrom(in.data(), static_cast<int>(in.size()), "clamp");
  ASSERT_EQ(w.getSize(), in.size());
  std::vector<double> out(in.size());
  w.putInto(out.data());
  for (size_t i = 0; i < in.size(); ++i) {
    // Exact equality holds because the expected value is the same quotient, stored value / 32767.
    EXPECT_EQ(out[i], cases[i].out / 32767.0) << "input " << cases[i].in;
  }
  EXPECT_TRUE(w.isValid());
  EXPECT_EQ(w.getName(), "clamp");
}

TEST(Wave, PutFromReplacesAndClearForgetsName) {
  Wave w;
  auto a = ramp(4096);
  w.putFrom(a.data(), 4096, "first");
  const double one = 0.25;
  w.putFrom(&one, 1, "second");
  EXPECT_EQ(w.getSize(), 1u);
  EXPECT_EQ(w.getName(), "second");
  w.clear();
  EXPECT_FALSE(w.isValid());
  EXPECT_EQ(w.getSize(), 0u);
  EXPECT_EQ(w.getName(), "");
  // No samples: not valid, and the name is not shown.
  w.putFrom(a.data(), 0, "none");
  EXPECT_FALSE(w.isValid());
  EXPECT_EQ(w.getName(), "");
  // A negative count is treated like zero and leaves the wave empty.
  w.putFrom(a.data(), -5, "negative");
  EXPECT_EQ(w.getSize(), 0u);
}

TEST(Wave, RecordLayoutIsLittleEndianAndReadsBack) {
  Wave w;
  auto a = ramp(2048);
  a[0] = -1.0;
  a[1] = 0.5;
  w.putFrom(a.data(), 2048, "vox.wav");
  iplug::IByteChunk c;
  const uint8_t prefix[3] = {9, 8, 7};
  c.PutBytes(prefix, 3);
  w.serialize(&c);
  // 4111 is the 4-byte count, plus 2048*2 sample bytes, plus the 4-byte name length, plus 7 name
  // bytes. The prefix shows that serialize appends after data already in the chunk.
  ASSERT_EQ(c.Size(), 3 + 4111);
  const uint8_t* b = c.GetData() + 3;
  // The count 2048 is 0x00000800, stored low byte first.
  EXPECT_EQ(b[0], 0x00);
  EXPECT_EQ(b[1], 0x08);
  EXPECT_EQ(b[2], 0x00);
  EXPECT_EQ(b[3], 0x00);
  EXPECT_EQ(b[4], 0x01);  // -32767 = 0x8001
  EXPECT_EQ(b[5], 0x80);
  EXPECT_EQ(b[6], 0xFF);  // 16383 = 0x3FFF
  EXPECT_EQ(b[7], 0x3F);
  // The name length field starts right after the samples, at offset 4 + 4096.
  EXPECT_EQ(b[4 + 4096], 7);
  EXPECT_EQ(b[4 + 4096 + 1], 0);
  EXPECT_EQ(std::memcmp(b + 4 + 4096 + 4, "vox.wav", 7), 0);

  Wave r;
  // The return value is the position just past the record, so it includes the 3 prefix bytes it
  // started after.
  EXPECT_EQ(r.unserialize(&c, 3), 3 + 4111);
  EXPECT_EQ(r.getSize(), 2048u);
  EXPECT_EQ(r.getName(), "vox.wav");
  EXPECT_EQ(samplesOf(r), samplesOf(w));
}

TEST(Wave, NamesWithoutBytesOrWithNul) {
  const double v[2] = {0.1, -0.1};
  Wave w;
  w.putFrom(v, 2, "");
  iplug::IByteChunk c;
  w.serialize(&c);
  // 8 bytes for the count and length fields plus 4 for two samples; an empty name writes L = 0 and
  // no name bytes.
  EXPECT_EQ(c.Size(), 8 + 4);
  Wave r;
  EXPECT_EQ(r.unserialize(&c, 0), 12);
  EXPECT_EQ(r.getName(), "");
  EXPECT_TRUE(r.isValid());

  // Only the name up to its first NUL is written.
  w.putFrom(v, 2, std::string("ab\0cd", 5));
  iplug::IByteChunk c2;
  w.serialize(&c2);
  EXPECT_EQ(c2.Size(), 8 + 4 + 2);

  // A stored name with a NUL among its bytes ends there; the position still skips all L bytes.
  std::vector<uint8_t> b;
  // Hand-built record with count 1, one sample, L = 5 and then "ab\0cd", giving 4 + 2 + 4 + 5 = 15
  // bytes.
  put<int32_t>(b, 1);
  put<int16_t>(b, 100);
  put<int32_t>(b, 5);
  for (char ch : std::string("ab\0cd", 5)) b.push_back(static_cast<uint8_t>(ch));
  auto c3 = chunkOf(b);
  EXPECT_EQ(r.unserialize(&c3, 0), 15);
  EXPECT_EQ(r.getName(), "ab");
  // An empty wave writes N = 0 and L = 0.
  Wave e;
  iplug::IByteChunk c4;
  e.serialize(&c4);
  EXPECT_EQ(c4.Size(), 8);
  // An empty record reads successfully and returns 8, yet the wave stays invalid.
  EXPECT_EQ(r.unserialize(&c4, 0), 8);
  EXPECT_FALSE(r.isValid());
}

TEST(Wave, MalformedRecordsFailAndChangeNothing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int pos;
  };
  // Builds a record whose declared count n may differ from the nSamples actually written; a len of
  // INT_MIN leaves out the length field entirely.
  auto rec = [](int32_t n, int nSamples, int32_t len, int nameBytes) {
    std::vector<uint8_t> b;
    put<int32_t>(b, n);
    for (int i = 0; i < nSamples; ++i) put<int16_t>(b, static_cast<int16_t>(i));
    if (len != INT_MIN) put<int32_t>(b, len);
    for (int i = 0; i < nameBytes; ++i) b.push_back('x');
    return b;
  };
  const std::vector<Case> cases = {
      {"negative position", rec(1, 1, 1, 1), -1},
      {"position past the end", rec(1, 1, 1, 1), 100},
      {"position at the end", rec(1, 1, 1, 1), 11},
      {"empty chunk", {}, 0},
      {"size field cut", {1, 0}, 0},
      {"negative count", rec(-1, 0, 0, 0), 0},
      {"most negative count", rec(INT_MIN, 0, 0, 0), 0},
      {"huge count", rec(INT_MAX, 4, 0, 0), 0},
      {"count past the end by one sample", rec(5, 4, INT_MIN, 0), 0},
      {"count that eats the length field", rec(3, 2, 0, 0), 0},
      {"length field missing", rec(2, 2, INT_MIN, 0), 0},
      {"length field cut", [&] { auto b = rec(2, 2, INT_MIN, 0); b.push_back(1); return b; }(), 0},
      {"negative name length", rec(2, 2, -3, 3), 0},
      {"name longer than what remains", rec(2, 2, 4, 3), 0},
      {"huge name length", rec(2, 2, INT_MAX, 3), 0},
      // Every sample is there, but no slot ever holds more than 64 waves of 2048.
      {"one sample more than 64 waves", rec(64 * 2048 + 1, 64 * 2048 + 1, 0, 0), 0},
      {"a hundred waves", rec(100 * 2048, 100 * 2048, 1, 1), 0},
  };
  // Each case starts from a known three-sample wave, which truncates to 16383, -8191 and 4095.
  // This proves that a failed read leaves the size, name and samples untouched.
  for (const auto& tc : cases) {
    Wave w;
    const double v[3] = {0.5, -0.25, 0.125};
    w.putFrom(v, 3, "keep");
    auto c = chunkOf(tc.bytes);
    EXPECT_EQ(w.unserialize(&c, tc.pos), -1) << tc.what;
    EXPECT_EQ(w.getSize(), 3u) << tc.what;
    EXPECT_EQ(w.getName(), "keep") << tc.what;
    EXPECT_EQ(samplesOf(w), (std::vector<int16_t>{16383, -8191, 4095})) << tc.what;
  }
  // The record that just fits is read.
  Wave w;
  // 4 + 4 + 4 + 3 = 15 bytes, so the name length uses exactly the bytes that remain.
  auto c = chunkOf(rec(2, 2, 3, 3));
  EXPECT_EQ(w.unserialize(&c, 0), 15);
  EXPECT_EQ(w.getName(), "xxx");
  EXPECT_EQ(w.unserialize(nullptr, 0), -1);
  // 64 whole waves are the most, and read.
  auto full = chunkOf(rec(64 * 2048, 64 * 2048, 0, 0));
  // 8 bytes for the count field and the zero name length, plus 2 bytes per sample.
  EXPECT_EQ(w.unserialize(&full, 0), 8 + 2 * 64 * 2048);
  EXPECT_EQ(w.getSize(), 64u * 2048u);
}

TEST(Wave, ViewKeepsOneConsistentStore) {
  Wave w;
  auto a = ramp(2048);
  w.putFrom(a.data(), 2048, "a");
  // The view holds the store as it was when the view was taken; a later putFrom swaps in a new
  // store without changing what the view sees.
  Wave::View v(w);
  const double b = 0.5;
  w.putFrom(&b, 1, "b");  // the view still sees the store it took
  EXPECT_EQ(v.size(), 2048u);
  EXPECT_EQ(v.name(), "a");
  // The static_cast truncates toward zero, the same conversion putFrom applies.
  EXPECT_EQ(v.samples()[1], static_cast<int16_t>(a[1] * 32767.0));
  EXPECT_EQ(w.getName(), "b");
}

}  // namespace
