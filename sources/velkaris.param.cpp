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
  if (value <= 0.0)
    text.SetFormatted(8, "-oo");
  else
    text.SetFormatted(8, "%.1f", 20.0 * std::log10(value));
}

void setDisplayTextForCent(double value, WDL_String& text) {
  text.SetFormatted(12, "%.0f", value * 100.0);
}

void setDisplayTextForPitch(double value, WDL_String& text) {
  if (value < 0.0)
    text.SetFormatted(12, "-%.0f", std::floor(-value));
  else
    text.SetFormatted(12, "+%.0f", std::floor(value));
}

void setDisplayTextForFM(double value, WDL_String& text) {
  text.SetFormatted(8, "%.2f", value * std::fabs(value) * 12.0 * 4.0);
}

void setDisplayTextForPan(double value, WDL_String& text) {
  text.SetFormatted(8, "%.0f:%.0f", 100.0 - 100.0 * value, 100.0 * value);
}

int cutoffPitchIndex(double normalized) {
  return num::toIntClamped(kCutoffPitchSpan * normalized, 0, static_cast<int>(kCutoffPitchSpan));
}

// The filters do not take the Cutoff's real value x: they take the pitch index 17281 * n of its
// normalized value n, and the Cutoff's curve (exponent 0.5, x = sqrt(n)) makes n = x * x. The text
// shows that frequency, so that it names what is heard (at x = 0.7071 about 403 Hz, not 2029 Hz).
void setDisplayTextForFrequency(double value, WDL_String& text) {
  const double x = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
  const double n = std::pow(x, 2.0);  // the shape's own real -> normalized step
  text.SetFormatted(12, "%d", static_cast<int>(Synth::convert2Hz(cutoffPitchIndex(n))));
}

// ---- the table ----

