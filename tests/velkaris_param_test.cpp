/*
 * Checks the instrument's parameter table, its display texts and its label tables against a
 * documented copy held here. The ParamTable tests share one Velkaris built once for the suite.
 * They walk kExpected row by row, then probe placeholders, type counts, modulation pairs, power
 * curves, display texts, step rounding, float round trips and the Cutoff display. The Labels test
 * compares the label arrays directly with kLabels. A test that moves a parameter's value has to
 * set it back with SetToDefault, because EveryRowAsDocumented expects every value to equal its
 * default.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "labels.h"
#include "velkaris.h"
#include "velkaris.param.h"

namespace {

using iplug::IParam;

// The parameters as the instrument documents them: index, name, kind (C continuous, S continuous
// in whole steps, I integer, E enumerated), min, max, step, default, power-curve exponent (0 = linear), and the display:
// a display function, a label table, "2dec" (number with two decimals) or "whole" (no decimals).
struct Expected {
  int index;
  const char* name;
  // One letter per kind: 'C' and 'S' both become kTypeDouble, 'I' becomes kTypeInt, and anything
  // else becomes kTypeEnum. Only 'C' is unstepped.
  char kind;
  // A curve of 0 means the shape must be linear; any other value must be the exponent of a power
  // curve.
  double min, max, step, def, curve;
  // Either a key of kDisplayFunctions, a key of kLabels, "2dec" or "whole". Any other text fails
  // the ASSERT in EveryRowAsDocumented.
  const char* display;
};

// Rows run in index order from 0 to 137, and EveryRowAsDocumented asserts that there are 138 of
// them. Each modulation-source selector comes one index after its amount row and has the same
// name.
const Expected kExpected[] = {
  {  0, "Volume", 'C', 0, 1, 0.01, 0.5, 0, "setDisplayTextForDB"},
  {  1, "Master Tune", 'C', -1, 1, 0.01, 0, 0, "setDisplayTextForCent"},
  {  2, "Number of Voices", 'E', 0, 6, 1, 0, 0, "labelPolyphonyModes"},
  {  3, "Unison Mode", 'E', 0, 1, 1, 0, 0, "labelOffOn"},
  {  4, "Unison Detune", 'C', 0, 1, 0.01, 0.1, 0, "2dec"},
  {  5, "Unison Spread", 'C', 0, 1, 0.01, 0.5, 0, "2dec"},
  {  6, "X-Mode", 'E', 0, 1, 1, 0, 0, "labelOffOn"},
  {  7, "Pitch Bend", 'I', -12, 12, 1, 2, 0, "whole"},
  {  8, "Portamento", 'C', 0, 1, 0.01, 0, 2, "2dec"},
  {  9, "Portamento Legato", 'E', 0, 1, 1, 0, 0, "labelOffOn"},
  { 10, "Osc 1 Off/On", 'E', 0, 1, 1, 1, 0, "labelOffOn"},
  { 11, "Wave Table 1", 'I', 0, 65535, 1, 0, 0, "whole"},
  { 12, "Wave Shape 1", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  { 13, "Wave Mode 1", 'E', 0, 1, 1, 0, 0, "labelWaveMode"},
  { 14, "Wave Shape Mod 1", 'C', -1, 1, 0.01, 0, 0, "2dec"},
  { 15, "Wave Shape Mod 1", 'E', 0, 20, 1, 0, 0, "labelModSources"},
  { 16, "Start Phase 1", 'C', 0, 360, 1, 0, 0, "whole"},
  { 17, "Restart Mode 1", 'E', 0, 1, 1, 0, 0, "labelRestartMode"},
  { 18, "AM by Osc 2", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  { 19, "AM Osc 3", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  { 20, "AM Mod", 'C', -1, 1, 0.01, 0, 0, "2dec"},
  { 21, "AM Mod", 'E', 0, 20, 1, 0, 0, "labelModSources"},
  { 22, "Octave 1", 'E', 0, 3, 1, 1, 0, "labelOctave"},
  { 23, "Pitch 1", 'S', -12, 12, 1, 0, 0, "setDisplayTextForPitch"},
  { 24, "Tune 1", 'C', -1, 1, 0.01, 0, 0, "setDisplayTextForCent"},
  { 25, "Frequency Mod 1", 'C', -1, 1, 0.005, 0, 0, "setDisplayTextForFM"},
  { 26, "Frequency Mod 1", 'E', 0, 20, 1, 0, 0, "labelModSources"},
  { 27, "Amplitude Mod 1", 'C', -1, 1, 0.01, 0, 0, "2dec"},
  { 28, "Amplitude Mod 1", 'E', 0, 20, 1, 0, 0, "labelModSources"},
  { 29, "Osc 2 Off/On", 'E', 0, 1, 1, 1, 0, "labelOffOn"},
  { 30, "Wave Table 2", 'I', 0, 65535, 1, 0, 0, "whole"},
  { 31, "Wave Shape 2", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  { 32, "Wave Mode 2", 'E', 0, 1, 1, 0, 0, "labelWaveMode"},
  { 33, "Wave Shape Mod 2", 'C', -1, 1, 0.01, 0, 0, "2dec"},
  { 34, "Wave Shape Mod 2", 'E', 0, 20, 1, 0, 0, "labelModSources"},
  { 35, "Restart Mode 2", 'E', 0, 1, 1, 0, 0, "labelRestartMode"},
  { 36, "Start Phase 2", 'C', 0, 360, 1, 0, 0, "whole"},
  { 37, "Hard Sync 2", 'E', 0, 2, 1, 0, 0, "labelHardSync2"},
  { 38, "Linear FM 2", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  { 39, "Linear FM 2", 'E', 0, 1, 1, 0, 0, "labelLinFM2"},
  { 40, "Linear FM Mod 2", 'C', -1, 1, 0.01, 0, 0, "2dec"},
  { 41, "Linear FM Mod 2", 'E', 0, 20, 1, 0, 0, "labelModSources"},
  { 42, "Octave 2", 'E', 0, 3, 1, 1, 0, "labelOctave"},
  { 43, "Pitch 2", 'S', -12, 12, 1, 0, 0, "setDisplayTextForPitch"},
  { 44, "Tune 2", 'C', -1, 1, 0.01, 0, 0, "setDisplayTextForCent"},
  { 45, "Frequency Mod 2", 'C', -1, 1, 0.005, 0, 0, "setDisplayTextForFM"},
  { 46, "Frequency Mod 2", 'E', 0, 20, 1, 0, 0, "labelModSources"},
  { 47, "Amplitude Mod 2", 'C', -1, 1, 0.01, 0, 0, "2dec"},
  { 48, "Amplitude Mod 2", 'E', 0, 20, 1, 0, 0, "labelModSources"},
  { 49, "Osc 3 Off/On", 'E', 0, 1, 1, 1, 0, "labelOffOn"},
  { 50, "Wave Table 3", 'I', 0, 65535, 1, 0, 0, "whole"},
  { 51, "Wave Shape 3", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  { 52, "Wave Mode 3", 'E', 0, 1, 1, 0, 0, "labelWaveMode"},
  { 53, "Wave Shape Mod 3", 'C', -1, 1, 0.01, 0, 0, "2dec"},
  { 54, "Wave Shape Mod 3", 'E', 0, 20, 1, 0, 0, "labelModSources"},
  { 55, "Restart Mode 3", 'E', 0, 1, 1, 0, 0, "labelRestartMode"},
  { 56, "Start Phase 3", 'C', 0, 360, 1, 0, 0, "whole"},
  { 57, "Hard Sync 3", 'E', 0, 2, 1, 0, 0, "labelHardSync3"},
  { 58, "Linear FM 3", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  { 59, "Linear FM 3", 'E', 0, 1, 1, 0, 0, "labelLinFM3"},
  { 60, "Linear FM Mod 3", 'C', -1, 1, 0.01, 0, 0, "2dec"},
  { 61, "Linear FM Mod 3", 'E', 0, 20, 1, 0, 0, "labelModSources"},
  { 62, "Octave 3", 'E', 0, 3, 1, 1, 0, "labelOctave"},
  { 63, "Pitch 3", 'S', -12, 12, 1, 0, 0, "setDisplayTextForPitch"},
  { 64, "Tune 3", 'C', -1, 1, 0.01, 0, 0, "setDisplayTextForCent"},
  { 65, "Frequency Mod 3", 'C', -1, 1, 0.005, 0, 0, "setDisplayTextForFM"},
  { 66, "Frequency Mod 3", 'E', 0, 20, 1, 0, 0, "labelModSources"},
  { 67, "Amplitude Mod 3", 'C', -1, 1, 0.01, 0, 0, "2dec"},
  { 68, "Amplitude Mod 3", 'E', 0, 20, 1, 0, 0, "labelModSources"},
  { 69, "Level Osc 1", 'C', 0, 2, 0.01, 1, 0, "setDisplayTextForDB"},
  { 70, "Level Osc 2", 'C', 0, 2, 0.01, 1, 0, "setDisplayTextForDB"},
  { 71, "Level Osc 3", 'C', 0, 2, 0.01, 1, 0, "setDisplayTextForDB"},
  { 72, "Level Noise", 'C', 0, 2, 0.01, 0, 0, "setDisplayTextForDB"},
  { 73, "Pan Osc 1", 'C', 0, 1, 0.01, 0.5, 0, "setDisplayTextForPan"},
  { 74, "Pan Osc 2", 'C', 0, 1, 0.01, 0.5, 0, "setDisplayTextForPan"},
  { 75, "Pan Osc 3", 'C', 0, 1, 0.01, 0.5, 0, "setDisplayTextForPan"},
  { 76, "Pan Noise", 'C', 0, 1, 0.01, 0.5, 0, "setDisplayTextForPan"},
  { 77, "Filter Type", 'E', 0, 2, 1, 0, 0, "labelDCFType"},
  { 78, "Cutoff", 'C', 0, 1, 0.001, 1, 0.5, "setDisplayTextForFrequency"},
  { 79, "Resonance", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  { 80, "Keyboard Track", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  { 81, "Filter EG Intensity", 'C', -1, 1, 0.01, 0, 0, "2dec"},
  { 82, "Filter cFM", 'C', -1, 1, 0.01, 0, 0, "2dec"},
  { 83, "Filter cFM", 'E', 0, 20, 1, 0, 0, "labelModSources"},
  { 84, "Velocity", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  { 85, "Amplifier AM", 'C', -1, 1, 0.01, 0, 0, "2dec"},
  { 86, "Amplifier AM", 'E', 0, 20, 1, 0, 0, "labelModSources"},
  { 87, "Chorus", 'E', 0, 1, 1, 0, 0, "labelOffOn"},
  { 88, "Chorus Delay", 'C', 0, 1, 0.01, 0.5, 0, "2dec"},
  { 89, "Chorus Speed", 'C', 0.01, 25, 0.01, 0.3, 4, "2dec"},
  { 90, "Chorus Depth", 'C', 0, 1, 0.01, 0.15, 0, "2dec"},
  { 91, "Chorus Feedback", 'C', -1, 1, 0.01, 0, 0, "2dec"},
  { 92, "Chorus Mix", 'C', 0, 1, 0.01, 0.5, 0, "setDisplayTextForPan"},
  { 93, "Filter EG Trigger", 'E', 0, 1, 1, 0, 0, "labelEGTrigger"},
  { 94, "Filter EG Mod", 'C', -1, 1, 0.01, 1, 0, "2dec"},
  { 95, "Filter EG Mod", 'E', 0, 20, 1, 1, 0, "labelModSources"},
  { 96, "Filter EG Attack", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  { 97, "Filter EG Decay", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  { 98, "Filter EG Sustain", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  { 99, "Filter EG Release", 'C', 0, 1, 0.01, 0.1, 0, "2dec"},
  {100, "Amp EG Trigger", 'E', 0, 1, 1, 0, 0, "labelEGTrigger"},
  {101, "Amp EG Mod", 'C', -1, 1, 0.01, 1, 0, "2dec"},
  {102, "Amp EG Mod", 'E', 0, 20, 1, 1, 0, "labelModSources"},
  {103, "Amp EG Attack", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  {104, "Amp EG Decay", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  {105, "Amp EG Sustain", 'C', 0, 1, 0.01, 1, 0, "2dec"},
  {106, "Amp EG Release", 'C', 0, 1, 0.01, 0.1, 0, "2dec"},
  {107, "Lin EG 1 Trigger", 'E', 0, 1, 1, 0, 0, "labelEGTrigger"},
  {108, "Lin EG 1 Mod", 'C', -1, 1, 0.01, 1, 0, "2dec"},
  {109, "Lin EG 1 Mod", 'E', 0, 20, 1, 1, 0, "labelModSources"},
  {110, "Lin EG 1 Attack", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  {111, "Lin EG 1 Decay", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  {112, "Lin EG 1 Sustain", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  {113, "Lin EG 1 Release", 'C', 0, 1, 0.01, 0.1, 0, "2dec"},
  {114, "Lin EG 2 Trigger", 'E', 0, 1, 1, 0, 0, "labelEGTrigger"},
  {115, "Lin EG 2 Mod", 'C', -1, 1, 0.01, 1, 0, "2dec"},
  {116, "Lin EG 2 Mod", 'E', 0, 20, 1, 1, 0, "labelModSources"},
  {117, "Lin EG 2 Attack", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  {118, "Lin EG 2 Decay", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  {119, "Lin EG 2 Sustain", 'C', 0, 1, 0.01, 0, 0, "2dec"},
  {120, "Lin EG 2 Release", 'C', 0, 1, 0.01, 0.1, 0, "2dec"},
  {121, "MG 1 Frequency", 'C', 0.01, 100, 0.01, 0.3, 4, "2dec"},
  {122, "MG 1 Waveform", 'E', 0, 5, 1, 0, 0, "labelMGWaveform"},
  {123, "MG 1 Sync to Host", 'E', 0, 1, 1, 0, 0, "labelOffOn"},
  {124, "MG 1 Sync Rate", 'E', 0, 19, 1, 9, 0, "labelSyncRates"},
  {125, "MG 1 Mod", 'C', -1, 1, 0.01, 1, 0, "2dec"},
  {126, "MG 1 Mod", 'E', 0, 20, 1, 1, 0, "labelModSources"},
  {127, "MG 2 Frequency", 'C', 0.01, 100, 0.01, 0.3, 4, "2dec"},
  {128, "MG 2 Waveform", 'E', 0, 5, 1, 0, 0, "labelMGWaveform"},
  {129, "MG 2 Sync to Host", 'E', 0, 1, 1, 0, 0, "labelOffOn"},
  {130, "MG 2 Sync Rate", 'E', 0, 19, 1, 9, 0, "labelSyncRates"},
  {131, "MG 2 Mod", 'C', -1, 1, 0.01, 1, 0, "2dec"},
  {132, "MG 2 Mod", 'E', 0, 20, 1, 1, 0, "labelModSources"},
  {133, "Vibrato Frequency", 'C', 0.01, 100, 0.01, 5.8, 4, "2dec"},
  {134, "Vibrato Sync to Host", 'E', 0, 1, 1, 0, 0, "labelOffOn"},
  {135, "Vibrato Sync Rate", 'E', 0, 19, 1, 9, 0, "labelSyncRates"},
  {136, "Vibrato Mod", 'C', -1, 1, 0.01, 0.1, 0, "2dec"},
  {137, "Vibrato Mod", 'E', 0, 20, 1, 8, 0, "labelModSources"},
};

// For each label table, the text for each plain value from 0 up. Row displays are checked against
// these, and the Labels test checks the arrays themselves. No row's display uses labelModSrcDesc,
// so only the Labels test reads it.
const std::map<std::string, std::vector<std::string>> kLabels = {
  {"labelOffOn", {"Off", "On"}},
  {"labelPolyphonyModes", {"1", "2", "4", "8", "16", "32", "64"}},
  {"labelWaveMode", {"Interpolate", "Raw"}},
  {"labelRestartMode", {"Continuous", "Restarting"}},
  {"labelOctave", {"16'", "8'", "4'", "2'"}},
  {"labelHardSync2", {"Off", "Osc 1", "Osc 3"}},
  {"labelHardSync3", {"Off", "Osc 1", "Osc 2"}},
  {"labelLinFM2", {"Osc 1", "Osc 3"}},
  {"labelLinFM3", {"Osc 2", "Osc 1"}},
  {"labelDCFType", {"Lowpass 24", "Lowpass 12", "Highpass 24"}},
  {"labelEGTrigger", {"Multiple", "Single"}},
  {"labelMGWaveform", {"Sine", "Triangle", "Saw down", "Saw up", "Rectangle", "Sample/Hold"}},
  {"labelSyncRates", {"4/1", "2/1.", "2/1", "1/1.", "1/1", "1/2.", "1/2", "1/4.", "1/2T", "1/4", "1/8.", "1/4T", "1/8", "1/16.", "1/8T", "1/16", "1/32.", "1/16T", "1/32", "1/64"}},
  {"labelModSources", {"OFF", "ON", "MW", "PB", "Note", "MG1", "MG2", "Vib", "MW+", "PB+", "Note+", "Velo", "P-AT", "C-AT", "MG1+", "MG2+", "Vib+", "F-EG", "A-EG", "EG 1", "EG 2"}},
  {"labelModSrcDesc", {"Off", "On", "Modulation Wheel", "Pitch Bend", "Note", "MG 1", "MG 2", "Vibrato", "Modulation Wheel (positive)", "Pitch Bend (positive)", "Note (positive)", "Velocity", "Poly After Touch", "Channel After Touch", "MG 1 (positive)", "MG 2 (positive)", "Vibrato (positive)", "Filter EG", "Amplifier EG", "Linear EG 1", "Linear EG 2"}},
};

using DisplayFn = void (*)(double, WDL_String&);
// The row displays whose text must come from an attached function. Each name maps to the free
// function the test calls directly to build the expected text.
const std::map<std::string, DisplayFn> kDisplayFunctions = {
    {"setDisplayTextForDB", setDisplayTextForDB},
    {"setDisplayTextForCent", setDisplayTextForCent},
    {"setDisplayTextForPitch", setDisplayTextForPitch},
    {"setDisplayTextForFM", setDisplayTextForFM},
    {"setDisplayTextForPan", setDisplayTextForPan},
    {"setDisplayTextForFrequency", setDisplayTextForFrequency},
};

// With normalized set, value is read as a normalized position from 0 to 1 instead of a plain
// value.
std::string display(const IParam& p, double value, bool normalized = false) {
  WDL_String s;
  p.GetDisplay(value, normalized, s);
  return s.Get();
}

// All tests of this fixture read and write the parameters of the single sPlugin.
class ParamTable : public testing::Test {
 protected:
  // Built once before the first ParamTable test and dropped after the last, so values set by one
  // test are seen by the next.
  static void SetUpTestSuite() { sPlugin = std::make_unique<Velkaris>(); }
  static void TearDownTestSuite() { sPlugin.reset(); }
  IParam& param(int i) { return *sPlugin->GetParam(i); }
  static std::unique_ptr<Velkaris> sPlugin;
};
std::unique_ptr<Velkaris> ParamTable::sPlugin;

TEST_F(ParamTable, EveryRowAsDocumented) {
  // 138 documented rows plus 15 placeholders at indices 138 to 152.
  ASSERT_EQ(sPlugin->NParams(), 153);
  ASSERT_EQ(std::size(kExpected), 138u);
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.index);
    const IParam& p = param(e.index);
    EXPECT_STREQ(p.GetName(), e.name);
    EXPECT_STREQ(p.GetLabel(), "");
    EXPECT_STREQ(p.GetGroup(), "");
    // 'S' rows such as Pitch 1 are doubles like 'C' rows but stepped, which the GetStepped check
    // below tells apart.
    EXPECT_EQ(p.Type(), e.kind == 'C' || e.kind == 'S' ? IParam::kTypeDouble
                        : e.kind == 'I' ? IParam::kTypeInt : IParam::kTypeEnum);
    EXPECT_EQ(p.GetMin(), e.min);
    EXPECT_EQ(p.GetMax(), e.max);
    EXPECT_EQ(p.GetStep(), e.step);
    EXPECT_EQ(p.GetDefault(), e.def);
    // Nothing has changed a value yet, or every earlier test has restored it, so the current value
    // must still be the default.
    EXPECT_EQ(p.Value(), e.def);
    EXPECT_EQ(p.GetStepped(), e.kind != 'C');
    EXPECT_TRUE(p.GetCanAutomate());
    EXPECT_EQ(p.Unit(), 21);
    // Continuous rows have no step count. Others have one step per whole unit of range, e.g. Pitch
    // 1 from -12 to 12 gives 24, and Wave Table from 0 to 65535 gives 65535.
    EXPECT_EQ(p.GetStepCount(), e.kind == 'C' ? 0 : int(e.max - e.min));
    if (e.curve == 0) {
      EXPECT_EQ(p.GetShape().GetKind(), IParam::Shape::kLinear);
    } else {
      EXPECT_EQ(p.GetShape().GetKind(), IParam::Shape::kPowCurve);
      EXPECT_EQ(p.GetShape().GetExponent(), e.curve);
    }

    const std::string how = e.display;
    // rfind with position 0 is a prefix test. A row has a display function exactly when its
    // display name starts with "setDisplay".
    EXPECT_EQ(p.HasDisplayFunction(), how.rfind("setDisplay", 0) == 0);
    if (auto f = kDisplayFunctions.find(how); f != kDisplayFunctions.end()) {
      // The attached function is the documented one: same texts over the range.
      for (double t : {0.0, 0.13, 0.5, 0.77, 1.0}) {
        // Five points across the plain range, e.g. Master Tune from -1 to 1 at t = 0.13 gives
        // -0.74.
        const double v = e.min + (e.max - e.min) * t;
        WDL_String want;
        // The expected text comes from calling the documented function itself, so the test checks
        // only that the same function is attached.
        f->second(v, want);
        EXPECT_EQ(display(p, v), want.Get()) << v;
      }
    } else if (auto l = kLabels.find(how); l != kLabels.end()) {
      // Every label row starts at 0, so a table needs max + 1 texts, e.g. labelPolyphonyModes has
      // 7 for a max of 6.
      ASSERT_EQ(e.max + 1, double(l->second.size()));
      EXPECT_EQ(p.NDisplayTexts(), int(l->second.size()));
      // Plain value i must show the i-th text.
      for (size_t i = 0; i < l->second.size(); ++i) EXPECT_EQ(display(p, double(i)), l->second[i]);
    } else if (how == "2dec") {
      EXPECT_EQ(p.GetDisplayPrecision(), 2);
      EXPECT_EQ(p.NDisplayTexts(), 0);
    } else {
      // Whatever is left must be a whole-number display. A misspelt display name in kExpected
      // stops here.
      ASSERT_EQ(how, "whole");
      EXPECT_EQ(p.GetDisplayPrecision(), 0);
      EXPECT_EQ(p.NDisplayTexts(), 0);
    }
  }
}

// Indices 138 to 152 are integer placeholders from 0 to 1 that show their plain value as a bare
// digit.
TEST_F(ParamTable, Placeholders) {
  for (int i = 138; i < 153; ++i) {
    const IParam& p = param(i);
    EXPECT_STREQ(p.GetName(), "reserved") << i;
    EXPECT_EQ(p.Type(), IParam::kTypeInt) << i;
    EXPECT_EQ(p.GetMin(), 0) << i;
    EXPECT_EQ(p.GetMax(), 1) << i;
    EXPECT_EQ(p.Value(), 0) << i;
    EXPECT_EQ(display(p, 0), "0");
    EXPECT_EQ(display(p, 1), "1");
  }
}

TEST_F(ParamTable, CountsOfEachKind) {
  int counts[4] = {};
  // Type() indexes counts directly, so every type value must be below 4.
  for (int i = 0; i < 153; ++i) ++counts[param(i).Type()];
  // 79 doubles are 76 'C' rows and 3 'S' rows. 19 integers are 4 'I' rows and 15 placeholders, and
  // the remaining 55 rows are enumerated.
  EXPECT_EQ(counts[IParam::kTypeDouble], 79);
  EXPECT_EQ(counts[IParam::kTypeInt], 19);
  EXPECT_EQ(counts[IParam::kTypeEnum], 55);
  EXPECT_EQ(counts[IParam::kTypeNone], 0);
  int withFunction = 0;
  // The bool adds as 0 or 1.
  for (int i = 0; i < 153; ++i) withFunction += param(i).HasDisplayFunction();
  EXPECT_EQ(withFunction, 21);
}

// Each number is a source selector, and the amount it scales sits at the index before it. The
// source runs to 20, matching the 21 texts of labelModSources.
TEST_F(ParamTable, ModulationPairs) {
  for (int sel : {15, 21, 26, 28, 34, 41, 46, 48, 54, 61, 66, 68, 83, 86, 95, 102, 109, 116, 126,
                  132, 137}) {
    const IParam& amount = param(sel - 1);
    const IParam& source = param(sel);
    EXPECT_STREQ(amount.GetName(), source.GetName()) << sel;
    EXPECT_EQ(amount.Type(), IParam::kTypeDouble) << sel;
    EXPECT_EQ(amount.GetMin(), -1) << sel;
    EXPECT_EQ(amount.GetMax(), 1) << sel;
    EXPECT_EQ(source.Type(), IParam::kTypeEnum) << sel;
    EXPECT_EQ(source.GetMax(), 20) << sel;
  }
}

// GetDefault(true) inverts the power curve: ((default - min) / (max - min))^(1/exponent). For 121
// that is (0.3 - 0.01) / 99.99 = 0.0029003, whose fourth root is 0.23207. The tolerance is half a
// unit in the fifth decimal.
TEST_F(ParamTable, PowerCurveDefaultsAsNormalized) {
  const struct {
    int index;
    double normalized;
  } cases[] = {{8, 0}, {78, 1}, {89, 0.32821}, {121, 0.23207}, {127, 0.23207}, {133, 0.49055}};
  for (const auto& c : cases)
    EXPECT_NEAR(param(c.index).GetDefault(true), c.normalized, 0.5e-5) << c.index;
}

// FromNormalized is min + (max - min) * n^exponent. For 89 at 0.5 that is 0.01 + 24.99 * 0.0625 =
// 1.571875, shown rounded to two decimals as "1.57".
TEST_F(ParamTable, PowerCurvesFromNormalized) {
  const struct {
    int index;
    double normalized, value;
    const char* text;
  } cases[] = {
      {8, 0.5, 0.25, "0.25"},          {89, 0.5, 1.571875, "1.57"},
      {121, 0.5, 6.259375, "6.26"},    {133, 0.25, 0.4005859375, "0.40"},
      {127, 1.0, 100.0, "100.00"},     {121, 0.0, 0.01, "0.01"},
  };
  for (const auto& c : cases) {
    const IParam& p = param(c.index);
    EXPECT_NEAR(p.FromNormalized(c.normalized), c.value, 1e-4) << c.index;
    EXPECT_EQ(display(p, c.normalized, true), c.text) << c.index;
  }
  // Here the value is plain, not normalized: the 5.8 default shows as "5.80".
  EXPECT_EQ(display(param(133), param(133).GetDefault()), "5.80");
}

// One display check: the parameter, the value, whether that value is normalized, and the text it
// must produce.
struct TextCase {
  int index;
  double value;
  bool normalized;
  const char* text;
};

TEST_F(ParamTable, DisplayTexts) {
  // Pitch shows whole semitones truncated toward zero with a sign kept: 2.7 gives "+2" and -0.5
  // gives "-0". Stepped normalized inputs round to the nearest step first: Number of Voices at
  // 0.58 is 3.48, rounding to 3, label "8". Pitch Bend at 0.53 is -12 + 12.72 = 0.72, rounding to
  // 1.
  const TextCase cases[] = {
      {1, -1, false, "-100"},      {1, 0, false, "0"},            {1, 0.5, false, "50"},
      {23, 0, false, "+0"},        {23, 2.7, false, "+2"},        {23, -0.5, false, "-0"},
      {23, -12, false, "-12"},     {23, double(float(11.0 / 24)), true, "-1"},
      {23, double(float(14.0 / 24)), true, "+2"},                {69, 0, false, "-oo"},         {69, 1, false, "0.0"},
      {69, 2, false, "6.0"},       {0, 0.5, false, "-6.0"},       {0, 0, false, "-oo"},
      {73, 0.5, false, "50:50"},   {73, 0, false, "100:0"},       {73, 1, false, "0:100"},
      {92, 0.25, false, "75:25"},  {25, 0.5, false, "12.00"},     {25, -1, false, "-48.00"},
      {78, 0, false, "8"},         {78, 1, false, "19912"},       {16, 90.4, false, "90"},
      {4, 0.1, false, "0.10"},     {124, 9, false, "1/4"},        {124, 9.0 / 19, true, "1/4"},
      {2, 0.5, true, "8"},         {2, 0.58, true, "8"},          {7, 0.5, true, "0"},
      {7, 0.53, true, "1"},        {11, 65535, false, "65535"},   {137, 8, false, "MW+"},
      {59, 0, false, "Osc 2"},     {77, 2, false, "Highpass 24"}, {14, -0.001, false, "0.00"},
      {122, 5, false, "Sample/Hold"}, {91, -0.5, false, "-0.50"},
  };
  // The failure message shows whether the value was read as normalized.
  for (const auto& c : cases)
    EXPECT_EQ(display(param(c.index), c.value, c.normalized), c.text)
        << c.index << " at " << c.value << (c.normalized ? " (normalized)" : "");
}

// Halves round up: Wave Table at 0.5 is 32767.5, giving 32768, and placeholder 150 at 0.5 gives 1
// while 0.49 gives 0. Voices at 0.59 is 3.54, giving 4.
TEST_F(ParamTable, SteppedParametersTakeTheNearestWholeValue) {
  const struct {
    int index;
    double normalized, value;
  } cases[] = {{2, 0.5, 3}, {2, 0.58, 3}, {2, 0.59, 4}, {7, 0.5, 0}, {7, 0.53, 1},
               {7, 0.0, -12}, {11, 0.5, 32768}, {124, 9.0 / 19, 9}, {150, 0.49, 0}, {150, 0.5, 1}};
  for (const auto& c : cases) EXPECT_EQ(param(c.index).FromNormalized(c.normalized), c.value) << c.index;
}

// Every parameter held in whole steps, with its range: the documented rows and the placeholders.
struct SteppedRange {
  int index;
  double min, max;
};
// Collects every row that is not 'C' from kExpected, then adds the placeholders with range 0 to 1.
std::vector<SteppedRange> steppedParameters() {
  std::vector<SteppedRange> out;
  for (const Expected& e : kExpected)
    if (e.kind != 'C') out.push_back({e.index, e.min, e.max});
  for (int i = 138; i < 153; ++i) out.push_back({i, 0, 1});
  return out;
}

// Hosts keep values as float and hand them back (Ardour does when it saves a session): every step
// of every stepped parameter comes back as itself, from its normalized value through float and one
// float ulp either side, and from its plain value one float ulp either side. Its normalized value
// is the one VST 3 gives a step, step / step count, so declaring the step count changes none.
TEST_F(ParamTable, EveryStepComesBackThroughAHostsFloat) {
  const std::vector<SteppedRange> stepped = steppedParameters();
  // The number of parameters that are not 'C': 55 + 4 + 3 + 15.
  ASSERT_EQ(stepped.size(), 77u);  // 55 enumerated, 4 integer, 3 pitches, 15 placeholders
  for (const SteppedRange& s : stepped) {
    SCOPED_TRACE(s.index);
    IParam& p = param(s.index);
    const int count = static_cast<int>(s.max - s.min);
    ASSERT_EQ(p.GetStepCount(), count);
    int wrong = 0, firstWrong = -1;
    for (int k = 0; k <= count; ++k) {
      const double step = s.min + k;
      // The normalized value of step k is exactly k / count, e.g. Octave with count 3 puts step 1
      // at 0.3333.
      const double normalized = static_cast<double>(k) / count;
      const float n = static_cast<float>(normalized);
      const float v = static_cast<float>(step);
      // ToNormalized must give that exact double, not one rounded differently, or the host's
      // stored value could land on a neighbouring step.
      bool ok = p.ToNormalized(step) == normalized;
      // The -1 and 2 only set the direction of one float ulp. At k = 0 the lower neighbour is a
      // tiny negative value, and at the top step the upper one is just above 1, so both ends of
      // the clamp are probed.
      for (float g : {std::nextafter(n, -1.f), n, std::nextafter(n, 2.f)}) {
        p.SetNormalized(g);
        ok = ok && p.Value() == step && p.Int() == static_cast<int>(step);
      }
      // The plain step nudged one float ulp down and up. For 65535 these are 65534.996 and
      // 65535.004, both of which must snap back to 65535.
      for (float g : {std::nextafter(v, -1e9f), std::nextafter(v, 1e9f)}) {
        p.Set(g);
        ok = ok && p.Value() == step && p.Int() == static_cast<int>(step);
      }
      // Counts wrong steps and keeps only the first, so a Wave Table with 65536 steps reports one
      // line instead of thousands.
      if (!ok && wrong++ == 0) firstWrong = k;
    }
    EXPECT_EQ(wrong, 0) << "first wrong step: " << s.min + firstWrong;
    // The fixture's plugin is shared, so the value is returned to its default for later tests.
    p.SetToDefault();
  }
}

// The Cutoff's text names the frequency the filters play: they take the pitch index 17281 * n
// (truncated) for the normalized value n, which the Cutoff's curve makes the square of its value.
TEST_F(ParamTable, CutoffShowsTheFrequencyTheFilterPlays) {
  IParam& p = param(78);
  // 2001 evenly spaced normalized positions from 0 to 1.
  for (int k = 0; k <= 2000; ++k) {
    const double n = k / 2000.0;
    p.SetNormalized(n);
    // The pitch index is the normalized value scaled by 17281 and truncated, not the plain value.
    const int pitch = static_cast<int>(17281.0 * p.GetNormalized());
    // The instrument's helper must give the same index, so display and filter agree.
    EXPECT_EQ(cutoffPitchIndex(p.GetNormalized()), pitch);
    WDL_String text;
    p.GetDisplay(text);
    // The text is the integer part of the frequency for that index.
    EXPECT_EQ(std::string(text.Get()), std::to_string(static_cast<int>(Synth::convert2Hz(pitch))))
        << "n = " << n;
  }
  p.SetNormalized(0.5);  // real value 0.7071: the filter sits at pitch 8640, not at 12219
  WDL_String text;
  p.GetDisplay(text);
  // The displayed frequency is convert2Hz(8640) truncated.
  EXPECT_STREQ(text.Get(), "403");
  // Restores the Cutoff default for later tests on the shared plugin.
  p.SetToDefault();
}

TEST(Labels, TablesHoldTheDocumentedTexts) {
  // Pairs each array with its element count; std::size takes the length from each array's declared
  // size.
  const std::map<std::string, std::pair<const char* const*, size_t>> tables = {
      {"labelOffOn", {labelOffOn, std::size(labelOffOn)}},
      {"labelPolyphonyModes", {labelPolyphonyModes, std::size(labelPolyphonyModes)}},
      {"labelWaveMode", {labelWaveMode, std::size(labelWaveMode)}},
      {"labelRestartMode", {labelRestartMode, std::size(labelRestartMode)}},
      {"labelOctave", {labelOctave, std::size(labelOctave)}},
      {"labelHardSync2", {labelHardSync2, std::size(labelHardSync2)}},
      {"labelHardSync3", {labelHardSync3, std::size(labelHardSync3)}},
      {"labelLinFM2", {labelLinFM2, std::size(labelLinFM2)}},
      {"labelLinFM3", {labelLinFM3, std::size(labelLinFM3)}},
      {"labelDCFType", {labelDCFType, std::size(labelDCFType)}},
      {"labelEGTrigger", {labelEGTrigger, std::size(labelEGTrigger)}},
      {"labelMGWaveform", {labelMGWaveform, std::size(labelMGWaveform)}},
      {"labelSyncRates", {labelSyncRates, std::size(labelSyncRates)}},
      {"labelModSources", {labelModSources, std::size(labelModSources)}},
      {"labelModSrcDesc", {labelModSrcDesc, std::size(labelModSrcDesc)}},
  };
  // With equal sizes, the at() lookups below can only all succeed when both maps name the same
  // tables. A missing name throws, which fails the test.
  ASSERT_EQ(tables.size(), kLabels.size());
  for (const auto& [name, want] : kLabels) {
    SCOPED_TRACE(name);
    const auto& [texts, n] = tables.at(name);
    // A table longer or shorter than documented stops the comparison before any element is read
    // out of range.
    ASSERT_EQ(n, want.size());
    for (size_t i = 0; i < n; ++i) EXPECT_STREQ(texts[i], want[i].c_str());
  }
  // The modulation-source enumeration indexes its two tables.
  EXPECT_EQ(std::size(labelModSources), static_cast<size_t>(Properties::kNumModSources));
  // kModOff must be the first entry, position 0 in kLabels.
  EXPECT_STREQ(labelModSources[Properties::kModOff], "OFF");
  // "MW+" sits at position 8 of the documented list.
  EXPECT_STREQ(labelModSources[Properties::kModWheelPlus], "MW+");
  // "EG 2" is the last of the 21 documented sources.
  EXPECT_STREQ(labelModSources[Properties::kModEG2], "EG 2");
  // labelModSrcDesc is indexed by the same enumerators as labelModSources; "Poly After Touch"
  // pairs with "P-AT" at position 12.
  EXPECT_STREQ(labelModSrcDesc[Properties::kModPolyPressure], "Poly After Touch");
  EXPECT_STREQ(labelModSrcDesc[Properties::kModEG1], "Linear EG 1");
}

}  // namespace
