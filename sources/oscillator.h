#pragma once
// Wave-table oscillator: a 27-bit phase accumulator reading one MipMap at the level that suits its
// pitch, morphing between neighbouring waves, forming pulse and PWM from two readings of a saw,
// with hard sync to another oscillator and low-pass-filtered phase modulation.
//
// update() runs once per control tick and process() once per sample for up to 3 x 64 oscillators,
// so both are inline here: no virtual calls, no allocation, no division except in a sync restart.
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#include "filter.h"
#include "mipmap.h"
#include "numeric.h"

// Phase increment and mip level for every pitch index at one sample rate. Built once per rate and
// never changed afterwards, so instances at one rate share a table by reference and instances at
// another rate hold their own (no instance ever sees a table rebuilt under it).
struct OscillatorPitchTables {
  static constexpr int kSize = 17281;  // pitch indices 0..17280

  double sampleRate = 0.0;
  int32_t freq2PhInc[kSize];
  uint8_t freq2map[kSize];

  // Mip level for an increment: ceil(log2(table samples advanced per output sample)), 0..9.
  static uint8_t levelFor(int32_t inc);
  // The table for fs: an existing one when another oscillator already uses this rate. Allocates;
  // never call it on the audio thread.
  static std::shared_ptr<const OscillatorPitchTables> get(double fs);
};

class Oscillator {
 public:
  static constexpr uint32_t kPhaseMask = 0x7ffffff;  // one cycle = 2^27 phase units
  static constexpr double kCycle = 134217728.0;
  static constexpr int kMaxPitch = 17280;

  Oscillator();

  void init(double fs);
  void setMipMap(MipMap* m);
  void setOctave(int o);  // the Octave parameter's index 0..3 ("16'" .. "2'")
  void setPitch(int p);   // semitones -12..12
  void setTune(double t); // -1..1 = -64..64 pitch units
  void setWaveShape(double x);
  void restart() { phase = static_cast<uint32_t>(startPhaseUnits()); }

  inline void update(double base, double mod);
  // The wave rows process reads at the level and waves update() chose: where getSample would
  // give 0 (no table published, no such level or wave) a row of zeros. Valid until the next
  // update() and within the reader's read section; a run of samples takes them once.
  struct Rows {
    enum Reading { kSawPair, kSawDifference, kMorph, kPlain };
    const int16_t* a;  // wave waveA
    const int16_t* b;  // wave waveB
    Reading reading;   // from the table and interpolate
  };
  inline Rows rows() const;
  [[gnu::always_inline]] inline double process(double fm, const Rows& rows);
  double process(double fm) { return process(fm, rows()); }

  // (int) round(x), halves away from zero, saturating, NaN -> 0; inline where std::round is a
  // library call on baseline x86-64.
  static int roundToInt(double x) {
    if (!(x > -2147483648.5 && x < 2147483647.5)) return num::toInt(x);
    const int64_t t = static_cast<int64_t>(x);
    const double f = x - static_cast<double>(t);
    return static_cast<int>(t + (f >= 0.5) - (f <= -0.5));
  }
  double getSampleRate() const { return tables ? tables->sampleRate : 0.0; }
  // The start phase in phase units.
  int startPhaseUnits() const { return num::toInt(num::roundHalfAway(startPhase * kCycle)); }
  // Hard sync: where an oscillator at increment inc restarting at startUnits would be had it
  // restarted exactly at the master's wrap. A master that wrapped without advancing (increment 0,
  // e.g. restarted at a whole cycle) gives no fraction to scale.
  static uint32_t syncedPhase(int startUnits, int32_t inc, uint32_t masterPhase, int32_t masterInc) {
    double advance = 0.0;
    if (masterInc > 0)
      advance = num::roundHalfAway(inc * (static_cast<double>(masterPhase) / masterInc));
    return static_cast<uint32_t>(num::toInt(startUnits + advance));
  }

  // ---- fields (read and written by the voice as documented) ----
  MipMap* mipMap = nullptr;
  Oscillator* syncMaster = nullptr;
  LowPass fmFilter;
  bool interpolate = false;
  double lastShape = 0.0;
  double startPhase = 0.0;  // fraction of a cycle
  int32_t octave = 0;
  int32_t pitch = 0;
  int32_t tune = 0;
  uint8_t silent = 1;
  uint8_t dirty = 0;
  uint8_t wrapped = 0;
  double weightA = 1.0, weightB = 0.0;
  double waveShape = 0.0;
  int32_t lastNumWaves = -1;
  int32_t level = 0;
  int32_t waveA = 0, waveB = 0;
  int32_t freqOffset = 0;
  int32_t pitchIndex = 0;
  // Phase arithmetic is unsigned 32-bit: the sums below may pass 2^31 without undefined behaviour.
  uint32_t phase = 0;
  int32_t phaseInc = 0;
  int32_t phaseOffset = 0;

