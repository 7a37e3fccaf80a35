#include "render.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <sstream>
#include <thread>

#include "iplug/IPlugPresets.h"
#include "mg.h"
#include "mipmap.helper.h"
#include "velkaris.h"

namespace render {

namespace {
// Events by time; events of equal time keep their order.
void sortByTime(std::vector<midifile::Event>& e) {
  std::stable_sort(e.begin(), e.end(), [](const midifile::Event& x, const midifile::Event& y) {
    return x.seconds < y.seconds;
  });
}
}  // namespace

// ---- rendering ----

Renderer::Renderer(const Settings& settings) : settings_(settings) {
  loader_ = makeInstrument();
  keepProgram();
}

Renderer::~Renderer() = default;

std::unique_ptr<Velkaris> Renderer::makeInstrument() const {
  auto p = std::make_unique<Velkaris>();
  // The instrument looks for its resources beside the module that holds its code; here that is
  // this program, so point the tables at the bundle's folder before any table is built again.
  // (They read the wave data files from there as they build.)
  if (!settings_.resourceFolder.empty())
    for (MipMap& m : p->mipMaps) resources::setResourceFolder(m, settings_.resourceFolder);
  return p;
}

void Renderer::keepProgram() {
  iplug::IByteChunk c;
  loader_->SerializeState(c);
  program_.assign(c.GetData(), c.GetData() + c.Size());
  name_ = loader_->GetPresetName(loader_->GetCurrentPresetIdx());
}

bool Renderer::loadBank(const std::string& path, int program, std::string& error) {
  if (!iplug::PresetList::Valid(program)) return error = "program number must be 0..63", false;
  if (!loader_->LoadBankFromFXB(path.c_str())) return error = "cannot load bank " + path, false;
  if (!loader_->RestorePreset(program))
    return error = "cannot recall program " + std::to_string(program), false;
  keepProgram();
  return true;
}

bool Renderer::loadProgram(const std::string& path, std::string& error) {
  if (!loader_->LoadPresetFromFXP(path.c_str())) return error = "cannot load program " + path, false;
  keepProgram();
  return true;
}

void Renderer::setParameter(int index, double value) {
  iplug::IParam* p = loader_->GetParam(index);
  if (!p) return;
  p->Set(value);
  loader_->OnParamChange(index);
  keepProgram();
}

std::string Renderer::programName() const { return name_; }

Audio Renderer::render(const std::vector<midifile::Event>& events, double seconds) {
  std::unique_ptr<Velkaris> fresh = makeInstrument();
  Velkaris& p = *fresh;
  // The loaded bank's programs, so that the program changes of the events recall them, then the
  // sound as set up (the program, perhaps changed) as the current program.
  for (int i = 0; i < iplug::PresetList::kNumPresets; ++i) {
    const iplug::PresetList::Ref program(loader_->Presets(), i);
    p.Presets().Replace(i, iplug::IPreset(*program.get()));
  }
  p.Presets().SetCurrent(loader_->GetCurrentPresetIdx());
  iplug::IByteChunk state;
  state.PutBytes(program_.data(), static_cast<int>(program_.size()));
  p.UnserializeState(state, 0);
  // What a host does before the first block: initialise (every parameter applied), prepare at
  // the rate and block size (the instrument's reset), activate (every parameter again).
  p.OnParamReset(iplug::kReset);
  p.SetSampleRate(settings_.sampleRate);
  p.SetBlockSize(settings_.blockSize);
  // No deadline here: what a message hands to the instrument's worker (a program change, a table
  // build) is complete before the sound behind it is rendered, however fast the blocks come.
  p.SetOfflineProcessing(true);
  p.OnReset();
  p.OnActivate(true);
  p.OnProcessingStarted();
  Velkaris::resetNoise();
  MG::resetRandom();

  Audio a;
  a.sampleRate = settings_.sampleRate;
  const size_t total =
      seconds > 0.0 ? static_cast<size_t>(std::llround(seconds * settings_.sampleRate)) : 0;
  a.left.assign(total, 0.0);
  a.right.assign(total, 0.0);
  std::vector<midifile::Event> sorted(events);
  sortByTime(sorted);

  // The blocks run on a thread of their own, as a host's audio thread: the instrument tells its
  // audio thread from others, and nothing of that outlives the render.
  std::thread audio([&] {
    const int block = std::max(1, settings_.blockSize);
    const double samplesPerBeat = 60.0 / settings_.tempo * settings_.sampleRate;
    size_t next = 0;
    for (size_t done = 0; done < total; done += static_cast<size_t>(block)) {
      const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), total - done));
      // The transport runs from the first sample, so tempo-synced generators start on the beat.
      iplug::ITimeInfo info;
      info.mTempo = settings_.tempo;
      info.mSamplePos = static_cast<double>(done);
      info.mPPQPos = static_cast<double>(done) / samplesPerBeat;
      info.mTransportIsRunning = true;
      p.SetTimeInfo(info);
      while (next < sorted.size()) {
        const midifile::Event& e = sorted[next];
        const double at = std::max(0.0, e.seconds * settings_.sampleRate);
        if (at >= static_cast<double>(done + static_cast<size_t>(n))) break;
        const int offset = std::clamp(static_cast<int>(at - static_cast<double>(done)), 0, n - 1);
        p.ProcessMidiMsg(iplug::IMidiMsg(offset, e.status, e.data1, e.data2));
        ++next;
      }
      double* outs[2] = {a.left.data() + done, a.right.data() + done};
      p.ProcessBlock(nullptr, outs, n);
    }
  });
  audio.join();
  return a;
}

