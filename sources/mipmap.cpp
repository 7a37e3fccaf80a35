#include "mipmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "publish.h"
#include "wave.h"
#include "wdl/fft.h"

namespace {
constexpr size_t kLevelStride = static_cast<size_t>(MipMap::kMaxWaves) * MipMap::kWaveSize;

int clampWaves(int n) { return std::clamp(n, 1, MipMap::kMaxWaves); }
}  // namespace

MipMap::MipMap() {
  WDL_fft_init();
  slots_.reserve(4);  // two buffers suffice unless a reader holds one across two builds
}

MipMap::~MipMap() {
  // No reader may run during destruction, so everything can go at once.
  published_.store(nullptr, std::memory_order_seq_cst);
}

void MipMap::markNotReady() {
  ready_.store(false, std::memory_order_release);
  published_.store(nullptr, std::memory_order_seq_cst);
}

void MipMap::markReady() {
  const Levels* l = live_ >= 0 ? slots_[live_].levels.get() : nullptr;
  if (l) shownNumWaves_.store(static_cast<int>(l->numWaves), std::memory_order_relaxed);
  shownTableId_.store(tableId, std::memory_order_relaxed);
  published_.store(l, std::memory_order_seq_cst);
  ready_.store(true, std::memory_order_release);
}

void MipMap::retire(int slot) {
  if (slot < 0) return;
  // The slot's levels are out of sight (unpublished, or replaced by a newer publication), so the
  // tag covers every reader that could have loaded them.
  slots_[slot].state = Slot::State::Retired;
  slots_[slot].retiredTag = publish::retireTag();
}

int MipMap::takeSpareSlot() {
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (s.state == Slot::State::Retired && publish::reclaimable(s.retiredTag)) s.state = Slot::State::Spare;
    if (s.state == Slot::State::Spare) {
      if (!s.levels) {
        s.levels = std::make_unique<Levels>();
        s.levels->samples = std::make_unique<int16_t[]>(kLevels * kLevelStride);
      }
      return static_cast<int>(i);
    }
  }
  Slot s;
  s.levels = std::make_unique<Levels>();
  s.levels->samples = std::make_unique<int16_t[]>(kLevels * kLevelStride);
  slots_.push_back(std::move(s));
  return static_cast<int>(slots_.size()) - 1;
}

void MipMap::cleanup() {
  markNotReady();
  retire(live_);
  live_ = -1;
  // Give back the memory of buffers no reader can hold; the rest goes on a later call or with the
  // table.
  for (Slot& s : slots_) {
    if (s.state == Slot::State::Retired && publish::reclaimable(s.retiredTag)) s.state = Slot::State::Spare;
    if (s.state == Slot::State::Spare) s.levels.reset();
  }
}

bool MipMap::createMipMap(unsigned int id) {
  const int shown = tableId;
  tableId = static_cast<int>(id);
  // A user slot is built from its Wave by the parameter handler; here the levels stay as they are.
  if ((id < eUserTable1 || id > eUserTable3) && !createFromROM(static_cast<eROMTable>(id))) {
    tableId = shown;
    return false;
  }
  markReady();
  return true;
}

bool MipMap::createMipMap(Wave* wave) {
  const int shown = tableId;
  tableId = -1;
  if (!spectra_) spectra_ = std::make_unique<float[]>(kLevelStride);
  {
    // One consistent view: the import may replace the wave on another thread meanwhile.
    const Wave* w = wave;
    Wave dummy;
    Wave::View v(w ? *w : dummy);
    const uint32_t size = v.valid() ? v.size() : 0;
    int nw = static_cast<int>(size / kWaveSize);
    if (size > 133119) nw = kMaxWaves;
    if (size < static_cast<uint32_t>(kWaveSize)) nw = 1;
    numWaves = nw;
    numSamples = static_cast<uint32_t>(nw) * kWaveSize;
    // Samples past the table are ignored; a short wave is zero-filled to a whole wave.
    const uint32_t n = std::min(size, numSamples);
    const int16_t* s = v.samples();
    for (uint32_t i = 0; i < n; ++i) spectra_[i] = static_cast<float>(s[i] / 32767.0);
    std::fill(spectra_.get() + n, spectra_.get() + numSamples, 0.0f);
  }
  if (!transformWaves(numWaves) || !createFromFFT(spectra_.get())) {
    tableId = shown;
    return false;
  }
  markReady();
  return true;
}

