// Wave-table import: WAV and Blofeld SysEx decoding, resampling, and storing into user slots.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "velkaris.h"
#include "velkaris.wave.h"
#include "wave.h"
#include "wdl/wdlstring.h"
#include "support/files.h"

using Bytes = std::vector<uint8_t>;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Writes the low 16 bits of v little-endian, low byte first; higher bits are dropped.
void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Little-endian 32-bit write as two 16-bit halves, low half first, matching the RIFF byte order.
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A chunk with its header; the declared size defaults to the body's, and an odd body gets a pad.
Bytes chunk(const char* id, const Bytes& body, int64_t declared = -1, bool pad = true) {
  Bytes b(id, id + 4);
  put32(b, declared < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declared));
  append(b, body);
  if (pad && (body.size() & 1)) b.push_back(0);
  return b;
}

// Builds the 16-byte format body: tag, channels, rate, byte rate, block align, bits. Both derived
// fields use integer division, so 12 bits mono gives a block align of 1.
Bytes fmtBody(int tag, int channels, int bits, uint32_t rate = 44100) {
  Bytes b;
  put16(b, tag);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * channels * bits / 8);
  put16(b, channels * bits / 8);
  put16(b, bits);
  return b;
}

// The RIFF size field counts everything after it, the "WAVE" tag included, so a file is always 8
// bytes longer than the declared size.
Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes body{'W', 'A', 'V', 'E'};
  for (const auto& c : chunks) append(body, c);
  Bytes b{'R', 'I', 'F', 'F'};
  put32(b, static_cast<uint32_t>(body.size()));
  append(b, body);
  return b;
}

// Each value is scaled by 32767 and rounded, then cast through int16 so negatives land as two's
// complement. For example -0.5 becomes -16384, written as 0x00 0xC0. Inputs are expected in [-1,
// 1].
Bytes pcm16(const std::vector<double>& v) {
  Bytes b;
  for (double x : v) put16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(x * 32767))));
  return b;
}

Bytes mono16(const std::vector<double>& v) {
  return riff({chunk("fmt ", fmtBody(1, 1, 16)), chunk("data", pcm16(v))});
}

// What a slot holds for a value written by pcm16: the file's int16 read as s / 32768, stored as
// truncate(x * 32767).
double stored16(double x) {
  // Worked through for x = 0.5: lround(16383.5) = 16384, read back as 16384 / 32768 = 0.5, then
  // stored as trunc(16383.5) = 16383, so the slot holds 16383 / 32767.
  const double read = static_cast<int16_t>(std::lround(x * 32767)) / 32768.0;
  return std::trunc(read * 32767) / 32767.0;
}

// A ramp that makes every frame's value distinct enough to find it again after int16 storage.
std::vector<double> ramp(size_t n) {
  std::vector<double> v(n);
  // Values run from -0.5 upward in steps of 1/30011 and wrap every 30011 frames.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i % 30011) / 30011.0 - 0.5;
  return v;
}

// Builds one 410-byte message. It starts with F0, has header bytes at 1, 2 and 4, and ends with F7
// at 409. It holds 128 samples of three 7-bit bytes each at offsets 8 to 391, high bits first.
// Everything else stays zero. Masking to 21 bits makes the top byte at most 0x7F.
Bytes syxMessage(const std::vector<uint32_t>& samples21, uint8_t device = 0) {
  Bytes m(410, 0);
  m[0] = 0xF0;
  m[1] = 0x3E;
  m[2] = 0x13;
  m[3] = device;
  m[4] = 0x12;
  m[409] = 0xF7;
  for (size_t j = 0; j < 128 && j < samples21.size(); ++j) {
    const uint32_t v = samples21[j] & 0x1FFFFF;
    m[8 + 3 * j] = static_cast<uint8_t>(v >> 14);
    m[9 + 3 * j] = static_cast<uint8_t>((v >> 7) & 0x7f);
    m[10 + 3 * j] = static_cast<uint8_t>(v & 0x7f);
  }
  return m;
}

Bytes syxDump(int messages) {
  Bytes b;
  for (int i = 0; i < messages; ++i) {
    std::vector<uint32_t> s(128);
    // Masking to 20 bits keeps every sample's bit 20 clear, so each decodes as non-negative. Byte
    // 3 takes the message index, so decoding must not require it to be constant.
    for (int j = 0; j < 128; ++j) s[j] = static_cast<uint32_t>((i * 128 + j) * 97) & 0xFFFFF;
    append(b, syxMessage(s, static_cast<uint8_t>(i)));
  }
  return b;
}

}  // namespace

class WaveImportTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory, so file names such as "t.wav" can be reused across
  // cases.
  void SetUp() override {
    dir = testsupport::makeTempDir("velkaris_import_") + "/";
  }
  void TearDown() override {
    // Files go first because std::remove on a directory succeeds only once it is empty. Paths
    // written twice appear twice, and the second removal just fails quietly.
    for (const auto& f : files) std::remove(f.c_str());
    std::remove(dir.c_str());
  }

  std::string write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    // An empty byte vector still produces a zero-byte file, which the empty-input cases depend on.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    files.push_back(path);
    return path;
  }

  bool load(int slotIdx, const std::string& path) {
    WDL_String p(path.c_str());
    // The format is picked from the path's extension, as the extension test shows, not from the
    // file contents.
    return plug.loadWaveTable(slotIdx, &p);
  }

  Wave& slot(int i) { return *plug.importSlot(i); }

  // Copies the slot out as doubles. On an empty slot nothing is copied and an empty vector comes
  // back.
  std::vector<double> samples(int i) {
    std::vector<double> v(slot(i).getSize());
    if (!v.empty()) slot(i).putInto(v.data());
    return v;
  }

  std::string dir;
  std::vector<std::string> files;
  Velkaris plug;
};

// ---- sample decoding ----

struct DecodeCase {
  const char* what;
  int tag, bits;
  Bytes data;
  std::vector<double> expected;
};

TEST(WaveReaderDecode, EveryAcceptedFormat) {
  auto f32 = [](float x) {
    Bytes b(4);
    std::memcpy(b.data(), &x, 4);
    return b;
  };
  auto f64 = [](double x) {
    Bytes b(8);
    std::memcpy(b.data(), &x, 8);
    return b;
  };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const auto& p : parts) append(b, p);
    return b;
  };
  const DecodeCase cases[] = {
      {"8-bit", 1, 8, {0, 128, 255, 192}, {-1.0, 0.0, 0.9921875, 0.5}},
      {"16-bit", 1, 16, {0x00, 0x80, 0x00, 0x00, 0xff, 0x7f, 0x00, 0x40},
       {-1.0, 0.0, 32767 / 32768.0, 0.5}},
      {"24-bit", 1, 24, {0x00, 0x00, 0x80, 0xff, 0xff, 0x7f, 0x01, 0x00, 0x00, 0xff, 0xff, 0xff},
       {-1.0, 8388607 / 8388608.0, 1 / 8388608.0, -1 / 8388608.0}},
      {"32-bit integer", 1, 32, {0, 0, 0, 0x80, 0, 0, 0, 0x40}, {-1.0, 0.5}},
      {"32-bit float", 3, 32, cat({f32(1.5f), f32(-0.25f), f32(NAN), f32(-INFINITY)}),
       {1.5, -0.25, 0.0, 0.0}},
      {"64-bit float", 3, 64, cat({f64(0.125), f64(-3.0)}), {0.125, -3.0}},
  };
  for (const auto& c : cases) {
    const Bytes file = riff({chunk("fmt ", fmtBody(c.tag, 1, c.bits)), chunk("data", c.data)});
    WaveReader r;
    ASSERT_TRUE(r.OpenMemory(file.data(), file.size())) << c.what;
    EXPECT_EQ(r.getBits(), c.bits) << c.what;
    EXPECT_EQ(r.getFrames(), c.expected.size()) << c.what;
    // Three extra entries prefilled with 99 show whether the reader writes past the frames the
    // data chunk holds.
    std::vector<double> out(c.expected.size() + 3, 99.0);
    // The return value is the count of frames read, capped at the frames present even though more
    // room was offered.
    ASSERT_EQ(r.ReadDoubles(out.data(), static_cast<unsigned>(out.size())), c.expected.size()) << c.what;
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(out[i], c.expected[i]) << c.what << " " << i;
    EXPECT_EQ(out[c.expected.size()], 99.0) << c.what;  // nothing past the chunk
    EXPECT_EQ(r.ReadDoubles(out.data(), 4), 0u) << c.what;
  }
}