// ---- note lists ----

namespace {
bool readNumber(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end && *end == '\0' && std::isfinite(v);
}
}  // namespace

bool parseNoteList(const std::string& text, int velocity, double length,
                   std::vector<midifile::Event>& out, std::string& error) {
  out.clear();
  std::string t = text;
  std::replace(t.begin(), t.end(), ',', ' ');
  std::istringstream in(t);
  std::string entry;
  while (in >> entry) {
    double f[4] = {0.0, static_cast<double>(velocity), 0.0, length};
    size_t start = 0;
    for (int k = 0; k < 4; ++k) {
      const size_t colon = entry.find(':', start);
      const std::string part =
          entry.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (!readNumber(part, f[k])) return error = "cannot read note entry \"" + entry + "\"", false;
      if (colon == std::string::npos) break;
      start = colon + 1;
      if (k == 3) return error = "too many fields in \"" + entry + "\"", false;
    }
    if (f[0] < 0 || f[0] > 127 || f[0] != std::floor(f[0]))
      return error = "note must be a whole number 0..127 in \"" + entry + "\"", false;
    if (f[1] < 1 || f[1] > 127 || f[1] != std::floor(f[1]))
      return error = "velocity must be a whole number 1..127 in \"" + entry + "\"", false;
    if (f[2] < 0 || f[3] <= 0 || f[2] > 3600 || f[3] > 3600)
      return error = "start and length must be seconds within an hour in \"" + entry + "\"", false;
    const auto note = static_cast<uint8_t>(f[0]);
    out.push_back({f[2], 0x90, note, static_cast<uint8_t>(f[1])});
    out.push_back({f[2] + f[3], 0x80, note, 0});
  }
  if (out.empty()) return error = "no notes given", false;
  sortByTime(out);
  return true;
}

std::vector<midifile::Event> chord(const std::vector<int>& notes, int velocity, double length) {
  std::vector<midifile::Event> e;
  for (int n : notes) e.push_back({0.0, 0x90, static_cast<uint8_t>(n), static_cast<uint8_t>(velocity)});
  for (int n : notes) e.push_back({length, 0x80, static_cast<uint8_t>(n), 0});
  return e;
}

// ---- WAV ----

bool writeWav(const std::string& path, const Audio& audio, std::string& error) {
  const uint64_t frames = audio.frames();
  const uint64_t dataBytes = frames * 2 * 4;
  // The RIFF sizes are 32-bit, and the file is gathered in one chunk of at most 2 GiB.
  if (dataBytes > 0x7FFFFF00u) return error = "sound too long for a WAV file", false;
  iplug::IByteChunk c;
  auto u32 = [&](uint32_t v) { c.Put(&v); };
  auto u16 = [&](uint16_t v) { c.Put(&v); };
  const uint32_t rate = static_cast<uint32_t>(std::lround(audio.sampleRate));
  c.PutBytes("RIFF", 4);
  u32(static_cast<uint32_t>(4 + 26 + 12 + 8 + dataBytes));
  c.PutBytes("WAVE", 4);
  c.PutBytes("fmt ", 4);
  u32(18);
  u16(3);  // IEEE float
  u16(2);
  u32(rate);
  u32(rate * 8);
  u16(8);
  u16(32);
  u16(0);
  c.PutBytes("fact", 4);
  u32(4);
  u32(static_cast<uint32_t>(frames));
  c.PutBytes("data", 4);
  u32(static_cast<uint32_t>(dataBytes));
  for (uint64_t i = 0; i < frames; ++i) {
    const float lr[2] = {static_cast<float>(audio.left[i]), static_cast<float>(audio.right[i])};
    c.PutBytes(lr, 8);
  }
  if (!iplug::WriteFileAtomically(path.c_str(), c.GetData(), c.Size()))
    return error = "cannot write " + path, false;
  return true;
}

