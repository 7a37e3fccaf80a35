// Wave-table file import into the user wave slots. Files are untrusted: every length, count and
// position is checked in 64-bit arithmetic, a file is decoded whole into a temporary first, and
// only a complete decode is stored, so a failure leaves the slot as it was.
#include "velkaris.wave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "velkaris.h"
#include "wave.h"
#include "wdl/filereadwrite.h"
#include "wdl/safefile.h"
#include "wdl/wdlstring.h"

namespace {

// Reads a little-endian 16-bit value whatever the host byte order: bytes 0x34, 0x12 give 0x1234.
// Callers that need a signed sample cast the result to int16_t.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Decides whether a fmt chunk can be decoded by ReadDoubles. Tag 1 is integer PCM and tag 3 is
// IEEE float, so every other tag is refused, the WAVE extensible tag included.
bool acceptedFormat(int tag, int channels, int bits) {
  // The instrument plays mono tables; interleaved channels would be read as one long cycle.
  if (channels != 1) return false;
  if (tag == 1) return bits == 8 || bits == 16 || bits == 24 || bits == 32;
  if (tag == 3) return bits == 32 || bits == 64;
  return false;
}

// Keeps NaN and infinities out of the tables: a float sample that is not finite decodes as 0.0.
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

// ---- WaveReader ----

bool WaveReader::Open(const char* path) {
  // Closes first, so a reused reader drops any earlier file or buffer and starts from zeroed
  // fields.
  Close();
  if (!path) return false;
  mPath = path;
  struct stat st {};
  const int fd = safefile::openRegular(path, &st);
  if (fd < 0) return false;
  // On success fdopen takes over the descriptor, and the fclose in Close then closes it. Only the
  // failure path has to call close(fd) itself.
  mFile = fdopen(fd, "rb");
  if (!mFile) {
    ::close(fd);
    return false;
  }
  // The chunk walk in scan is bounded by this size, taken from the stat the open filled in, not by
  // the size the RIFF header claims.
  mSize = static_cast<uint64_t>(st.st_size);
  // A file with no usable fmt and data pair is closed again, so a false Open leaves the reader as
  // Close does.
  if (!scan()) {
    Close();
    return false;
  }
  return true;
}

bool WaveReader::OpenMemory(const void* data, size_t size) {
  Close();
  // A null buffer is allowed only with size 0. scan then fails at once on the 12-byte header read.
  if (!data && size) return false;
  mMem = static_cast<const uint8_t*>(data);
  mSize = size;
  mPos = 0;
  if (!scan()) {
    Close();
    return false;
  }
  return true;
}

void WaveReader::Close() {
  if (mFile) std::fclose(mFile);
  mFile = nullptr;
  mMem = nullptr;
  mPath.clear();
  mSize = mPos = mDataPos = mRemaining = 0;
  mFrames = mRate = 0;
  mFormatTag = mBits = mChannels = 0;
}

size_t WaveReader::readBytes(void* dst, size_t n) {
  if (mFile) return std::fread(dst, 1, n, mFile);
  // In memory mode at most what is left past mPos is copied. A request past the end returns a
  // short count, as fread does at end of file.
  if (mPos >= mSize) return 0;
  const size_t k = static_cast<size_t>(std::min<uint64_t>(n, mSize - mPos));
  std::memcpy(dst, mMem + mPos, k);
  mPos += k;
  return k;
}

// Positions up to and including mSize are accepted. Seeking exactly to the end is valid, and the
// next read then returns 0.
bool WaveReader::seek(uint64_t pos) {
  if (pos > mSize) return false;
  if (mFile) return fseeko(mFile, static_cast<off_t>(pos), SEEK_SET) == 0;
  mPos = pos;
  return true;
}

// Walks the chunks from offset 12 until it meets a data chunk that follows an accepted fmt chunk,
// then sets the frame count and leaves the read position at the first sample. A data chunk met
// before any fmt chunk, or after a refused one, is skipped, and a later fmt chunk cannot bring it
// back, so such a file fails.
bool WaveReader::scan() {
  uint8_t head[12];
  if (readBytes(head, 12) != 12) return false;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
  // The RIFF size is not trusted; the walk is bounded by the real size.
  uint64_t pos = 12;
  // The test keeps every 8-byte header read inside the source. A 32-bit chunk size added to a
  // 64-bit position cannot overflow.
  while (pos + 8 <= mSize) {
    uint8_t hdr[8];
    if (!seek(pos) || readBytes(hdr, 8) != 8) return false;
    const uint32_t chunkSize = le32(hdr + 4);
    const uint64_t body = pos + 8;
    // Only the first 16 bytes of fmt are read, and any extension is stepped over by the pos
    // advance. A later fmt chunk overwrites an earlier one, and a refused one clears the accepted
    // format.
    if (std::memcmp(hdr, "fmt ", 4) == 0 && chunkSize >= 16) {
      uint8_t fmt[16];
      if (readBytes(fmt, 16) != 16) return false;
      const int tag = le16(fmt);
      const int channels = le16(fmt + 2);
      const int bits = le16(fmt + 14);
      if (acceptedFormat(tag, channels, bits)) {
        mFormatTag = tag;
        mChannels = channels;
        mBits = bits;
        mRate = le32(fmt + 4);
      } else {
        mFormatTag = mChannels = mBits = 0;
        mRate = 0;
      }
    } else if (std::memcmp(hdr, "data", 4) == 0 && chunkSize > 0 && mBits != 0) {
      // After acceptance channels is 1, so frameBytes is the sample size of 1 to 8 bytes and is
      // never zero. A 1000-byte data chunk at 24 bits gives 333 frames, with the last byte unused.
      const uint32_t frameBytes = static_cast<uint32_t>(mBits / 8 * mChannels);
      // The frame count comes from the claimed chunk size and may exceed what the source holds. In
      // that case ReadDoubles returns short counts.
      mFrames = chunkSize / frameBytes;
      mDataPos = body;
      mRemaining = static_cast<uint64_t>(mFrames) * static_cast<uint64_t>(mChannels);
      return seek(body);
    }
    // Odd-sized chunks are followed by a pad byte.
    pos = body + chunkSize + (chunkSize & 1u);
  }
  return false;
}

unsigned int WaveReader::ReadDoubles(double* out, unsigned int n) {
  if ((!mFile && !mMem) || mBits == 0 || !out) return 0;
  // Never reads past the data chunk's remaining samples, whatever n the caller asks for.
  const unsigned int want = static_cast<unsigned int>(std::min<uint64_t>(n, mRemaining));
  const unsigned int bytesPer = static_cast<unsigned int>(mBits / 8);
  uint8_t buf[4096];
  // Samples are converted one block at a time through the stack buffer. At 24 bits a block holds
  // 1365 samples, which is 4095 bytes.
  const unsigned int perBlock = static_cast<unsigned int>(sizeof(buf) / bytesPer);
  unsigned int done = 0;
  while (done < want) {
    const unsigned int k = std::min(perBlock, want - done);
    // If a short read ends inside a sample, the integer division drops that partial sample.
    const size_t got = readBytes(buf, static_cast<size_t>(k) * bytesPer) / bytesPer;
    for (size_t i = 0; i < got; ++i) {
      const uint8_t* p = buf + i * bytesPer;
      double v = 0.0;
      switch (mBits) {
        // Unsigned 8-bit samples are centred on 128: byte 0 gives -1.0, 128 gives 0.0 and 255
        // gives 0.9921875.
        case 8: v = p[0] * 0.0078125 - 1.0; break;
        // Signed 16-bit samples are scaled by 1/32768: 0x8000 gives -1.0 and 0x7FFF gives about
        // 0.99997.
        case 16: v = static_cast<int16_t>(le16(p)) * 0.000030517578125; break;
        case 24: {
          // Sign-extend the 24-bit value through the top of a 32-bit word.
          const uint32_t u = (static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                             (static_cast<uint32_t>(p[2]) << 24);
          // The right shift of the signed word carries the sample's sign down. Bytes 00 00 80
          // become -8388608, which scales to -1.0.
          const int32_t s = static_cast<int32_t>(u) >> 8;
          v = s * 1.1920928955078125e-7;
          break;
        }
        case 32:
          if (mFormatTag == 3) {
            float f;
            std::memcpy(&f, p, 4);
            v = finiteOrZero(f);
          } else {
            // Signed 32-bit samples are scaled by 2^-31, so INT32_MIN gives exactly -1.0.
            v = static_cast<int32_t>(le32(p)) * 4.656612873077392578125e-10;
          }
          break;
        case 64: {
          double d;
          std::memcpy(&d, p, 8);
          v = finiteOrZero(d);
          break;
        }
        default: break;
      }
      out[done + i] = v;
    }
    done += static_cast<unsigned int>(got);
    if (got < k) break;
  }
  // mRemaining drops only by what was actually read, so a later call continues from the next
  // unread sample.
  mRemaining -= done;
  return done;
}

// ---- resampling and decoding ----

double CubicInterpolate(double y0, double y1, double y2, double y3, double mu) {
  // Evaluates the cubic in powers of mu. At mu 0 it returns y1, and at mu 1 it returns y2 because
  // a0 + a1 + a2 = y2 - y1, so the curve passes through both inner points.
  const double mu2 = mu * mu;
  const double a0 = 0.5 * (y3 - y0) + 1.5 * (y1 - y2);
  const double a1 = y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3;
  const double a2 = 0.5 * (y2 - y0);
  return a0 * mu * mu2 + a1 * mu2 + a2 * mu + y1;
}

namespace waveimport {

void resampleCycle(const double* in, int n, double* out) {
  // Indices are taken periodically; they stray at most two past either end.
  const auto at = [in, n](int64_t i) {
    // A single add or subtract covers the usual overshoot of two. The modulo line below catches
    // any index further out.
    if (i < 0) i += n;
    if (i >= n) i -= n;
    if (i < 0 || i >= n) i = ((i % n) + n) % n;
    return in[i];
  };
  out[0] = in[0];
  // Spreads 2047 steps over the n - 1 input intervals, so output 2047 lands on input n - 1. For a
  // 128-point cycle the step is 127/2047, about 0.062.
  const double step = (n - 1) / 2047.0;
  double pos = 0.0;
  for (int i = 1; i < kWaveSize; ++i) {
    pos += step;  // accumulated (not i * step): the last sample lands on the last point, up to rounding
    const double fk = std::floor(pos);
    const int64_t k = static_cast<int64_t>(fk);
    // The inner points and one more neighbour on each side are read with wraparound, so near the
    // end the curve bends toward in[0].
    out[i] = CubicInterpolate(at(k - 1), at(k), at(k + 1), at(k + 2), pos - fk);
  }
}

bool decodeWAV(WaveReader& reader, std::vector<double>& out) {
  // This is the count the data chunk claims, not what can actually be read.
  const uint32_t frames = reader.getFrames();
  if (frames < 2) return false;
  // Data shorter than one wave is taken as a single cycle and stretched to 2048 samples.
  if (frames < static_cast<uint32_t>(kWaveSize)) {
    double cycle[kWaveSize] = {};
    const unsigned int got = reader.ReadDoubles(cycle, frames);
    if (got < 2) return false;
    // A data chunk that claims more than the file holds reads as silence past the end.
    std::vector<double> wave(kWaveSize);
    resampleCycle(cycle, static_cast<int>(frames), wave.data());
    out.swap(wave);
    return true;
  }
  // Longer data keeps only whole waves, at most 64. For example, 5000 frames give 2 waves of 4096
  // samples, and the last 904 frames are never read.
  const uint32_t waves = std::min<uint32_t>(frames / kWaveSize, kMaxWaves);
  // The buffer is zero-filled, so any part past a short read stays silent.
  std::vector<double> values(static_cast<size_t>(waves) * kWaveSize, 0.0);
  const unsigned int got = reader.ReadDoubles(values.data(), static_cast<unsigned int>(values.size()));
  if (got < 2) return false;
  // out is replaced only here, after a successful read; every earlier return leaves it as it was.
  out.swap(values);
  return true;
}

bool decodeWAV(const void* data, size_t size, std::vector<double>& out) {
  WaveReader reader;
  return reader.OpenMemory(data, size) && decodeWAV(reader, out);
}

// Each byte contributes its low 7 bits, and bit 0x40 of b0 is the sign. b0 0x20 with zero low
// bytes gives 524288 / 1048575, about 0.5, while b0 0x40 alone gives about -1.0.
double decodeBlofeldSample(uint8_t b0, uint8_t b1, uint8_t b2) {
  const uint32_t v = (static_cast<uint32_t>(b0 & 0x7f) << 14) |
                     (static_cast<uint32_t>(b1 & 0x7f) << 7) | static_cast<uint32_t>(b2 & 0x7f);
  double x = v / 1048575.0;
  if (b0 & 0x40) x -= 2.0;
  return x;
}

bool decodeBlofeldSYX(const void* data, size_t size, std::vector<double>& out) {
  if (!data) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Only whole messages count, capped at 64. A 1000-byte dump holds 2 messages, and its last 180
  // bytes are ignored.
  const uint64_t messages = std::min<uint64_t>(size / kSysExMessageSize, kMaxWaves);
  if (messages == 0) return false;
  std::vector<double> values(static_cast<size_t>(messages) * kWaveSize);
  double cycle[kSysExSamples];
  for (uint64_t m = 0; m < messages; ++m) {
    const uint8_t* msg = bytes + m * kSysExMessageSize;
    // Each message must begin with these fixed bytes at offsets 0, 1, 2 and 4; byte 3 is not
    // checked. One bad message fails the whole dump and leaves out unchanged.
    if (msg[0] != 0xF0 || msg[1] != 0x3E || msg[2] != 0x13 || msg[4] != 0x12) return false;
    for (int j = 0; j < kSysExSamples; ++j) {
      // Samples start at offset 8 and take three bytes each, so the 128 samples fill bytes 8 to
      // 391 of the 410-byte message.
      const uint8_t* s = msg + 8 + 3 * j;
      cycle[j] = decodeBlofeldSample(s[0], s[1], s[2]);
    }
    // Each message's cycle is resampled straight into its own wave's place in values.
    resampleCycle(cycle, kSysExSamples, values.data() + m * kWaveSize);
  }
  out.swap(values);
  return true;
}

std::string fileNameOf(const std::string& path) {
  // Both separators count, so C:\w\saw.wav and w/saw.wav both give saw.wav. A path with neither
  // separator is returned whole.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& path) {
  // The extension is taken from the file name alone, so a dot in a directory name is ignored.
  // "Tables/Saw.WAV" gives ".wav", and "a.b.syx" gives ".syx".
  const std::string name = fileNameOf(path);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return "";
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace waveimport

// ---- Velkaris ----

bool Velkaris::loadWaveTable(int slot, WDL_String* path) {
  // Only slots 0 to 2 are accepted. The extension comparison ignores case because extensionOf
  // lower-cases it.
  if (!path || slot < 0 || slot > 2) return false;
  const std::string ext = waveimport::extensionOf(path->str());
  if (ext == ".wav") return readWAV(slot, path);
  if (ext == ".syx") return readBlofeldSYX(slot, path);
  return false;
}

bool Velkaris::readWAV(int slot, WDL_String* path) {
  Wave* wave = importSlot(slot);
  if (!path || !wave) return false;
  WaveReader reader;
  std::vector<double> values;
  // The whole file is decoded before the state lock is taken, so a failed decode returns with the
  // slot untouched.
  if (!reader.Open(path->Get()) || !waveimport::decodeWAV(reader, values)) return false;
  // Decoded outside the lock; stored as one writer with a recall on the worker.
  const auto lock = LockState();
  wave->putFrom(values.data(), static_cast<int>(values.size()), waveimport::fileNameOf(path->str()));
  return true;
}

bool Velkaris::readBlofeldSYX(int slot, WDL_String* path) {
  Wave* wave = importSlot(slot);
  if (!path || !wave) return false;
  WDL_FileRead file(path->Get());
  if (!file.IsOpen()) return false;
  const int64_t size = file.GetSize();
  // A file shorter than one 410-byte message is refused before anything is allocated.
  if (size < waveimport::kSysExMessageSize) return false;
  // Only the messages that can be kept are read; the count still comes from the whole size.
  const int64_t keep = std::min<int64_t>(size, int64_t{waveimport::kMaxWaves} * waveimport::kSysExMessageSize);
  // At most 64 * 410 = 26240 bytes are allocated and read, however large the file is. That bound
  // also keeps the int cast in Read exact.
  std::vector<uint8_t> bytes(static_cast<size_t>(keep));
  if (file.Read(bytes.data(), static_cast<int>(keep)) != keep) return false;
  std::vector<double> values;
  if (!waveimport::decodeBlofeldSYX(bytes.data(), bytes.size(), values)) return false;
  // The lock is taken only after a complete decode, as in readWAV.
  const auto lock = LockState();
  wave->putFrom(values.data(), static_cast<int>(values.size()), waveimport::fileNameOf(path->str()));
  return true;
}

// Returns null for any slot outside 0 to 2, and both readers check for null before decoding.
Wave* Velkaris::importSlot(int slot) {
  if (slot < 0 || slot > 2) return nullptr;
  return &waves[slot];
}