TEST(WaveReaderDecode, ReadsOnlyTheDataChunkAndSkipsPaddedChunks) {
  // An odd LIST chunk with its pad byte before the format, and a chunk after the data.
  const Bytes file = riff({chunk("LIST", {'a', 'b', 'c'}), chunk("fmt ", fmtBody(1, 1, 8)),
                           chunk("data", {128, 255, 0}), chunk("junk", {1, 2, 3, 4})});
  WaveReader r;
  ASSERT_TRUE(r.OpenMemory(file.data(), file.size()));
  EXPECT_EQ(r.getFrames(), 3u);
  // The data position is 12 (RIFF header and "WAVE"), plus 12 (LIST header, 3 bytes and the pad),
  // plus 24 (format chunk), plus 8 (data header), which is 56.
  EXPECT_EQ(r.getDataPosition(), 12u + 12u + 24u + 8u);
  double out[8];
  EXPECT_EQ(r.ReadDoubles(out, 8), 3u);
  // 8-bit samples are unsigned: 128 reads as 0.0 and 0 as -1.0, i.e. (b - 128) / 128.
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[2], -1.0);
}

TEST(WaveReaderDecode, LaterBadFormatCancelsAnEarlierOne) {
  // The first format chunk is valid mono, but the second, stereo one replaces it, so opening must
  // fail.
  const Bytes file = riff({chunk("fmt ", fmtBody(1, 1, 16)), chunk("fmt ", fmtBody(1, 2, 16)),
                           chunk("data", pcm16({0.1, 0.2, 0.3, 0.4}))});
  WaveReader r;
  EXPECT_FALSE(r.OpenMemory(file.data(), file.size()));
}

TEST(WaveImportResample, CubicInterpolateIsCatmullRom) {
  // At mu = 0 and mu = 1 the curve passes exactly through y1 and y2.
  EXPECT_EQ(CubicInterpolate(0, 1, 2, 3, 0.0), 1.0);
  EXPECT_EQ(CubicInterpolate(0, 1, 2, 3, 1.0), 2.0);
  EXPECT_DOUBLE_EQ(CubicInterpolate(0, 1, 2, 3, 0.25), 1.25);  // exact on a line
  // y1 + 0.5(y2-y0)mu + (y0-2.5y1+2y2-0.5y3)mu^2 + (0.5(y3-y0)+1.5(y1-y2))mu^3 at mu = 0.5
  EXPECT_DOUBLE_EQ(CubicInterpolate(1, 0, 0, 1, 0.5), -0.125);
}

TEST(WaveImportResample, SineKeepsItsCycleCount) {
  for (int cycles : {1, 3, 7}) {
    const int n = 600;
    std::vector<double> in(n), out(2048);
    for (int i = 0; i < n; ++i) in[i] = std::sin(2 * kPi * cycles * i / n);
    waveimport::resampleCycle(in.data(), n, out.data());
    // Energy by DFT: the input's cycle count holds nearly all of it.
    double total = 0, atPeak = 0;
    // Bins 1 to 1023 leave out DC and Nyquist. A unit sine over 2048 points puts magnitude 1024 in
    // its own bin, hence the division by 1024 below.
    for (int k = 1; k < 1024; ++k) {
      std::complex<double> s = 0;
      for (int i = 0; i < 2048; ++i) s += out[i] * std::polar(1.0, -2 * kPi * k * i / 2048);
      total += std::norm(s);
      if (k == cycles) atPeak = std::norm(s);
    }
    EXPECT_GT(atPeak / total, 0.999) << cycles;
    EXPECT_NEAR(std::sqrt(atPeak) / 1024, 1.0, 0.01) << cycles;  // amplitude kept
    int crossings = 0;
    // A sine of c cycles changes sign about 2c times across the output. The tolerance of one
    // allows for where the endpoints fall.
    for (int i = 1; i < 2048; ++i) crossings += (out[i - 1] < 0) != (out[i] < 0);
    EXPECT_NEAR(crossings, 2 * cycles, 1) << cycles;
  }
}

TEST(WaveImportResample, EndPointsOfTheCycle) {
  std::vector<double> in(600), out(2048);
  for (int i = 0; i < 600; ++i) in[i] = std::cos(0.01 * i) * 0.9 - 0.05;
  waveimport::resampleCycle(in.data(), 600, out.data());
  // Output position 0 lands exactly on input 0, so the first sample is copied unchanged.
  EXPECT_EQ(out[0], in[0]);
  EXPECT_NEAR(out[2047], in[599], 1e-9);  // pos reaches 599 up to rounding
  // SysEx step: 127/2047 per sample.
  std::vector<double> in128(128);
  for (int i = 0; i < 128; ++i) in128[i] = i / 127.0;
  waveimport::resampleCycle(in128.data(), 128, out.data());
  EXPECT_NEAR(out[2047], 1.0, 1e-9);
  // Output 1000 sits at input position 1000·127/2047 ≈ 62.04. On a straight line Catmull-Rom is
  // exact, so the value is that position over 127.
  EXPECT_NEAR(out[1000], 1000 * 0.06204201270151441 / 127.0, 1e-9);
}

