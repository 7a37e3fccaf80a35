#include "mg.h"

#include <cmath>

#include "clock.h"

namespace {
ParkMiller randSeed;  // the sample-and-hold source, seed 1 at program start

// 1 / (p - 1); periods below 2 have no phase steps (and would divide by zero).
inline double inverse(int64_t p) { return p >= 2 ? 1.0 / static_cast<double>(p - 1) : 0.0; }
}  // namespace

ParkMiller& MG::random() { return randSeed; }

void MG::rescaleTo(int64_t ticks) {
  if (ticks >= 1 && counter < period && period > 0) {
    // The same fraction of the cycle in the new period, truncated.
    const double scaled =
        static_cast<double>(counter) * (static_cast<double>(ticks) / static_cast<double>(period));
    counter = static_cast<int64_t>(scaled);  // 0 <= scaled < ticks
  } else {
    counter = 0;
  }
  period = ticks;
  inv = inverse(ticks);
}

void MG::setPeriod(int ticks) {
  if (ticks < 0) ticks = 0;  // below 2 gives a constant phase anyway
  if (!sync) rescaleTo(ticks);
  requestedPeriod = ticks;
}

void MG::setSync(bool on) {
  sync = on;
  if (!on) rescaleTo(requestedPeriod);
}

void MG::update() {
  if (sync && hasOwner()) {
    int r = syncRateIndex;
    if (r < 0) r = 0;
    if (r >= Clock::kNumRates) r = Clock::kNumRates - 1;
    const int64_t ticks2 = 2 * static_cast<int64_t>(*samplesPerTick);
    counter = ticks2 * clock->counter[r];
    period = ticks2 * clock->period[r];
    inv = inverse(period);
  }
  if (counter >= period) counter = 0;

  const double x = period >= 2 ? 1.0 - 2.0 * static_cast<double>(counter) * inv : 0.0;
  switch (type) {
    case kSine:
      value = std::sin((x + 1.0) * 3.141592653589793);
      break;
    case kTriangle:
      value = x < 0.0 ? 2.0 * x + 1.0 : (1.0 - x) * 2.0 - 1.0;
      break;
    case kSawDown:
      value = -x;
      break;
    case kSawUp:
      value = x;
      break;
    case kRectangle:
      value = x < 0.0 ? 1.0 : -1.0;
      break;
    case kSampleHold:
      if (lastPhase > x) held = randSeed.next();  // a new value at each wrap of the phase
      value = held;
      lastPhase = x;
      break;
    default:
      value = 0.0;  // no such waveform
      break;
  }

  if (counter > 0)
    --counter;
  else if (sync || period < 1)
    counter = 0;
  else
    counter = period - 1;
}
