/*
 * Keeps a 64-bit record of which attached voices sound and visits only those: attach hooks each
 * voice to its bit, update runs the sounding voices' control step and then drops the silent ones,
 * and render clears the history of newly silent voices before mixing the rest. The lanes path is
 * tried first; when it declines, the scalar loop renders the same voices.
 */
#include "voice.render.h"

#include <bit>

#include "velkaris.h"
#include "voice.h"

void VoiceRenderer::attach(Voice* voices, int count) {
  voices_ = voices;
  // Clamped so each voice owns one bit of the 64-bit mask.
  count_ = count < 0 ? 0 : (count > kMaxVoices ? kMaxVoices : count);
  active_ = stale_ = 0;
  for (int k = 0; k < count_; ++k) {
    const uint64_t bit = uint64_t{1} << k;
    voices_[k].setActivityRecord(&active_, bit);
    if (voices_[k].active) active_ |= bit;
  }
  prepareDispatch();
}

uint64_t VoiceRenderer::inUse(int n) const {
  if (n > count_) n = count_;
  if (n <= 0) return 0;
  // n 3 gives 0b111; 64 is handled apart because shifting by 64 is undefined.
  return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

void VoiceRenderer::collectStopped() {
  // Visits set bits lowest first, clearing each with m & (m - 1).
  for (uint64_t m = active_; m; m &= m - 1) {
    const int k = std::countr_zero(m);
    if (!voices_[k].active) {
      active_ &= ~(uint64_t{1} << k);
      stale_ |= uint64_t{1} << k;
    }
  }
}

void VoiceRenderer::update(int n) {
  if (!voices_) return;
  if (path_ == Path::kReference) {
    for (int k = 0; k < n && k < count_; ++k) voices_[k].update(false);
    return;
  }
  // A silent voice's update does nothing.
  for (uint64_t m = active_ & inUse(n); m; m &= m - 1) voices_[std::countr_zero(m)].update(false);
  collectStopped();
}

void VoiceRenderer::render(double* left, double* right, int frames, int n) {
  if (!voices_ || frames <= 0) return;
  if (path_ == Path::kReference) {
    const int c = n < count_ ? n : count_;
    for (int j = 0; j < frames; ++j)
      for (int k = 0; k < c; ++k) voices_[k].process(&left[j], &right[j]);
    return;
  }
  collectStopped();
  // A silent voice in use clears its oscillator history at its first silent sample; one that
  // sounds again before any sample keeps it.
  const uint64_t use = inUse(n);
  for (uint64_t m = stale_ & use; m; m &= m - 1) {
    const int k = std::countr_zero(m);
    Voice& v = voices_[k];
    if (!v.active) v.prevOut[0] = v.prevOut[1] = v.prevOut[2] = 0.0;
    stale_ &= ~(uint64_t{1} << k);
  }
  const uint64_t playing = active_ & use;
  if (!playing) return;

  if (path_ == Path::kLanes) {
    Voice* list[kMaxVoices];
    int count = 0;
    for (uint64_t m = playing; m; m &= m - 1) list[count++] = &voices_[std::countr_zero(m)];
    // False means nothing was drawn or rendered, so the scalar loop below does all of it.
    if (voicelanes::render(list, count, left, right, frames, &Velkaris::noiseSource)) return;
  }
  for (int j = 0; j < frames; ++j)
    for (uint64_t m = playing; m; m &= m - 1)
      voices_[std::countr_zero(m)].process(&left[j], &right[j]);
}