// ---- SysEx decoding ----

TEST(WaveImportSysEx, ThreeByteSamples) {
  struct Case {
    uint8_t b0, b1, b2;
    double value;
  } const cases[] = {
      {0x3F, 0x7F, 0x7F, 1.0},
      {0x40, 0x00, 0x00, 1048576.0 / 1048575.0 - 2.0},
      {0x00, 0x00, 0x00, 0.0},
      {0x00, 0x00, 0x01, 1.0 / 1048575.0},
      {0x7F, 0x7F, 0x7F, 2097151.0 / 1048575.0 - 2.0},
      {0xFF, 0xFF, 0xFF, 2097151.0 / 1048575.0 - 2.0},  // bit 7 of each byte is ignored
      {0x20, 0x00, 0x00, 524288.0 / 1048575.0},
  };
  // Decoding reads the 21-bit value v and divides it by 1048575, subtracting 2 when bit 20 is set.
  // For example 0x40 0x00 0x00 gives v = 1048576, so 1048576/1048575 - 2, just above -1.
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(waveimport::decodeBlofeldSample(c.b0, c.b1, c.b2), c.value)
        << int(c.b0) << " " << int(c.b1) << " " << int(c.b2);
}

TEST(WaveImportSysEx, MessageCountsAndStrayBytes) {
  struct Case {
    size_t bytes;
    size_t waves;
  } const cases[] = {{820, 2}, {825, 2}, {410, 1}, {409, 0}, {64 * 410, 64}, {70 * 410 + 3, 64}};
  const Bytes dump = syxDump(70);
  for (const auto& c : cases) {
    Bytes b(dump.begin(), dump.begin() + static_cast<long>(std::min(c.bytes, dump.size())));
    // Whatever lies past the dump prefix is filled with 0x55, so stray bytes are never valid
    // message starts.
    b.resize(c.bytes, 0x55);
    std::vector<double> out{42.0};
    EXPECT_EQ(waveimport::decodeBlofeldSYX(b.data(), b.size(), out), c.waves > 0) << c.bytes;
    // On failure out keeps its single 42. On success it is replaced, not appended to, because its
    // size is exactly waves × 2048.
    EXPECT_EQ(out.size(), c.waves ? c.waves * 2048 : 1u) << c.bytes;
  }
}

TEST(WaveImportSysEx, EachMessageIsResampledToAWave) {
  std::vector<uint32_t> a(128), b(128);
  std::vector<double> expectA(128), expectB(128);
  for (int j = 0; j < 128; ++j) {
    const double x = 0.8 * std::sin(2 * kPi * j / 128);
    // Negative values wrap into 21-bit two's complement through the mask. For example x = -0.8
    // gives 1258292, whose bit 20 is set, so it decodes to about -0.8.
    const auto v = static_cast<uint32_t>(std::lround(x * 1048575.0)) & 0x1FFFFF;
    a[j] = v;
    // These values all stay below 0x100000, so the expected decoding is the plain v / 1048575 on
    // the next lines.
    b[j] = 0x0FFFFF - static_cast<uint32_t>(j);
    expectA[j] = waveimport::decodeBlofeldSample(static_cast<uint8_t>(v >> 14), (v >> 7) & 0x7f, v & 0x7f);
    expectB[j] = (0x0FFFFF - j) / 1048575.0;
  }
  Bytes dump = syxMessage(a);
  append(dump, syxMessage(b));
  std::vector<double> out;
  ASSERT_TRUE(waveimport::decodeBlofeldSYX(dump.data(), dump.size(), out));
  ASSERT_EQ(out.size(), 4096u);
  std::vector<double> want(2048);
  waveimport::resampleCycle(expectA.data(), 128, want.data());
  for (int i = 0; i < 2048; ++i) ASSERT_DOUBLE_EQ(out[i], want[i]) << i;
  waveimport::resampleCycle(expectB.data(), 128, want.data());
  for (int i = 0; i < 2048; ++i) ASSERT_DOUBLE_EQ(out[2048 + i], want[i]) << i;
  // Output 512 maps to input position 512·127/2047 ≈ 31.8, close to 32, a quarter of the
  // 128-sample cycle.
  EXPECT_NEAR(out[512], 0.8, 0.01);  // a quarter cycle in: the sine's peak, not silence
}

