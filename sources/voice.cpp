/*
 * Sets up and controls one voice outside the per-sample path. It points unwired inputs at a static
 * zero, resets state for a sample rate, starts and releases notes, and stores parameter changes.
 * Note-on computes the target pitch and any portamento glide, restarts oscillators, starts the
 * four envelopes, marks the voice in the renderer's activity mask and ends with update(true).
 * Note-off, sustain and sound-off act on the gate, active and sustain flags and the envelopes.
 * Every modulation-source parameter is resolved through getModSource and stored as a pointer.
 */
#include "voice.h"

#include <cmath>

#include "numeric.h"
#include "velkaris.h"

// kZero is the target of every unwired input pointer. kOne backs the ON source and the default
// envelope sources, so every voice reading them sees a constant.
const double Voice::kZero = 0.0;
const double Voice::kOne = 1.0;

Voice::Voice() = default;

void Voice::setMipMap(int i, MipMap* m) {
  // Any index other than 1 or 2, negatives included, selects osc[0].
  const int n = (i == 2) ? 2 : (i == 1 ? 1 : 0);
  osc[n].setMipMap(m);
}

void Voice::setInputs(const double* wheel, const double* bend, const double* pressure,
                      const double* mg1, const double* mg2, const double* vibrato) {
  wheelIn = wheel ? wheel : &kZero;
  bendIn = bend ? bend : &kZero;
  pressureIn = pressure ? pressure : &kZero;
  mgIn[0] = mg1 ? mg1 : &kZero;
  mgIn[1] = mg2 ? mg2 : &kZero;
  mgIn[2] = vibrato ? vibrato : &kZero;
}

void Voice::setSampleRate(double fs) {
  // Returns the voice to idle at note 48 with currentPitch 6144, which is 48 * 128, the same pitch
  // setNoteOn's fallback gives for that note. The oscillators, the filter and all four envelopes
  // are re-initialised for fs.
  active = gate = sustained = false;
  currentPitch = 6144.0;
  note = 48;
  velocityByte = 0;
  stamp = 0;
  for (auto& o : osc) o.init(fs);
  voiceFilter.setSampleRate(fs);
  for (EG* e : egs) e->setSampleRate(fs);
}

void Voice::setNoteOn(int newNote, int newVelocity, int newStamp, int newXIndex) {
  // Without an owner the pitch is note * 128, so note 60 targets 7680.
  targetPitch = owner ? owner->getFrequency(newNote) : newNote * 128;

  // Glides when portamento is on, except in legato mode with no key held: a legato glide needs the
  // previous note still gated.
  if (portaOn && (!legato || gate)) {
    // The step count is portaTime * 1000. A time of 0.05 gives 50 steps of (target - current) / 50
    // each, and a time under 0.001 floors to zero steps, so the pitch jumps.
    const double t = portaTime * 1000.0;
    portaSteps = num::toInt(std::floor(t));
    if (portaSteps > 0) {
      portaStep = (targetPitch - currentPitch) / t;
    } else {
      portaSteps = 0;
      portaStep = 0.0;
      currentPitch = targetPitch;
    }
  } else {
    portaSteps = 0;
    portaStep = 0.0;
    currentPitch = targetPitch;
  }

  note = newNote;
  velocityByte = newVelocity;
  stamp = newStamp;
  // A negative xIndex is clamped to 0.
  xIndex = newXIndex > 0 ? newXIndex : 0;

  // Note 0 gives notePlusValue 0 and noteValue -1, and note 127 gives 1 and 1. Note 64 gives about
  // 0.504 and 0.008.
  notePlusValue = note * (1.0 / 127.0);
  noteValue = notePlusValue * 2.0 - 1.0;
  velocityTarget = newVelocity * (1.0 / 127.0);
  // A silent voice takes the new velocity at once, while a sounding voice only gets a new target.
  if (!active) velocity = velocityTarget;

  // During a glide with a key held, the oscillators keep their phase. Otherwise only those with
  // restart set start over.
  if (!(portaOn && gate)) {
    for (int n = 0; n < 3; ++n)
      if (restart[n]) osc[n].restart();
  }

  filterEG.start();
  ampEG.start();
  eg1.start();
  eg2.start();

  active = gate = true;
  // Marks the voice as sounding in the renderer's mask before the forced update.
  if (activityMask) *activityMask |= activityBit;
  update(true);
}

