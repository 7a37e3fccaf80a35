#pragma once
// The editor's layout: every control's class, parameter or identifier, place and picture, in
// attach order, and the pictures with their frame counts and frame sizes. The editor builds its
// controls from this table and the pictures tool draws the pictures and the background from it,
// so a picture always fits the control that shows it.
#include "identity.h"
#include "velkaris.param.ids.h"

namespace layout {

constexpr int kNoParameter = -1;

// Identifiers of the controls that stand for no parameter.
enum CtrlTag : int {
  kCtrlTagOptionMenu = -154,
  kCtrlTagMidiLearn = -155,
  kCtrlTagSizeContext = -156,
  kCtrlTagProgramDown = -159,
  kCtrlTagProgramUp = -160,
  kCtrlTagWaveDown1 = -162,
  kCtrlTagWaveUp1 = -163,
  kCtrlTagWaveDown2 = -165,
  kCtrlTagWaveUp2 = -166,
  kCtrlTagWaveDown3 = -168,
  kCtrlTagWaveUp3 = -169,
  kCtrlTagUnisonOff = -170,
  kCtrlTagUnisonOn = -171,
  kCtrlTagTuning = -172,
  kCtrlTagLed1 = -173,
  kCtrlTagLed2 = -174,
  kCtrlTagLed3 = -175,
  kCtrlTagCopyProgram = -176,
  kCtrlTagPasteProgram = -177,
  kCtrlTagInitProgram = -178,
};

// The design space: every position below is in these units.
constexpr int kDesignWidth = 2254;
constexpr int kDesignHeight = 1552;
// The corner handle's size.
constexpr float kCornerSize = 26.f;

enum Picture : int {
  kNoPicture = -1,
  kKnob, kKnobWhite, kButtonOff, kButtonOn, kButtonWhiteOff, kButtonWhiteOn, kButtonOrangeOff, kButtonOrangeOn,
  kSwitch2, kSwitch3, kSwitch4White, kSwitch6, kVoices, kUp, kDown, kLearn, kLed,
  kNumPictures
};

// A picture file: its frames stacked vertically, each frameW x frameH design units (the file at
// scale 1 has exactly these pixels; the "@2x" file twice as many).
struct PictureSpec {
  const char* file;
  int frames;
  int frameW, frameH;
};

// In the order the editor loads them.
inline constexpr PictureSpec kPictures[kNumPictures] = {
    {"knob.png", 65, 80, 80},
    {"knob_white.png", 65, 80, 80},
    {"button_off.png", 2, 64, 64},
    {"button_on.png", 2, 64, 64},
    {"button_white_off.png", 2, 64, 64},
    {"button_white_on.png", 2, 64, 64},
    {"button_orange_off.png", 2, 64, 64},
    {"button_orange_on.png", 2, 64, 64},
    {"switch2.png", 2, 48, 40},
    {"switch3.png", 3, 48, 60},
    {"switch4white.png", 4, 80, 80},
    {"switch6.png", 6, 80, 80},
    {"voices.png", 7, 96, 48},
    {"up.png", 2, 48, 32},
    {"down.png", 2, 48, 32},
    {"learn.png", 2, 96, 48},
    {"led.png", 1, 24, 24},
};
// Loaded by the learn switch itself; the same size as "learn.png".
inline constexpr PictureSpec kUnlearnPicture = {"unlearn.png", 2, 96, 48};
inline constexpr const char* kBackground = "velkaris.jpg";
inline constexpr const char* kFontFile = "Roboto-Regular.ttf";
inline constexpr const char* kVersionText = identity::kVersionLabel;

enum class Kind {
  SizeContext,      // IQVSizeContextControl, rect
  CornerResizer,    // IQVCornerResizer over the design, rect
  PresetMenu,       // IQVPresetMenu: number and name rectangles (kPresetNumberRect, kPresetNameRect)
  UtilityKick,      // IQVUtilityKick, x, y, picture
  OptionMenu,       // IQVOptionMenu, rect
  Text,             // ITextControl with the version text, rect
  SwitchMidiLearn,  // IQVSwitchMidiLearn, x, y, picture
  Tuning,           // IQVTuningControl, rect
  Knob,             // IQVKnobControl, x, y, picture, gearing
  Lamp,             // IBitmapControl, x, y, picture; hidden until a note plays
  ButtonKick,       // IQVButtonKick, x, y, off and on pictures
  WaveTable,        // IQVWaveTableControl, x, y, 200 x 128
  BSwitch,          // IBSwitchControl, x, y, picture
  Switch,           // IQVSwitchControl, x, y, picture
  Source,           // IQVSourceControl, x, y, 64 x 24, dimmed while OFF unless dim is false
  Voices,           // IQVVoicesControl, x, y, picture
};

// One control. id: the parameter index, or the identifier (CtrlTag), or kNoParameter. Rectangle
// rows give L, T, R, B; picture rows give x, y (R and B are 0). caption: the label the background
// shows for it ("" for none).
struct Row {
  Kind kind;
  int id;
  float L, T, R, B;
  Picture picture, picture2;
  double gearing;
  bool dim;
  const char* caption;
};

inline constexpr float kPresetNumberRect[4] = {1276, 1415, 1324, 1451};
inline constexpr float kPresetNameRect[4] = {1332, 1415, 1716, 1451};
constexpr float kSourceW = 64, kSourceH = 24;
constexpr float kWaveW = 200, kWaveH = 128;

constexpr int kNumRows = 160;
inline constexpr Row kRows[kNumRows] = {
    {Kind::SizeContext, kCtrlTagSizeContext, 0, 0, 2254, 1552, kNoPicture, kNoPicture, 0, false, ""},  // 1 IQVSizeContextControl kCtrlTagSizeContext
    {Kind::CornerResizer, kNoParameter, 0, 0, 2254, 1552, kNoPicture, kNoPicture, 0, false, ""},  // 2 IQVCornerResizer
    {Kind::PresetMenu, kNoParameter, 1276, 1415, 1716, 1451, kNoPicture, kNoPicture, 0, false, "PROGRAM"},  // 3 IQVPresetMenu
    {Kind::UtilityKick, kCtrlTagProgramUp, 1276, 1380, 0, 0, kUp, kNoPicture, 0, false, ""},  // 4 IQVUtilityKick kCtrlTagProgramUp
    {Kind::UtilityKick, kCtrlTagProgramDown, 1276, 1458, 0, 0, kDown, kNoPicture, 0, false, ""},  // 5 IQVUtilityKick kCtrlTagProgramDown
    {Kind::OptionMenu, kCtrlTagOptionMenu, 1520, 1464, 1616, 1512, kNoPicture, kNoPicture, 0, false, ""},  // 6 IQVOptionMenu kCtrlTagOptionMenu
    {Kind::Text, kNoParameter, 1828, 37, 2084, 61, kNoPicture, kNoPicture, 0, false, ""},  // 7 ITextControl
    {Kind::SwitchMidiLearn, kCtrlTagMidiLearn, 1620, 1464, 0, 0, kLearn, kNoPicture, 0, false, ""},  // 8 IQVSwitchMidiLearn kCtrlTagMidiLearn
    {Kind::UtilityKick, kCtrlTagCopyProgram, 1752, 1392, 0, 0, kButtonWhiteOff, kNoPicture, 0, false, "COPY"},  // 9 IQVUtilityKick kCtrlTagCopyProgram
    {Kind::UtilityKick, kCtrlTagPasteProgram, 1832, 1392, 0, 0, kButtonWhiteOff, kNoPicture, 0, false, "PASTE"},  // 10 IQVUtilityKick kCtrlTagPasteProgram
    {Kind::UtilityKick, kCtrlTagInitProgram, 1912, 1392, 0, 0, kButtonOrangeOff, kNoPicture, 0, false, "INIT"},  // 11 IQVUtilityKick kCtrlTagInitProgram
    {Kind::Tuning, kCtrlTagTuning, 2000, 1415, 2180, 1451, kNoPicture, kNoPicture, 0, false, "TUNING"},  // 12 IQVTuningControl kCtrlTagTuning
    {Kind::Knob, param::kMasterTune, 82, 210, 0, 0, kKnob, kNoPicture, 4, false, "TUNE"},  // 13 Master Tune
    {Kind::Knob, param::kPortamento, 82, 370, 0, 0, kKnob, kNoPicture, 4, false, "PORTA"},  // 14 Portamento
    {Kind::Knob, param::kPitchBend, 82, 530, 0, 0, kKnob, kNoPicture, 4, false, "BEND"},  // 15 Pitch Bend
    {Kind::Lamp, kCtrlTagLed1, 354, 121, 0, 0, kLed, kNoPicture, 0, false, ""},  // 16 IBitmapControl kCtrlTagLed1
    {Kind::ButtonKick, param::kOsc1On, 220, 208, 0, 0, kButtonOrangeOff, kButtonOrangeOn, 0, false, "ON"},  // 17 Osc 1 Off/On
    {Kind::UtilityKick, kCtrlTagWaveUp1, 504, 214, 0, 0, kUp, kNoPicture, 0, false, ""},  // 18 IQVUtilityKick kCtrlTagWaveUp1
    {Kind::UtilityKick, kCtrlTagWaveDown1, 504, 250, 0, 0, kDown, kNoPicture, 0, false, ""},  // 19 IQVUtilityKick kCtrlTagWaveDown1
    {Kind::WaveTable, param::kOsc1WaveTable, 292, 184, 0, 0, kNoPicture, kNoPicture, 0, false, ""},  // 20 Wave Table 1
    {Kind::Knob, param::kOsc1WaveShape, 578, 210, 0, 0, kKnobWhite, kNoPicture, 4, false, "SHAPE"},  // 21 Wave Shape 1
    {Kind::BSwitch, param::kOsc1WaveMode, 688, 230, 0, 0, kSwitch2, kNoPicture, 0, false, "MODE"},  // 22 Wave Mode 1
    {Kind::Knob, param::kOsc1WaveShapeMod, 746, 210, 0, 0, kKnob, kNoPicture, 4, false, "SHAPE MOD"},  // 23 Wave Shape Mod 1
    {Kind::Source, param::kOsc1WaveShapeModSource, 754, 296, 0, 0, kNoPicture, kNoPicture, 0, true, ""},  // 24 Wave Shape Mod 1
    {Kind::Knob, param::kOsc1StartPhase, 226, 370, 0, 0, kKnobWhite, kNoPicture, 4, false, "PHASE"},  // 25 Start Phase 1
    {Kind::BSwitch, param::kOsc1RestartMode, 336, 390, 0, 0, kSwitch2, kNoPicture, 0, false, "RESTART"},  // 26 Restart Mode 1
    {Kind::Knob, param::kOsc1AMByOsc2, 442, 370, 0, 0, kKnob, kNoPicture, 4, false, "AM OSC 2"},  // 27 AM by Osc 2
    {Kind::Knob, param::kOsc1AMByOsc3, 594, 370, 0, 0, kKnob, kNoPicture, 4, false, "AM OSC 3"},  // 28 AM Osc 3
    {Kind::Knob, param::kOsc1AMMod, 746, 370, 0, 0, kKnob, kNoPicture, 4, false, "AM MOD"},  // 29 AM Mod
    {Kind::Source, param::kOsc1AMModSource, 754, 456, 0, 0, kNoPicture, kNoPicture, 0, true, ""},  // 30 AM Mod
    {Kind::Knob, param::kOsc1Octave, 226, 530, 0, 0, kSwitch4White, kNoPicture, 1, false, "OCTAVE"},  // 31 Octave 1
    {Kind::Knob, param::kOsc1Pitch, 354, 530, 0, 0, kKnobWhite, kNoPicture, 4, false, "PITCH"},  // 32 Pitch 1
    {Kind::Knob, param::kOsc1Tune, 482, 530, 0, 0, kKnobWhite, kNoPicture, 4, false, "FINE"},  // 33 Tune 1
    {Kind::Knob, param::kOsc1FrequencyMod, 618, 530, 0, 0, kKnob, kNoPicture, 4, false, "FM"},  // 34 Frequency Mod 1
    {Kind::Source, param::kOsc1FrequencyModSource, 626, 616, 0, 0, kNoPicture, kNoPicture, 0, true, ""},  // 35 Frequency Mod 1
    {Kind::Knob, param::kOsc1AmplitudeMod, 746, 530, 0, 0, kKnob, kNoPicture, 4, false, "AMP MOD"},  // 36 Amplitude Mod 1
    {Kind::Source, param::kOsc1AmplitudeModSource, 754, 616, 0, 0, kNoPicture, kNoPicture, 0, true, ""},  // 37 Amplitude Mod 1
    {Kind::Lamp, kCtrlTagLed2, 1024, 121, 0, 0, kLed, kNoPicture, 0, false, ""},  // 38 IBitmapControl kCtrlTagLed2
    {Kind::ButtonKick, param::kOsc2On, 892, 208, 0, 0, kButtonOrangeOff, kButtonOrangeOn, 0, false, "ON"},  // 39 Osc 2 Off/On
    {Kind::UtilityKick, kCtrlTagWaveUp2, 1176, 214, 0, 0, kUp, kNoPicture, 0, false, ""},  // 40 IQVUtilityKick kCtrlTagWaveUp2
    {Kind::UtilityKick, kCtrlTagWaveDown2, 1176, 250, 0, 0, kDown, kNoPicture, 0, false, ""},  // 41 IQVUtilityKick kCtrlTagWaveDown2
    {Kind::WaveTable, param::kOsc2WaveTable, 964, 184, 0, 0, kNoPicture, kNoPicture, 0, false, ""},  // 42 Wave Table 2
    {Kind::Knob, param::kOsc2WaveShape, 1250, 210, 0, 0, kKnobWhite, kNoPicture, 4, false, "SHAPE"},  // 43 Wave Shape 2
    {Kind::BSwitch, param::kOsc2WaveMode, 1360, 230, 0, 0, kSwitch2, kNoPicture, 0, false, "MODE"},  // 44 Wave Mode 2
    {Kind::Knob, param::kOsc2WaveShapeMod, 1418, 210, 0, 0, kKnob, kNoPicture, 4, false, "SHAPE MOD"},  // 45 Wave Shape Mod 2
    {Kind::Source, param::kOsc2WaveShapeModSource, 1426, 296, 0, 0, kNoPicture, kNoPicture, 0, true, ""},  // 46 Wave Shape Mod 2
    {Kind::Knob, param::kOsc2StartPhase, 898, 370, 0, 0, kKnobWhite, kNoPicture, 4, false, "PHASE"},  // 47 Start Phase 2
    {Kind::BSwitch, param::kOsc2RestartMode, 1008, 390, 0, 0, kSwitch2, kNoPicture, 0, false, "RESTART"},  // 48 Restart Mode 2
    {Kind::Switch, param::kOsc2HardSync, 1100, 380, 0, 0, kSwitch3, kNoPicture, 0, false, "SYNC"},  // 49 Hard Sync 2
    {Kind::Knob, param::kOsc2LinearFM, 1250, 370, 0, 0, kKnobWhite, kNoPicture, 4, false, "LIN FM"},  // 50 Linear FM 2
    {Kind::BSwitch, param::kOsc2LinearFMSource, 1360, 390, 0, 0, kSwitch2, kNoPicture, 0, false, "SRC"},  // 51 Linear FM 2
    {Kind::Knob, param::kOsc2LinearFMMod, 1418, 370, 0, 0, kKnob, kNoPicture, 4, false, "LIN FM MOD"},  // 52 Linear FM Mod 2
    {Kind::Source, param::kOsc2LinearFMModSource, 1426, 456, 0, 0, kNoPicture, kNoPicture, 0, true, ""},  // 53 Linear FM Mod 2
    {Kind::Knob, param::kOsc2Octave, 898, 530, 0, 0, kSwitch4White, kNoPicture, 1, false, "OCTAVE"},  // 54 Octave 2
    {Kind::Knob, param::kOsc2Pitch, 1026, 530, 0, 0, kKnobWhite, kNoPicture, 4, false, "PITCH"},  // 55 Pitch 2
    {Kind::Knob, param::kOsc2Tune, 1154, 530, 0, 0, kKnobWhite, kNoPicture, 4, false, "FINE"},  // 56 Tune 2
    {Kind::Knob, param::kOsc2FrequencyMod, 1290, 530, 0, 0, kKnob, kNoPicture, 4, false, "FM"},  // 57 Frequency Mod 2
    {Kind::Source, param::kOsc2FrequencyModSource, 1298, 616, 0, 0, kNoPicture, kNoPicture, 0, true, ""},  // 58 Frequency Mod 2
    {Kind::Knob, param::kOsc2AmplitudeMod, 1418, 530, 0, 0, kKnob, kNoPicture, 4, false, "AMP MOD"},  // 59 Amplitude Mod 2
    {Kind::Source, param::kOsc2AmplitudeModSource, 1426, 616, 0, 0, kNoPicture, kNoPicture, 0, true, ""},  // 60 Amplitude Mod 2
    {Kind::Lamp, kCtrlTagLed3, 1696, 121, 0, 0, kLed, kNoPicture, 0, false, ""},  // 61 IBitmapControl kCtrlTagLed3
    {Kind::ButtonKick, param::kOsc3On, 1564, 208, 0, 0, kButtonOrangeOff, kButtonOrangeOn, 0, false, "ON"},  // 62 Osc 3 Off/On
    {Kind::UtilityKick, kCtrlTagWaveUp3, 1848, 214, 0, 0, kUp, kNoPicture, 0, false, ""},  // 63 IQVUtilityKick kCtrlTagWaveUp3
    {Kind::UtilityKick, kCtrlTagWaveDown3, 1848, 250, 0, 0, kDown, kNoPicture, 0, false, ""},  // 64 IQVUtilityKick kCtrlTagWaveDown3
    {Kind::WaveTable, param::kOsc3WaveTable, 1636, 184, 0, 0, kNoPicture, kNoPicture, 0, false, ""},  // 65 Wave Table 3
    {Kind::Knob, param::kOsc3WaveShape, 1930, 210, 0, 0, kKnobWhite, kNoPicture, 4, false, "SHAPE"},  // 66 Wave Shape 3
    {Kind::BSwitch, param::kOsc3WaveMode, 2040, 230, 0, 0, kSwitch2, kNoPicture, 0, false, "MODE"},  // 67 Wave Mode 3
    {Kind::Knob, param::kOsc3WaveShapeMod, 2098, 210, 0, 0, kKnob, kNoPicture, 4, false, "SHAPE MOD"},  // 68 Wave Shape Mod 3
    {Kind::Source, param::kOsc3WaveShapeModSource, 2106, 296, 0, 0, kNoPicture, kNoPicture, 0, true, ""},  // 69 Wave Shape Mod 3
    {Kind::Knob, param::kOsc3StartPhase, 1578, 370, 0, 0, kKnobWhite, kNoPicture, 4, false, "PHASE"},  // 70 Start Phase 3
    {Kind::BSwitch, param::kOsc3RestartMode, 1688, 390, 0, 0, kSwitch2, kNoPicture, 0, false, "RESTART"},  // 71 Restart Mode 3
    {Kind::Switch, param::kOsc3HardSync, 1780, 380, 0, 0, kSwitch3, kNoPicture, 0, false, "SYNC"},  // 72 Hard Sync 3
    {Kind::Knob, param::kOsc3LinearFM, 1930, 370, 0, 0, kKnobWhite, kNoPicture, 4, false, "LIN FM"},  // 73 Linear FM 3
    {Kind::BSwitch, param::kOsc3LinearFMSource, 2040, 390, 0, 0, kSwitch2, kNoPicture, 0, false, "SRC"},  // 74 Linear FM 3
    {Kind::Knob, param::kOsc3LinearFMMod, 2098, 370, 0, 0, kKnob, kNoPicture, 4, false, "LIN FM MOD"},  // 75 Linear FM Mod 3
    {Kind::Source, param::kOsc3LinearFMModSource, 2106, 456, 0, 0, kNoPicture, kNoPicture, 0, true, ""},  // 76 Linear FM Mod 3
    {Kind::Knob, param::kOsc3Octave, 1578, 530, 0, 0, kSwitch4White, kNoPicture, 1, false, "OCTAVE"},  // 77 Octave 3
    {Kind::Knob, param::kOsc3Pitch, 1706, 530, 0, 0, kKnobWhite, kNoPicture, 4, false, "PITCH"},  // 78 Pitch 3
    {Kind::Knob, param::kOsc3Tune, 1834, 530, 0, 0, kKnobWhite, kNoPicture, 4, false, "FINE"},  // 79 Tune 3
    {Kind::Knob, param::kOsc3FrequencyMod, 1970, 530, 0, 0, kKnob, kNoPicture, 4, false, "FM"},  // 80 Frequency Mod 3
    {Kind::Source, param::kOsc3FrequencyModSource, 1978, 616, 0, 0, kNoPicture, kNoPicture, 0, true, ""},  // 81 Frequency Mod 3
    {Kind::Knob, param::kOsc3AmplitudeMod, 2098, 530, 0, 0, kKnob, kNoPicture, 4, false, "AMP MOD"},  // 82 Amplitude Mod 3
    {Kind::Source, param::kOsc3AmplitudeModSource, 2106, 616, 0, 0, kNoPicture, kNoPicture, 0, true, ""},  // 83 Amplitude Mod 3
    {Kind::Knob, param::kLevelOsc1, 82, 754, 0, 0, kKnobWhite, kNoPicture, 4, false, "OSC 1"},  // 84 Level Osc 1
    {Kind::Knob, param::kPanOsc1, 82, 914, 0, 0, kKnob, kNoPicture, 4, false, "PAN 1"},  // 85 Pan Osc 1
    {Kind::Knob, param::kLevelOsc2, 210, 754, 0, 0, kKnobWhite, kNoPicture, 4, false, "OSC 2"},  // 86 Level Osc 2
    {Kind::Knob, param::kPanOsc2, 210, 914, 0, 0, kKnob, kNoPicture, 4, false, "PAN 2"},  // 87 Pan Osc 2
    {Kind::Knob, param::kLevelOsc3, 338, 754, 0, 0, kKnobWhite, kNoPicture, 4, false, "OSC 3"},  // 88 Level Osc 3
    {Kind::Knob, param::kPanOsc3, 338, 914, 0, 0, kKnob, kNoPicture, 4, false, "PAN 3"},  // 89 Pan Osc 3
    {Kind::Knob, param::kLevelNoise, 466, 754, 0, 0, kKnobWhite, kNoPicture, 4, false, "NOISE"},  // 90 Level Noise
    {Kind::Knob, param::kPanNoise, 466, 914, 0, 0, kKnob, kNoPicture, 4, false, "PAN N"},  // 91 Pan Noise
    {Kind::Switch, param::kFilterType, 598, 764, 0, 0, kSwitch3, kNoPicture, 0, false, "TYPE"},  // 92 Filter Type
    {Kind::Knob, param::kCutoff, 706, 754, 0, 0, kKnobWhite, kNoPicture, 4, false, "CUTOFF"},  // 93 Cutoff
    {Kind::Knob, param::kResonance, 826, 754, 0, 0, kKnobWhite, kNoPicture, 4, false, "RESONANCE"},  // 94 Resonance
    {Kind::Knob, param::kKeyboardTrack, 946, 754, 0, 0, kKnob, kNoPicture, 4, false, "KEY TRACK"},  // 95 Keyboard Track
    {Kind::Knob, param::kFilterEGIntensity, 1066, 754, 0, 0, kKnob, kNoPicture, 4, false, "EG INT"},  // 96 Filter EG Intensity
    {Kind::Knob, param::kFilterCFM, 1186, 754, 0, 0, kKnob, kNoPicture, 4, false, "CUT MOD"},  // 97 Filter cFM
    {Kind::Source, param::kFilterCFMSource, 1194, 840, 0, 0, kNoPicture, kNoPicture, 0, true, ""},  // 98 Filter cFM
    {Kind::BSwitch, param::kFilterEGTrigger, 614, 934, 0, 0, kSwitch2, kNoPicture, 0, false, "TRIG"},  // 99 Filter EG Trigger
    {Kind::Knob, param::kFilterEGMod, 706, 914, 0, 0, kKnob, kNoPicture, 4, false, "EG MOD"},  // 100 Filter EG Mod
    {Kind::Source, param::kFilterEGModSource, 714, 1000, 0, 0, kNoPicture, kNoPicture, 0, false, ""},  // 101 Filter EG Mod
    {Kind::Knob, param::kFilterEGAttack, 826, 914, 0, 0, kKnob, kNoPicture, 4, false, "ATTACK"},  // 102 Filter EG Attack
    {Kind::Knob, param::kFilterEGDecay, 946, 914, 0, 0, kKnob, kNoPicture, 4, false, "DECAY"},  // 103 Filter EG Decay
    {Kind::Knob, param::kFilterEGSustain, 1066, 914, 0, 0, kKnob, kNoPicture, 4, false, "SUSTAIN"},  // 104 Filter EG Sustain
    {Kind::Knob, param::kFilterEGRelease, 1186, 914, 0, 0, kKnob, kNoPicture, 4, false, "RELEASE"},  // 105 Filter EG Release
    {Kind::Knob, param::kVolume, 1346, 754, 0, 0, kKnobWhite, kNoPicture, 4, false, "VOLUME"},  // 106 Volume
    {Kind::Knob, param::kVelocity, 1474, 754, 0, 0, kKnob, kNoPicture, 4, false, "VELOCITY"},  // 107 Velocity
    {Kind::Knob, param::kAmplifierAM, 1594, 754, 0, 0, kKnob, kNoPicture, 4, false, "AMP MOD"},  // 108 Amplifier AM
    {Kind::Source, param::kAmplifierAMSource, 1602, 840, 0, 0, kNoPicture, kNoPicture, 0, true, ""},  // 109 Amplifier AM
    {Kind::Knob, param::kChorusDelay, 1738, 754, 0, 0, kKnob, kNoPicture, 4, false, "DELAY"},  // 110 Chorus Delay
    {Kind::Knob, param::kChorusSpeed, 1858, 754, 0, 0, kKnob, kNoPicture, 4, false, "SPEED"},  // 111 Chorus Speed
    {Kind::Knob, param::kChorusDepth, 1978, 754, 0, 0, kKnob, kNoPicture, 4, false, "DEPTH"},  // 112 Chorus Depth
    {Kind::Knob, param::kChorusFeedback, 2098, 754, 0, 0, kKnob, kNoPicture, 4, false, "FEEDBACK"},  // 113 Chorus Feedback
    {Kind::ButtonKick, param::kChorus, 2024, 912, 0, 0, kButtonOrangeOff, kButtonOrangeOn, 0, false, "ON"},  // 114 Chorus
    {Kind::Knob, param::kChorusMix, 2098, 914, 0, 0, kKnob, kNoPicture, 4, false, "MIX"},  // 115 Chorus Mix
    {Kind::BSwitch, param::kAmpEGTrigger, 1334, 934, 0, 0, kSwitch2, kNoPicture, 0, false, "TRIG"},  // 116 Amp EG Trigger
    {Kind::Knob, param::kAmpEGMod, 1402, 914, 0, 0, kKnob, kNoPicture, 4, false, "EG MOD"},  // 117 Amp EG Mod
    {Kind::Source, param::kAmpEGModSource, 1410, 1000, 0, 0, kNoPicture, kNoPicture, 0, false, ""},  // 118 Amp EG Mod
    {Kind::Knob, param::kAmpEGAttack, 1522, 914, 0, 0, kKnob, kNoPicture, 4, false, "ATTACK"},  // 119 Amp EG Attack
    {Kind::Knob, param::kAmpEGDecay, 1642, 914, 0, 0, kKnob, kNoPicture, 4, false, "DECAY"},  // 120 Amp EG Decay
    {Kind::Knob, param::kAmpEGSustain, 1762, 914, 0, 0, kKnob, kNoPicture, 4, false, "SUSTAIN"},  // 121 Amp EG Sustain
    {Kind::Knob, param::kAmpEGRelease, 1882, 914, 0, 0, kKnob, kNoPicture, 4, false, "RELEASE"},  // 122 Amp EG Release
    {Kind::BSwitch, param::kLinEG1Trigger, 854, 1190, 0, 0, kSwitch2, kNoPicture, 0, false, "TRIG"},  // 123 Lin EG 1 Trigger
    {Kind::Knob, param::kLinEG1Mod, 922, 1170, 0, 0, kKnob, kNoPicture, 4, false, "EG MOD"},  // 124 Lin EG 1 Mod
    {Kind::Source, param::kLinEG1ModSource, 930, 1256, 0, 0, kNoPicture, kNoPicture, 0, false, ""},  // 125 Lin EG 1 Mod
    {Kind::Knob, param::kLinEG1Attack, 1042, 1170, 0, 0, kKnob, kNoPicture, 4, false, "ATTACK"},  // 126 Lin EG 1 Attack
    {Kind::Knob, param::kLinEG1Decay, 1162, 1170, 0, 0, kKnob, kNoPicture, 4, false, "DECAY"},  // 127 Lin EG 1 Decay
    {Kind::Knob, param::kLinEG1Sustain, 1282, 1170, 0, 0, kKnob, kNoPicture, 4, false, "SUSTAIN"},  // 128 Lin EG 1 Sustain
    {Kind::Knob, param::kLinEG1Release, 1402, 1170, 0, 0, kKnob, kNoPicture, 4, false, "RELEASE"},  // 129 Lin EG 1 Release
    {Kind::BSwitch, param::kLinEG2Trigger, 1550, 1190, 0, 0, kSwitch2, kNoPicture, 0, false, "TRIG"},  // 130 Lin EG 2 Trigger
    {Kind::Knob, param::kLinEG2Mod, 1618, 1170, 0, 0, kKnob, kNoPicture, 4, false, "EG MOD"},  // 131 Lin EG 2 Mod
    {Kind::Source, param::kLinEG2ModSource, 1626, 1256, 0, 0, kNoPicture, kNoPicture, 0, false, ""},  // 132 Lin EG 2 Mod
    {Kind::Knob, param::kLinEG2Attack, 1738, 1170, 0, 0, kKnob, kNoPicture, 4, false, "ATTACK"},  // 133 Lin EG 2 Attack
    {Kind::Knob, param::kLinEG2Decay, 1858, 1170, 0, 0, kKnob, kNoPicture, 4, false, "DECAY"},  // 134 Lin EG 2 Decay
    {Kind::Knob, param::kLinEG2Sustain, 1978, 1170, 0, 0, kKnob, kNoPicture, 4, false, "SUSTAIN"},  // 135 Lin EG 2 Sustain
    {Kind::Knob, param::kLinEG2Release, 2098, 1170, 0, 0, kKnob, kNoPicture, 4, false, "RELEASE"},  // 136 Lin EG 2 Release
    {Kind::Knob, param::kMG1Frequency, 82, 1170, 0, 0, kKnob, kNoPicture, 4, false, "RATE"},  // 137 MG 1 Frequency
    {Kind::Knob, param::kMG1SyncRate, 82, 1170, 0, 0, kKnob, kNoPicture, 4, false, ""},  // 138 MG 1 Sync Rate
    {Kind::Knob, param::kMG1Waveform, 202, 1170, 0, 0, kSwitch6, kNoPicture, 1, false, ""},  // 139 MG 1 Waveform
    {Kind::Knob, param::kMG1Mod, 322, 1170, 0, 0, kKnob, kNoPicture, 4, false, "DEPTH"},  // 140 MG 1 Mod
    {Kind::Source, param::kMG1ModSource, 330, 1256, 0, 0, kNoPicture, kNoPicture, 0, false, ""},  // 141 MG 1 Mod
    {Kind::Knob, param::kMG2Frequency, 466, 1170, 0, 0, kKnob, kNoPicture, 4, false, "RATE"},  // 142 MG 2 Frequency
    {Kind::Knob, param::kMG2SyncRate, 466, 1170, 0, 0, kKnob, kNoPicture, 4, false, ""},  // 143 MG 2 Sync Rate
    {Kind::Knob, param::kMG2Waveform, 586, 1170, 0, 0, kSwitch6, kNoPicture, 1, false, ""},  // 144 MG 2 Waveform
    {Kind::Knob, param::kMG2Mod, 706, 1170, 0, 0, kKnob, kNoPicture, 4, false, "DEPTH"},  // 145 MG 2 Mod
    {Kind::Source, param::kMG2ModSource, 714, 1256, 0, 0, kNoPicture, kNoPicture, 0, false, ""},  // 146 MG 2 Mod
    {Kind::Knob, param::kVibratoFrequency, 82, 1394, 0, 0, kKnob, kNoPicture, 4, false, "RATE"},  // 147 Vibrato Frequency
    {Kind::Knob, param::kVibratoSyncRate, 82, 1394, 0, 0, kKnob, kNoPicture, 4, false, ""},  // 148 Vibrato Sync Rate
    {Kind::Knob, param::kVibratoMod, 202, 1394, 0, 0, kKnob, kNoPicture, 4, false, "DEPTH"},  // 149 Vibrato Mod
    {Kind::Source, param::kVibratoModSource, 210, 1480, 0, 0, kNoPicture, kNoPicture, 0, false, ""},  // 150 Vibrato Mod
    {Kind::ButtonKick, param::kMG1SyncToHost, 342, 1392, 0, 0, kButtonOff, kButtonOn, 0, false, "MG 1"},  // 151 MG 1 Sync to Host
    {Kind::ButtonKick, param::kMG2SyncToHost, 422, 1392, 0, 0, kButtonOff, kButtonOn, 0, false, "MG 2"},  // 152 MG 2 Sync to Host
    {Kind::ButtonKick, param::kVibratoSyncToHost, 502, 1392, 0, 0, kButtonOff, kButtonOn, 0, false, "VIB"},  // 153 Vibrato Sync to Host
    {Kind::ButtonKick, kCtrlTagUnisonOff, 608, 1392, 0, 0, kButtonOff, kButtonOn, 0, false, "OFF"},  // 154 IQVButtonKick kCtrlTagUnisonOff
    {Kind::ButtonKick, kCtrlTagUnisonOn, 688, 1392, 0, 0, kButtonOff, kButtonOn, 0, false, "ON"},  // 155 IQVButtonKick kCtrlTagUnisonOn
    {Kind::Knob, param::kUnisonDetune, 760, 1394, 0, 0, kKnob, kNoPicture, 4, false, "DETUNE"},  // 156 Unison Detune
    {Kind::Knob, param::kUnisonSpread, 868, 1394, 0, 0, kKnob, kNoPicture, 4, false, "SPREAD"},  // 157 Unison Spread
    {Kind::Voices, param::kNumberOfVoices, 979, 1409, 0, 0, kVoices, kNoPicture, 0, false, "VOICES"},  // 158 Number of Voices
    {Kind::ButtonKick, param::kXMode, 1084, 1392, 0, 0, kButtonOrangeOff, kButtonOrangeOn, 0, false, "X-MODE"},  // 159 X-Mode
    {Kind::ButtonKick, param::kPortamentoLegato, 1164, 1392, 0, 0, kButtonWhiteOff, kButtonWhiteOn, 0, false, "LEGATO"},  // 160 Portamento Legato
};

// A row's bounds in design units: its rectangle, or one frame of its picture (or the fixed size of
// a source field or wave display) at its x, y.
struct Bounds {
  float L, T, R, B;
};
constexpr Bounds rowBounds(const Row& r) {
  if (r.kind == Kind::Source) return {r.L, r.T, r.L + kSourceW, r.T + kSourceH};
  if (r.kind == Kind::WaveTable) return {r.L, r.T, r.L + kWaveW, r.T + kWaveH};
  if (r.picture != kNoPicture)
    return {r.L, r.T, r.L + kPictures[r.picture].frameW, r.T + kPictures[r.picture].frameH};
  return {r.L, r.T, r.R, r.B};
}

// Where the editor writes texts from data, inside the dark fields the background draws for them:
// the tuning name in the tuning control's rectangle less kTuningFieldInset on the left and the
// right (inside the TUNING panel's frame), a wave-table name in the strip at the foot of its
// display. (The program name's field is kPresetNameRect.)
constexpr float kTuningFieldInset = 14.f;
// How far such a text keeps from the left and right edges of its field.
constexpr float kDataTextPad = 6.f;
constexpr Bounds tuningField(const Row& r) {
  const Bounds b = rowBounds(r);
  return {b.L + kTuningFieldInset, b.T, b.R - kTuningFieldInset, b.B};
}
constexpr Bounds waveNameBounds(const Row& r) {
  const Bounds b = rowBounds(r);
  return {b.L + 8, b.B - 28, b.R - 8, b.B - 4};
}

// The panel's small labels (the footages around the octave switches): no text from data is drawn
// smaller than these at any window size.
constexpr float kSmallLabelSize = 14.f;

// Where the background writes a row's caption: centred above the control (below it for the
// lever switches, which sit between knobs), kCaptionSize high.
// The width is a generous estimate from the character count (capitals of the editor's font at
// this size stay below 0.65 of the size each), so the check that no caption covers a control
// holds for the drawn text too.
constexpr float kCaptionSize = 20.f;
constexpr Bounds captionBounds(const Row& r) {
  const Bounds b = rowBounds(r);
  int n = 0;
  while (r.caption && r.caption[n]) ++n;
  const bool below = r.kind == Kind::BSwitch || r.kind == Kind::Switch;
  const float w = n * kCaptionSize * 0.65f, cx = (b.L + b.R) / 2, cy = below ? b.B + 13 : b.T - 13;
  return {cx - w / 2, cy - kCaptionSize / 2 - 2, cx + w / 2, cy + kCaptionSize / 2 + 2};
}

// The rows whose pairs share one place (only one of each is visible).
constexpr bool sharesPlace(int rowA, int rowB) {
  const int lo = rowA < rowB ? rowA : rowB, hi = rowA < rowB ? rowB : rowA;
  return hi == lo + 1 && (lo == 136 || lo == 141 || lo == 146);  // 0-based rows 137/138, 142/143, 147/148
}

}  // namespace layout