// ---- the import into a slot ----

TEST_F(WaveImportTest, FrameCountGivesWaveCount) {
  struct Case {
    size_t frames;
    uint32_t waves;
  } const cases[] = {{600, 1}, {2048, 1}, {4095, 1}, {5000, 2}, {133119, 64}, {200000, 64}};
  for (const auto& c : cases) {
    const std::vector<double> v = ramp(c.frames);
    // Each case overwrites the same file and loads it into the same slot, so the slot must be
    // fully replaced each time.
    ASSERT_TRUE(load(1, write("t.wav", mono16(v)))) << c.frames;
    const std::vector<double> got = samples(1);
    ASSERT_EQ(got.size(), c.waves * 2048u) << c.frames;
    EXPECT_EQ(slot(1).getName(), "t.wav");
    if (c.frames >= 2048) {
      // Not resampled: the first samples of the file, as stored.
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], stored16(v[i])) << c.frames << " " << i;
    }
  }
}

TEST_F(WaveImportTest, SingleCycleIsResampledEndToEnd) {
  std::vector<double> v(600);
  for (int i = 0; i < 600; ++i) v[i] = 0.7 * std::sin(2 * kPi * 2 * i / 600);
  // Distinct values at the ends check that the resampled wave starts on the first frame and ends
  // on the last. The tolerance covers the int16 read plus the truncation on store.
  v[0] = 0.25;
  v[599] = -0.5;
  ASSERT_TRUE(load(0, write("cycle.wav", mono16(v))));
  const std::vector<double> got = samples(0);
  ASSERT_EQ(got.size(), 2048u);
  EXPECT_NEAR(got[0], 0.25, 2.0 / 32767);
  EXPECT_NEAR(got[2047], -0.5, 2.0 / 32767);
  // Output 512 reads input position 512·599/2047, which lies on the sine's two-cycle phase over
  // 600 frames.
  EXPECT_NEAR(got[512], 0.7 * std::sin(2 * kPi * 2 * 512 * 599.0 / 2047 / 600), 0.01);
}

TEST_F(WaveImportTest, FloatValuesAreClampedWhenStored) {
  Bytes data(8);
  const float vals[2] = {1.5f, -7.0f};
  std::memcpy(data.data(), vals, 8);
  Bytes frames;
  // 1024 copies of the pair give 2048 float frames, alternating 1.5 and -7.0, both outside [-1,
  // 1].
  for (int i = 0; i < 1024; ++i) append(frames, data);
  ASSERT_TRUE(load(2, write("f.wav", riff({chunk("fmt ", fmtBody(3, 1, 32)), chunk("data", frames)}))));
  const std::vector<double> got = samples(2);
  ASSERT_EQ(got.size(), 2048u);
  EXPECT_EQ(got[0], 1.0);   // 32767
  EXPECT_EQ(got[1], -1.0);  // -32767
}

TEST_F(WaveImportTest, TruncatedDataChunkReadsAsFarAsItGoes) {
  // Declares 4096 frames but holds 3000: two waves, silence after the last real frame.
  const std::vector<double> v = ramp(3000);
  // The declared size is 8192 bytes, but the body holds 6000. The wave count follows the declared
  // 4096 frames.
  Bytes file = riff({chunk("fmt ", fmtBody(1, 1, 16)), chunk("data", pcm16(v), 4096 * 2)});
  ASSERT_TRUE(load(0, write("short.wav", file)));
  const std::vector<double> got = samples(0);
  ASSERT_EQ(got.size(), 4096u);
  EXPECT_EQ(got[2999], stored16(v[2999]));
  for (size_t i = 3000; i < got.size(); ++i) ASSERT_EQ(got[i], 0.0) << i;
}

