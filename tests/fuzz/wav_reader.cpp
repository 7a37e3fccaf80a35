// Feeds arbitrary bytes to the WAV reader, through the same decode the import uses: once as a whole
// file, and once wrapped as a RIFF/WAVE file whose format comes from the input, so the sample
// decoding is reached on most runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "velkaris.wave.h"

namespace {

void check(const uint8_t* data, size_t size) {
  std::vector<double> out;
  if (waveimport::decodeWAV(data, size, out)) {
    // Whole waves only, never more than 64 of them.
    if (out.empty() || out.size() % waveimport::kWaveSize != 0 ||
        out.size() > size_t{waveimport::kMaxWaves} * waveimport::kWaveSize)
      std::abort();
  }
  // The reader on its own: reads never pass the data chunk or the buffer.
  WaveReader reader;
  if (reader.OpenMemory(data, size)) {
    double buf[300];
    uint64_t total = 0;
    for (unsigned int n; (n = reader.ReadDoubles(buf, 300)) > 0;) total += n;
    if (total > reader.getFrames()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check(data, size);
  if (size >= 16) {
    // input: 16 bytes of format, then the samples. The data size is the true one here (sizes
    // that lie are reached by the whole-file run), which keeps most runs small and fast.
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                 'f', 'm', 't', ' ', 16, 0, 0, 0};
    file.insert(file.end(), data, data + 16);
    const auto n = static_cast<uint32_t>(size - 16);
    const uint8_t dataHdr[8] = {'d', 'a', 't', 'a', static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    file.insert(file.end(), dataHdr, dataHdr + 8);
    file.insert(file.end(), data + 16, data + size);
    check(file.data(), file.size());
  }
  return 0;
}