bool MipMap::transformWaves(int nw) {
  for (int w = 0; w < nw; ++w) {
    if (givingUp()) return false;
    float* buf = spectra_.get() + static_cast<size_t>(w) * kWaveSize;
    WDL_real_fft(buf, kWaveSize, 0);
    for (int i = 0; i < kWaveSize; ++i) buf[i] = buf[i] * 0.5f * 0.00048828125f;
  }
  return true;
}

bool MipMap::createFromWave(const double* waves) {
  const int nw = clampWaves(numWaves);
  numWaves = nw;
  numSamples = static_cast<uint32_t>(nw) * kWaveSize;
  if (!spectra_) spectra_ = std::make_unique<float[]>(kLevelStride);
  for (uint32_t i = 0; i < numSamples; ++i) spectra_[i] = waves ? static_cast<float>(waves[i]) : 0.0f;
  return transformWaves(nw) && createFromFFT(spectra_.get());
}

bool MipMap::createFromFFT(const float* spectra) {
  // Given up before the buffer is taken, or while it fills: nobody sees it, it stays spare.
  if (givingUp()) return false;
  const int nw = clampWaves(numWaves);
  numWaves = nw;
  numSamples = static_cast<uint32_t>(nw) * kWaveSize;
  // Built beside the levels the voices play, which stay in sight until the new ones replace them.
  const int slot = takeSpareSlot();
  Levels& out = *slots_[slot].levels;
  out.numWaves = static_cast<unsigned int>(nw);

  alignas(64) float scratch[kWaveSize];
  for (int level = 0; level < kLevels; ++level) {
    const int h = 1024 >> level;
    const float hf = static_cast<float>(h);
    for (int w = 0; w < nw; ++w) {
      if (givingUp()) return false;
      int16_t* dst = out.samples.get() + level * kLevelStride + static_cast<size_t>(w) * kWaveSize;
      if (!spectra) {
        std::fill(dst, dst + kWaveSize, int16_t{0});
        continue;
      }
      const float* spec = spectra + static_cast<size_t>(w) * kWaveSize;
      std::memset(scratch, 0, sizeof scratch);
      for (int k = 0; k < h; ++k) {
        const int p = WDL_fft_permute(1024, k);
        const float r = static_cast<float>(k) / hf;
        const float g = 1.0f - r * r;
        scratch[2 * p] = spec[2 * p] * g;
        scratch[2 * p + 1] = spec[2 * p + 1] * g;
      }
      // Harmonic 0's imaginary slot carries the Nyquist term: no level keeps it, since every level
      // holds only harmonics below its limit.
      scratch[1] = 0.0f;
      WDL_real_fft(scratch, kWaveSize, 1);
      float peak = 0.0f;
      bool finite = true;
      for (float x : scratch) {
        finite = finite && std::isfinite(x);
        peak = std::max(peak, std::fabs(x));
      }
      // A silent wave stays zeros; a spectrum with NaN or infinities (never from our recipes) too,
      // since its samples cannot be converted.
      if (!finite || static_cast<double>(peak) <= 1e-13) {
        std::fill(dst, dst + kWaveSize, int16_t{0});
        continue;
      }
      const float inv = 1.0f / peak;
      for (int i = 0; i < kWaveSize; ++i) dst[i] = static_cast<int16_t>(scratch[i] * inv * 32767.0f);
    }
  }
  if (nw > 1) {
    if (!out.pairs) out.pairs = std::make_unique<int32_t[]>(kLevels * kLevelStride);
    for (int level = 0; level < kLevels; ++level)
      for (int w = 0; w < nw; ++w) {
        const int16_t* a = out.samples.get() + level * kLevelStride + static_cast<size_t>(w) * kWaveSize;
        const int16_t* b = a + (w + 1 < nw ? kWaveSize : 0);
        int32_t* dst = out.pairs.get() + level * kLevelStride + static_cast<size_t>(w) * kWaveSize;
        for (int i = 0; i < kWaveSize; ++i)
          dst[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(a[i])) |
                                        (static_cast<uint32_t>(static_cast<uint16_t>(b[i])) << 16));
      }
  }
  if (givingUp()) return false;
  const int previous = live_;
  slots_[slot].state = Slot::State::Live;
  live_ = slot;
  markReady();  // publishes the new levels in place of the previous ones
  retire(previous);
  return true;
}