TEST_F(WaveImportTest, ExtensionIsTestedWithoutCase) {
  const Bytes wav = mono16(ramp(2048));
  struct Case {
    const char* name;
    bool ok;
  } const cases[] = {{"Pad.WAV", true}, {"Pad.wav", true}, {"x.y.Wav", true}, {"Pad", false},
                     {"Pad.wav.bak", false}, {"Pad.txt", false}, {"Pad.", false}};
  for (const auto& c : cases) {
    // Clearing first makes a refused load show an empty name instead of the previous case's file.
    slot(0).clear();
    EXPECT_EQ(load(0, write(c.name, wav)), c.ok) << c.name;
    EXPECT_EQ(slot(0).getName(), c.ok ? c.name : "") << c.name;
  }
  // A dot in a folder's name is not an extension.
  const std::string sub = dir + "folder.wav";
  // The directory's name ends in ".wav", but the file inside has no extension, so only the last
  // path component counts.
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  const std::string path = write("folder.wav/Pad", wav);
  EXPECT_FALSE(load(0, path));
  // Removed by hand because the directory must be gone before TearDown removes the temporary
  // directory.
  std::remove(path.c_str());
  std::remove(sub.c_str());
  // The SysEx extension, in any case.
  EXPECT_TRUE(load(1, write("Dump.SyX", syxDump(2))));
  EXPECT_EQ(slot(1).getSize(), 4096u);
  EXPECT_EQ(slot(1).getName(), "Dump.SyX");
}

TEST_F(WaveImportTest, SysExFileLoads) {
  Bytes dump = syxDump(2);
  append(dump, {1, 2, 3, 4, 5});  // stray bytes are ignored
  ASSERT_TRUE(load(2, write("Blofeld.syx", dump)));
  EXPECT_EQ(slot(2).getSize(), 4096u);
  ASSERT_TRUE(load(2, write("Big.syx", syxDump(64))));
  EXPECT_EQ(slot(2).getSize(), 64u * 2048);
  // Beyond 64 messages only the first 64 are kept.
  ASSERT_TRUE(load(2, write("Huge.syx", syxDump(80))));
  EXPECT_EQ(slot(2).getSize(), 64u * 2048);
  EXPECT_EQ(slot(2).getName(), "Huge.syx");
}

TEST_F(WaveImportTest, BadSlotsAndPathsAreRefused) {
  const std::string path = write("ok.wav", mono16(ramp(2048)));
  WDL_String p(path.c_str());
  // Slots 0 to 2 are accepted, so -1 and 3 are out of range. A null path is refused too, and the
  // format-specific readers check the slot as well.
  EXPECT_FALSE(plug.loadWaveTable(-1, &p));
  EXPECT_FALSE(plug.loadWaveTable(3, &p));
  EXPECT_FALSE(plug.loadWaveTable(0, nullptr));
  EXPECT_FALSE(plug.readWAV(3, &p));
  EXPECT_FALSE(plug.readBlofeldSYX(-1, &p));
}

