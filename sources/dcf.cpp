#include "dcf.h"

#include <mutex>
#include <vector>

#include "synth.h"

namespace {

std::shared_ptr<const DCF::Tables> buildTables(double fs) {
  auto t = std::make_shared<DCF::Tables>();
  t->sampleRate = fs;
  const double d = 4.005 - 4.1;
  for (int p = 0; p < DCF::kTableSize; ++p) {
    const double hz = Synth::convert2Hz(p);
    t->freq2rad[p] = 6.283185307179586 * hz / fs;
    if (hz < 500.0)
      t->resoScaler[p] = 4.1;
    else if (hz > 2000.0)
      t->resoScaler[p] = 4.005;
    else
      t->resoScaler[p] = 4.1 + (hz - 500.0) * d / 1500.0;
  }
  return t;
}

}  // namespace

std::shared_ptr<const DCF::Tables> DCF::tablesFor(double fs) {
  // A handful of rates at most are ever alive; a table is freed with the last filter using it.
  static std::mutex mutex;
  static std::vector<std::weak_ptr<const Tables>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<const Tables> found;
  for (auto it = cache.begin(); it != cache.end();) {
    auto t = it->lock();
    if (!t) {
      it = cache.erase(it);
      continue;
    }
    if (t->sampleRate == fs) found = std::move(t);
    ++it;
  }
  if (!found) {
    found = buildTables(fs);
    cache.push_back(found);
  }
  return found;
}

DCF::DCF() {
  tables = tablesFor(sampleRate);
  freq2rad = tables->freq2rad;
  resoScaler = tables->resoScaler;
  startValues();
}

void DCF::startValues() {
  for (int c = 0; c < 2; ++c) {
    s1[c] = 0.0;
    s2[c] = 0.01;
    s3[c] = 0.0;
    s4[c] = -0.01;
  }
  g4 = g = a = gainComp = den = 0.0;
}

void DCF::setSampleRate(double fs) {
  // A rate that is not a positive finite number would turn every coefficient into NaN or inf.
  if (!(std::isfinite(fs) && fs > 0.0)) return;
  if (fs != sampleRate) {
    auto t = tablesFor(fs);
    sampleRate = fs;
    tables = std::move(t);
    freq2rad = tables->freq2rad;
    resoScaler = tables->resoScaler;
  }
  cutoffCurrent = 0;
  lastPitch = kInvalidPitch;
  startValues();
}

void DCF::setType(Properties::DCFType t) {
  // Out-of-range values (a cast from a raw parameter) take the nearest mode.
  int32_t v = static_cast<int32_t>(t);
  if (v < Properties::kLowpass24) v = Properties::kLowpass24;
  if (v > Properties::kHighpass24) v = Properties::kHighpass24;
  if (v == type) return;
  type = v;
  lastPitch = kInvalidPitch;
  startValues();
}

void DCF::setCutoff(int pitch, bool glide) {
  cutoffTarget = pitch;
  cutoffStep = 0;
  if (!glide)
    cutoffCurrent = pitch;
  else if (cutoffCurrent < pitch)
    cutoffStep = 1;
  else if (cutoffCurrent > pitch)
    cutoffStep = -1;
}

void DCF::setResonance(double r) {
  // NaN would make every output NaN; the parameter never leaves 0..1.
  if (!(r >= 0.0)) r = 0.0;
  if (r > 1.0) r = 1.0;
  resonance = r;
  lastPitch = kInvalidPitch;
}

double DCF::state(int channel, int pole) const {
  const double* s[4] = {s1, s2, s3, s4};
  return s[pole][channel];
}