namespace {

using DisplayFn = void (*)(double, WDL_String&);

enum class Kind { Cont, Int, Enum };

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

constexpr double kLinear = 0.0;
constexpr double powCurve(double exponent) { return exponent; }
// The framework's number display, with the decimals of the step.
constexpr DisplayFn kNumber = nullptr;

constexpr Row cont(int i, const char* name, double min, double max, double step, double def,
                   double curve, DisplayFn display) {
  return {i, name, Kind::Cont, min, max, step, def, curve, display, nullptr, 0};
}
constexpr Row integer(int i, const char* name, int min, int max, int def) {
  return {i, name, Kind::Int, double(min), double(max), 1, double(def), kLinear, kNumber, nullptr, 0};
}
template <std::size_t N>
constexpr Row list(int i, const char* name, int def, const char* const (&labels)[N]) {
  return {i,       name,    Kind::Enum, 0, double(N - 1), 1, double(def), kLinear, kNumber,
          labels,  int(N)};
}

// clang-format off
constexpr Row kTable[] = {
  //    #   name                     min    max    step   default curve         display
  cont(  0, "Volume",                 0,     1,    0.01,  0.5,   kLinear,      setDisplayTextForDB),
  cont(  1, "Master Tune",           -1,     1,    0.01,  0,     kLinear,      setDisplayTextForCent),
  list(  2, "Number of Voices",                           0,                   labelPolyphonyModes),
  list(  3, "Unison Mode",                                0,                   labelOffOn),
  cont(  4, "Unison Detune",          0,     1,    0.01,  0.1,   kLinear,      kNumber),
  cont(  5, "Unison Spread",          0,     1,    0.01,  0.5,   kLinear,      kNumber),
  list(  6, "X-Mode",                                     0,                   labelOffOn),
  integer(7, "Pitch Bend",          -12,    12,           2),
  cont(  8, "Portamento",             0,     1,    0.01,  0,     powCurve(2),  kNumber),
  list(  9, "Portamento Legato",                          0,                   labelOffOn),
  list( 10, "Osc 1 Off/On",                               1,                   labelOffOn),
  integer(11, "Wave Table 1",         0, 65535,           0),
  cont( 12, "Wave Shape 1",           0,     1,    0.01,  0,     kLinear,      kNumber),
  list( 13, "Wave Mode 1",                                0,                   labelWaveMode),
  cont( 14, "Wave Shape Mod 1",      -1,     1,    0.01,  0,     kLinear,      kNumber),
  list( 15, "Wave Shape Mod 1",                           0,                   labelModSources),
  cont( 16, "Start Phase 1",          0,   360,    1,     0,     kLinear,      kNumber),
  list( 17, "Restart Mode 1",                             0,                   labelRestartMode),
  cont( 18, "AM by Osc 2",            0,     1,    0.01,  0,     kLinear,      kNumber),
  cont( 19, "AM Osc 3",               0,     1,    0.01,  0,     kLinear,      kNumber),
  cont( 20, "AM Mod",                -1,     1,    0.01,  0,     kLinear,      kNumber),
  list( 21, "AM Mod",                                     0,                   labelModSources),
  list( 22, "Octave 1",                                   1,                   labelOctave),
  cont( 23, "Pitch 1",              -12,    12,    1,     0,     kLinear,      setDisplayTextForPitch),
  cont( 24, "Tune 1",                -1,     1,    0.01,  0,     kLinear,      setDisplayTextForCent),
  cont( 25, "Frequency Mod 1",       -1,     1,    0.005, 0,     kLinear,      setDisplayTextForFM),
  list( 26, "Frequency Mod 1",                            0,                   labelModSources),
  cont( 27, "Amplitude Mod 1",       -1,     1,    0.01,  0,     kLinear,      kNumber),
  list( 28, "Amplitude Mod 1",                            0,                   labelModSources),
  list( 29, "Osc 2 Off/On",                               1,                   labelOffOn),
  integer(30, "Wave Table 2",         0, 65535,           0),
  cont( 31, "Wave Shape 2",           0,     1,    0.01,  0,     kLinear,      kNumber),
  list( 32, "Wave Mode 2",                                0,                   labelWaveMode),
  cont( 33, "Wave Shape Mod 2",      -1,     1,    0.01,  0,     kLinear,      kNumber),
  list( 34, "Wave Shape Mod 2",                           0,                   labelModSources),
  list( 35, "Restart Mode 2",                             0,                   labelRestartMode),
  cont( 36, "Start Phase 2",          0,   360,    1,     0,     kLinear,      kNumber),
  list( 37, "Hard Sync 2",                                0,                   labelHardSync2),
  cont( 38, "Linear FM 2",            0,     1,    0.01,  0,     kLinear,      kNumber),
  list( 39, "Linear FM 2",                                0,                   labelLinFM2),
  cont( 40, "Linear FM Mod 2",       -1,     1,    0.01,  0,     kLinear,      kNumber),
  list( 41, "Linear FM Mod 2",                            0,                   labelModSources),
  list( 42, "Octave 2",                                   1,                   labelOctave),
  cont( 43, "Pitch 2",              -12,    12,    1,     0,     kLinear,      setDisplayTextForPitch),
  cont( 44, "Tune 2",                -1,     1,    0.01,  0,     kLinear,      setDisplayTextForCent),
  cont( 45, "Frequency Mod 2",       -1,     1,    0.005, 0,     kLinear,      setDisplayTextForFM),
  list( 46, "Frequency Mod 2",                            0,                   labelModSources),
  cont( 47, "Amplitude Mod 2",       -1,     1,    0.01,  0,     kLinear,      kNumber),
  list( 48, "Amplitude Mod 2",                            0,                   labelModSources),
  list( 49, "Osc 3 Off/On",                               1,                   labelOffOn),
  integer(50, "Wave Table 3",         0, 65535,           0),
  cont( 51, "Wave Shape 3",           0,     1,    0.01,  0,     kLinear,      kNumber),
  list( 52, "Wave Mode 3",                                0,                   labelWaveMode),
  cont( 53, "Wave Shape Mod 3",      -1,     1,    0.01,  0,     kLinear,      kNumber),
  list( 54, "Wave Shape Mod 3",                           0,                   labelModSources),
  list( 55, "Restart Mode 3",                             0,                   labelRestartMode),
  cont( 56, "Start Phase 3",          0,   360,    1,     0,     kLinear,      kNumber),
  list( 57, "Hard Sync 3",                                0,                   labelHardSync3),
  cont( 58, "Linear FM 3",            0,     1,    0.01,  0,     kLinear,      kNumber),
  list( 59, "Linear FM 3",                                0,                   labelLinFM3),
  cont( 60, "Linear FM Mod 3",       -1,     1,    0.01,  0,     kLinear,      kNumber),
  list( 61, "Linear FM Mod 3",                            0,                   labelModSources),
  list( 62, "Octave 3",                                   1,                   labelOctave),
  cont( 63, "Pitch 3",              -12,    12,    1,     0,     kLinear,      setDisplayTextForPitch),
  cont( 64, "Tune 3",                -1,     1,    0.01,  0,     kLinear,      setDisplayTextForCent),
  cont( 65, "Frequency Mod 3",       -1,     1,    0.005, 0,     kLinear,      setDisplayTextForFM),
  list( 66, "Frequency Mod 3",                            0,                   labelModSources),
  cont( 67, "Amplitude Mod 3",       -1,     1,    0.01,  0,     kLinear,      kNumber),
  list( 68, "Amplitude Mod 3",                            0,                   labelModSources),
  cont( 69, "Level Osc 1",            0,     2,    0.01,  1,     kLinear,      setDisplayTextForDB),
  cont( 70, "Level Osc 2",            0,     2,    0.01,  1,     kLinear,      setDisplayTextForDB),
  cont( 71, "Level Osc 3",            0,     2,    0.01,  1,     kLinear,      setDisplayTextForDB),
  cont( 72, "Level Noise",            0,     2,    0.01,  0,     kLinear,      setDisplayTextForDB),
  cont( 73, "Pan Osc 1",              0,     1,    0.01,  0.5,   kLinear,      setDisplayTextForPan),
  cont( 74, "Pan Osc 2",              0,     1,    0.01,  0.5,   kLinear,      setDisplayTextForPan),
  cont( 75, "Pan Osc 3",              0,     1,    0.01,  0.5,   kLinear,      setDisplayTextForPan),
  cont( 76, "Pan Noise",              0,     1,    0.01,  0.5,   kLinear,      setDisplayTextForPan),
  list( 77, "Filter Type",                                0,                   labelDCFType),
  cont( 78, "Cutoff",                 0,     1,    0.001, 1,     powCurve(0.5), setDisplayTextForFrequency),
  cont( 79, "Resonance",              0,     1,    0.01,  0,     kLinear,      kNumber),
  cont( 80, "Keyboard Track",         0,     1,    0.01,  0,     kLinear,      kNumber),
  cont( 81, "Filter EG Intensity",   -1,     1,    0.01,  0,     kLinear,      kNumber),
  cont( 82, "Filter cFM",            -1,     1,    0.01,  0,     kLinear,      kNumber),
  list( 83, "Filter cFM",                                 0,                   labelModSources),
  cont( 84, "Velocity",               0,     1,    0.01,  0,     kLinear,      kNumber),
  cont( 85, "Amplifier AM",          -1,     1,    0.01,  0,     kLinear,      kNumber),
  list( 86, "Amplifier AM",                               0,                   labelModSources),
  list( 87, "Chorus",                                     0,                   labelOffOn),
  cont( 88, "Chorus Delay",           0,     1,    0.01,  0.5,   kLinear,      kNumber),
  cont( 89, "Chorus Speed",           0.01, 25,    0.01,  0.3,   powCurve(4),  kNumber),
  cont( 90, "Chorus Depth",           0,     1,    0.01,  0.15,  kLinear,      kNumber),
  cont( 91, "Chorus Feedback",       -1,     1,    0.01,  0,     kLinear,      kNumber),
  cont( 92, "Chorus Mix",             0,     1,    0.01,  0.5,   kLinear,      setDisplayTextForPan),
  list( 93, "Filter EG Trigger",                          0,                   labelEGTrigger),
  cont( 94, "Filter EG Mod",         -1,     1,    0.01,  1,     kLinear,      kNumber),
  list( 95, "Filter EG Mod",                              1,                   labelModSources),
  cont( 96, "Filter EG Attack",       0,     1,    0.01,  0,     kLinear,      kNumber),
  cont( 97, "Filter EG Decay",        0,     1,    0.01,  0,     kLinear,      kNumber),
  cont( 98, "Filter EG Sustain",      0,     1,    0.01,  0,     kLinear,      kNumber),
  cont( 99, "Filter EG Release",      0,     1,    0.01,  0.1,   kLinear,      kNumber),
  list(100, "Amp EG Trigger",                             0,                   labelEGTrigger),
  cont(101, "Amp EG Mod",            -1,     1,    0.01,  1,     kLinear,      kNumber),
  list(102, "Amp EG Mod",                                 1,                   labelModSources),
  cont(103, "Amp EG Attack",          0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(104, "Amp EG Decay",           0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(105, "Amp EG Sustain",         0,     1,    0.01,  1,     kLinear,      kNumber),
  cont(106, "Amp EG Release",         0,     1,    0.01,  0.1,   kLinear,      kNumber),
  list(107, "Lin EG 1 Trigger",                           0,                   labelEGTrigger),
  cont(108, "Lin EG 1 Mod",          -1,     1,    0.01,  1,     kLinear,      kNumber),
  list(109, "Lin EG 1 Mod",                               1,                   labelModSources),
  cont(110, "Lin EG 1 Attack",        0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(111, "Lin EG 1 Decay",         0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(112, "Lin EG 1 Sustain",       0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(113, "Lin EG 1 Release",       0,     1,    0.01,  0.1,   kLinear,      kNumber),
  list(114, "Lin EG 2 Trigger",                           0,                   labelEGTrigger),
  cont(115, "Lin EG 2 Mod",          -1,     1,    0.01,  1,     kLinear,      kNumber),
  list(116, "Lin EG 2 Mod",                               1,                   labelModSources),
  cont(117, "Lin EG 2 Attack",        0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(118, "Lin EG 2 Decay",         0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(119, "Lin EG 2 Sustain",       0,     1,    0.01,  0,     kLinear,      kNumber),
  cont(120, "Lin EG 2 Release",       0,     1,    0.01,  0.1,   kLinear,      kNumber),
  cont(121, "MG 1 Frequency",         0.01, 100,   0.01,  0.3,   powCurve(4),  kNumber),
  list(122, "MG 1 Waveform",                              0,                   labelMGWaveform),
  list(123, "MG 1 Sync to Host",                          0,                   labelOffOn),
  list(124, "MG 1 Sync Rate",                             9,                   labelSyncRates),
  cont(125, "MG 1 Mod",              -1,     1,    0.01,  1,     kLinear,      kNumber),
  list(126, "MG 1 Mod",                                   1,                   labelModSources),
  cont(127, "MG 2 Frequency",         0.01, 100,   0.01,  0.3,   powCurve(4),  kNumber),
  list(128, "MG 2 Waveform",                              0,                   labelMGWaveform),
  list(129, "MG 2 Sync to Host",                          0,                   labelOffOn),
  list(130, "MG 2 Sync Rate",                             9,                   labelSyncRates),
  cont(131, "MG 2 Mod",              -1,     1,    0.01,  1,     kLinear,      kNumber),
  list(132, "MG 2 Mod",                                   1,                   labelModSources),
  cont(133, "Vibrato Frequency",      0.01, 100,   0.01,  5.8,   powCurve(4),  kNumber),
  list(134, "Vibrato Sync to Host",                       0,                   labelOffOn),
  list(135, "Vibrato Sync Rate",                          9,                   labelSyncRates),
  cont(136, "Vibrato Mod",           -1,     1,    0.01,  0.1,   kLinear,      kNumber),
  list(137, "Vibrato Mod",                                8,                   labelModSources),
  // 138 .. 152: "reserved" placeholders, added below.
};
// clang-format on

constexpr int kFirstReserved = 138;
static_assert(std::size(kTable) == kFirstReserved, "one row for each of the parameters 0 .. 137");

constexpr bool rowsInIndexOrder() {
  for (int i = 0; i < kFirstReserved; ++i)
    if (kTable[i].index != i) return false;
  return true;
}
static_assert(rowsInIndexOrder(), "row i defines parameter i");

}  // namespace

void Velkaris::initListParameter(int paramIdx, const char* name, int defaultIdx, int count,
                                 const char* const* labels) {
  iplug::IParam* p = GetParam(paramIdx);
  p->InitEnum(name, defaultIdx, count, "", 0, "");
  for (int i = 0; i < count; ++i) p->SetDisplayText(i, labels[i]);
}

void Velkaris::initParameters() {
  for (int i = 0; i < kFirstReserved; ++i) {
    const Row& r = kTable[i];
    switch (r.kind) {
      case Kind::Cont: {
        iplug::IParam::DisplayFunc display;
        if (r.display) display = r.display;
        if (r.curve != kLinear)
          GetParam(i)->InitDouble(r.name, r.def, r.min, r.max, r.step, "", 0, "",
                                  iplug::IParam::ShapePowCurve(r.curve),
                                  iplug::IParam::kUnitCustom, display);
        else
          GetParam(i)->InitDouble(r.name, r.def, r.min, r.max, r.step, "", 0, "",
                                  iplug::IParam::ShapeLinear(), iplug::IParam::kUnitCustom,
                                  display);
        break;
      }
      case Kind::Int:
        GetParam(i)->InitInt(r.name, static_cast<int>(r.def), static_cast<int>(r.min),
                             static_cast<int>(r.max), "", 0, "");
        break;
      case Kind::Enum:
        initListParameter(i, r.name, static_cast<int>(r.def), r.labelCount, r.labels);
        break;
    }
  }
  for (int i = kFirstReserved; i < kNumParams; ++i)
    GetParam(i)->InitInt("reserved", 0, 0, 1, "", 0, "");
}

// ---- parameter handler ----

namespace {
constexpr int kWaveTableParam[3] = {11, 30, 50};
}  // namespace

constexpr int32_t Velkaris::numVoices[7];

void Velkaris::OnParamChange(int index) {
  Synth::OnParamChange(index);  // a waiting MIDI learn step takes the index first
  if (index < 0 || index >= kNumParams) return;
  for (int k = 0; k < 3; ++k)
    if (index == kWaveTableParam[k]) requestTableBuild(k);
  // The voices, the held keys and the generators belong to the audio thread while it runs, and
  // to the main thread while it does not. The worker never touches them: its changes always wait
  // for the audio thread (or the next reset).
  if (onAudioThread() || (!audioActive.load() && !onWorkerThread())) {
    applyParam(index);
  } else {
    pendingParams_[index >> 6].fetch_or(uint64_t{1} << (index & 63));
  }
}

void Velkaris::applyPendingParams() {
  for (int w = 0; w < 3; ++w) {
    uint64_t bits = pendingParams_[w].exchange(0);
    while (bits) {
      const int b = __builtin_ctzll(bits);
      bits &= bits - 1;
      applyParam(w * 64 + b);
    }
  }
}

void Velkaris::applyParam(int index) {
  const iplug::IParam* param = GetParam(index);
  if (!param) return;
  const double b = param->Value();
  const double f = param->GetNormalized();
  const bool on = f >= 0.5;
  auto ticks = [](double hz) { return num::toInt(1000.0 / hz); };

  switch (index) {
    // Global parameters: the instrument's own fields and the shared objects only.
    case 0: volume = f; return;
    case 1:
      tune = b * 128.0;
      setTune();
      return;
    case 2:
      setSoundOff();
      voiceCount = numVoices[num::toIntClamped(b, 0, 6)];
      unisonGain = 1.0 / std::sqrt(static_cast<double>(voiceCount));
      setTune();
      setSpread();
      return;
    case 3:
      setSoundOff();
      unison = b >= 0.5;
      setTune();
      setSpread();
      updateUI(3, false);
      return;
    case 4:
      detune = f * 128.0;
      setTune();
      return;
    case 5:
      spread = f;
      setSpread();
      return;
    case 87:
      chorusOn = on;
      chorus.clear();
      return;
    case 88: chorus.delay = b; return;
    case 89: chorus.lfo.setPeriod(ticks(b)); return;
    case 90: chorus.depth = b; return;
    case 91: chorus.feedback = b; return;
    case 92: chorus.setMix(b); return;
    case 121: mgs[0].setPeriod(ticks(b)); return;
    case 122: mgs[0].type = num::toIntClamped(b, 0, MG::kNumWaveforms - 1); return;
    case 123:
      mgSync[0] = on;
      mgs[0].setSync(mgSync[0]);
      updateUI(123, false);
      return;
    case 124: mgs[0].syncRateIndex = num::toIntClamped(b, 0, Clock::kNumRates - 1); return;
    case 127: mgs[1].setPeriod(ticks(b)); return;
    case 128: mgs[1].type = num::toIntClamped(b, 0, MG::kNumWaveforms - 1); return;
    case 129:
      mgSync[1] = on;
      mgs[1].setSync(mgSync[1]);
      updateUI(129, false);
      return;
    case 130: mgs[1].syncRateIndex = num::toIntClamped(b, 0, Clock::kNumRates - 1); return;
    case 133: mgs[2].setPeriod(ticks(b)); return;
    case 134:
      mgSync[2] = on;
      mgs[2].setSync(mgSync[2]);
      updateUI(134, false);
      return;
    case 135: mgs[2].syncRateIndex = num::toIntClamped(b, 0, Clock::kNumRates - 1); return;

    // Voice parameters that first change the instrument or refresh the editor.
    case 6:
      xMode = on;
      if (xMode) xModeOsc = -1;
      break;
    case 10: oscOn[0] = on; updateUI(11, false); break;
    case 29: oscOn[1] = on; updateUI(30, false); break;
    case 49: oscOn[2] = on; updateUI(50, false); break;
    case 12: case 13: case 16: updateUI(11, false); break;
    case 31: case 32: case 36: updateUI(30, false); break;
    case 51: case 52: case 56: updateUI(50, false); break;
    default: break;
  }

  // The value the voices take: rescaled for some, the real value for the rest.
  double value = b;
  switch (index) {
    case 25: case 45: case 65: value = b * std::fabs(b) * 6145.0; break;
    case 78: value = kCutoffPitchSpan * f; break;
    case 80: value = b * 128.0; break;
    case 81: value = b * std::fabs(b) * 15361.0; break;
    case 82: value = b * std::fabs(b) * 12289.0; break;
    case 110: case 111: case 113: case 117: case 118: case 120: value = b * b; break;
    case 136: value = b * std::fabs(b); break;
    default: break;
  }
  for (Voice& v : voices) v.setParam(index, value, f);
}

void Velkaris::setTune() {
  const int n = std::clamp(voiceCount, 1, kMaxVoices);
  if (unison && n >= 2) {
    for (int i = 0; i < n; ++i) voices[i].tuneOffset = tune - detune + i * (2.0 * detune / (n - 1));
  } else {
    for (int i = 0; i < n; ++i) voices[i].tuneOffset = tune;
  }
}

void Velkaris::setSpread() {
  const int n = std::clamp(voiceCount, 1, kMaxVoices);
  if (unison && n >= 2) {
    for (int i = 0; i < n; ++i) voices[i].setPan(-spread + i * (2.0 * spread / (n - 1)));
  } else {
    for (int i = 0; i < n; ++i) voices[i].setPan(0.0);
  }
}

void Velkaris::requestTableBuild(int k) {
  if (k < 0 || k > 2 || constructing) return;
  if (onAudioThread()) {
    // A build takes milliseconds and memory: never here.
    tablePending_[k].store(true, std::memory_order_release);
    worker_.wake();
    return;
  }
  if (onWorkerThread()) {
    // Inside a recall: built once the recalled parameters are on their way to the audio thread.
    tablePending_[k].store(true, std::memory_order_release);
    return;
  }
  // The main thread builds at once, one writer at a time with the worker. A request the audio
  // thread left for this table is served by this build, which reads the latest value.
  const auto lock = LockState();
  tablePending_[k].store(false, std::memory_order_relaxed);
  buildTable(k);
}

void Velkaris::buildTable(int k) {
  // The latest value: several requests made before a build make one build.
  const int id = num::toIntClamped(GetParam(kWaveTableParam[k])->Value(), 0, 65535);
  constexpr int kUser1 = static_cast<int>(eUserTable1), kUser3 = static_cast<int>(eUserTable3);
  if (id >= kUser1 && id <= kUser3) {
    Wave& w = waves[id - kUser1];
    if (w.isValid()) mipMaps[k].createMipMap(&w);  // an empty slot keeps the table as it is
    return;
  }
  mipMaps[k].createMipMap(static_cast<unsigned>(id));
}

void Velkaris::updateUI(int paramIdx, bool sendValue) {
  if (paramIdx < 0 || paramIdx >= kNumParams) return;
  // Only the editor asks for a value to be sent, on the main thread: carry it out now.
  if (sendValue && !onAudioThread()) {
    applyUIRefresh(paramIdx, true);
    return;
  }
  uiRefresh_[paramIdx >> 6].fetch_or(uint64_t{1} << (paramIdx & 63));
}

bool Velkaris::takeUIRefresh(int paramIdx) {
  if (paramIdx < 0 || paramIdx >= kNumParams) return false;
  const uint64_t bit = uint64_t{1} << (paramIdx & 63);
  return (uiRefresh_[paramIdx >> 6].fetch_and(~bit) & bit) != 0;
}
// ---- end parameter handler ----
