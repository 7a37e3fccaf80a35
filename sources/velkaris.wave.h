#pragma once
// Wave-table file import: the minimal RIFF/WAVE reader, the Blofeld wavetable dump decoder and the
// resampling of single cycles to 2048 samples. The decoders work from a file or from memory (the
// fuzzers feed them bytes) and produce plain doubles; storing into a user wave is the caller's job,
// so a file that fails half-way never touches a slot.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reads mono PCM sample frames from a RIFF/WAVE file or memory buffer. Lives for one load.
class WaveReader {
 public:
  WaveReader() = default;
  ~WaveReader() { Close(); }
  WaveReader(const WaveReader&) = delete;
  WaveReader& operator=(const WaveReader&) = delete;

  // True when an accepted format and a non-empty data chunk were found; reading then starts at the
  // first sample. Accepted: one channel; integer PCM of 8, 16, 24 or 32 bits, or floating point of
  // 32 or 64 bits.
  bool Open(const char* path);
  // The same over bytes in memory; the buffer must outlive the reader.
  bool OpenMemory(const void* data, size_t size);
  void Close();

  // Reads up to n samples as doubles (-1 .. 1 for integer formats; non-finite floats read as 0).
  // Returns the number read: at most the data chunk's remaining samples, fewer at the end of file.
  unsigned int ReadDoubles(double* out, unsigned int n);

  uint32_t getFrames() const { return mFrames; }
  int getBits() const { return mBits; }
  int getChannels() const { return mChannels; }
  uint32_t getRate() const { return mRate; }
  uint64_t getDataPosition() const { return mDataPos; }

 private:
  bool scan();  // walks the chunks of the opened source
  size_t readBytes(void* dst, size_t n);
  bool seek(uint64_t pos);

  std::string mPath;
  std::FILE* mFile = nullptr;
  const uint8_t* mMem = nullptr;
  uint64_t mSize = 0;  // of the whole file or buffer
  uint64_t mPos = 0;   // read position in memory mode
  uint32_t mFrames = 0;
  uint64_t mDataPos = 0;
  uint64_t mRemaining = 0;  // samples left in the data chunk
  int mFormatTag = 0;
  int mBits = 0;
  int mChannels = 0;
  uint32_t mRate = 0;
};

// Catmull-Rom between y1 and y2, mu in 0..1.
double CubicInterpolate(double y0, double y1, double y2, double y3, double mu);

namespace waveimport {

constexpr int kWaveSize = 2048;                 // samples per wave
constexpr int kMaxWaves = 64;                   // waves kept from one file
constexpr int kSysExMessageSize = 410;          // one Blofeld wavetable message = one wave
constexpr int kSysExSamples = 128;              // samples per Blofeld wave

// Resamples one cycle of n >= 2 points (taken periodically) to kWaveSize samples into out.
void resampleCycle(const double* in, int n, double* out);

// Decodes the sample data of an opened reader into whole waves of kWaveSize samples: fewer than
// 2048 frames are one cycle resampled to one wave; more keep up to 64 whole waves unchanged.
// False (out untouched) when the reader holds fewer than 2 frames.
bool decodeWAV(WaveReader& reader, std::vector<double>& out);
// A whole WAV file in memory, as decodeWAV after WaveReader::OpenMemory.
bool decodeWAV(const void* data, size_t size, std::vector<double>& out);

// Decodes a Blofeld wavetable dump: size / 410 messages (at most 64; trailing bytes ignored), each
// resampled from 128 to kWaveSize samples. False (out untouched) when there is no whole message or
// a message's header does not match.
bool decodeBlofeldSYX(const void* data, size_t size, std::vector<double>& out);
// One 3-byte Blofeld sample: 21 bits, 7 per byte, two's complement.
double decodeBlofeldSample(uint8_t b0, uint8_t b1, uint8_t b2);

// The final component of a path (after the last '/' or '\\').
std::string fileNameOf(const std::string& path);
// The final component's extension from its last '.', lower-cased; "" when it has none.
std::string extensionOf(const std::string& path);

}  // namespace waveimport
