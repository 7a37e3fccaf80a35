// The parameter table: every parameter's name, kind, range, step, default, shape and display.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "labels.h"
#include "numeric.h"
#include "velkaris.h"
#include "velkaris.param.h"

// ---- display functions ----

void setDisplayTextForDB(double value, WDL_String& text) {
  // Anything at or below zero shows "-oo", since the logarithm needs a positive value. Otherwise
  // this is gain in decibels: 0.5 shows "-6.0", 1 shows "0.0" and 2 shows "6.0".
  if (value <= 0.0)
    text.SetFormatted(8, "-oo");
  else
    text.SetFormatted(8, "%.1f", 20.0 * std::log10(value));
}

// Shows the value as a hundredth of itself, with no decimals, so the range -1 .. 1 reads as -100
// .. 100 and 0.25 shows "25".
void setDisplayTextForCent(double value, WDL_String& text) {
  text.SetFormatted(12, "%.0f", value * 100.0);
}

// The sign is always written, and the magnitude is floored without it. So 3 shows "+3", -3 shows
// "-3" and 0 shows "+0".
void setDisplayTextForPitch(double value, WDL_String& text) {
  if (value < 0.0)
    text.SetFormatted(12, "-%.0f", std::floor(-value));
  else
    text.SetFormatted(12, "+%.0f", std::floor(value));
}

// Squares the value but keeps its sign, then scales by 48. So 0.5 shows "12.00", -0.5 shows
// "-12.00" and 1 shows "48.00".
void setDisplayTextForFM(double value, WDL_String& text) {
  text.SetFormatted(8, "%.2f", value * std::fabs(value) * 12.0 * 4.0);
}

// Shows a left:right split in percent. 0 shows "100:0", 0.5 shows "50:50" and 0.25 shows "75:25".
void setDisplayTextForPan(double value, WDL_String& text) {
  text.SetFormatted(8, "%.0f:%.0f", 100.0 - 100.0 * value, 100.0 * value);
}

// Scales a normalized value to a whole pitch index and clamps it to 0 .. kCutoffPitchSpan. Inputs
// outside 0 .. 1 therefore land on the ends. applyParam scales the Cutoff by the same span, so the
// display and the sound agree.
int cutoffPitchIndex(double normalized) {
  return num::toIntClamped(kCutoffPitchSpan * normalized, 0, static_cast<int>(kCutoffPitchSpan));
}

// The filters do not take the Cutoff's real value x: they take the pitch index 17281 * n of its
// normalized value n, and the Cutoff's curve (exponent 0.5, x = sqrt(n)) makes n = x * x. The text
// shows that frequency, so that it names what is heard (at x = 0.7071 about 403 Hz, not 2029 Hz).
void setDisplayTextForFrequency(double value, WDL_String& text) {
  // Clamps the real value to 0 .. 1 before squaring, so a stray value outside the range cannot
  // push the pitch index past its ends.
  const double x = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
  const double n = std::pow(x, 2.0);  // the shape's own real -> normalized step
  // The frequency from Synth::convert2Hz is cut to a whole number of Hz, with no rounding.
  text.SetFormatted(12, "%d", static_cast<int>(Synth::convert2Hz(cutoffPitchIndex(n))));
}

// ---- the table ----