 private:
  void updateFreqOffset() { freqOffset = octave * 1536 + pitch * 128 + tune; }
  void chooseWaves(int numWaves);

  std::shared_ptr<const OscillatorPitchTables> tables;
};

inline void Oscillator::update(double base, double mod) {
  if (!mipMap) return;
  const int n = mipMap->getNumWaves();
  if (dirty || n != lastNumWaves) chooseWaves(n);

  // NaN counts as below the range (silent); huge sums saturate and are silent too.
  const int p = num::toInt(freqOffset + (base + mod), INT_MIN);
  if (p < 0) {
    pitchIndex = 0;
    silent = 1;
  } else if (p > kMaxPitch) {
    pitchIndex = kMaxPitch;
    silent = 1;
  } else {
    pitchIndex = p;
    silent = syncMaster ? syncMaster->silent : 0;
  }
  phaseInc = tables->freq2PhInc[pitchIndex];
  level = tables->freq2map[pitchIndex];
}

inline Oscillator::Rows Oscillator::rows() const {
  const MipMap::View v = mipMap ? mipMap->view() : MipMap::View{};
  const auto row = [&](int32_t wave) {
    const auto l = static_cast<unsigned>(level), w = static_cast<unsigned>(wave);
    return v.samples && l < MipMap::kLevels && w < v.numWaves
               ? v.samples + (l * MipMap::kMaxWaves + w) * MipMap::kWaveSize
               : MipMap::kZeroWave;
  };
  Rows::Reading reading = interpolate ? Rows::kMorph : Rows::kPlain;
  switch (mipMap ? mipMap->getTableId() : -1) {
    case eROMTable_Saw: reading = Rows::kSawPair; break;
    case eROMTable_Pulse:
    case eROMTable_FullPWM: reading = Rows::kSawDifference; break;
    default: break;
  }
  return {row(waveA), row(waveB), reading};
}

inline double Oscillator::process(double fm, const Rows& rows) {
  double out = 0.0;
  if (!silent) {
    if (syncMaster && syncMaster->wrapped)
      phase = syncedPhase(startPhaseUnits(), phaseInc, syncMaster->phase, syncMaster->phaseInc);
    // With no modulation and the smoothing filter at rest its output is exactly 0: skip it.
    // "x != 0" for all five at once: without the sign bit only +-0 is all zero bits (a NaN is not).
    uint32_t mod = 0;
    const uint64_t any = std::bit_cast<uint64_t>(fm) | std::bit_cast<uint64_t>(fmFilter.x1) |
                         std::bit_cast<uint64_t>(fmFilter.x2) | std::bit_cast<uint64_t>(fmFilter.y1) |
                         std::bit_cast<uint64_t>(fmFilter.y2);
    if (any << 1 != 0) mod = static_cast<uint32_t>(roundToInt(fmFilter.process(fm) * kCycle));
    const uint32_t idx = (phase + mod) >> 16;
    const unsigned i0 = idx & 2047u;
    const auto at = [](const int16_t* row, unsigned i) { return MipMap::sampleValue(row[i]); };
    switch (rows.reading) {
      case Rows::kSawPair: {  // two readings phaseOffset apart
        const unsigned i1 = (idx + static_cast<uint32_t>(phaseOffset)) & 2047u;
        out = static_cast<float>(at(rows.a, i0) + at(rows.a, i1)) * 0.5;
        break;
      }
      case Rows::kSawDifference: {  // pulse and PWM: difference of two saws
        const unsigned i1 = (idx + static_cast<uint32_t>(phaseOffset)) & 2047u;
        out = static_cast<float>(at(rows.a, i0) - at(rows.a, i1));
        break;
      }
      case Rows::kMorph: out = weightA * at(rows.a, i0) + weightB * at(rows.b, i0); break;
      case Rows::kPlain: out = at(rows.a, i0); break;
    }
  }
  phase += static_cast<uint32_t>(phaseInc);
  wrapped = phase > kPhaseMask;
  phase &= kPhaseMask;  // no branch: below the mask it changes nothing
  return out;
}