void Voice::stopEnvelopes() {
  filterEG.stop();
  ampEG.stop();
  eg1.stop();
  eg2.stop();
}

void Voice::setNoteOff(bool force) {
  // gate is cleared even while sustained, so a later setSustain(false) finds the key up and
  // releases. force ignores the pedal.
  gate = false;
  if (!force && sustained) return;
  stopEnvelopes();
}

void Voice::setSustain(bool on) {
  sustained = on;
  // Pressing the pedal never touches the envelopes. Releasing it releases a voice only if its key
  // is up.
  if (gate || on) return;
  stopEnvelopes();
}

void Voice::setSoundOff() {
  // Unlike stopEnvelopes, reset cuts the envelopes at once instead of letting them release.
  active = gate = false;
  filterEG.reset();
  ampEG.reset();
  eg1.reset();
  eg2.reset();
}

void Voice::setPan(double p) {
  // Outside -1 .. 1 the square roots would take negative arguments; NaN means no spread.
  if (!(p == p)) p = 0.0;
  if (p < -1.0) p = -1.0;
  if (p > 1.0) p = 1.0;
  // The side the spread points away from keeps gain 1. For example, p = -0.5 gives gains 1 and
  // sqrt(0.5), about 0.707, and p = 1 gives 0 and 1.
  if (p < 0.0) {
    spreadGain[0] = 1.0;
    spreadGain[1] = std::sqrt(p + 1.0);
  } else {
    spreadGain[0] = std::sqrt(1.0 - p);
    spreadGain[1] = 1.0;
  }
}

// Pitch bend, wheel plus and channel pressure point at the shared inputs and follow them directly.
// The other sources point at this voice's own fields, which stay valid as long as the voice
// exists.
const double* Voice::getModSource(int source) const {
  using namespace Properties;
  switch (source) {
    case kModOn: return &kOne;
    case kModWheel: return &modWheelValue;
    case kModPitchBend: return bendIn;
    case kModNote: return &noteValue;
    case kModMG1: return &mgValue[0];
    case kModMG2: return &mgValue[1];
    case kModVibrato: return &mgValue[2];
    case kModWheelPlus: return wheelIn;
    case kModPitchBendPlus: return &bendPlusValue;
    case kModNotePlus: return &notePlusValue;
    case kModVelocity: return &velocity;
    case kModPolyPressure: return &polyPressure;
    case kModChannelPressure: return pressureIn;
    case kModMG1Plus: return &mgPlusValue[0];
    case kModMG2Plus: return &mgPlusValue[1];
    case kModVibratoPlus: return &mgPlusValue[2];
    case kModFilterEG: return &egValue[0];
    case kModAmpEG: return &egValue[1];
    case kModEG1: return &egValue[2];
    case kModEG2: return &egValue[3];
    default: return nullptr;
  }
}