namespace {

using DisplayFn = void (*)(double, WDL_String&);

// Cont: a real value; Steps: a real value held in whole steps (the pitches, which have a display
// function of their own and so are no integer parameters); Int and Enum: whole values.
enum class Kind { Cont, Steps, Int, Enum };

// One row holds everything initParameters needs for one parameter. index is checked against the
// row's position at compile time. labels and labelCount are filled only by list(), and they stay
// null and zero for every other kind.
struct Row {
  int index;
  const char* name;
  Kind kind;
  double min, max, step, def;
  double curve;  // 0: linear; else the exponent of the power curve
  DisplayFn display;
  const char* const* labels;
  int labelCount;
};

// A curve of 0 means linear. powCurve passes its exponent through unchanged, so an exponent of 0
// cannot be expressed and would be taken as linear.
constexpr double kLinear = 0.0;
constexpr double powCurve(double exponent) { return exponent; }
// The framework's number display, with the decimals of the step.
constexpr DisplayFn kNumber = nullptr;

// A continuous row carries its own step, curve and display, and never has labels.
constexpr Row cont(int i, const char* name, double min, double max, double step, double def,
                   double curve, DisplayFn display) {
  return {i, name, Kind::Cont, min, max, step, def, curve, display, nullptr, 0};
}
// Played as whole steps only, so held as them: a host's float copy of a step is that step.
constexpr Row steps(int i, const char* name, double min, double max, double def, DisplayFn display) {
  // The step is fixed at 1 and the shape at linear, so only whole values between min and max can
  // be held. initParameters marks these rows as stepped.
  return {i, name, Kind::Steps, min, max, 1, def, kLinear, display, nullptr, 0};
}
// Whole ranges are stored as doubles in the row. initParameters casts them back to int. The
// framework's number display is always used for these rows.
constexpr Row integer(int i, const char* name, int min, int max, int def) {
  return {i, name, Kind::Int, double(min), double(max), 1, double(def), kLinear, kNumber, nullptr, 0};
}
// The label count and the maximum both come from the array's size. An array of two labels gives a
// range of 0 .. 1 and a count of 2, so a row can never name more labels than it has.
template <std::size_t N>
constexpr Row list(int i, const char* name, int def, const char* const (&labels)[N]) {
  return {i,       name,    Kind::Enum, 0, double(N - 1), 1, double(def), kLinear, kNumber,
          labels,  int(N)};
}

// clang-format off
constexpr Row kTable[] = {
  // parameter                           name                     min    max    step   default curve         display
  cont(param::kVolume,                 "Volume",                 0,     1,    0.01,  0.5,   kLinear,      setDisplayTextForDB),
  cont(param::kMasterTune,             "Master Tune",           -1,     1,    0.01,  0,     kLinear,      setDisplayTextForCent),
  list(param::kNumberOfVoices,         "Number of Voices",                           0,                   labelPolyphonyModes),
  list(param::kUnisonMode,             "Unison Mode",                                0,                   labelOffOn),
  cont(param::kUnisonDetune,           "Unison Detune",          0,     1,    0.01,  0.1,   kLinear,      kNumber),
  cont(param::kUnisonSpread,           "Unison Spread",          0,     1,    0.01,  0.5,   kLinear,      kNumber),
  list(param::kXMode,                  "X-Mode",                                     0,                   labelOffOn),
  integer(param::kPitchBend,           "Pitch Bend",           -12,    12,           2),
  cont(param::kPortamento,             "Portamento",             0,     1,    0.01,  0,     powCurve(2),  kNumber),
  list(param::kPortamentoLegato,       "Portamento Legato",                          0,                   labelOffOn),
  list(param::kOsc1On,                 "Osc 1 Off/On",                               1,                   labelOffOn),
  integer(param::kOsc1WaveTable,       "Wave Table 1",           0, 65535,           0),
  cont(param::kOsc1WaveShape,          "Wave Shape 1",           0,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kOsc1WaveMode,           "Wave Mode 1",                                0,                   labelWaveMode),
  cont(param::kOsc1WaveShapeMod,       "Wave Shape Mod 1",      -1,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kOsc1WaveShapeModSource, "Wave Shape Mod 1",                           0,                   labelModSources),
  cont(param::kOsc1StartPhase,         "Start Phase 1",          0,   360,    1,     0,     kLinear,      kNumber),
  list(param::kOsc1RestartMode,        "Restart Mode 1",                             0,                   labelRestartMode),
  cont(param::kOsc1AMByOsc2,           "AM by Osc 2",            0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kOsc1AMByOsc3,           "AM Osc 3",               0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kOsc1AMMod,              "AM Mod",                -1,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kOsc1AMModSource,        "AM Mod",                                     0,                   labelModSources),
  list(param::kOsc1Octave,             "Octave 1",                                   1,                   labelOctave),
  steps(param::kOsc1Pitch,             "Pitch 1",              -12,    12,           0,                   setDisplayTextForPitch),
  cont(param::kOsc1Tune,               "Tune 1",                -1,     1,    0.01,  0,     kLinear,      setDisplayTextForCent),
  cont(param::kOsc1FrequencyMod,       "Frequency Mod 1",       -1,     1,    0.005, 0,     kLinear,      setDisplayTextForFM),
  list(param::kOsc1FrequencyModSource, "Frequency Mod 1",                            0,                   labelModSources),
  cont(param::kOsc1AmplitudeMod,       "Amplitude Mod 1",       -1,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kOsc1AmplitudeModSource, "Amplitude Mod 1",                            0,                   labelModSources),
  list(param::kOsc2On,                 "Osc 2 Off/On",                               1,                   labelOffOn),
  integer(param::kOsc2WaveTable,       "Wave Table 2",           0, 65535,           0),
  cont(param::kOsc2WaveShape,          "Wave Shape 2",           0,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kOsc2WaveMode,           "Wave Mode 2",                                0,                   labelWaveMode),
  cont(param::kOsc2WaveShapeMod,       "Wave Shape Mod 2",      -1,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kOsc2WaveShapeModSource, "Wave Shape Mod 2",                           0,                   labelModSources),
  list(param::kOsc2RestartMode,        "Restart Mode 2",                             0,                   labelRestartMode),
  cont(param::kOsc2StartPhase,         "Start Phase 2",          0,   360,    1,     0,     kLinear,      kNumber),
  list(param::kOsc2HardSync,           "Hard Sync 2",                                0,                   labelHardSync2),
  cont(param::kOsc2LinearFM,           "Linear FM 2",            0,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kOsc2LinearFMSource,     "Linear FM 2",                                0,                   labelLinFM2),
  cont(param::kOsc2LinearFMMod,        "Linear FM Mod 2",       -1,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kOsc2LinearFMModSource,  "Linear FM Mod 2",                            0,                   labelModSources),
  list(param::kOsc2Octave,             "Octave 2",                                   1,                   labelOctave),
  steps(param::kOsc2Pitch,             "Pitch 2",              -12,    12,           0,                   setDisplayTextForPitch),
  cont(param::kOsc2Tune,               "Tune 2",                -1,     1,    0.01,  0,     kLinear,      setDisplayTextForCent),
  cont(param::kOsc2FrequencyMod,       "Frequency Mod 2",       -1,     1,    0.005, 0,     kLinear,      setDisplayTextForFM),
  list(param::kOsc2FrequencyModSource, "Frequency Mod 2",                            0,                   labelModSources),
  cont(param::kOsc2AmplitudeMod,       "Amplitude Mod 2",       -1,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kOsc2AmplitudeModSource, "Amplitude Mod 2",                            0,                   labelModSources),
  list(param::kOsc3On,                 "Osc 3 Off/On",                               1,                   labelOffOn),
  integer(param::kOsc3WaveTable,       "Wave Table 3",           0, 65535,           0),
  cont(param::kOsc3WaveShape,          "Wave Shape 3",           0,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kOsc3WaveMode,           "Wave Mode 3",                                0,                   labelWaveMode),
  cont(param::kOsc3WaveShapeMod,       "Wave Shape Mod 3",      -1,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kOsc3WaveShapeModSource, "Wave Shape Mod 3",                           0,                   labelModSources),
  list(param::kOsc3RestartMode,        "Restart Mode 3",                             0,                   labelRestartMode),
  cont(param::kOsc3StartPhase,         "Start Phase 3",          0,   360,    1,     0,     kLinear,      kNumber),
  list(param::kOsc3HardSync,           "Hard Sync 3",                                0,                   labelHardSync3),
  cont(param::kOsc3LinearFM,           "Linear FM 3",            0,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kOsc3LinearFMSource,     "Linear FM 3",                                0,                   labelLinFM3),
  cont(param::kOsc3LinearFMMod,        "Linear FM Mod 3",       -1,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kOsc3LinearFMModSource,  "Linear FM Mod 3",                            0,                   labelModSources),
  list(param::kOsc3Octave,             "Octave 3",                                   1,                   labelOctave),
  steps(param::kOsc3Pitch,             "Pitch 3",              -12,    12,           0,                   setDisplayTextForPitch),
  cont(param::kOsc3Tune,               "Tune 3",                -1,     1,    0.01,  0,     kLinear,      setDisplayTextForCent),
  cont(param::kOsc3FrequencyMod,       "Frequency Mod 3",       -1,     1,    0.005, 0,     kLinear,      setDisplayTextForFM),
  list(param::kOsc3FrequencyModSource, "Frequency Mod 3",                            0,                   labelModSources),
  cont(param::kOsc3AmplitudeMod,       "Amplitude Mod 3",       -1,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kOsc3AmplitudeModSource, "Amplitude Mod 3",                            0,                   labelModSources),
  cont(param::kLevelOsc1,              "Level Osc 1",            0,     2,    0.01,  1,     kLinear,      setDisplayTextForDB),
  cont(param::kLevelOsc2,              "Level Osc 2",            0,     2,    0.01,  1,     kLinear,      setDisplayTextForDB),
  cont(param::kLevelOsc3,              "Level Osc 3",            0,     2,    0.01,  1,     kLinear,      setDisplayTextForDB),
  cont(param::kLevelNoise,             "Level Noise",            0,     2,    0.01,  0,     kLinear,      setDisplayTextForDB),
  cont(param::kPanOsc1,                "Pan Osc 1",              0,     1,    0.01,  0.5,   kLinear,      setDisplayTextForPan),
  cont(param::kPanOsc2,                "Pan Osc 2",              0,     1,    0.01,  0.5,   kLinear,      setDisplayTextForPan),
  cont(param::kPanOsc3,                "Pan Osc 3",              0,     1,    0.01,  0.5,   kLinear,      setDisplayTextForPan),
  cont(param::kPanNoise,               "Pan Noise",              0,     1,    0.01,  0.5,   kLinear,      setDisplayTextForPan),
  list(param::kFilterType,             "Filter Type",                                0,                   labelDCFType),
  cont(param::kCutoff,                 "Cutoff",                 0,     1,    0.001, 1,     powCurve(0.5), setDisplayTextForFrequency),
  cont(param::kResonance,              "Resonance",              0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kKeyboardTrack,          "Keyboard Track",         0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kFilterEGIntensity,      "Filter EG Intensity",   -1,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kFilterCFM,              "Filter cFM",            -1,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kFilterCFMSource,        "Filter cFM",                                 0,                   labelModSources),
  cont(param::kVelocity,               "Velocity",               0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kAmplifierAM,            "Amplifier AM",          -1,     1,    0.01,  0,     kLinear,      kNumber),
  list(param::kAmplifierAMSource,      "Amplifier AM",                               0,                   labelModSources),
  list(param::kChorus,                 "Chorus",                                     0,                   labelOffOn),
  cont(param::kChorusDelay,            "Chorus Delay",           0,     1,    0.01,  0.5,   kLinear,      kNumber),
  cont(param::kChorusSpeed,            "Chorus Speed",           0.01, 25,    0.01,  0.3,   powCurve(4),  kNumber),
  cont(param::kChorusDepth,            "Chorus Depth",           0,     1,    0.01,  0.15,  kLinear,      kNumber),
  cont(param::kChorusFeedback,         "Chorus Feedback",       -1,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kChorusMix,              "Chorus Mix",             0,     1,    0.01,  0.5,   kLinear,      setDisplayTextForPan),
  list(param::kFilterEGTrigger,        "Filter EG Trigger",                          0,                   labelEGTrigger),
  cont(param::kFilterEGMod,            "Filter EG Mod",         -1,     1,    0.01,  1,     kLinear,      kNumber),
  list(param::kFilterEGModSource,      "Filter EG Mod",                              1,                   labelModSources),
  cont(param::kFilterEGAttack,         "Filter EG Attack",       0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kFilterEGDecay,          "Filter EG Decay",        0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kFilterEGSustain,        "Filter EG Sustain",      0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kFilterEGRelease,        "Filter EG Release",      0,     1,    0.01,  0.1,   kLinear,      kNumber),
  list(param::kAmpEGTrigger,           "Amp EG Trigger",                             0,                   labelEGTrigger),
  cont(param::kAmpEGMod,               "Amp EG Mod",            -1,     1,    0.01,  1,     kLinear,      kNumber),
  list(param::kAmpEGModSource,         "Amp EG Mod",                                 1,                   labelModSources),
  cont(param::kAmpEGAttack,            "Amp EG Attack",          0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kAmpEGDecay,             "Amp EG Decay",           0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kAmpEGSustain,           "Amp EG Sustain",         0,     1,    0.01,  1,     kLinear,      kNumber),
  cont(param::kAmpEGRelease,           "Amp EG Release",         0,     1,    0.01,  0.1,   kLinear,      kNumber),
  list(param::kLinEG1Trigger,          "Lin EG 1 Trigger",                           0,                   labelEGTrigger),
  cont(param::kLinEG1Mod,              "Lin EG 1 Mod",          -1,     1,    0.01,  1,     kLinear,      kNumber),
  list(param::kLinEG1ModSource,        "Lin EG 1 Mod",                               1,                   labelModSources),
  cont(param::kLinEG1Attack,           "Lin EG 1 Attack",        0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kLinEG1Decay,            "Lin EG 1 Decay",         0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kLinEG1Sustain,          "Lin EG 1 Sustain",       0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kLinEG1Release,          "Lin EG 1 Release",       0,     1,    0.01,  0.1,   kLinear,      kNumber),
  list(param::kLinEG2Trigger,          "Lin EG 2 Trigger",                           0,                   labelEGTrigger),
  cont(param::kLinEG2Mod,              "Lin EG 2 Mod",          -1,     1,    0.01,  1,     kLinear,      kNumber),
  list(param::kLinEG2ModSource,        "Lin EG 2 Mod",                               1,                   labelModSources),
  cont(param::kLinEG2Attack,           "Lin EG 2 Attack",        0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kLinEG2Decay,            "Lin EG 2 Decay",         0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kLinEG2Sustain,          "Lin EG 2 Sustain",       0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(param::kLinEG2Release,          "Lin EG 2 Release",       0,     1,    0.01,  0.1,   kLinear,      kNumber),
  cont(param::kMG1Frequency,           "MG 1 Frequency",         0.01, 100,   0.01,  0.3,   powCurve(4),  kNumber),
  list(param::kMG1Waveform,            "MG 1 Waveform",                              0,                   labelMGWaveform),
  list(param::kMG1SyncToHost,          "MG 1 Sync to Host",                          0,                   labelOffOn),
  list(param::kMG1SyncRate,            "MG 1 Sync Rate",                             9,                   labelSyncRates),
  cont(param::kMG1Mod,                 "MG 1 Mod",              -1,     1,    0.01,  1,     kLinear,      kNumber),
  list(param::kMG1ModSource,           "MG 1 Mod",                                   1,                   labelModSources),
  cont(param::kMG2Frequency,           "MG 2 Frequency",         0.01, 100,   0.01,  0.3,   powCurve(4),  kNumber),
  list(param::kMG2Waveform,            "MG 2 Waveform",                              0,                   labelMGWaveform),
  list(param::kMG2SyncToHost,          "MG 2 Sync to Host",                          0,                   labelOffOn),
  list(param::kMG2SyncRate,            "MG 2 Sync Rate",                             9,                   labelSyncRates),
  cont(param::kMG2Mod,                 "MG 2 Mod",              -1,     1,    0.01,  1,     kLinear,      kNumber),
  list(param::kMG2ModSource,           "MG 2 Mod",                                   1,                   labelModSources),
  cont(param::kVibratoFrequency,       "Vibrato Frequency",      0.01, 100,   0.01,  5.8,   powCurve(4),  kNumber),
  list(param::kVibratoSyncToHost,      "Vibrato Sync to Host",                       0,                   labelOffOn),
  list(param::kVibratoSyncRate,        "Vibrato Sync Rate",                          9,                   labelSyncRates),
  cont(param::kVibratoMod,             "Vibrato Mod",           -1,     1,    0.01,  0.1,   kLinear,      kNumber),
  list(param::kVibratoModSource,       "Vibrato Mod",                                8,                   labelModSources),
  // 138 .. 152: "reserved" placeholders, added below.
};
// clang-format on

constexpr int kFirstReserved = param::kFirstReserved;
// The table must hold exactly the non-reserved parameters. Adding or removing a parameter without
// its row fails to compile.
static_assert(std::size(kTable) == kFirstReserved, "one row for each of the parameters 0 .. 137");

// Each row names its parameter: row i must define parameter i, so every name stands for its row.
constexpr bool rowsInIndexOrder() {
  // Runs at compile time. It returns false at the first row whose index differs from its position.
  for (int i = 0; i < kFirstReserved; ++i)
    if (kTable[i].index != i) return false;
  return true;
}
// With this check, initParameters can use a row's position as its parameter index. A row moved out
// of place stops the build instead of initializing the wrong parameter.
static_assert(rowsInIndexOrder(), "row i defines parameter i");

}  // namespace

// Makes an enumerated parameter with count entries and the given default. It then names each entry
// from labels, so labels must have at least count elements.
void Velkaris::initListParameter(int paramIdx, const char* name, int defaultIdx, int count,
                                 const char* const* labels) {
  iplug::IParam* p = GetParam(paramIdx);
  p->InitEnum(name, defaultIdx, count, "", 0, "");
  for (int i = 0; i < count; ++i) p->SetDisplayText(i, labels[i]);
}

// Walks the table in index order, turning each row into a framework parameter by its kind. It then
// gives every index from kFirstReserved up to kNumParams a placeholder.
void Velkaris::initParameters() {
  for (int i = 0; i < kFirstReserved; ++i) {
    const Row& r = kTable[i];
    switch (r.kind) {
      case Kind::Cont:
      case Kind::Steps: {
        // Left empty when the row has no display function. That is the case for kNumber, which is
        // null, and then the framework's own number display is used.
        iplug::IParam::DisplayFunc display;
        if (r.display) display = r.display;
        // Only Steps rows are flagged as stepped. Cont rows with the same linear shape move freely
        // between steps.
        const int flags = r.kind == Kind::Steps ? iplug::IParam::kFlagStepped : 0;
        // A nonzero curve becomes a power shape with that exponent. For example, the Cutoff's 0.5
        // becomes a square-root mapping from normalized to real.
        if (r.curve != kLinear)
          GetParam(i)->InitDouble(r.name, r.def, r.min, r.max, r.step, "", flags, "",
                                  iplug::IParam::ShapePowCurve(r.curve),
                                  iplug::IParam::kUnitCustom, display);
        else
          GetParam(i)->InitDouble(r.name, r.def, r.min, r.max, r.step, "", flags, "",
                                  iplug::IParam::ShapeLinear(), iplug::IParam::kUnitCustom,
                                  display);
        break;
      }
      // Integer rows take the framework's plain integer parameter, with no unit, flags or group.
      case Kind::Int:
        GetParam(i)->InitInt(r.name, static_cast<int>(r.def), static_cast<int>(r.min),
                             static_cast<int>(r.max), "", 0, "");
        break;
      // List rows pass through initListParameter, which both makes the enum and names each of its
      // entries.
      case Kind::Enum:
        initListParameter(i, r.name, static_cast<int>(r.def), r.labelCount, r.labels);
        break;
    }
  }
  // Reserved parameters are integers from 0 to 1 with a default of 0. They are never read by
  // applyParam's switch cases, so they fall through to the voices as plain values.
  for (int i = kFirstReserved; i < kNumParams; ++i)
    GetParam(i)->InitInt("reserved", 0, 0, 1, "", 0, "");
}

// ---- parameter handler ----

constexpr int32_t Velkaris::numVoices[7];

// Called for every parameter change. Whatever the calling thread, a change is either applied at
// once or left as a pending bit, and applyPendingParams applies it later.
void Velkaris::OnParamChange(int index) {
  Synth::OnParamChange(index);  // a waiting MIDI learn step takes the index first
  // Indexes outside the table are dropped after the base class has seen them, so MIDI learn still
  // gets them.
  if (index < 0 || index >= kNumParams) return;
  // A change to any of the three wave-table parameters asks for a table build, whatever thread
  // calls. The build itself is placed by requestTableBuild.
  for (int k = 0; k < 3; ++k)
    if (index == kWaveTableParams[k]) requestTableBuild(k);
  // The voices, the held keys and the generators belong to the audio thread while it runs, and
  // to the main thread while it does not. The worker never touches them: its changes always wait
  // for the audio thread (or the next reset).
  const Caller who = caller();
  // The change is applied directly on the audio thread. It is also applied directly by an Other
  // caller while audio is inactive. Every other caller, including the worker, only marks the
  // change.
  if (who == Caller::Audio || (who == Caller::Other && !audioActive.load())) {
    applyParam(index);
  } else {
    // Sets one bit per parameter, with word index / 64 and bit index % 64. Index 137 sets bit 9 of
    // word 2. Several changes to the same parameter before it is applied collapse into one bit,
    // and applyParam later reads the latest value.
    pendingParams_[index >> 6].fetch_or(uint64_t{1} << (index & 63));
  }
}

// Applies every marked parameter once and clears its mark. It is meant for the thread that owns
// the voices.
void Velkaris::applyPendingParams() {
  for (int w = 0; w < kFlagWords; ++w) {
    // Takes and clears a whole word in one atomic step. A bit set after this exchange stays marked
    // for the next call, so no change is lost.
    uint64_t bits = pendingParams_[w].exchange(0);
    while (bits) {
      // Finds the lowest set bit. Within a word, parameters are applied in rising index order: for
      // bits 0b1010, b is 1 and then 3.
      const int b = __builtin_ctzll(bits);
      bits &= bits - 1;
      // The word and bit give back the parameter index, reversing the split made in OnParamChange.
      applyParam(w * 64 + b);
    }
  }
}

// Pushes one parameter's value into the synth. Global parameters change the instrument's fields
// and return early. Every other parameter may first update instrument state or the editor, and is
// then rescaled if needed and handed to every voice.
void Velkaris::applyParam(int index) {
  const iplug::IParam* changed = GetParam(index);
  if (!changed) return;
  // b is the real value in the row's range, and f is its normalized 0 .. 1 form. The two differ
  // for curved or offset ranges.
  const double b = changed->Value();
  const double f = changed->GetNormalized();
  // Switches are read from the normalized value. In a two-entry list, entry 0 normalizes to 0 and
  // entry 1 to 1, so 0.5 splits them.
  const bool on = f >= 0.5;
  // Turns a rate in Hz into a period of 1000 / hz before num::wholeTicks. 5.8 Hz gives about 172.4
  // before that call.
  auto ticks = [](double hz) { return num::wholeTicks(1000.0 / hz); };

  switch (index) {
    // Global parameters: the instrument's own fields and the shared objects only.
    case param::kVolume: volume = f; return;
    // The master tune of -1 .. 1 is scaled by 128, so 0.5 gives 64. The voices' tune offsets are
    // then rebuilt from it.
    case param::kMasterTune:
      tune = b * 128.0;
      setTune();
      return;
    // Sound is stopped before the voice count changes. The gain is 1 / sqrt(count), so 4 voices
    // give 0.5. Tune and pan are then respread over the new count.
    case param::kNumberOfVoices:
      setSoundOff();
      // The entry is clamped to 0 .. 6, the seven entries of numVoices, so an out-of-range value
      // still picks a valid count.
      voiceCount = numVoices[num::nearestIntClamped(b, 0, 6)];
      unisonGain = 1.0 / std::sqrt(static_cast<double>(voiceCount));
      setTune();
      setSpread();
      return;
    // Stops all sound and respreads tune and pan, since unison decides whether the voices share
    // one tune and pan or are spread apart.
    case param::kUnisonMode:
      setSoundOff();
      unison = b >= 0.5;
      setTune();
      setSpread();
      updateUI(param::kUnisonMode, false);
      return;
    case param::kUnisonDetune:
      // Detune's range is 0 .. 1 and linear, so f here equals the real value. It is scaled by 128
      // like the master tune.
      detune = f * 128.0;
      setTune();
      return;
    case param::kUnisonSpread:
      spread = f;
      setSpread();
      return;
    // The chorus state is cleared on every switch, either way.
    case param::kChorus:
      chorusOn = on;
      chorus.clear();
      return;
    case param::kChorusDelay: chorus.delay = b; return;
    // The chorus LFO is set by period, not by frequency, using the ticks conversion above.
    case param::kChorusSpeed: chorus.lfo.setPeriod(ticks(b)); return;
    case param::kChorusDepth: chorus.depth = b; return;
    case param::kChorusFeedback: chorus.feedback = b; return;
    case param::kChorusMix: chorus.setMix(b); return;
    case param::kMG1Frequency: mgs[0].setPeriod(ticks(b)); return;
    // Clamped to the last waveform, so a stored value beyond the list cannot index past it.
    case param::kMG1Waveform: mgs[0].type = num::nearestIntClamped(b, 0, MG::kNumWaveforms - 1); return;
    // The sync flag is kept both in mgSync and in the generator itself. The editor is then told to
    // refresh this parameter.
    case param::kMG1SyncToHost:
      mgSync[0] = on;
      mgs[0].setSync(mgSync[0]);
      updateUI(param::kMG1SyncToHost, false);
      return;
    case param::kMG1SyncRate:
      // Sync rates are clamped to the clock's rate table in the same way as waveforms.
      mgs[0].syncRateIndex = num::nearestIntClamped(b, 0, Clock::kNumRates - 1);
      return;
    case param::kMG2Frequency: mgs[1].setPeriod(ticks(b)); return;
    case param::kMG2Waveform: mgs[1].type = num::nearestIntClamped(b, 0, MG::kNumWaveforms - 1); return;
    case param::kMG2SyncToHost:
      mgSync[1] = on;
      mgs[1].setSync(mgSync[1]);
      updateUI(param::kMG2SyncToHost, false);
      return;
    case param::kMG2SyncRate:
      mgs[1].syncRateIndex = num::nearestIntClamped(b, 0, Clock::kNumRates - 1);
      return;
    // The third generator serves as the vibrato. It takes the same period conversion as the two
    // MGs.
    case param::kVibratoFrequency: mgs[2].setPeriod(ticks(b)); return;
    case param::kVibratoSyncToHost:
      mgSync[2] = on;
      mgs[2].setSync(mgSync[2]);
      updateUI(param::kVibratoSyncToHost, false);
      return;
    case param::kVibratoSyncRate:
      mgs[2].syncRateIndex = num::nearestIntClamped(b, 0, Clock::kNumRates - 1);
      return;

    // Voice parameters that first change the instrument or refresh the editor.
    case param::kXMode:
      // Turning X-Mode on resets xModeOsc to -1. The change still reaches the voices below.
      xMode = on;
      if (xMode) xModeOsc = -1;
      break;
    // A switch is stored for the instrument, then the wave table's editor view is refreshed. Its
    // value is also passed on to the voices.
    case param::kOsc1On: oscOn[0] = on; updateUI(param::kOsc1WaveTable, false); break;
    case param::kOsc2On: oscOn[1] = on; updateUI(param::kOsc2WaveTable, false); break;
    case param::kOsc3On: oscOn[2] = on; updateUI(param::kOsc3WaveTable, false); break;
    // Shape, mode and start phase change the drawn wave, so each of them refreshes its
    // oscillator's wave-table view.
    case param::kOsc1WaveShape:
    case param::kOsc1WaveMode:
    case param::kOsc1StartPhase: updateUI(param::kOsc1WaveTable, false); break;
    case param::kOsc2WaveShape:
    case param::kOsc2WaveMode:
    case param::kOsc2StartPhase: updateUI(param::kOsc2WaveTable, false); break;
    case param::kOsc3WaveShape:
    case param::kOsc3WaveMode:
    case param::kOsc3StartPhase: updateUI(param::kOsc3WaveTable, false); break;
    default: break;
  }

  // The value the voices take: rescaled for some, the real value for the rest.
  double value = b;
  // Only the parameters listed here are rescaled. Every other parameter reaches the voices as its
  // real value.
  switch (index) {
    case param::kOsc1FrequencyMod:
    case param::kOsc2FrequencyMod:
    // Squaring while keeping the sign gives fine control near zero. 0.5 gives 0.25 * 6145 =
    // 1536.25, and -1 gives -6145.
    case param::kOsc3FrequencyMod: value = b * std::fabs(b) * 6145.0; break;
    // The voices get the pitch index of the normalized value, not of the real value, which matches
    // setDisplayTextForFrequency.
    case param::kCutoff: value = kCutoffPitchSpan * f; break;
    case param::kKeyboardTrack: value = b * 128.0; break;
    // The same signed square as the FM rescale, with a larger span: 0.5 gives 3840.25.
    case param::kFilterEGIntensity: value = b * std::fabs(b) * 15361.0; break;
    case param::kFilterCFM: value = b * std::fabs(b) * 12289.0; break;
    case param::kLinEG1Attack:
    case param::kLinEG1Decay:
    case param::kLinEG1Release:
    case param::kLinEG2Attack:
    case param::kLinEG2Decay:
    // The linear EG times are squared, so 0.5 becomes 0.25.
    case param::kLinEG2Release: value = b * b; break;
    // The signed square alone, with no span: -0.5 becomes -0.25.
    case param::kVibratoMod: value = b * std::fabs(b); break;
    default: break;
  }
  // Every voice gets both forms, whether or not it is playing. The scaled or real value comes
  // first, then the normalized value.
  for (Voice& v : voices) v.setParam(index, value, f);
}

// The voice count is clamped to 1 .. kMaxVoices, and only that many voices are updated. Voices
// beyond the count keep their last offset.
void Velkaris::setTune() {
  const int n = std::clamp(voiceCount, 1, kMaxVoices);
  if (unison && n >= 2) {
    // Offsets are spread evenly from tune - detune to tune + detune. With 3 voices, a tune of 0
    // and a detune of 12.8, this gives -12.8, 0 and 12.8. Requiring n >= 2 keeps n - 1 from being
    // zero.
    for (int i = 0; i < n; ++i) voices[i].tuneOffset = tune - detune + i * (2.0 * detune / (n - 1));
  } else {
    // Without unison, or with a single voice, every counted voice plays at the master tune.
    for (int i = 0; i < n; ++i) voices[i].tuneOffset = tune;
  }
}

// Follows the same clamp and even spread as setTune, but for pan. With 2 voices and a spread of
// 0.5, the pans are -0.5 and 0.5.
void Velkaris::setSpread() {
  const int n = std::clamp(voiceCount, 1, kMaxVoices);
  if (unison && n >= 2) {
    for (int i = 0; i < n; ++i) voices[i].setPan(-spread + i * (2.0 * spread / (n - 1)));
  } else {
    for (int i = 0; i < n; ++i) voices[i].setPan(0.0);
  }
}

// Requests outside tables 0 .. 2, and any request made during construction, are dropped. The audio
// thread and the worker only mark the table, while any other caller builds it at once under the
// lock.
void Velkaris::requestTableBuild(int k) {
  if (k < 0 || k > 2 || constructing) return;
  const Caller who = caller();
  if (who == Caller::Audio) {
    // A build takes milliseconds and memory: never here.
    tablePending_[k].store(true, std::memory_order_release);
    handOver();
    return;
  }
  // The worker marks the table and leaves the build for later.
  if (who == Caller::Worker) {
    // Inside a recall: built once the recalled parameters are on their way to the audio thread.
    tablePending_[k].store(true, std::memory_order_release);
    return;
  }
  // The main thread builds at once, one writer at a time with the worker. A request the audio
  // thread left for this table is served by this build, which reads the latest value.
  const auto lock = LockState();
  // The mark is cleared before building. The build reads the parameter's current value, so it
  // covers any request left earlier.
  tablePending_[k].store(false, std::memory_order_relaxed);
  buildTable(k);
}

// Builds table k from the current wave-table parameter. It returns the build's success, or true
// when nothing had to be built.
bool Velkaris::buildTable(int k) {
  // The latest value: several requests made before a build make one build.
  const int id = num::nearestIntClamped(GetParam(kWaveTableParams[k])->Value(), 0, 65535);
  // Ids in the user range name the instrument's own waves. Other ids pass straight to createMipMap
  // as table numbers.
  constexpr int kUser1 = static_cast<int>(eUserTable1), kUser3 = static_cast<int>(eUserTable3);
  MipMap& m = mipMaps[k];
  // A built-in table already in place is the same table again: nothing to build (a change to the
  // program that plays, programs that share tables). A user wave may have changed under its id.
  const bool user = id >= kUser1 && id <= kUser3;
  // A ready built-in table with the same id is kept as it is. User ids are always rebuilt.
  if (!user && m.isReady() && m.tableId == id) return true;
  // Counts every build that goes past the early return, including builds that later fail or give
  // up.
  tableBuilds_.fetch_add(1, std::memory_order_relaxed);
  // Only the worker's builds give up, when it is stopped; the main thread's always finish, also
  // after a worker's build that ran out of memory.
  struct GiveUpWhileBuilding {
    MipMap& m;
    ~GiveUpWhileBuilding() { m.giveUp = nullptr; }
  } scope{m};
  // Only a build on the worker thread can stop early, when the worker is asked to stop.
  if (onWorkerThread()) m.giveUp = [this] { return worker_.stopRequested(); };
  if (user) {
    Wave& w = waves[id - kUser1];
    // A user slot whose wave is not valid leaves the table untouched and counts as success.
    return !w.isValid() || m.createMipMap(&w);  // an empty slot keeps the table as it is
  }
  return m.createMipMap(static_cast<unsigned>(id));
}

// Indexes outside the parameter range are ignored.
void Velkaris::updateUI(int paramIdx, bool sendValue) {
  if (paramIdx < 0 || paramIdx >= kNumParams) return;
  // Only the editor asks for a value to be sent, on the main thread: carry it out now.
  if (sendValue && caller() != Caller::Audio) {
    applyUIRefresh(paramIdx, true);
    return;
  }
  // All other requests, including every one from the audio thread, are posted to editorMail, where
  // takeUIRefresh later collects them.
  editorMail.postRefresh(paramIdx);
}

// Reports whether a refresh was posted for this parameter, as returned by editorMail.takeRefresh.
bool Velkaris::takeUIRefresh(int paramIdx) {
  return editorMail.takeRefresh(paramIdx);
}
// ---- end parameter handler ----
