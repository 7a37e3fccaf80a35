#include "oscillator.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "synth.h"

uint8_t OscillatorPitchTables::levelFor(int32_t inc) {
  if (inc < 0x20000 || inc > 0x7ffffff) return 0;
  double d = static_cast<double>(inc >> 16);  // whole table samples advanced per output sample
  uint8_t l = 0;
  while (d > 1.0 && l < 9) {
    d *= 0.5;
    ++l;
  }
  return l;
}

std::shared_ptr<const OscillatorPitchTables> OscillatorPitchTables::get(double fs) {
  // Tables stay alive as long as an oscillator holds them; the registry only finds them again.
  static std::mutex lock;
  static std::vector<std::weak_ptr<const OscillatorPitchTables>> registry;
  std::lock_guard<std::mutex> guard(lock);
  std::shared_ptr<const OscillatorPitchTables> found;
  registry.erase(std::remove_if(registry.begin(), registry.end(),
                                [&](const std::weak_ptr<const OscillatorPitchTables>& w) {
                                  auto t = w.lock();
                                  if (!t) return true;
                                  if (t->sampleRate == fs) found = std::move(t);
                                  return false;
                                }),
                 registry.end());
  if (found) return found;

  auto t = std::make_shared<OscillatorPitchTables>();
  t->sampleRate = fs;
  for (int i = 0; i < kSize; ++i) {
    // Saturating: a rate far below the audible range would overflow int32 increments.
    const int inc = num::toInt(Synth::convert2Hz(i) * 134217728.0 / fs);
    t->freq2PhInc[i] = inc;
    t->freq2map[i] = levelFor(inc);
  }
  registry.push_back(t);
  return t;
}

Oscillator::Oscillator() { init(44100.0); }

void Oscillator::init(double fs) {
  if (!tables || !(tables->sampleRate == fs)) tables = OscillatorPitchTables::get(fs);
  fmFilter.setSampleRate(fs);
  fmFilter.setCutoff(2000.0);
  fmFilter.setQ(0.7071067811865476);
  phase = 0;
  phaseInc = 0;
  wrapped = 0;  // a stale wrap would hard-sync a slave on the first sample after a reset
}

void Oscillator::setMipMap(MipMap* m) {
  mipMap = m;
  phase = 0;
  phaseInc = 0;
  wrapped = 0;
  dirty = 1;
  if (!m) silent = 1;  // process must never read through a null table
}

void Oscillator::setOctave(int o) {
  octave = o - 1;
  updateFreqOffset();
}

void Oscillator::setPitch(int p) {
  pitch = p;
  updateFreqOffset();
}

void Oscillator::setTune(double t) {
  tune = num::toInt(std::round(t * 64.0));
  updateFreqOffset();
}

void Oscillator::setWaveShape(double x) {
  if (x == lastShape) return;
  lastShape = x;
  waveShape = x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0;  // NaN reads as 0
  dirty = 1;
}

void Oscillator::chooseWaves(int n) {
  lastNumWaves = n;
  const int last = n > 1 ? n - 1 : 0;
  const double e = last * waveShape;
  const double fl = std::floor(e);
  waveA = num::toInt(interpolate ? fl : std::round(e));
  waveB = std::min(waveA + 1, last);
  weightB = e - fl;
  weightA = 1.0 - weightB;
  switch (mipMap->getTableId()) {
    case eROMTable_Saw: phaseOffset = num::toInt(std::floor(waveShape * 1024.0)); break;
    case eROMTable_Pulse: phaseOffset = num::toInt((1.0 - waveShape) * 1024.0); break;
    case eROMTable_FullPWM: phaseOffset = num::toInt(std::floor((waveShape + 0.5) * 2048.0)); break;
    default: break;
  }
  dirty = 0;
}
