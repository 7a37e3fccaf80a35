// Cost of decoding user wave-table files (from memory, so the disk is not measured): the largest
// WAV the import keeps (64 waves), a single cycle that is resampled, and a 64-message SysEx dump.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "velkaris.wave.h"

namespace {

// The RIFF size field is left at zero. The data chunk's size, frames * 2 bytes, is appended
// little-endian: 600 frames give 1200.
std::vector<uint8_t> monoWav16(uint32_t frames) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                            16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 0x01, 0,
                            2, 0, 16, 0, 'd', 'a', 't', 'a'};
  const uint32_t bytes = frames * 2;
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(bytes >> (8 * i)));
  for (uint32_t i = 0; i < frames; ++i) {
    // An amplitude of 20000 stays inside the int16 range. Each sample is stored low byte first.
    const auto s = static_cast<int16_t>(20000 * std::sin(i * 0.01));
    b.push_back(static_cast<uint8_t>(s));
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return b;
}

void BM_DecodeWav(benchmark::State& state) {
  const auto file = monoWav16(static_cast<uint32_t>(state.range(0)));
  std::vector<double> out;
  for (auto _ : state) {
    // out is reused across iterations. DoNotOptimize and ClobberMemory keep the decode and its
    // writes from being dropped.
    benchmark::DoNotOptimize(waveimport::decodeWAV(file.data(), file.size(), out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DecodeWav)->Arg(600)->Arg(131072)->Unit(benchmark::kMicrosecond);

void BM_DecodeSysEx64(benchmark::State& state) {
  std::vector<uint8_t> dump;
  for (int m = 0; m < 64; ++m) {
    // Each message is 410 bytes, framed by 0xF0 and 0xF7. Payload bytes 8..391 are masked to 7
    // bits, because SysEx data bytes must stay below 0x80.
    std::vector<uint8_t> msg(410, 0);
    msg[0] = 0xF0, msg[1] = 0x3E, msg[2] = 0x13, msg[4] = 0x12, msg[409] = 0xF7;
    for (int j = 8; j < 392; ++j) msg[j] = static_cast<uint8_t>((j * 31 + m) & 0x7f);
    dump.insert(dump.end(), msg.begin(), msg.end());
  }
  std::vector<double> out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(waveimport::decodeBlofeldSYX(dump.data(), dump.size(), out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DecodeSysEx64)->Unit(benchmark::kMicrosecond);

}  // namespace