// ---- measuring ----

namespace {

double toDb(double x) { return x > 1e-15 ? 20.0 * std::log10(x) : -300.0; }

// The fundamental of x by the normalised difference function (YIN): the first lag whose
// cumulative-mean-normalised difference dips below the threshold, refined by a parabola.
double estimatePitch(const std::vector<double>& x, double fs) {
  const int n = static_cast<int>(x.size());
  const int maxLag = std::min(n / 2, static_cast<int>(fs / 30.0));
  const int minLag = std::max(2, static_cast<int>(fs / 5000.0));
  if (maxLag <= minLag + 2) return 0.0;
  const int w = n - maxLag;
  std::vector<double> d(static_cast<size_t>(maxLag) + 1, 0.0);
  for (int lag = 1; lag <= maxLag; ++lag) {
    double s = 0.0;
    for (int i = 0; i < w; ++i) {
      const double diff = x[static_cast<size_t>(i)] - x[static_cast<size_t>(i + lag)];
      s += diff * diff;
    }
    d[static_cast<size_t>(lag)] = s;
  }
  std::vector<double> cm(d.size(), 1.0);
  double run = 0.0;
  for (int lag = 1; lag <= maxLag; ++lag) {
    run += d[static_cast<size_t>(lag)];
    cm[static_cast<size_t>(lag)] = run > 0.0 ? d[static_cast<size_t>(lag)] * lag / run : 1.0;
  }
  int best = -1;
  for (int lag = minLag; lag < maxLag; ++lag) {
    if (cm[static_cast<size_t>(lag)] < 0.15) {
      while (lag + 1 < maxLag && cm[static_cast<size_t>(lag + 1)] < cm[static_cast<size_t>(lag)]) ++lag;
      best = lag;
      break;
    }
  }
  if (best < 0) return 0.0;
  const double a = cm[static_cast<size_t>(best - 1)], b = cm[static_cast<size_t>(best)],
               c = cm[static_cast<size_t>(best + 1)];
  const double den = a - 2 * b + c;
  const double shift = den != 0.0 ? 0.5 * (a - c) / den : 0.0;
  return fs / (best + std::clamp(shift, -1.0, 1.0));
}

// Power spectrum of x (Hann window over its count samples, padded to n), bins 0..n/2, scaled so
// that the bins sum to the mean square of x: a sine of amplitude A sums to A^2 / 2.
std::vector<double> framePower(const double* x, size_t count, int n) {
  std::vector<double> in(static_cast<size_t>(n), 0.0);
  const size_t m = std::min(count, static_cast<size_t>(n));
  double sumW2 = 0.0;
  for (size_t i = 0; i < m; ++i) {
    const double w =
        0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(m));
    in[i] = x[i] * w;
    sumW2 += w * w;
  }
  std::vector<fftw_complex> out(static_cast<size_t>(n / 2 + 1));
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  std::vector<double> p(out.size(), 0.0);
  if (sumW2 <= 0.0) return p;
  const double scale = 2.0 / (static_cast<double>(n) * sumW2);
  for (size_t k = 0; k < out.size(); ++k) p[k] = (out[k][0] * out[k][0] + out[k][1] * out[k][1]) * scale;
  return p;
}

}  // namespace

std::vector<double> powerSpectrum(const Audio& audio, double from, double to, int fftSize) {
  const double fs = audio.sampleRate;
  const size_t n = audio.frames();
  const size_t a = std::min(n, static_cast<size_t>(std::max(0.0, from) * fs));
  const size_t b = std::min(n, static_cast<size_t>(std::max(0.0, to) * fs));
  std::vector<double> power(static_cast<size_t>(fftSize / 2 + 1), 0.0);
  if (b <= a || fftSize < 16) return power;
  std::vector<double> mono(b - a);
  for (size_t i = a; i < b; ++i) mono[i - a] = 0.5 * (audio.left[i] + audio.right[i]);
  int frames = 0;
  for (size_t at = 0; at < mono.size(); at += static_cast<size_t>(fftSize)) {
    const size_t count = std::min(static_cast<size_t>(fftSize), mono.size() - at);
    if (count < static_cast<size_t>(fftSize / 4) && frames > 0) break;
    const std::vector<double> p = framePower(mono.data() + at, count, fftSize);
    for (size_t k = 0; k < p.size(); ++k) power[k] += p[k];
    ++frames;
  }
  for (double& p : power) p /= frames;
  return power;
}

