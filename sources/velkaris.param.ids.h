#pragma once
// The parameters' count and names. It includes nothing, so tools that drive the instrument from
// outside (host stand-ins, the bank builder) use the same names.

// Parameters 0 .. 137 are the instrument's settings, 138 .. 152 placeholders named "reserved".
constexpr int kNumParams = 153;

// The parameters by name. The numbers are fixed: program and bank files, saved projects and hosts'
// automation all refer to parameters by number. The table in velkaris.param.cpp defines each row
// with its name from here and checks at compile time that row n is parameter n.
namespace param {
enum Id : int {
  kVolume = 0,
  kMasterTune = 1,
  kNumberOfVoices = 2,
  kUnisonMode = 3,
  kUnisonDetune = 4,
  kUnisonSpread = 5,
  kXMode = 6,
  kPitchBend = 7,
  kPortamento = 8,
  kPortamentoLegato = 9,

  kOsc1On = 10,
  kOsc1WaveTable = 11,
  kOsc1WaveShape = 12,
  kOsc1WaveMode = 13,
  kOsc1WaveShapeMod = 14,
  kOsc1WaveShapeModSource = 15,
  kOsc1StartPhase = 16,
  kOsc1RestartMode = 17,
  kOsc1AMByOsc2 = 18,
  kOsc1AMByOsc3 = 19,
  kOsc1AMMod = 20,
  kOsc1AMModSource = 21,
  kOsc1Octave = 22,
  kOsc1Pitch = 23,
  kOsc1Tune = 24,
  kOsc1FrequencyMod = 25,
  kOsc1FrequencyModSource = 26,
  kOsc1AmplitudeMod = 27,
  kOsc1AmplitudeModSource = 28,

  kOsc2On = 29,
  kOsc2WaveTable = 30,
  kOsc2WaveShape = 31,
  kOsc2WaveMode = 32,
  kOsc2WaveShapeMod = 33,
  kOsc2WaveShapeModSource = 34,
  kOsc2RestartMode = 35,
  kOsc2StartPhase = 36,
  kOsc2HardSync = 37,
  kOsc2LinearFM = 38,
  kOsc2LinearFMSource = 39,
  kOsc2LinearFMMod = 40,
  kOsc2LinearFMModSource = 41,
  kOsc2Octave = 42,
  kOsc2Pitch = 43,
  kOsc2Tune = 44,
  kOsc2FrequencyMod = 45,
  kOsc2FrequencyModSource = 46,
  kOsc2AmplitudeMod = 47,
  kOsc2AmplitudeModSource = 48,

  kOsc3On = 49,
  kOsc3WaveTable = 50,
  kOsc3WaveShape = 51,
  kOsc3WaveMode = 52,
  kOsc3WaveShapeMod = 53,
  kOsc3WaveShapeModSource = 54,
  kOsc3RestartMode = 55,
  kOsc3StartPhase = 56,
  kOsc3HardSync = 57,
  kOsc3LinearFM = 58,
  kOsc3LinearFMSource = 59,
  kOsc3LinearFMMod = 60,
  kOsc3LinearFMModSource = 61,
  kOsc3Octave = 62,
  kOsc3Pitch = 63,
  kOsc3Tune = 64,
  kOsc3FrequencyMod = 65,
  kOsc3FrequencyModSource = 66,
  kOsc3AmplitudeMod = 67,
  kOsc3AmplitudeModSource = 68,

  kLevelOsc1 = 69,
  kLevelOsc2 = 70,
  kLevelOsc3 = 71,
  kLevelNoise = 72,
  kPanOsc1 = 73,
  kPanOsc2 = 74,
  kPanOsc3 = 75,
  kPanNoise = 76,

  kFilterType = 77,
  kCutoff = 78,
  kResonance = 79,
  kKeyboardTrack = 80,
  kFilterEGIntensity = 81,
  kFilterCFM = 82,
  kFilterCFMSource = 83,
  kVelocity = 84,
  kAmplifierAM = 85,
  kAmplifierAMSource = 86,

  kChorus = 87,
  kChorusDelay = 88,
  kChorusSpeed = 89,
  kChorusDepth = 90,
  kChorusFeedback = 91,
  kChorusMix = 92,

  kFilterEGTrigger = 93,
  kFilterEGMod = 94,
  kFilterEGModSource = 95,
  kFilterEGAttack = 96,
  kFilterEGDecay = 97,
  kFilterEGSustain = 98,
  kFilterEGRelease = 99,
  kAmpEGTrigger = 100,
  kAmpEGMod = 101,
  kAmpEGModSource = 102,
  kAmpEGAttack = 103,
  kAmpEGDecay = 104,
  kAmpEGSustain = 105,
  kAmpEGRelease = 106,
  kLinEG1Trigger = 107,
  kLinEG1Mod = 108,
  kLinEG1ModSource = 109,
  kLinEG1Attack = 110,
  kLinEG1Decay = 111,
  kLinEG1Sustain = 112,
  kLinEG1Release = 113,
  kLinEG2Trigger = 114,
  kLinEG2Mod = 115,
  kLinEG2ModSource = 116,
  kLinEG2Attack = 117,
  kLinEG2Decay = 118,
  kLinEG2Sustain = 119,
  kLinEG2Release = 120,

  kMG1Frequency = 121,
  kMG1Waveform = 122,
  kMG1SyncToHost = 123,
  kMG1SyncRate = 124,
  kMG1Mod = 125,
  kMG1ModSource = 126,
  kMG2Frequency = 127,
  kMG2Waveform = 128,
  kMG2SyncToHost = 129,
  kMG2SyncRate = 130,
  kMG2Mod = 131,
  kMG2ModSource = 132,
  kVibratoFrequency = 133,
  kVibratoSyncToHost = 134,
  kVibratoSyncRate = 135,
  kVibratoMod = 136,
  kVibratoModSource = 137,

  // kFirstReserved .. kNumParams - 1: the "reserved" placeholders.
  kFirstReserved = 138,
};

// The four envelopes (filter, amplifier, linear 1 and 2) each have these parameters, in this
// order from their trigger; the voice handles them as one group.
inline constexpr int kEGTrigger = 0, kEGMod = 1, kEGModSource = 2, kEGAttack = 3, kEGDecay = 4,
                     kEGSustain = 5, kEGRelease = 6, kEGParamCount = 7;
static_assert(kFilterEGRelease - kFilterEGTrigger == kEGRelease);
static_assert(kAmpEGTrigger == kFilterEGTrigger + kEGParamCount);
static_assert(kLinEG1Trigger == kAmpEGTrigger + kEGParamCount);
static_assert(kLinEG2Trigger == kLinEG1Trigger + kEGParamCount);
static_assert(kLinEG2Release == kLinEG2Trigger + kEGRelease);
}  // namespace param

static_assert(param::kFirstReserved < kNumParams);