void Voice::setParam(int index, double value, double normalized) {
  // Switches and flags read as on at normalized 0.5 and above.
  const bool b = normalized >= 0.5;
  // A stepped value plays its nearest step (a host hands -1 back as -0.9999998). NaN and huge
  // values resolve to no source, no hard sync and the raw wave mode.
  auto step = [](double v) { return num::nearestInt(v, -1); };
  auto source = [&](double v) { return getModSource(step(v)); };
  // Pan law of the mixer: the far side falls linearly, the near side stays at 1.
  auto pan = [&](int k) {
    // normalized 0.25 gives left 1 and right 0.5, 0.75 gives left 0.5 and right 1, and 0.5 gives 1
    // and 1.
    if (normalized <= 0.5) {
      panGain[k][0] = 1.0;
      panGain[k][1] = 2.0 * normalized;
    } else {
      panGain[k][0] = 2.0 * (1.0 - normalized);
      panGain[k][1] = 1.0;
    }
  };

  // Envelope groups (filter, amplifier, linear 1 and 2): trigger, mod amount, mod source, attack,
  // decay, sustain, release.
  if (index >= param::kFilterEGTrigger && index <= param::kLinEG2Release) {
    // The quotient picks the envelope and the remainder picks the setting. This needs the four
    // groups to be contiguous and in the order of egs: filter, amp, EG 1, EG 2.
    const int k = (index - param::kFilterEGTrigger) / param::kEGParamCount;
    EG* e = egs[k];
    switch ((index - param::kFilterEGTrigger) % param::kEGParamCount) {
      case param::kEGTrigger: e->setTrigger(b); break;
      case param::kEGMod: egAmount[k] = value; break;
      case param::kEGModSource: egSource[k] = source(value); break;
      case param::kEGAttack: e->setAttack(value); break;
      case param::kEGDecay: e->setDecay(value); break;
      case param::kEGSustain: e->setSustain(value); break;
      case param::kEGRelease: e->setRelease(value); break;
    }
    return;
  }

  switch (index) {
    case param::kXMode: xMode = b; break;
    // The range is scaled by 128, the same per-note factor setNoteOn's fallback pitch uses.
    case param::kPitchBend: bendRange = value * 128.0; break;
    case param::kPortamento:
      portaTime = value;
      portaOn = value > 0.0;
      break;
    case param::kPortamentoLegato: legato = b; break;
    case param::kOsc1On: oscOn[0] = b; break;
    case param::kOsc2On: oscOn[1] = b; break;
    case param::kOsc3On: oscOn[2] = b; break;
    // Choosing a table only marks the oscillator dirty; nothing else changes here.
    case param::kOsc1WaveTable: osc[0].dirty = 1; break;
    case param::kOsc2WaveTable: osc[1].dirty = 1; break;
    case param::kOsc3WaveTable: osc[2].dirty = 1; break;
    case param::kOsc1WaveShape: shape[0] = value; break;
    case param::kOsc2WaveShape: shape[1] = value; break;
    case param::kOsc3WaveShape: shape[2] = value; break;
    case param::kOsc1WaveMode:
      // Step 0 selects interpolation and any other step the raw mode. The oscillator is marked
      // dirty either way.
      osc[0].interpolate = step(value) == 0;
      osc[0].dirty = 1;
      break;
    case param::kOsc2WaveMode:
      osc[1].interpolate = step(value) == 0;
      osc[1].dirty = 1;
      break;
    case param::kOsc3WaveMode:
      osc[2].interpolate = step(value) == 0;
      osc[2].dirty = 1;
      break;
    case param::kOsc1WaveShapeMod: shapeModAmount[0] = value; break;
    case param::kOsc2WaveShapeMod: shapeModAmount[1] = value; break;
    case param::kOsc3WaveShapeMod: shapeModAmount[2] = value; break;
    case param::kOsc1WaveShapeModSource: shapeModSource[0] = source(value); break;
    case param::kOsc2WaveShapeModSource: shapeModSource[1] = source(value); break;
    case param::kOsc3WaveShapeModSource: shapeModSource[2] = source(value); break;
    case param::kOsc1StartPhase: osc[0].startPhase = normalized; break;
    case param::kOsc2StartPhase: osc[1].startPhase = normalized; break;
    case param::kOsc3StartPhase: osc[2].startPhase = normalized; break;
    case param::kOsc1RestartMode: restart[0] = b; break;
    case param::kOsc2RestartMode: restart[1] = b; break;
    case param::kOsc3RestartMode: restart[2] = b; break;
    case param::kOsc1AMByOsc2: amByOsc[0] = value; break;
    case param::kOsc1AMByOsc3: amByOsc[1] = value; break;
    case param::kOsc1AMMod: amModAmount = value; break;
    case param::kOsc1AMModSource: amModSource = source(value); break;
    case param::kOsc1Octave: osc[0].setOctave(step(value)); break;
    case param::kOsc2Octave: osc[1].setOctave(step(value)); break;
    case param::kOsc3Octave: osc[2].setOctave(step(value)); break;
    case param::kOsc1Pitch: osc[0].setPitch(step(value)); break;
    case param::kOsc2Pitch: osc[1].setPitch(step(value)); break;
    case param::kOsc3Pitch: osc[2].setPitch(step(value)); break;
    case param::kOsc1Tune: osc[0].setTune(value); break;
    case param::kOsc2Tune: osc[1].setTune(value); break;
    case param::kOsc3Tune: osc[2].setTune(value); break;
    case param::kOsc1FrequencyMod: pitchAmount[0] = value; break;
    case param::kOsc2FrequencyMod: pitchAmount[1] = value; break;
    case param::kOsc3FrequencyMod: pitchAmount[2] = value; break;
    case param::kOsc1FrequencyModSource: pitchSource[0] = source(value); break;
    case param::kOsc2FrequencyModSource: pitchSource[1] = source(value); break;
    case param::kOsc3FrequencyModSource: pitchSource[2] = source(value); break;
    case param::kOsc1AmplitudeMod: ampModAmount[0] = value; break;
    case param::kOsc2AmplitudeMod: ampModAmount[1] = value; break;
    case param::kOsc3AmplitudeMod: ampModAmount[2] = value; break;
    case param::kOsc1AmplitudeModSource: ampModSource[0] = source(value); break;
    case param::kOsc2AmplitudeModSource: ampModSource[1] = source(value); break;
    case param::kOsc3AmplitudeModSource: ampModSource[2] = source(value); break;
    case param::kOsc2HardSync:
      // Step 1 always makes oscillator 1 the master, and step 2 the remaining oscillator. Any
      // other step turns sync off.
      osc[1].syncMaster = step(value) == 1 ? &osc[0] : (step(value) == 2 ? &osc[2] : nullptr);
      break;
    case param::kOsc3HardSync:
      osc[2].syncMaster = step(value) == 1 ? &osc[0] : (step(value) == 2 ? &osc[1] : nullptr);
      break;
    // The depth takes the normalized value, while the mod amount takes the plain value.
    case param::kOsc2LinearFM: linFMDepth[0] = normalized; break;
    case param::kOsc3LinearFM: linFMDepth[1] = normalized; break;
    case param::kOsc2LinearFMSource: linFMSource[0] = b; break;
    case param::kOsc3LinearFMSource: linFMSource[1] = b; break;
    case param::kOsc2LinearFMMod: linFMModAmount[0] = value; break;
    case param::kOsc3LinearFMMod: linFMModAmount[1] = value; break;
    case param::kOsc2LinearFMModSource: linFMModSource[0] = source(value); break;
    case param::kOsc3LinearFMModSource: linFMModSource[1] = source(value); break;
    case param::kLevelOsc1:
    case param::kLevelOsc2:
    case param::kLevelOsc3:
    // Relies on the four level parameters being consecutive: index - kLevelOsc1 gives 0 to 3, with
    // noise last.
    case param::kLevelNoise: mixLevel[index - param::kLevelOsc1] = normalized; break;
    case param::kPanOsc1:
    case param::kPanOsc2:
    case param::kPanOsc3:
    case param::kPanNoise: pan(index - param::kPanOsc1); break;
    case param::kFilterType:
      // The value is rounded and clamped to the three filter types, so an out-of-range value picks
      // the nearest end.
      voiceFilter.setType(static_cast<Properties::DCFType>(num::nearestIntClamped(value, 0, 2)));
      break;
    case param::kCutoff: voiceFilter.setCutoff(num::toInt(value), ampEG.isOn()); break;
    case param::kResonance: voiceFilter.setResonance(normalized); break;
    case param::kKeyboardTrack: keyTrack = value; break;
    case param::kFilterEGIntensity: filterEGIntensity = value; break;
    case param::kFilterCFM: cutoffModAmount = value; break;
    case param::kFilterCFMSource: cutoffModSource = source(value); break;
    case param::kVelocity: velocitySens = value; break;
    case param::kAmplifierAM: ampAMAmount = value; break;
    case param::kAmplifierAMSource: ampAMSource = source(value); break;
    case param::kMG1Mod: mgAmount[0] = value; break;
    case param::kMG2Mod: mgAmount[1] = value; break;
    case param::kVibratoMod: mgAmount[2] = value; break;
    case param::kMG1ModSource: mgSource[0] = source(value); break;
    case param::kMG2ModSource: mgSource[1] = source(value); break;
    case param::kVibratoModSource: mgSource[2] = source(value); break;
    default: break;
  }
}