TEST_F(WaveImportTest, MalformedFilesLeaveTheSlotUnchanged) {
  const Bytes fmt16 = chunk("fmt ", fmtBody(1, 1, 16));
  const Bytes data = chunk("data", pcm16(ramp(700)));
  Bytes notRiff = mono16(ramp(700));
  // Byte 3 is the last letter of "RIFF" and byte 11 the last letter of "WAVE".
  notRiff[3] = 'X';
  Bytes notWave = mono16(ramp(700));
  notWave[11] = 'X';
  Bytes truncatedFmt = riff({fmt16});
  // Keeps the 12-byte header, the 8-byte chunk header and 10 of the 16 format bytes.
  truncatedFmt.resize(12 + 8 + 10);
  Bytes headerOnly = mono16(ramp(700));
  // One byte short of the 12-byte RIFF/WAVE header.
  headerOnly.resize(11);
  // With no pad after the odd LIST body, the following chunk headers start one byte early and read
  // as garbage.
  Bytes unpadded = riff({chunk("LIST", {'a', 'b', 'c'}, -1, false), fmt16, data});
  Bytes shortSyx = syxDump(1);
  // Dropping the final F7 leaves 409 bytes, less than one message.
  shortSyx.pop_back();
  Bytes badSyx0 = syxDump(2), badSyx1 = syxDump(2), badSyx2 = syxDump(2), badSyx4 = syxDump(2);
  badSyx0[0] = 0xF1;
  badSyx1[1] = 0x3F;
  badSyx2[2] = 0x14;
  // Offset 414 is header byte 4 of the second message, so the first message alone being valid is
  // not enough.
  badSyx4[410 + 4] = 0x13;  // the second message is wrong

  struct Case {
    const char* what;
    const char* name;
    Bytes bytes;
  } const cases[] = {
      {"empty WAV", "a.wav", {}},
      {"not RIFF", "a.wav", notRiff},
      {"not WAVE", "a.wav", notWave},
      {"only part of the header", "a.wav", headerOnly},
      {"no format", "a.wav", riff({data})},
      {"data before format", "a.wav", riff({data, fmt16})},
      {"format chunk shorter than 16", "a.wav", riff({chunk("fmt ", Bytes(14, 1)), data})},
      {"format cut off by the end of file", "a.wav", truncatedFmt},
      {"stereo", "a.wav", riff({chunk("fmt ", fmtBody(1, 2, 16)), data})},
      {"no channels", "a.wav", riff({chunk("fmt ", fmtBody(1, 0, 16)), data})},
      {"ADPCM", "a.wav", riff({chunk("fmt ", fmtBody(2, 1, 16)), data})},
      {"12-bit integer", "a.wav", riff({chunk("fmt ", fmtBody(1, 1, 12)), data})},
      {"16-bit float", "a.wav", riff({chunk("fmt ", fmtBody(3, 1, 16)), data})},
      {"empty data", "a.wav", riff({fmt16, chunk("data", {})})},
      {"one frame", "a.wav", riff({fmt16, chunk("data", pcm16({0.5}))})},
      {"data shorter than a frame", "a.wav", riff({fmt16, chunk("data", {1})})},
      {"claims frames it does not hold", "a.wav", riff({fmt16, chunk("data", pcm16({0.5}), 4000)})},
      {"huge chunk before the format", "a.wav", riff({chunk("junk", {1, 2}, 0xFFFFFFFF), fmt16, data})},
      {"odd chunk without its pad byte", "a.wav", unpadded},
      {"empty SysEx", "a.syx", {}},
      {"SysEx shorter than a message", "a.syx", shortSyx},
      {"SysEx start byte", "a.syx", badSyx0},
      {"SysEx manufacturer", "a.syx", badSyx1},
      {"SysEx device", "a.syx", badSyx2},
      {"SysEx second message not a wavetable dump", "a.syx", badSyx4},
  };
  const std::vector<double> before = ramp(2048 * 3);
  for (const auto& c : cases) {
    // Each case starts from a freshly loaded three-wave slot, so a partial write by a failing load
    // would show as a changed name or different samples.
    ASSERT_TRUE(load(1, write("Before.wav", mono16(before))));
    const std::vector<double> kept = samples(1);
    EXPECT_FALSE(load(1, write(c.name, c.bytes))) << c.what;
    EXPECT_EQ(slot(1).getName(), "Before.wav") << c.what;
    EXPECT_EQ(samples(1), kept) << c.what;
  }
  // Files that are not there, or are folders.
  ASSERT_TRUE(load(1, write("Before.wav", mono16(before))));
  // An empty name resolves to the temporary directory itself, and "." to the same, so both are
  // directories.
  for (const char* name : {"missing.wav", "missing.syx", "", "."}) {
    EXPECT_FALSE(load(1, dir + name)) << name;
  }
  const std::string sub = dir + "folder.syx";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  EXPECT_FALSE(load(1, sub));
  std::remove(sub.c_str());
  const std::string sub2 = dir + "folder.wav";
  ASSERT_EQ(mkdir(sub2.c_str(), 0700), 0);
  EXPECT_FALSE(load(1, sub2));
  std::remove(sub2.c_str());
  EXPECT_EQ(slot(1).getName(), "Before.wav");
  // After every refusal the slot still holds the original three waves.
  EXPECT_EQ(slot(1).getSize(), 3u * 2048);
}

namespace {
// The import fills the plug-in's own user slots: the catalogue names them after the file.
TEST_F(WaveImportTest, ImportedSlotIsNamedInTheCatalogue) {
  // Catalogue id 65531 shows slot 0's file name once it is loaded. It is empty before that.
  EXPECT_STREQ(plug.tableDefs.getTableName(65531), "");
  ASSERT_TRUE(load(0, write("Organ.wav", mono16(ramp(2048)))));
  // The import slot is the plug-in's own wave storage, not a copy, so loading changes what the
  // catalogue reports.
  EXPECT_EQ(&slot(0), &plug.waves[0]);
  EXPECT_STREQ(plug.tableDefs.getTableName(65531), "Organ.wav");
  EXPECT_STREQ(plug.tableDefs.getTableName(65532), "");
}
}  // namespace
