// What saving and reading the state costs: the chunk writer, the checking reader that the bank
// loader uses (nothing applied), and a whole recall with the wave-table builds it starts.
//
// BM_RefuseOversizedWave/r: a program whose user wave claims 120,000,000 samples and carries them
// (a 240 MB file or stream), refused by reader r: 0 a bank file, 1 a program file, 2 the host's
// state through the VST 3 component, 3 the startup bank. Figures: the time per refusal, and
// peak_extra_MB, how far the process's peak resident memory rose above what it held before the
// refusal (the peak is reset before each one).
//
// BM_RefuseHugeName/r: the same for a name 200 MB long, carried in full: r 0 the first program's
// name in a bank file, 1 the name inside a program file's state, 2 the name in the host's state.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "iplug/vst3/IPlugVST3Component.h"
#include "velkaris.h"

namespace {

// The instrument opens its INI file under HOME: keep it out of the real one.
std::unique_ptr<Velkaris> makeInstrument(bool withWaves) {
  static const bool homeSet = [] {
    char home[] = "/tmp/velkaris-bench-XXXXXX";
    if (mkdtemp(home)) setenv("HOME", home, 1);
    unsetenv("XDG_CONFIG_HOME");
    return true;
  }();
  (void)homeSet;
  auto v = std::make_unique<Velkaris>();
  if (withWaves) {
    // Three full user waves (64 x 2048 samples), each selected by one oscillator.
    std::vector<double> w(64 * 2048);
    for (size_t i = 0; i < w.size(); ++i) w[i] = std::sin(i * 0.00306796) * 0.8;
    for (int k = 0; k < 3; ++k) {
      v->waves[k].putFrom(w.data(), static_cast<int>(w.size()), "bench.wav");
      v->GetParam(Velkaris::kWaveTableParams[k])->Set(65531 + k);
    }
  }
  return v;
}

void BM_SerializeState(benchmark::State& state) {
  auto v = makeInstrument(state.range(0) != 0);
  for (auto _ : state) {
    iplug::IByteChunk c;
    v->SerializeState(c);
    benchmark::DoNotOptimize(c.GetData());
  }
}
BENCHMARK(BM_SerializeState)->Arg(0)->Arg(1);

void BM_NormalizeState(benchmark::State& state) {
  auto v = makeInstrument(state.range(0) != 0);
  iplug::IByteChunk c;
  v->SerializeState(c);
  for (auto _ : state) {
    iplug::IByteChunk out;
    benchmark::DoNotOptimize(v->NormalizeState(c, 0, out));
  }
}
BENCHMARK(BM_NormalizeState)->Arg(0)->Arg(1);

// A recall of a saw program: every parameter through the handler, three table builds.
void BM_UnserializeState(benchmark::State& state) {
  auto v = makeInstrument(false);
  iplug::IByteChunk c;
  v->SerializeState(c);
  for (auto _ : state) benchmark::DoNotOptimize(v->UnserializeState(c, 0));
}
BENCHMARK(BM_UnserializeState)->Unit(benchmark::kMillisecond);

// ---- a wave that claims, and carries, 120,000,000 samples ----

constexpr int32_t kClaimedSamples = 120000000;

// Resident memory now and at its peak, in bytes, from /proc/self/status.
int64_t statusKB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atoll(line.c_str() + n + 1);
  return -1;
}
// Sets the peak back to what is resident now (Linux 4.0 and later).
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The parts of a state, program file or bank file around its first wave's sample count: the
// bytes before the count, and those behind the 2048 samples the wave really has.
struct Split {
  std::vector<uint8_t> head, tail;
};
Split splitAtWave(const std::vector<uint8_t>& file, const std::vector<uint8_t>& state) {
  // The state's values and everything behind them are the same wherever it is stored.
  int32_t name = 0;
  std::memcpy(&name, state.data() + 18, 4);
  const size_t values = 22 + static_cast<size_t>(name);
  const auto at = std::search(file.begin(), file.end(), state.begin() + values, state.end());
  const size_t count = static_cast<size_t>(at - file.begin()) + 1224 + 516 + 2;
  return {std::vector<uint8_t>(file.begin(), file.begin() + count),
          std::vector<uint8_t>(file.begin() + count + 4 + 2 * 2048, file.end())};
}

// The bytes of a 240 MB user wave: a repeating pattern.
const std::vector<uint8_t>& pattern() {
  static const std::vector<uint8_t> p = [] {
    std::vector<uint8_t> v(1 << 20);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 37 + (i >> 9));
    return v;
  }();
  return p;
}

