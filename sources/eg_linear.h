#pragma once
// Envelope generators. `EG` is the interface through which a voice drives its four envelopes
// alike; the voice also holds them by their concrete (final) types, so the per-sample `update`
// calls are direct and inline.
#include <cstdint>

class EG {
 public:
  virtual ~EG();
  virtual void reset() {
    stage = 0;
    level = 0.0;
  }
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void setSampleRate(double fs) = 0;
  virtual void update() = 0;
  virtual bool isOn() const { return stage != 0; }  // stage 0 is off in every envelope
  virtual void setTrigger(bool single);
  virtual void setAttack(double v) = 0;
  virtual void setDecay(double v) = 0;
  virtual void setSustain(double v) = 0;
  virtual void setRelease(double v) = 0;

  double level = 0.0;     // output 0..1, read by the voice after update
  bool single = false;    // false "Multiple", true "Single"
  double attack = 0.0;    // time settings 0..1
  double decay = 0.0;
  double sustain = 0.0;   // level 0..1
  double release = 0.0;
  int32_t stage = 0;      // 0 off
  double rate = 0.0;      // per-sample time constant from the sample rate

 protected:
  // Settings arrive from parameters (0..1); NaN or out-of-range values would let a stage run away.
  static double setting(double v) { return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0; }
  // A sample rate that is not a positive finite number keeps the old rate.
  static bool validRate(double fs);
};

// Straight-line envelope: stages 0 off, 1 attack, 2 decay, 3 sustain, 4 release.
class LinearEG final : public EG {
 public:
  enum Stage : int32_t { kOff = 0, kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4 };

  LinearEG() { rate = 10.0 * 1000.0; }

  void start() override;
  void stop() override;
  void setSampleRate(double fs) override;
  inline void update() override;
  void setAttack(double v) override;
  void setDecay(double v) override;
  void setSustain(double v) override;
  void setRelease(double v) override;

  double delta = 0.0;  // level change per sample

 private:
  // T(x) = x * rate samples for a full 0 -> 1 ramp; a time of 0 (or less) jumps in one sample.
  // Inline, so that the per-sample path holds no call (a call there makes the compiler keep the
  // caller's floating-point values in memory around the whole loop).
  double attackSlope() const {
    const double t = attack * rate;
    return t <= 0.0 ? 1.0 : 1.0 / t;
  }
  double decaySlope() const {
    const double t = decay * rate;
    return t <= 0.0 ? sustain - 1.0 : (sustain - 1.0) / t;
  }
  double releaseSlope() const {
    const double t = release * rate;
    return t <= 0.0 ? -level : -level / t;
  }
};

inline void LinearEG::update() {
  switch (stage) {
    case kAttack:
      level += delta;
      // Exactly 1 does not end the attack: with attack 0 the level is 1 for one sample first.
      if (level > 1.0) [[unlikely]] {
        level = 1.0;
        stage = kDecay;
        delta = decaySlope();
      }
      break;
    case kDecay:
      level += delta;
      if (level <= sustain) [[unlikely]] {
        level = sustain;
        stage = kSustain;
      }
      break;
    case kRelease:
      level += delta;
      if (level <= 0.0) [[unlikely]] {
        level = 0.0;
        stage = kOff;
      }
      break;
    default:
      break;
  }
}
