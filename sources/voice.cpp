#include "voice.h"

#include <cmath>

#include "numeric.h"
#include "velkaris.h"

const double Voice::kZero = 0.0;
const double Voice::kOne = 1.0;

Voice::Voice() = default;

void Voice::setMipMap(int i, MipMap* m) {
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
  targetPitch = owner ? owner->getFrequency(newNote) : newNote * 128;

  if (portaOn && (!legato || gate)) {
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
  xIndex = newXIndex > 0 ? newXIndex : 0;

  notePlusValue = note * (1.0 / 127.0);
  noteValue = notePlusValue * 2.0 - 1.0;
  velocityTarget = newVelocity * (1.0 / 127.0);
  if (!active) velocity = velocityTarget;

  if (!(portaOn && gate)) {
    for (int n = 0; n < 3; ++n)
      if (restart[n]) osc[n].restart();
  }

  filterEG.start();
  ampEG.start();
  eg1.start();
  eg2.start();

  active = gate = true;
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
  gate = false;
  if (!force && sustained) return;
  stopEnvelopes();
}

void Voice::setSustain(bool on) {
  sustained = on;
  if (gate || on) return;
  stopEnvelopes();
}

void Voice::setSoundOff() {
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
  if (p < 0.0) {
    spreadGain[0] = 1.0;
    spreadGain[1] = std::sqrt(p + 1.0);
  } else {
    spreadGain[0] = std::sqrt(1.0 - p);
    spreadGain[1] = 1.0;
  }
}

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
  const bool b = normalized >= 0.5;
  // Source values are truncated toward zero; NaN and huge values resolve to no source.
  auto source = [&](double v) { return getModSource(num::toInt(v, -1)); };
  // Pan law of the mixer: the far side falls linearly, the near side stays at 1.
  auto pan = [&](int k) {
    if (normalized <= 0.5) {
      panGain[k][0] = 1.0;
      panGain[k][1] = 2.0 * normalized;
    } else {
      panGain[k][0] = 2.0 * (1.0 - normalized);
      panGain[k][1] = 1.0;
    }
  };

  // Envelope groups: trigger, mod amount, mod source, attack, decay, sustain, release.
  if (index >= 93 && index <= 120) {
    const int k = (index - 93) / 7;
    EG* e = egs[k];
    switch ((index - 93) % 7) {
      case 0: e->setTrigger(b); break;
      case 1: egAmount[k] = value; break;
      case 2: egSource[k] = source(value); break;
      case 3: e->setAttack(value); break;
      case 4: e->setDecay(value); break;
      case 5: e->setSustain(value); break;
      case 6: e->setRelease(value); break;
    }
    return;
  }

  switch (index) {
    case 6: xMode = b; break;
    case 7: bendRange = value * 128.0; break;
    case 8:
      portaTime = value;
      portaOn = value > 0.0;
      break;
    case 9: legato = b; break;
    case 10: oscOn[0] = b; break;
    case 29: oscOn[1] = b; break;
    case 49: oscOn[2] = b; break;
    case 11: osc[0].dirty = 1; break;
    case 30: osc[1].dirty = 1; break;
    case 50: osc[2].dirty = 1; break;
    case 12: shape[0] = value; break;
    case 31: shape[1] = value; break;
    case 51: shape[2] = value; break;
    case 13: osc[0].interpolate = num::toInt(value, -1) == 0; osc[0].dirty = 1; break;
    case 32: osc[1].interpolate = num::toInt(value, -1) == 0; osc[1].dirty = 1; break;
    case 52: osc[2].interpolate = num::toInt(value, -1) == 0; osc[2].dirty = 1; break;
    case 14: shapeModAmount[0] = value; break;
    case 33: shapeModAmount[1] = value; break;
    case 53: shapeModAmount[2] = value; break;
    case 15: shapeModSource[0] = source(value); break;
    case 34: shapeModSource[1] = source(value); break;
    case 54: shapeModSource[2] = source(value); break;
    case 16: osc[0].startPhase = normalized; break;
    case 36: osc[1].startPhase = normalized; break;
    case 56: osc[2].startPhase = normalized; break;
    case 17: restart[0] = b; break;
    case 35: restart[1] = b; break;
    case 55: restart[2] = b; break;
    case 18: amByOsc[0] = value; break;
    case 19: amByOsc[1] = value; break;
    case 20: amModAmount = value; break;
    case 21: amModSource = source(value); break;
    case 22: osc[0].setOctave(num::toInt(value)); break;
    case 42: osc[1].setOctave(num::toInt(value)); break;
    case 62: osc[2].setOctave(num::toInt(value)); break;
    case 23: osc[0].setPitch(num::toInt(value)); break;
    case 43: osc[1].setPitch(num::toInt(value)); break;
    case 63: osc[2].setPitch(num::toInt(value)); break;
    case 24: osc[0].setTune(value); break;
    case 44: osc[1].setTune(value); break;
    case 64: osc[2].setTune(value); break;
    case 25: pitchAmount[0] = value; break;
    case 45: pitchAmount[1] = value; break;
    case 65: pitchAmount[2] = value; break;
    case 26: pitchSource[0] = source(value); break;
    case 46: pitchSource[1] = source(value); break;
    case 66: pitchSource[2] = source(value); break;
    case 27: ampModAmount[0] = value; break;
    case 47: ampModAmount[1] = value; break;
    case 67: ampModAmount[2] = value; break;
    case 28: ampModSource[0] = source(value); break;
    case 48: ampModSource[1] = source(value); break;
    case 68: ampModSource[2] = source(value); break;
    case 37:
      osc[1].syncMaster = value == 1.0 ? &osc[0] : (value == 2.0 ? &osc[2] : nullptr);
      break;
    case 57:
      osc[2].syncMaster = value == 1.0 ? &osc[0] : (value == 2.0 ? &osc[1] : nullptr);
      break;
    case 38: linFMDepth[0] = normalized; break;
    case 58: linFMDepth[1] = normalized; break;
    case 39: linFMSource[0] = b; break;
    case 59: linFMSource[1] = b; break;
    case 40: linFMModAmount[0] = value; break;
    case 60: linFMModAmount[1] = value; break;
    case 41: linFMModSource[0] = source(value); break;
    case 61: linFMModSource[1] = source(value); break;
    case 69: case 70: case 71: case 72: mixLevel[index - 69] = normalized; break;
    case 73: case 74: case 75: case 76: pan(index - 73); break;
    case 77:
      voiceFilter.setType(static_cast<Properties::DCFType>(num::toIntClamped(value, 0, 2)));
      break;
    case 78: voiceFilter.setCutoff(num::toInt(value), ampEG.isOn()); break;
    case 79: voiceFilter.setResonance(normalized); break;
    case 80: keyTrack = value; break;
    case 81: filterEGIntensity = value; break;
    case 82: cutoffModAmount = value; break;
    case 83: cutoffModSource = source(value); break;
    case 84: velocitySens = value; break;
    case 85: ampAMAmount = value; break;
    case 86: ampAMSource = source(value); break;
    case 125: mgAmount[0] = value; break;
    case 131: mgAmount[1] = value; break;
    case 136: mgAmount[2] = value; break;
    case 126: mgSource[0] = source(value); break;
    case 132: mgSource[1] = source(value); break;
    case 137: mgSource[2] = source(value); break;
    default: break;
  }
}