// Bytes `head`, the int32 `claim`, `body` bytes of the pattern, then `tail`: written to a file,
// or made as they are read by a host's stream (OversizedStream), never held whole.
void writeClaim(const std::string& path, const Split& s, int32_t claim, int64_t body) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(s.head.data(), 1, s.head.size(), f);
  std::fwrite(&claim, 4, 1, f);
  for (int64_t left = body; left > 0;) {
    const size_t k = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(pattern().size())));
    std::fwrite(pattern().data(), 1, k, f);
    left -= static_cast<int64_t>(k);
  }
  std::fwrite(s.tail.data(), 1, s.tail.size(), f);
  std::fclose(f);
}
void writeOversized(const std::string& path, const Split& s) {
  writeClaim(path, s, kClaimedSamples, int64_t{2} * kClaimedSamples);
}

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The host's stream of such bytes, made as they are read rather than held.
class ClaimStream : public Steinberg::IBStream {
 public:
  ClaimStream(const Split& s, int32_t claim, int64_t body) : s_(s), claim_(claim), body_(body) {
    size_ = static_cast<int64_t>(s_.head.size()) + 4 + body_ + static_cast<int64_t>(s_.tail.size());
  }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }
  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 n, Steinberg::int32* got) override {
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    const int64_t body = static_cast<int64_t>(s_.head.size()) + 4;
    const int64_t tail = body + body_;
    for (; done < n && pos_ < size_; ++done, ++pos_) {
      if (pos_ < static_cast<int64_t>(s_.head.size()))
        out[done] = s_.head[static_cast<size_t>(pos_)];
      else if (pos_ < body)
        out[done] = reinterpret_cast<const uint8_t*>(&claim_)[pos_ - static_cast<int64_t>(s_.head.size())];
      else if (pos_ < tail)
        out[done] = pattern()[static_cast<size_t>((pos_ - body) % static_cast<int64_t>(pattern().size()))];
      else
        out[done] = s_.tail[static_cast<size_t>(pos_ - tail)];
    }
    if (got) *got = done;
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API write(void*, Steinberg::int32, Steinberg::int32*) override {
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 p, Steinberg::int32 mode, Steinberg::int64* result) override {
    pos_ = mode == kIBSeekSet ? p : mode == kIBSeekCur ? pos_ + p : size_ + p;
    if (result) *result = pos_;
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* p) override {
    if (p) *p = pos_;
    return Steinberg::kResultOk;
  }

 private:
  Split s_;
  int32_t claim_;
  int64_t body_;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

// A host's state stream with such a wave; the state ends with the bypass word.
class OversizedStream : public ClaimStream {
 public:
  explicit OversizedStream(const Split& s) : ClaimStream(withBypass(s), kClaimedSamples, int64_t{2} * kClaimedSamples) {}

 private:
  static Split withBypass(Split s) {
    const int32_t bypass = 0;
    s.tail.insert(s.tail.end(), reinterpret_cast<const uint8_t*>(&bypass), reinterpret_cast<const uint8_t*>(&bypass) + 4);
    return s;
  }
};

// The figures of a refusal benchmark, and what it made taken away again.
void finishRefusal(benchmark::State& state, bool refused, double peakMB, const char* notRefused,
                   iplug::vst3::Component* component, const std::string& small, const std::string& big) {
  state.counters["peak_extra_MB"] = peakMB;
  if (!refused) state.SkipWithError(notRefused);
  if (component) {
    component->terminate();
    component->release();
  }
  std::remove(small.c_str());
  std::remove(big.c_str());
}

void BM_RefuseOversizedWave(benchmark::State& state) {
  const int reader = static_cast<int>(state.range(0));
  auto v = makeInstrument(false);
  // The program with a real wave of 2048 samples, then the same with the claim and its samples.
  std::vector<double> w(2048);
  for (size_t i = 0; i < w.size(); ++i) w[i] = std::sin(i * 0.00306796) * 0.8;
  v->waves[0].putFrom(w.data(), 2048, "wave");
  v->GetParam(Velkaris::kWaveTableParams[0])->Set(65531);
  v->ModifyCurrentPreset("big");
  iplug::IByteChunk c;
  v->SerializeState(c);
  const std::vector<uint8_t> st(c.GetData(), c.GetData() + c.Size());
  const std::string dir = getenv("HOME");
  const std::string small = dir + "/small", big = dir + "/big";
  bool ok = reader == 1 ? v->SavePresetAsFXP(small.c_str()) : v->SaveBankAsFXB(small.c_str());
  const Split split = splitAtWave(reader == 2 ? st : readAll(small), st);
  if (reader != 2) writeOversized(big, split);
  iplug::vst3::Component* component = nullptr;
  if (reader == 2) {
    component = new iplug::vst3::Component(iplug::MakePlug(iplug::InstanceInfo()));
    ok = ok && component->initialize(nullptr) == Steinberg::kResultOk;
  }
  double peakMB = 0.0;
  bool refused = ok;
  for (auto _ : state) {
    state.PauseTiming();
    resetPeak();
    const int64_t before = statusKB("VmRSS:");
    state.ResumeTiming();
    switch (reader) {
      case 0: refused = !v->LoadBankFromFXB(big.c_str()) && refused; break;
      case 1: refused = !v->LoadPresetFromFXP(big.c_str()) && refused; break;
      case 2: {
        OversizedStream s(split);
        refused = component->setState(&s) != Steinberg::kResultOk && refused;
        break;
      }
      default:
        v->startupFxb.Set(big.c_str());
        v->initPresets();
        refused = v->startupFxb.GetLength() == 0 && refused;
        break;
    }
    state.PauseTiming();
    peakMB = std::max(peakMB, (statusKB("VmHWM:") - before) / 1024.0);
    state.ResumeTiming();
  }
  finishRefusal(state, refused, peakMB, "the oversized wave was not refused", component, small, big);
}
BENCHMARK(BM_RefuseOversizedWave)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- a name that claims, and carries, 200 MB ----

constexpr int32_t kHugeName = 200 << 20;

void writeHugeName(const std::string& path, const Split& s) { writeClaim(path, s, kHugeName, kHugeName); }

class HugeNameStream : public ClaimStream {
 public:
  explicit HugeNameStream(const Split& s) : ClaimStream(s, kHugeName, kHugeName) {}
};

void BM_RefuseHugeName(benchmark::State& state) {
  const int reader = static_cast<int>(state.range(0));
  auto v = makeInstrument(false);
  v->ModifyCurrentPreset("big");
  iplug::IByteChunk c;
  v->SerializeState(c);
  const std::vector<uint8_t> st(c.GetData(), c.GetData() + c.Size());
  const std::string dir = getenv("HOME");
  const std::string small = dir + "/small", big = dir + "/big";
  bool ok = reader == 1 ? v->SavePresetAsFXP(small.c_str()) : v->SaveBankAsFXB(small.c_str());
  // Where the name's length stands: the bank's first program (behind the header and the chunk's
  // version header), the program file's state, the host's state.
  const std::vector<uint8_t> file = reader == 2 ? st : readAll(small);
  const size_t at = reader == 0 ? 168 : reader == 1 ? 60 + 8 + 18 : 18;
  int32_t len = 0;
  std::memcpy(&len, file.data() + at, 4);
  Split split{std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(at)),
              std::vector<uint8_t>(file.begin() + static_cast<long>(at + 4 + static_cast<size_t>(len)), file.end())};
  if (reader == 2) split.tail.insert(split.tail.end(), 4, 0);  // the bypass word
  if (reader != 2) writeHugeName(big, split);
  iplug::vst3::Component* component = nullptr;
  if (reader == 2) {
    component = new iplug::vst3::Component(iplug::MakePlug(iplug::InstanceInfo()));
    ok = ok && component->initialize(nullptr) == Steinberg::kResultOk;
  }
  double peakMB = 0.0;
  bool refused = ok;
  for (auto _ : state) {
    state.PauseTiming();
    resetPeak();
    const int64_t before = statusKB("VmRSS:");
    state.ResumeTiming();
    if (reader == 0) {
      refused = !v->LoadBankFromFXB(big.c_str()) && refused;
    } else if (reader == 1) {
      refused = !v->LoadPresetFromFXP(big.c_str()) && refused;
    } else {
      HugeNameStream s(split);
      refused = component->setState(&s) != Steinberg::kResultOk && refused;
    }
    state.PauseTiming();
    peakMB = std::max(peakMB, (statusKB("VmHWM:") - before) / 1024.0);
    state.ResumeTiming();
  }
  finishRefusal(state, refused, peakMB, "the huge name was not refused", component, small, big);
}
BENCHMARK(BM_RefuseHugeName)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