Summary analyse(const Audio& audio, double from, double to) {
  Summary s;
  const double fs = audio.sampleRate;
  const size_t n = audio.frames();
  double peak = 0.0;
  size_t last = 0;
  const double quiet = std::pow(10.0, -80.0 / 20.0);
  for (size_t i = 0; i < n; ++i) {
    const double m = std::max(std::fabs(audio.left[i]), std::fabs(audio.right[i]));
    if (!(m <= peak)) peak = m;  // a NaN counts as the loudest
    if (m > quiet) last = i + 1;
  }
  s.peakDb = std::isfinite(peak) ? toDb(peak) : 1000.0;
  s.soundEnds = static_cast<double>(last) / fs;
  const size_t a = std::min(n, static_cast<size_t>(std::max(0.0, from) * fs));
  const size_t b = std::min(n, static_cast<size_t>(std::max(0.0, to) * fs));
  s.bandDb.assign(kNumBands, -300.0);
  if (b <= a + 64) return s;

  std::vector<double> mono(b - a);
  double sum = 0.0;
  for (size_t i = a; i < b; ++i) {
    mono[i - a] = 0.5 * (audio.left[i] + audio.right[i]);
    sum += audio.left[i] * audio.left[i] + audio.right[i] * audio.right[i];
  }
  s.rmsDb = toDb(std::sqrt(sum / (2.0 * static_cast<double>(b - a))));
  // The pitch from a stretch of at most 0.1 s in the middle of the window.
  const size_t len = std::min(mono.size(), static_cast<size_t>(0.1 * fs));
  const size_t off = (mono.size() - len) / 2;
  s.pitchHz = estimatePitch(std::vector<double>(mono.begin() + static_cast<std::ptrdiff_t>(off),
                                                mono.begin() + static_cast<std::ptrdiff_t>(off + len)),
                            fs);

  const int fftSize = 8192;
  const std::vector<double> power = powerSpectrum(audio, from, to, fftSize);
  double weighted = 0.0, total = 0.0;
  std::vector<double> band(kNumBands, 0.0);
  for (size_t k = 1; k < power.size(); ++k) {
    const double hz = static_cast<double>(k) * fs / fftSize;
    weighted += hz * power[k];
    total += power[k];
    for (int j = 0; j < kNumBands; ++j)
      if (hz >= kBandCentres[j] / std::numbers::sqrt2 && hz < kBandCentres[j] * std::numbers::sqrt2)
        band[static_cast<size_t>(j)] += power[k];
  }
  s.centroidHz = total > 0.0 ? weighted / total : 0.0;
  for (int j = 0; j < kNumBands; ++j)
    s.bandDb[static_cast<size_t>(j)] =
        band[static_cast<size_t>(j)] > 0.0 ? 10.0 * std::log10(band[static_cast<size_t>(j)]) : -300.0;
  return s;
}

std::string describe(const Summary& s) {
  char line[256];
  std::string out;
  std::snprintf(line, sizeof line, "peak %.2f dBFS\nrms %.2f dBFS\n", s.peakDb, s.rmsDb);
  out += line;
  if (s.pitchHz > 0.0) {
    const double midi = 69.0 + 12.0 * std::log2(s.pitchHz / 440.0);
    std::snprintf(line, sizeof line, "pitch %.2f Hz (MIDI %.2f)\n", s.pitchHz, midi);
  } else {
    std::snprintf(line, sizeof line, "pitch none\n");
  }
  out += line;
  std::snprintf(line, sizeof line, "centroid %.0f Hz\nsound ends %.3f s\nbands", s.centroidHz,
                s.soundEnds);
  out += line;
  for (size_t j = 0; j < s.bandDb.size(); ++j) {
    std::snprintf(line, sizeof line, " %g:%.1f", kBandCentres[j], std::max(-120.0, s.bandDb[j]));
    out += line;
  }
  out += "\n";
  return out;
}

}  // namespace render
