// Writes the factory bank "init.fxb": the 64 programs below, each the instrument's default sound
// with the settings its row lists, equal tuning and no user waves. Built and run at build time
// into the bundle's resource folder, so the bank always matches the parameter table.
//
// Levels are set by design: each program's Volume brings a single C4 at velocity 100 to no more
// than -22.5 LUFS (BS.1770 loudness), or lower where eight notes played hard would otherwise peak
// above -1.5 dBFS: a few hundred voicings (octave stacks with fifths, clusters at the top, notes
// spread or close from C1 to C7) held 8 s and released, at 44.1, 48 and 96 kHz. Where that would
// leave the single note too quiet, the program trades voices, resonance or chorus feedback for
// level instead. The FM programs, Mallet Keys, Resynth Piano and Percussive Organ let their
// oscillators run on at a new note: a restruck note that still sounds would jump in phase and
// click (a note struck again takes the voice that played it); so do Glass Bell, Nylon Pluck and
// Gong Wash, whose restarts clicked at C2 or, at 48 kHz, at C4. The filter envelopes of Acid Line, Nylon Pluck and Hollow Square
// Lead open over 30 ms rather than 5: at C2 a restrike that met the next edge of the wave with the
// filter wide open stood out. The
// chorus runs freely and treats left and right alike, so on a centred sound it only sweeps a comb
// across it and each stroke sounds different: the struck centred programs have none. Every
// program but the organs and the effects answers velocity, keys, plucks, basses, brass and leads
// through the filter as well; pads, strings, sections, choirs and textures pan their oscillators
// apart, basses stay in the centre; gates swing through the filter more than the amplifier, whose
// steps would click; stepped random filters sit a few times above the note's fundamental with a
// strong resonance, high enough that a step leaves no thump below 20 Hz and low enough that it does
// not click; a wave sequence morphs between its waves, since a raw wave switched mid-cycle jumps;
// and the noise goes through a high-pass, so that it carries no rumble below 20 Hz. At 96 kHz a
// note reads a mip level with twice the harmonics, each level scaled to its own peak: leads choose
// waves whose peak does not grow with their harmonics (a square rather than the odd-harmonic
// table), pads and textures keep their wave sweeps where the waves hold, or open their filter with
// the key, so their top keeps its level at every rate; the chorus colours the top differently at
// 96 kHz, so the pads that lost their top there (Glass, Phased Saw, Gated, Deep Space, Texture
// Clouds, Rotating Colours, Triplet Pluck Chords) pan their oscillators apart without it. The bank's tests render every program and
// hold it to these figures.
//
// usage: velkaris_factorybank <resource folder>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tabledefinitions.h"
#include "velkaris.h"
#include "velkaris.param.h"

namespace {

// Short names of the parameters for the program rows below.
enum P : int {
  // Each short name has the same value as the parameter index it stands for, so a row's pair
  // carries the very index that main passes to GetParam. Because the enum is unscoped with an int
  // base, a name converts to the int first member of the settings pair with no cast. Two names for
  // the same parameter would set it twice, and the later pair would win.
  Volume = param::kVolume, MasterTune = param::kMasterTune, Voices = param::kNumberOfVoices,
  Unison = param::kUnisonMode, UnisonDetune = param::kUnisonDetune, UnisonSpread = param::kUnisonSpread,
  XMode = param::kXMode, BendRange = param::kPitchBend, Portamento = param::kPortamento,
  PortaLegato = param::kPortamentoLegato, Osc1On = param::kOsc1On, Table1 = param::kOsc1WaveTable,
  Shape1 = param::kOsc1WaveShape, WaveMode1 = param::kOsc1WaveMode, ShapeMod1 = param::kOsc1WaveShapeMod,
  ShapeModSrc1 = param::kOsc1WaveShapeModSource, StartPhase1 = param::kOsc1StartPhase,
  Restart1 = param::kOsc1RestartMode, AMByOsc2 = param::kOsc1AMByOsc2, AMByOsc3 = param::kOsc1AMByOsc3,
  AMMod = param::kOsc1AMMod, AMModSrc = param::kOsc1AMModSource, Octave1 = param::kOsc1Octave,
  Pitch1 = param::kOsc1Pitch, Tune1 = param::kOsc1Tune, FreqMod1 = param::kOsc1FrequencyMod,
  FreqModSrc1 = param::kOsc1FrequencyModSource, AmpMod1 = param::kOsc1AmplitudeMod,
  AmpModSrc1 = param::kOsc1AmplitudeModSource, Osc2On = param::kOsc2On, Table2 = param::kOsc2WaveTable,
  Shape2 = param::kOsc2WaveShape, WaveMode2 = param::kOsc2WaveMode, ShapeMod2 = param::kOsc2WaveShapeMod,
  ShapeModSrc2 = param::kOsc2WaveShapeModSource, Restart2 = param::kOsc2RestartMode,
  StartPhase2 = param::kOsc2StartPhase, Sync2 = param::kOsc2HardSync, LinFM2 = param::kOsc2LinearFM,
  LinFM2Src = param::kOsc2LinearFMSource, LinFMMod2 = param::kOsc2LinearFMMod,
  LinFMModSrc2 = param::kOsc2LinearFMModSource, Octave2 = param::kOsc2Octave, Pitch2 = param::kOsc2Pitch,
  Tune2 = param::kOsc2Tune, FreqMod2 = param::kOsc2FrequencyMod,
  FreqModSrc2 = param::kOsc2FrequencyModSource, AmpMod2 = param::kOsc2AmplitudeMod,
  AmpModSrc2 = param::kOsc2AmplitudeModSource, Osc3On = param::kOsc3On, Table3 = param::kOsc3WaveTable,
  Shape3 = param::kOsc3WaveShape, WaveMode3 = param::kOsc3WaveMode, ShapeMod3 = param::kOsc3WaveShapeMod,
  ShapeModSrc3 = param::kOsc3WaveShapeModSource, Restart3 = param::kOsc3RestartMode,
  StartPhase3 = param::kOsc3StartPhase, Sync3 = param::kOsc3HardSync, LinFM3 = param::kOsc3LinearFM,
  LinFM3Src = param::kOsc3LinearFMSource, LinFMMod3 = param::kOsc3LinearFMMod,
  LinFMModSrc3 = param::kOsc3LinearFMModSource, Octave3 = param::kOsc3Octave, Pitch3 = param::kOsc3Pitch,
  Tune3 = param::kOsc3Tune, FreqMod3 = param::kOsc3FrequencyMod,
  FreqModSrc3 = param::kOsc3FrequencyModSource, AmpMod3 = param::kOsc3AmplitudeMod,
  AmpModSrc3 = param::kOsc3AmplitudeModSource, Level1 = param::kLevelOsc1, Level2 = param::kLevelOsc2,
  Level3 = param::kLevelOsc3, LevelNoise = param::kLevelNoise, Pan1 = param::kPanOsc1,
  Pan2 = param::kPanOsc2, Pan3 = param::kPanOsc3, PanNoise = param::kPanNoise,
  FilterType = param::kFilterType, Cutoff = param::kCutoff, Resonance = param::kResonance,
  KeyTrack = param::kKeyboardTrack, FilterEG = param::kFilterEGIntensity, CutoffMod = param::kFilterCFM,
  CutoffModSrc = param::kFilterCFMSource, Velocity = param::kVelocity, AmpAM = param::kAmplifierAM,
  AmpAMSrc = param::kAmplifierAMSource, Chorus = param::kChorus, ChorusDelay = param::kChorusDelay,
  ChorusSpeed = param::kChorusSpeed, ChorusDepth = param::kChorusDepth,
  ChorusFeedback = param::kChorusFeedback, ChorusMix = param::kChorusMix,
  FEGTrigger = param::kFilterEGTrigger, FEGMod = param::kFilterEGMod,
  FEGModSrc = param::kFilterEGModSource, FEGAttack = param::kFilterEGAttack,
  FEGDecay = param::kFilterEGDecay, FEGSustain = param::kFilterEGSustain,
  FEGRelease = param::kFilterEGRelease, AEGTrigger = param::kAmpEGTrigger, AEGMod = param::kAmpEGMod,
  AEGModSrc = param::kAmpEGModSource, AEGAttack = param::kAmpEGAttack, AEGDecay = param::kAmpEGDecay,
  AEGSustain = param::kAmpEGSustain, AEGRelease = param::kAmpEGRelease, EG1Trigger = param::kLinEG1Trigger,
  EG1Mod = param::kLinEG1Mod, EG1ModSrc = param::kLinEG1ModSource, EG1Attack = param::kLinEG1Attack,
  EG1Decay = param::kLinEG1Decay, EG1Sustain = param::kLinEG1Sustain, EG1Release = param::kLinEG1Release,
  EG2Trigger = param::kLinEG2Trigger, EG2Mod = param::kLinEG2Mod, EG2ModSrc = param::kLinEG2ModSource,
  EG2Attack = param::kLinEG2Attack, EG2Decay = param::kLinEG2Decay, EG2Sustain = param::kLinEG2Sustain,
  EG2Release = param::kLinEG2Release, MG1Freq = param::kMG1Frequency, MG1Wave = param::kMG1Waveform,
  MG1Sync = param::kMG1SyncToHost, MG1Rate = param::kMG1SyncRate, MG1Mod = param::kMG1Mod,
  MG1ModSrc = param::kMG1ModSource, MG2Freq = param::kMG2Frequency, MG2Wave = param::kMG2Waveform,
  MG2Sync = param::kMG2SyncToHost, MG2Rate = param::kMG2SyncRate, MG2Mod = param::kMG2Mod,
  MG2ModSrc = param::kMG2ModSource, VibFreq = param::kVibratoFrequency,
  VibSync = param::kVibratoSyncToHost, VibRate = param::kVibratoSyncRate, VibMod = param::kVibratoMod,
  VibModSrc = param::kVibratoModSource,
};

// Modulation sources.
enum Src : int {
  // Each name's value is its position in this list: OFF is 0, ON 1, Note 4, Velo 11, MG1pos 14,
  // FEG 17, AEG 18, EG1 19 and EG2 20. A row such as {CutoffModSrc, Velo} therefore stores the
  // real value 11 in the source parameter. Constrain in main rejects a number outside the
  // parameter's range. It cannot notice this list falling out of step with the parameter's own
  // order, which would quietly select a different source.
  OFF, ON, MW, PB, Note, MG1, MG2, Vib, MWpos, PBpos, NotePos, Velo, PolyAT, ChanAT, MG1pos,
  MG2pos, VibPos, FEG, AEG, EG1, EG2
};
// Voice counts (the parameter's values), filter types, generator waveforms, sync rates.
enum { V1, V2, V4, V8, V16, V32, V64 };
// Filter types by position: LP24 is 0, LP12 is 1 and HP24 is 2. The defaults named above the bank
// use Lowpass 24, so a row only sets FilterType when it wants LP12 or HP24.
enum { LP24, LP12, HP24 };
// Modulation generator waveforms by position, from Sine at 0 to SampleHold at 5. The stepped
// random filters in the sequence rows write MG1Wave = 5 or MG2Wave = 5, and the gates write 0.
enum { Sine, Triangle, SawDown, SawUp, Rectangle, SampleHold };
// Host-synced rates by position, so R4_1 is 0, R1_16 is 15 and R1_64 is 19. The triplets sit among
// the straight values as written, not at the end: for example, R1_2T is 8, between R1_4d (7) and
// R1_4 (9). A row's MG1Rate value is this position.
enum { R4_1, R2_1d, R2_1, R1_1d, R1_1, R1_2d, R1_2, R1_4d, R1_2T, R1_4, R1_8d, R1_4T, R1_8,
       R1_16d, R1_8T, R1_16, R1_32d, R1_16T, R1_32, R1_64 };
// Octave switch values.
enum { Ft16, Ft8, Ft4, Ft2 };

// The Cutoff's real value that sets the filters to f Hz (the filters take the pitch index
// 17281 x^2 for a real value x; pitch index 0 is MIDI note 0, 128 to a semitone).
double hz(double f) {
  // 1536 is 128 steps times 12 semitones, so this is the pitch index of f: 1/128-semitone steps
  // above the frequency of MIDI note 0. Example: f = 900 gives log2(900 / 8.1758) ≈ 6.782 octaves,
  // so pitch ≈ 10418, about 81.4 semitones. For f = 16, log2 ≈ 0.969, so pitch ≈ 1488.
  const double pitch = 1536.0 * std::log2(f / 8.175798915643707);
  // Inverts pitch = kCutoffPitchSpan * x^2 to get the real value x. Any f below the note-0
  // frequency gives a negative pitch; the max() clamps it to 0, so sqrt never sees a negative and
  // such an f maps to the lowest cutoff, 0.
  return std::sqrt(std::max(0.0, pitch) / kCutoffPitchSpan);
}
// The shape that selects wave i of a table of n waves exactly.
double wave(int i, int n) { return static_cast<double>(i) / (n - 1); }

// One bank slot: its display name and the settings that differ from the defaults, applied by main
// in the order listed onto a freshly reset instrument.
struct Program {
  // Given to the preset and to the preset list as the slot's name, and printed in the error
  // message when one of this program's values is refused.
  const char* name;
  // Each pair is a parameter index and a value on the parameter's own scale, not a 0..1 normalised
  // one: Octave1 = Ft16 writes 0, and Cutoff uses hz() to turn hertz into that scale. Main refuses
  // any value that Constrain would alter. If an index appears twice, the later pair wins.
  std::vector<std::pair<int, double>> settings;  // real values
};

// The bank, by group. A row lists only what differs from the defaults (every oscillator on,
// playing Saw at 8'; open Lowpass 24; amplifier gate with a short release; one voice).
const std::vector<Program>& programs() {
  // A function-local static is built once, on first call, with thread-safe initialisation, so hz()
  // and wave() run only then. wave(14, 16), for instance, is 14/15 ≈ 0.933. A program's position
  // in this vector is its preset slot: Amber Poly goes to slot 0 and Init, whose empty list leaves
  // every default in place, to the last slot. Main requires the count to equal kNumPresets
  // exactly, so adding or removing a row also needs that constant changed.
  static const std::vector<Program> bank = {
      // ---- a first sound ----
      {"Amber Poly",
       {{Volume, 0.093}, {Voices, V8}, {Tune2, 0.14}, {Table3, eROMTable_Pulse}, {Shape3, 0.3}, {Octave3, Ft16},
        {Level3, 0.6}, {Cutoff, hz(900)}, {Resonance, 0.2}, {KeyTrack, 0.5}, {FilterEG, 0.45},
        {FEGAttack, 0.05}, {FEGDecay, 0.45}, {FEGSustain, 0.35}, {FEGRelease, 0.4}, {CutoffMod, 0.4},
        {CutoffModSrc, Velo}, {Velocity, 0.7}, {AEGAttack, 0.05}, {AEGDecay, 0.4}, {AEGSustain, 0.8},
        {AEGRelease, 0.42},
        {FEGModSrc, Velo}}},

      // ---- basses ----
      {"Round Sub Bass",
       {{Volume, 0.202}, {Table1, eROMTable_Sine}, {Table2, eROMTable_Tri}, {Octave2, Ft16}, {Level2, 0.5},
        {Osc3On, 0}, {Cutoff, hz(150)}, {Portamento, 0.12}, {PortaLegato, 1}, {AEGAttack, 0.02},
        {AEGRelease, 0.2}, {Velocity, 0.7}, {CutoffMod, 0.65}, {CutoffModSrc, Velo}, {Resonance, 0.3}}},
      {"Acid Line",
       {{Volume, 0.407}, {Osc2On, 0}, {Osc3On, 0}, {Octave1, Ft16}, {Level1, 1.4}, {Cutoff, hz(220)},
        {Resonance, 0.82}, {KeyTrack, 0.4}, {FilterEG, 0.62}, {FEGAttack, 0.15}, {FEGDecay, 0.33}, {FEGSustain, 0.0},
        {FEGRelease, 0.2}, {CutoffMod, 0.35}, {CutoffModSrc, Velo}, {Portamento, 0.08}, {PortaLegato, 1},
        {AEGDecay, 0.5}, {AEGSustain, 0.7}, {AEGRelease, 0.15}, {Velocity, 0.8}}},
      {"Pulse Width Bass",
       {{Volume, 0.104}, {Table1, eROMTable_Pulse}, {ShapeMod1, 0.35}, {ShapeModSrc1, MG1pos},
        {Table2, eROMTable_Pulse}, {Octave2, Ft16}, {Shape2, 0.2}, {Tune2, 0.06}, {Osc3On, 0},
        {FilterType, LP12}, {Cutoff, hz(500)}, {Resonance, 0.25}, {FilterEG, 0.5}, {FEGDecay, 0.38},
        {FEGSustain, 0.2}, {MG1Freq, 0.7}, {Voices, V1}, {AEGRelease, 0.2}, {Velocity, 0.7}, {FEGModSrc, Velo}}},
      {"Slap Resynth Bass",
       {{Volume, 0.420}, {Voices, V4}, {Table1, eROMTable_SlapLow}, {ShapeMod1, 1}, {ShapeModSrc1, EG1},
        {EG1Attack, 0}, {EG1Decay, 0.6}, {EG1Sustain, 0}, {Restart1, 1}, {Table2, eROMTable_SlapHigh},
        {ShapeMod2, 1}, {ShapeModSrc2, EG1}, {Restart2, 1}, {Octave2, Ft8}, {Level2, 0.5}, {Osc3On, 0},
        {Octave1, Ft16}, {AEGDecay, 0.52}, {AEGSustain, 0.3}, {AEGRelease, 0.22}, {Velocity, 0.7},
        {Cutoff, hz(700)}, {CutoffMod, 0.55}, {CutoffModSrc, Velo}}},
      {"Sync Growl Bass",
       {{Volume, 0.227}, {Octave1, Ft16}, {Octave2, Ft8}, {Sync2, 1}, {FreqMod2, 0.45}, {FreqModSrc2, FEG},
        {Level1, 0.6}, {Osc3On, 0}, {FEGDecay, 0.35}, {FEGSustain, 0.25}, {FilterType, HP24}, {Cutoff, hz(16)},
        {KeyTrack, 1}, {AmpMod2, 1}, {AmpModSrc2, Velo}, {Portamento, 0.06}, {PortaLegato, 1}, {AEGRelease, 0.18}, {Velocity, 0.7},
        {FEGModSrc, Velo}}},
      {"FM Pluck Bass",
       {{Volume, 0.198}, {Voices, V4}, {Table1, eROMTable_Sine}, {Table2, eROMTable_Sine}, {Octave1, Ft8},
        {Octave2, Ft16}, {Level1, 0}, {LinFM2, 0.05}, {LinFMMod2, 0.35}, {LinFMModSrc2, EG1}, {EG1Decay, 0.3},
        {EG1Sustain, 0}, {Osc3On, 0}, {Level2, 1.6}, {AEGDecay, 0.45},
        {AEGSustain, 0.45}, {AEGRelease, 0.2}, {Velocity, 0.8}, {EG1ModSrc, Velo}}},
      {"Unison Saw Bass",
       {{Volume, 0.169}, {Voices, V4}, {Unison, 1}, {UnisonDetune, 0.18}, {UnisonSpread, 0.3}, {Octave1, Ft16},
        {Osc2On, 0}, {Table3, eROMTable_Sine}, {Octave3, Ft16}, {Level3, 0.8}, {Cutoff, hz(450)},
        {Resonance, 0.15}, {FilterEG, 0.55}, {FEGDecay, 0.35}, {FEGSustain, 0.3}, {AEGRelease, 0.2},
        {Velocity, 0.7}, {FEGModSrc, Velo}, {CutoffMod, 0.5}, {CutoffModSrc, Velo}}},
      {"Digital Bass",
       {{Volume, 0.326}, {Voices, V4}, {Table1, eROMTable_DW8000}, {WaveMode1, 1}, {Shape1, wave(14, 16)},
        {Table2, eROMTable_DW8000}, {WaveMode2, 1}, {Shape2, wave(4, 16)}, {Octave2, Ft16}, {Osc3On, 0},
        {Cutoff, hz(300)}, {FilterEG, 0.5}, {FEGDecay, 0.36}, {FEGSustain, 0.15}, {Resonance, 0.35},
        {AEGDecay, 0.55}, {AEGSustain, 0.5}, {AEGRelease, 0.2}, {Velocity, 0.7}, {FEGModSrc, Velo},
        {CutoffMod, 0.45}, {CutoffModSrc, Velo}}},

      // ---- leads ----
      {"Glide Lead",
       {{Volume, 0.135}, {Table2, eROMTable_Pulse}, {Tune2, 0.1}, {Osc3On, 0}, {Portamento, 0.25},
        {PortaLegato, 1}, {Cutoff, hz(900)}, {Resonance, 0.3}, {KeyTrack, 0.5}, {FilterEG, 0.2},
        {FEGDecay, 0.4}, {FEGSustain, 0.5}, {VibMod, 0.09}, {VibModSrc, EG2}, {EG2Attack, 0.45},
        {EG2Sustain, 1}, {EG2Decay, 0}, {AEGRelease, 0.25}, {Velocity, 0.7}, {CutoffMod, 0.5},
        {CutoffModSrc, Velo}}},
      // The synced oscillator's resets are not band-limited: above C5 its sweep folds harmonics
      // that no sweep depth can hide. So the scream fades with the key (the sweep narrows, the
      // synced oscillator falls) into the plain master saw, which rises from nothing at G3; the
      // amplifier follows the key down and the high-pass up so that neither end grows too loud,
      // and velocity opens the high-pass through its envelope.
      {"Sync Scream",
       {{Volume, 0.68}, {Sync2, 1}, {FreqMod2, 0.7}, {FreqModSrc2, MG1pos}, {MG1Freq, 0.35}, {MG1Wave, Triangle},
        {MG1Mod, -1}, {MG1ModSrc, NotePos}, {Level1, 2}, {AmpMod1, 0.88}, {AmpModSrc1, Note}, {Level2, 0.17},
        {AmpMod2, -1}, {AmpModSrc2, Note}, {AmpAM, -1}, {AmpAMSrc, Note}, {Osc3On, 0}, {Cutoff, hz(70)},
        {Resonance, 0}, {Portamento, 0.1}, {PortaLegato, 1}, {AEGRelease, 0.28}, {VibMod, 0.12}, {Velocity, 0.85},
        {FilterType, HP24}, {Pitch2, 7}, {CutoffMod, -0.7}, {CutoffModSrc, Note}, {FilterEG, 0.4}, {FEGSustain, 1},
        {FEGModSrc, Velo}}},
      {"Hollow Square Lead",
       {{Volume, 0.075}, {Table1, eROMTable_Pulse}, {ShapeMod1, 0.45}, {ShapeModSrc1, FEG},
        {Osc2On, 0}, {Osc3On, 0}, {FEGAttack, 0.15}, {FEGDecay, 0.45}, {FEGSustain, 0.3}, {Cutoff, hz(2000)}, {Portamento, 0.15},
        {PortaLegato, 1}, {VibMod, 0.1}, {AEGAttack, 0.08}, {AEGRelease, 0.3}, {Level1, 2}, {Velocity, 0.7},
        {FEGModSrc, Velo}, {CutoffMod, 0.35}, {CutoffModSrc, Velo}}},
      {"Wide Unison Lead",
       {{Volume, 0.199}, {Voices, V8}, {Unison, 1}, {UnisonDetune, 0.16}, {UnisonSpread, 0.9}, {Osc2On, 0},
        {Octave3, Ft4}, {Table3, eROMTable_Pulse}, {Level3, 0.5}, {Cutoff, hz(2500)}, {Chorus, 1},
        {ChorusMix, 0.3}, {AEGAttack, 0.04}, {AEGRelease, 0.32}, {Velocity, 0.7}, {CutoffMod, 0.42},
        {CutoffModSrc, Velo}}},
      {"Vowel Lead",
       {{Volume, 0.17}, {Table1, eROMTable_AOE}, {ShapeMod1, 1}, {ShapeModSrc1, MG1pos}, {MG1Freq, 0.6},
        {MG1Wave, Triangle}, {Osc2On, 0}, {Osc3On, 0}, {Portamento, 0.1}, {PortaLegato, 1}, {VibMod, 0.08},
        {VibModSrc, EG2}, {EG2Attack, 0.5}, {EG2Sustain, 1}, {AEGAttack, 0.1}, {AEGRelease, 0.3}, {Level1, 1.6},
        {Velocity, 0.7}, {Cutoff, hz(1200)}, {KeyTrack, 1}, {CutoffMod, 0.35}, {CutoffModSrc, Velo}}},
      {"Whistle Lead",
       {{Volume, 0.157}, {Table1, eROMTable_Sine}, {Octave1, Ft4}, {Osc3On, 0}, {LevelNoise, 0.06},
        {Portamento, 0.2}, {PortaLegato, 1}, {VibMod, 0.09}, {VibModSrc, EG2}, {EG2Attack, 0.4},
        {EG2Sustain, 1}, {VibFreq, 5.2}, {AEGAttack, 0.2}, {AEGRelease, 0.3}, {Velocity, 0.7},
        {Table2, eROMTable_Sine}, {Octave2, Ft2}, {Level2, 0.8}, {AmpMod2, 1}, {AmpModSrc2, Velo}}},
      {"Ring Mod Lead",
       {{Volume, 0.214}, {Voices, V2}, {Table1, eROMTable_SawTri}, {Shape1, 0.6}, {Table2, eROMTable_Sine},
        {Pitch2, 7}, {Tune2, 0.3}, {AMByOsc2, 1}, {Level2, 0}, {Osc3On, 0}, {Level1, 1.6}, {AMMod, -0.6},
        {AMModSrc, MWpos}, {Cutoff, hz(1200)}, {AEGRelease, 0.3}, {Velocity, 0.7}, {CutoffMod, 0.55},
        {CutoffModSrc, Velo}}},
      {"Phase Mod Lead",
       {{Volume, 0.126}, {Table1, eROMTable_Sine}, {Table2, eROMTable_Sine}, {LinFM2, 0.1}, {LinFMMod2, 0.3},
        {LinFMModSrc2, Velo}, {Octave1, Ft4}, {Level1, 0}, {Level2, 1.6}, {Osc3On, 0}, {Portamento, 0.12},
        {PortaLegato, 1}, {VibMod, 0.12}, {AEGRelease, 0.3}, {Velocity, 0.85}}},

      // ---- pads ----
      {"Glass Pad",
       {{Volume, 0.2}, {Voices, V8}, {Table1, eROMTable_Even}, {ShapeMod1, 0.2}, {ShapeModSrc1, MG1pos},
        {MG1Freq, 0.12}, {Table2, eROMTable_Sine}, {Tune2, 0.12}, {Octave2, Ft4}, {Level2, 0.6},
        {Osc3On, 0}, {AEGAttack, 0.45}, {AEGDecay, 0.5}, {AEGSustain, 0.85}, {AEGRelease, 0.55}, {Velocity, 0.65}, {Pan1, 0.2}, {Pan2, 0.8}}},
      {"Warm Analog Pad",
       {{Volume, 0.152}, {Voices, V8}, {Tune2, -0.16}, {Tune3, 0.16}, {Octave3, Ft16}, {Level3, 0.7},
        {Cutoff, hz(600)}, {Resonance, 0.15}, {KeyTrack, 0.4}, {FilterEG, 0.3}, {FEGAttack, 0.5},
        {FEGDecay, 0.55}, {FEGSustain, 0.4}, {FEGRelease, 0.55}, {AEGAttack, 0.46}, {AEGRelease, 0.55},
        {Chorus, 1}, {ChorusMix, 0.5}, {ChorusDepth, 0.35}, {ChorusSpeed, 0.4}, {Velocity, 0.65}, {Pan1, 0.2},
        {Pan2, 0.8}, {Pan3, 0.5}}},
      {"Choir Pad",
       {{Volume, 0.207}, {Voices, V8}, {Table1, eROMTable_LadiesAndGentlemen}, {ShapeMod1, 0.5},
        {ShapeModSrc1, MG1pos}, {MG1Freq, 0.15}, {Shape1, 0.2}, {Table2, eROMTable_AOE}, {Shape2, 0.1},
        {ShapeMod2, 0.3}, {ShapeModSrc2, MG2pos}, {MG2Freq, 0.21}, {Tune2, 0.1}, {Osc3On, 0}, {AEGAttack, 0.46},
        {AEGRelease, 0.55}, {VibMod, 0.06}, {VibModSrc, ON}, {VibFreq, 4.6}, {Chorus, 1}, {ChorusMix, 0.5},
        {Velocity, 0.65}, {Pan1, 0.2}, {Pan2, 0.8}}},
      {"Phased Saw Pad",
       {{Volume, 0.176}, {Voices, V8}, {Table1, eROMTable_PhasedSaw}, {ShapeMod1, 1}, {ShapeModSrc1, MG1pos},
        {MG1Freq, 0.1}, {Table2, eROMTable_Saw},
        {Tune2, 0.1}, {Octave2, Ft4}, {Level2, 0.7}, {Osc3On, 0}, {FilterType, LP12}, {Cutoff, hz(1200)}, {KeyTrack, 0.6},
        {Resonance, 0.25}, {AEGAttack, 0.4}, {AEGRelease, 0.52}, {Velocity, 0.65}, {Pan1, 0.2}, {Pan2, 0.8}}},
      {"PWM Pad",
       {{Volume, 0.079}, {Voices, V8}, {Table1, eROMTable_FullPWM}, {Shape1, 0.15}, {ShapeMod1, 0.15},
        {ShapeModSrc1, MG1}, {MG1Freq, 0.4}, {Table2, eROMTable_FullPWM}, {Shape2, 0.85}, {ShapeMod2, 0.15},
        {ShapeModSrc2, MG2}, {MG2Freq, 0.55}, {Tune2, 0.12}, {Octave2, Ft16}, {Osc3On, 0}, {FilterType, LP12},
        {Cutoff, hz(1100)}, {Resonance, 0.3}, {KeyTrack, 0.3}, {AEGAttack, 0.4}, {AEGRelease, 0.5}, {Chorus, 1},
        {ChorusMix, 0.4}, {Velocity, 0.65}, {Pan1, 0.2}, {Pan2, 0.8}}},
      {"Resonant Sweep Pad",
       {{Volume, 0.181}, {Voices, V8}, {Table1, eROMTable_Resonance1}, {ShapeMod1, 1}, {ShapeModSrc1, EG1},
        {EG1Attack, 0.7}, {EG1Decay, 0.8}, {EG1Sustain, 0.3}, {EG1Release, 0.6}, {Table2, eROMTable_Resonance2},
        {ShapeMod2, 0.6}, {ShapeModSrc2, MG1pos}, {MG1Freq, 0.08}, {Tune2, 0.1}, {Level2, 0.6}, {Osc3On, 0},
        {AEGAttack, 0.35}, {AEGRelease, 0.5}, {Chorus, 1}, {Velocity, 0.65}, {Pan1, 0.2}, {Pan2, 0.8}}},
      {"Formant Drift Pad",
       {{Volume, 0.260}, {Voices, V8}, {Table1, eROMTable_FormantShift}, {ShapeMod1, 0.45},
        {ShapeModSrc1, MG1pos}, {MG1Freq, 0.07}, {MG1Wave, Triangle}, {Table2, eROMTable_FormantShift},
        {Shape2, 0.5}, {Tune2, -0.12}, {Octave2, Ft16}, {Level2, 0.7}, {Osc3On, 0}, {FilterType, LP12},
        {Cutoff, hz(3000)}, {AEGAttack, 0.45}, {AEGRelease, 0.55}, {Chorus, 1}, {ChorusMix, 0.45},
        {Velocity, 0.65}, {Pan1, 0.2}, {Pan2, 0.8}}},
      {"Shimmer Pad",
       {{Volume, 0.128}, {Voices, V8}, {Table1, eROMTable_Octaves}, {Shape1, 0}, {ShapeMod1, 0.3},
        {ShapeModSrc1, MG1pos}, {MG1Freq, 0.2}, {Table2, eROMTable_Sine}, {Octave2, Ft2}, {Level2, 0.3},
        {Tune2, 0.08}, {Osc3On, 0}, {FilterType, HP24}, {Cutoff, hz(250)}, {AEGAttack, 0.45},
        {AEGRelease, 0.58}, {Chorus, 1}, {ChorusMix, 0.3}, {ChorusFeedback, 0.2}, {ChorusDepth, 0.5},
        {Velocity, 0.65}, {Pan1, 0.2}, {Pan2, 0.8}}},

      // ---- keys and plucks ----
      {"Resynth Piano",
       {{Volume, 0.16}, {Voices, V16}, {Table1, eROMTable_AcousticPiano}, {ShapeMod1, 1}, {ShapeModSrc1, EG1},
        {EG1Attack, 0}, {EG1Decay, 1}, {EG1Sustain, 0}, {EG1Release, 0.6}, {Osc2On, 0},
        {Osc3On, 0}, {Level1, 1.5}, {AEGDecay, 0.62}, {AEGSustain, 0}, {AEGRelease, 0.35}, {Velocity, 0.7},
        {Cutoff, hz(500)}, {KeyTrack, 0.6}, {CutoffMod, 0.65}, {CutoffModSrc, Velo}}},
      {"Tine Keys",
       {{Volume, 0.145}, {Voices, V16}, {Table1, eROMTable_Pianet}, {ShapeMod1, 1}, {ShapeModSrc1, EG1},
        {EG1Decay, 0.8}, {EG1Sustain, 0}, {Restart1, 1}, {Table2, eROMTable_Sine}, {Octave2, Ft2},
        {Restart2, 1}, {Level2, 1.0}, {AmpMod2, 1}, {AmpModSrc2, FEG}, {FEGDecay, 0.4}, {FEGSustain, 0},
        {Osc3On, 0}, {AEGDecay, 0.6}, {AEGSustain, 0.15}, {AEGRelease, 0.35}, {Velocity, 0.7}, {FEGModSrc, Velo}, {Cutoff, hz(800)}, {CutoffMod, 0.5},
        {CutoffModSrc, Velo}, {AEGAttack, 0.05}}},
      {"Drawbar Organ",
       {{Volume, 0.118}, {Voices, V16}, {Table1, eROMTable_DrawbarFull}, {WaveMode1, 1}, {Shape1, wave(7, 16)},
        {Osc2On, 0}, {Osc3On, 0}, {Level1, 1.6}, {AEGRelease, 0.15}, {VibMod, 0.03}, {VibModSrc, ON},
        {VibFreq, 6.5}}},
      {"Percussive Organ",
       {{Volume, 0.119}, {Voices, V16}, {Table1, eROMTable_DrawbarMixed}, {WaveMode1, 1}, {Shape1, wave(3, 16)},
        {Table2, eROMTable_Sine}, {Octave2, Ft2}, {Pitch2, 7}, {AmpMod2, 1}, {AmpModSrc2, FEG},
        {FEGDecay, 0.35}, {FEGSustain, 0}, {Level2, 0.9}, {Osc3On, 0}, {Level1, 1.5}, {AEGRelease, 0.12}}},
      {"Harpsi Pluck",
       {{Volume, 0.089}, {Voices, V8}, {Table1, eROMTable_Pulse}, {Shape1, 0.75}, {Table2, eROMTable_Saw},
        {Octave2, Ft4}, {Level2, 0.6}, {Osc3On, 0}, {Restart1, 1}, {Restart2, 1}, {FilterType, LP12},
        {Cutoff, hz(1500)}, {KeyTrack, 0.8}, {FilterEG, 0.5}, {FEGDecay, 0.45}, {FEGSustain, 0},
        {AEGDecay, 0.58}, {AEGSustain, 0}, {AEGRelease, 0.3}, {Velocity, 0.7}, {FEGModSrc, Velo},
        {CutoffMod, 0.35}, {CutoffModSrc, Velo}}},
      {"Nylon Pluck",
       {{Volume, 0.144}, {Voices, V8}, {Table1, eROMTable_SawTri}, {Shape1, 1}, {ShapeMod1, -1},
        {ShapeModSrc1, FEG}, {Osc2On, 0}, {Osc3On, 0}, {Level1, 1.5}, {FEGAttack, 0.15}, {FEGDecay, 0.5},
        {FEGSustain, 0}, {FilterType, LP12}, {Cutoff, hz(500)}, {KeyTrack, 0.7}, {FilterEG, 0.35},
        {AEGDecay, 0.55}, {AEGSustain, 0}, {AEGRelease, 0.28}, {Velocity, 0.7}, {FEGModSrc, Velo},
        {CutoffMod, 0.6}, {CutoffModSrc, Velo}, {AEGAttack, 0.05}}},
      {"Clav Snap",
       {{Volume, 0.16}, {Voices, V8}, {Table1, eROMTable_Pulse}, {Shape1, 0.8}, {Restart1, 1},
        {Table2, eROMTable_DW8000}, {WaveMode2, 1}, {Shape2, wave(10, 16)}, {Restart2, 1}, {Osc3On, 0},
        {FilterType, LP12}, {Cutoff, hz(1200)}, {Resonance, 0.45}, {FilterEG, 0.5}, {FEGDecay, 0.28},
        {FEGSustain, 0.05}, {KeyTrack, 0.3}, {CutoffMod, 0.3}, {CutoffModSrc, Velo}, {AEGDecay, 0.45},
        {AEGSustain, 0.25}, {AEGRelease, 0.1}, {Velocity, 0.85}, {FEGModSrc, Velo}, {AEGAttack, 0.05}}},
      {"Mallet Keys",
       {{Volume, 0.148}, {Voices, V8}, {Table1, eROMTable_SineTriSquareSaw}, {Shape1, 0.35}, {ShapeMod1, -0.35},
        {ShapeModSrc1, EG1}, {EG1Decay, 0.32}, {EG1Sustain, 0}, {Table2, eROMTable_Sine},
        {Octave2, Ft2}, {Level2, 0.6}, {AmpMod2, 1}, {AmpModSrc2, EG1}, {Osc3On, 0},
        {Level1, 1.4}, {AEGDecay, 0.5}, {AEGSustain, 0}, {AEGRelease, 0.3}, {Velocity, 0.7}, {EG1ModSrc, Velo},
        {Cutoff, hz(1200)}, {CutoffMod, 0.6}, {CutoffModSrc, Velo}, {AEGAttack, 0.05}}},

      // ---- bells and FM ----
      {"Tubular Bell",
       {{Volume, 0.140}, {Voices, V8}, {Table1, eROMTable_Sine}, {Table2, eROMTable_Sine}, {Pitch1, 6},
        {Octave1, Ft4}, {Level1, 0}, {LinFM2, 0.12}, {LinFMMod2, 0.25}, {LinFMModSrc2, EG1}, {EG1Decay, 0.8},
        {EG1Sustain, 0}, {Level2, 1.6}, {Osc3On, 0}, {AEGDecay, 0.65},
        {AEGSustain, 0}, {AEGRelease, 0.5}, {Velocity, 0.7}}},
      {"FM Electric Piano",
       {{Volume, 0.103}, {Voices, V16}, {Table1, eROMTable_Sine}, {Table2, eROMTable_Sine}, {Level1, 0.3},
        {LinFM2, 0.03}, {LinFMMod2, 0.22}, {LinFMModSrc2, EG1}, {EG1Decay, 0.55}, {EG1Sustain, 0}, {Level2, 1.5}, {Table3, eROMTable_Sine}, {Octave3, Ft2}, {Pitch3, 2}, {AmpMod3, 1}, {AmpModSrc3, FEG}, {FEGDecay, 0.22}, {FEGSustain, 0}, {Level3, 0.3},
        {AEGDecay, 0.6}, {AEGSustain, 0.1}, {AEGRelease, 0.35}, {Velocity, 0.7}, {EG1ModSrc, Velo}, {Octave1, Ft4}, {AEGAttack, 0.05}}},
      {"Glass Bell",
       {{Volume, 0.111}, {Voices, V8}, {Table1, eROMTable_Primes}, {Shape1, 1}, {ShapeMod1, -0.7},
        {ShapeModSrc1, AEG}, {Octave1, Ft4}, {Level1, 1.4}, {AEGDecay, 0.6},
        {AEGSustain, 0}, {AEGRelease, 0.5}, {Velocity, 0.7},
        {Table2, eROMTable_Sine}, {Octave2, Ft2}, {Pitch2, 5}, {Tune2, 0.3}, {Level2, 1.2},
        {Table3, eROMTable_Sine}, {Octave3, Ft4}, {Pitch3, -2}, {Level3, 0.6}, {AEGAttack, 0.05}}},
      {"Crystal Chimes",
       {{Volume, 0.110}, {Voices, V16}, {Table1, eROMTable_Sine}, {Table2, eROMTable_Sine}, {Octave1, Ft2},
        {Pitch1, 9}, {Octave2, Ft4}, {Level1, 0}, {LinFM2, 0.05}, {LinFMMod2, 0.2}, {LinFMModSrc2, AEG}, {Level2, 1.4}, {Osc3On, 0}, {AEGDecay, 0.58}, {AEGSustain, 0},
        {AEGRelease, 0.45}, {Velocity, 0.7}, {AEGAttack, 0.05}}},
      {"Metal Cross Mod",
       {{Volume, 0.172}, {Voices, V8}, {Table1, eROMTable_MP4CrossModulation}, {Shape1, 0.1}, {ShapeMod1, 0.25},
        {ShapeModSrc1, FEG}, {FEGAttack, 0.3}, {FEGDecay, 0.55}, {FEGSustain, 0.2},
        {Table2, eROMTable_MP4CrossModulation}, {Shape2, 0.25}, {Pitch2, -5}, {Tune2, 0.2}, {Level2, 0.6},
        {Osc3On, 0}, {AEGDecay, 0.6}, {AEGSustain, 0.3}, {AEGRelease, 0.45}, {Velocity, 0.7}}},
      {"Gong Wash",
       {{Volume, 0.156}, {Voices, V4}, {Table1, eROMTable_Sine}, {Table2, eROMTable_Sine}, {Octave1, Ft8},
        {Pitch1, 11}, {Tune1, 0.4}, {Octave2, Ft16}, {Level1, 0}, {LinFM2, 0.15}, {LinFMMod2, 0.3},
        {LinFMModSrc2, AEG}, {Table3, eROMTable_Sine}, {Octave3, Ft16}, {Pitch3, 4}, {Tune3, -0.3},
        {LinFM3, 0.2}, {LinFM3Src, 1}, {Level3, 0.8}, {Level2, 1.2}, {AEGAttack, 0.25},
        {AEGDecay, 0.68}, {AEGSustain, 0}, {AEGRelease, 0.55}, {Velocity, 0.7}}},
      {"Music Box",
       {{Volume, 0.107}, {Voices, V16}, {Table1, eROMTable_Sine}, {Table2, eROMTable_Sine}, {Octave1, Ft2},
        {Octave2, Ft4}, {Level1, 0}, {LinFM2, 0.08}, {Level2, 1.5}, {Osc3On, 0},
        {AEGDecay, 0.5}, {AEGSustain, 0}, {AEGRelease, 0.4}, {Velocity, 0.8}, {LinFMMod2, 0.25},
        {LinFMModSrc2, Velo}, {AEGAttack, 0.05}}},
      {"FM Marimba",
       {{Volume, 0.151}, {Voices, V8}, {Table1, eROMTable_Sine}, {Table2, eROMTable_Sine}, {Octave1, Ft2},
        {Pitch1, -1}, {Level1, 0}, {LinFM2, 0}, {LinFMMod2, 0.3}, {LinFMModSrc2, EG1}, {EG1Decay, 0.12},
        {EG1Sustain, 0}, {Level2, 1.6}, {Osc3On, 0}, {AEGDecay, 0.42},
        {AEGSustain, 0}, {AEGRelease, 0.3}, {Velocity, 0.7}, {EG1ModSrc, Velo}}},

      // ---- brass and strings ----
      {"Brass Section",
       {{Volume, 0.154}, {Voices, V8}, {Tune2, 0.1}, {Osc3On, 0}, {Cutoff, hz(350)}, {KeyTrack, 0.5},
        {FilterEG, 0.55}, {FEGAttack, 0.25}, {FEGDecay, 0.45}, {FEGSustain, 0.55}, {FEGRelease, 0.35},
        {CutoffMod, 0.3}, {CutoffModSrc, Velo}, {AEGAttack, 0.2}, {AEGRelease, 0.32}, {Velocity, 0.7},
        {Chorus, 1}, {ChorusMix, 0.3}, {FEGModSrc, Velo}, {Pan1, 0.25}, {Pan2, 0.75}}},
      {"Solo Horn",
       {{Volume, 0.244}, {Table1, eROMTable_DW8000}, {Shape1, wave(7, 16)}, {WaveMode1, 1}, {Osc2On, 0},
        {Osc3On, 0}, {Level1, 1.5}, {Cutoff, hz(500)}, {KeyTrack, 0.6}, {FilterEG, 0.45}, {FEGAttack, 0.3},
        {FEGDecay, 0.5}, {FEGSustain, 0.5}, {Portamento, 0.08}, {PortaLegato, 1}, {VibMod, 0.08},
        {VibModSrc, EG2}, {EG2Attack, 0.55}, {EG2Sustain, 1}, {AEGAttack, 0.22}, {AEGRelease, 0.3},
        {Velocity, 0.7}, {FEGModSrc, Velo}}},
      {"Brass Stab",
       {{Volume, 0.108}, {Voices, V8}, {Table2, eROMTable_Pulse}, {Shape2, 0.1}, {Tune2, -0.1}, {Osc3On, 0},
        {Cutoff, hz(500)}, {Resonance, 0.15}, {FilterEG, 0.6}, {FEGDecay, 0.38}, {FEGSustain, 0.25},
        {KeyTrack, 0.5}, {AEGDecay, 0.45}, {AEGSustain, 0.5}, {AEGRelease, 0.22}, {Velocity, 0.7},
        {FreqMod1, 0.1}, {FreqModSrc1, FEG}, {FreqMod2, 0.1}, {FreqModSrc2, FEG}, {FEGModSrc, Velo},
        {AEGAttack, 0.08}}},
      {"String Ensemble",
       {{Volume, 0.152}, {Voices, V16}, {Table1, eROMTable_SawSquare}, {Shape1, 0.15}, {Tune2, 0.2},
        {Table3, eROMTable_Saw}, {Octave3, Ft4}, {Tune3, -0.15}, {Level3, 0.45}, {Cutoff, hz(3000)}, {KeyTrack, 0.5},
        {AEGAttack, 0.42}, {AEGRelease, 0.5}, {Chorus, 1}, {ChorusDepth, 0.6}, {ChorusSpeed, 0.7},
        {ChorusMix, 0.3}, {ChorusDelay, 0.35}, {Velocity, 0.65}, {Pan1, 0.2}, {Pan2, 0.8}, {Pan3, 0.5}}},
      {"Chamber Strings",
       {{Volume, 0.161}, {Voices, V16}, {Table1, eROMTable_DW8000}, {WaveMode1, 1}, {Shape1, wave(8, 16)},
        {Table2, eROMTable_SawTri}, {Shape2, 0.25}, {Tune2, 0.12}, {Osc3On, 0}, {FilterType, LP12},
        {Cutoff, hz(2200)}, {KeyTrack, 0.5}, {AEGAttack, 0.38}, {AEGRelease, 0.48}, {VibMod, 0.06},
        {VibModSrc, ON}, {VibFreq, 5.5}, {Chorus, 1}, {ChorusMix, 0.35}, {Velocity, 0.65}, {Pan1, 0.2},
        {Pan2, 0.8}}},
      {"Pizzicato Strings",
       {{Volume, 0.120}, {Voices, V8}, {Table1, eROMTable_DW8000}, {WaveMode1, 1}, {Shape1, wave(8, 16)},
        {Restart1, 1}, {Osc3On, 0}, {Level1, 1.5}, {FilterType, LP12}, {Cutoff, hz(700)},
        {FilterEG, 0.45}, {FEGDecay, 0.3}, {FEGSustain, 0}, {KeyTrack, 0.8}, {AEGDecay, 0.55}, {AEGSustain, 0},
        {AEGRelease, 0.25}, {Velocity, 0.7}, {FEGModSrc, Velo},
        {Table2, eROMTable_DW8000}, {WaveMode2, 1}, {Shape2, wave(8, 16)}, {Restart2, 1}, {Tune2, 0.1},
        {Pan1, 0.2}, {Pan2, 0.8}, {CutoffMod, 0.35}, {CutoffModSrc, Velo}}},
      {"Soft Horns",
       {{Volume, 0.193}, {Voices, V8}, {Table2, eROMTable_SquareTri}, {Shape2, 0.8}, {Octave2, Ft16},
        {Tune2, 0.08}, {Level2, 0.6}, {Osc3On, 0}, {Cutoff, hz(250)}, {KeyTrack, 0.5}, {FilterEG, 0.5},
        {FEGAttack, 0.45}, {FEGSustain, 0.6}, {FEGDecay, 0.5}, {AEGAttack, 0.4}, {AEGRelease, 0.42},
        {Chorus, 1}, {ChorusMix, 0.3}, {Velocity, 0.7}, {FEGModSrc, Velo}, {Pan1, 0.25}, {Pan2, 0.75},
        {CutoffMod, 0.8}, {CutoffModSrc, Velo}, {Resonance, 0.2}}},
      {"Cello Solo",
       {{Volume, 0.216}, {Table1, eROMTable_SawTri}, {Shape1, 0.15}, {Octave1, Ft16},
        {Table2, eROMTable_DW8000}, {WaveMode2, 1}, {Shape2, wave(8, 16)}, {Octave2, Ft16}, {Tune2, 0.06},
        {Level2, 0.7}, {Osc3On, 0}, {FilterType, LP12}, {Cutoff, hz(350)}, {KeyTrack, 0.6}, {Portamento, 0.1},
        {PortaLegato, 1}, {VibMod, 0.09}, {VibModSrc, EG2}, {EG2Attack, 0.6}, {EG2Sustain, 1}, {VibFreq, 5.3},
        {AEGAttack, 0.3}, {AEGRelease, 0.38}, {Velocity, 0.7}, {CutoffMod, 0.65}, {CutoffModSrc, Velo}}},

      // ---- tempo-synced sequences and rhythmic pads ----
      {"Gated Pad 1/16",
       {{Volume, 0.135}, {Voices, V8}, {Tune2, 0.15}, {Table3, eROMTable_Pulse}, {Octave3, Ft8}, {Level3, 0.6},
        {Cutoff, hz(200)}, {KeyTrack, 0.3}, {AmpAM, 0.25}, {AmpAMSrc, MG1pos}, {MG1Wave, Sine}, {MG1Sync, 1}, {MG1Rate, R1_16},
        {AEGRelease, 0.3}, {Velocity, 0.7}, {Pan1, 0.2}, {Pan2, 0.8},
        {Pan3, 0.5}, {CutoffMod, 0.5}, {CutoffModSrc, MG1pos}}},
      {"Random Steps 1/16",
       {{Volume, 0.068}, {Voices, V4}, {Table1, eROMTable_Pulse}, {Shape1, 0.4}, {Osc2On, 0}, {Octave3, Ft8},
        {Level3, 0.7}, {Cutoff, hz(300)}, {KeyTrack, 0.5}, {Resonance, 0.9}, {CutoffMod, 0.25}, {CutoffModSrc, MG1},
        {MG1Wave, SampleHold}, {MG1Sync, 1}, {MG1Rate, R1_16}, {AEGRelease, 0.2}, {Velocity, 0.7}}},
      {"Pulsing Strings 1/8",
       {{Volume, 0.208}, {Voices, V16}, {Table1, eROMTable_SawSquare}, {Shape1, 0.6}, {Tune2, 0.3},
        {Osc3On, 0}, {Cutoff, hz(1200)}, {AmpAM, 0.75}, {AmpAMSrc, MG1pos},
        {MG1Wave, Sine}, {MG1Sync, 1}, {MG1Rate, R1_8}, {AEGAttack, 0.2}, {AEGRelease, 0.4}, {Chorus, 1},
        {ChorusMix, 0.45}, {Velocity, 0.65}, {Pan1, 0}, {Pan2, 0.8}}},
      {"Wave Sequence 1/1",
       {{Volume, 0.095}, {Voices, V8}, {Table1, eROMTable_DW8000}, {ShapeMod1, 1},
        {ShapeModSrc1, MG1pos}, {MG1Wave, SawUp}, {MG1Sync, 1}, {MG1Rate, R1_1}, {Table2, eROMTable_DW6000},
        {ShapeMod2, 1}, {ShapeModSrc2, MG2pos}, {MG2Wave, SawDown}, {MG2Sync, 1},
        {MG2Rate, R2_1}, {Octave2, Ft16}, {Level2, 0.6}, {Osc3On, 0}, {FilterType, HP24}, {Cutoff, hz(40)}, {KeyTrack, 1},
        {AEGAttack, 0.05}, {AEGRelease, 0.4}, {Chorus, 1}, {ChorusMix, 0.35}, {Velocity, 0.7}}},
      {"Trance Gate 1/16",
       {{Volume, 0.264}, {Voices, V8}, {Unison, 1}, {UnisonDetune, 0.2}, {UnisonSpread, 0.8}, {Osc2On, 0},
        {Osc3On, 0}, {Level1, 1.6}, {Cutoff, hz(650)}, {KeyTrack, 0.1}, {AmpAM, 0.62}, {AmpAMSrc, MG1pos},
        {MG1Wave, Sine}, {MG1Sync, 1}, {MG1Rate, R1_16}, {AEGRelease, 0.3}, {Chorus, 1}, {ChorusMix, 0.3}, {Velocity, 0.7},
        {CutoffMod, 0.45}, {CutoffModSrc, MG1pos}}},
      {"Wobble Bass 1/8.",
       {{Volume, 0.166}, {Octave1, Ft16}, {Table2, eROMTable_Pulse}, {Octave2, Ft16}, {Tune2, 0.08},
        {Table3, eROMTable_Sine}, {Octave3, Ft16}, {Level3, 0.8}, {Cutoff, hz(200)}, {Resonance, 0.55},
        {CutoffMod, 0.55}, {CutoffModSrc, MG1pos}, {MG1Wave, Sine}, {MG1Sync, 1}, {MG1Rate, R1_8d},
        {Portamento, 0.05}, {PortaLegato, 1}, {AEGRelease, 0.2}, {Velocity, 0.7}, {FEGModSrc, Velo},
        {FilterEG, 0.55}, {FEGSustain, 1}}},
      {"Triplet Pluck Chords",
       {{Volume, 0.099}, {Voices, V16}, {Table1, eROMTable_SawSine}, {Shape1, 0.3}, {Table2, eROMTable_Pulse},
        {Shape2, 0.5}, {Tune2, 0.1}, {Osc3On, 0}, {Cutoff, hz(150)}, {Resonance, 0.35}, {CutoffMod, 0.7},
        {CutoffModSrc, MG1pos}, {AmpAM, 0.45}, {AmpAMSrc, MG1pos}, {MG1Wave, Sine}, {MG1Sync, 1},
        {MG1Rate, R1_8T}, {AEGRelease, 0.3}, {Velocity, 0.7}, {AEGAttack, 0.1}}},
      {"Evolving Rhythm Pad",
       {{Volume, 0.123}, {Voices, V8}, {Table1, eROMTable_RePWM}, {ShapeMod1, 0.8}, {ShapeModSrc1, MG1pos},
        {MG1Wave, Triangle}, {MG1Sync, 1}, {MG1Rate, R1_1}, {Table2, eROMTable_Texture2}, {ShapeMod2, 0.5},
        {ShapeModSrc2, MG1pos}, {Level2, 0.9}, {Tune2, 0.1}, {Osc3On, 0}, {Cutoff, hz(300)}, {KeyTrack, 0.8}, {Resonance, 0.65},
        {CutoffMod, 0.35}, {CutoffModSrc, MG2pos}, {MG2Wave, SampleHold}, {MG2Sync, 1}, {MG2Rate, R1_8},
        {AEGAttack, 0.35}, {AEGRelease, 0.5}, {Chorus, 1}, {ChorusMix, 0.7}, {Velocity, 0.65}, {Pan1, 0.05},
        {Pan2, 0.95}}},

      // ---- textures and effects ----
      {"Texture Clouds",
       {{Volume, 0.212}, {Voices, V8}, {Table1, eROMTable_Texture1}, {ShapeMod1, 1}, {ShapeModSrc1, MG1pos},
        {MG1Freq, 0.05}, {Table2, eROMTable_Texture2}, {ShapeMod2, 1}, {ShapeModSrc2, MG2pos}, {MG2Freq, 0.07},
        {Octave2, Ft4}, {Tune2, 0.2}, {Level2, 0.6}, {Osc3On, 0}, {AEGAttack, 0.42}, {AEGRelease, 0.6},
        {Velocity, 0.65},
        {Pan1, 0.1}, {Pan2, 0.9}}},
      {"Wind Noise",
       {{Volume, 0.613}, {Voices, V4}, {Osc1On, 0}, {Osc2On, 0}, {Osc3On, 0}, {LevelNoise, 1.6},
        {FilterType, HP24}, {Cutoff, hz(300)}, {Resonance, 0.9}, {KeyTrack, 0.8}, {CutoffMod, 0.3}, {CutoffModSrc, MG1},
        {MG1Freq, 0.15}, {MG1Wave, Triangle}, {AEGAttack, 0.45}, {AEGRelease, 0.55}, {Chorus, 1},
        {ChorusMix, 1}, {Velocity, 0.65}, {Unison, 1}, {UnisonSpread, 1}}},
      {"Talking Geesh",
       {{Volume, 0.263}, {Voices, V4}, {Table1, eROMTable_Geesh}, {ShapeMod1, 1}, {ShapeModSrc1, EG1},
        {EG1Attack, 0.45}, {EG1Decay, 0.6}, {EG1Sustain, 0.3}, {Table2, eROMTable_TDTeh}, {ShapeMod2, 1},
        {ShapeModSrc2, MG1pos}, {MG1Freq, 1.5}, {Octave2, Ft16}, {Level2, 0.6}, {Osc3On, 0}, {AEGAttack, 0.05},
        {AEGRelease, 0.3}, {Velocity, 0.7}, {Cutoff, hz(400)}, {CutoffMod, 0.9}, {CutoffModSrc, Velo}}},
      {"Laser Zap",
       {{Volume, 0.355}, {Voices, V4}, {Table1, eROMTable_Sine}, {Table2, eROMTable_Saw}, {Octave1, Ft2},
        {FreqMod1, 0.8}, {FreqModSrc1, FEG}, {FreqMod2, 0.75}, {FreqModSrc2, FEG}, {Octave2, Ft4}, {Sync2, 1},
        {Level2, 0.6}, {Osc3On, 0}, {FEGDecay, 0.3}, {FEGSustain, 0}, {AEGDecay, 0.4}, {AEGSustain, 0},
        {AEGRelease, 0.2}, {FilterType, HP24}, {Cutoff, hz(150)}}},
      {"Rotating Colours",
       {{Volume, 0.27}, {Voices, V8}, {XMode, 1}, {Table1, eROMTable_SawSine}, {Shape1, 0.2},
        {Table2, eROMTable_Primes}, {Shape2, wave(4, 12)}, {Octave2, Ft8}, {Table3, eROMTable_DW6000},
        {WaveMode3, 1}, {Shape3, wave(7, 8)}, {Octave3, Ft16}, {Level1, 1.2}, {Level2, 1.2}, {Level3, 1.2},
        {Cutoff, hz(2000)}, {KeyTrack, 1}, {AEGDecay, 0.5}, {AEGSustain, 0.4}, {AEGRelease, 0.4}, {Velocity, 0.65}, {Pan1, 0.05}, {Pan2, 0.95}, {Pan3, 0.5}}},
      {"Deep Space Drone",
       {{Volume, 0.307}, {Voices, V4}, {Table1, eROMTable_Texture2}, {ShapeMod1, 0.6}, {ShapeModSrc1, MG1pos},
        {MG1Freq, 0.03}, {Octave1, Ft16}, {Table2, eROMTable_DiracMeltdown}, {Shape2, 0.9}, {ShapeMod2, 0.1},
        {ShapeModSrc2, MG2pos}, {MG2Freq, 0.04}, {Octave2, Ft16}, {Tune2, 0.25},
        {Table3, eROMTable_FrequencyUp}, {Shape3, 0.3}, {Octave3, Ft16}, {Pitch3, 7}, {Level3, 0.5},
        {Cutoff, hz(1200)}, {Resonance, 0.1}, {CutoffMod, 0.2}, {CutoffModSrc, MG2}, {AEGAttack, 0.48},
        {AEGRelease, 0.6}, {Velocity, 0.65}, {Pan1, 0.1},
        {Pan2, 0.9}, {Pan3, 0.5}}},

      // ---- the defaults ----
      {"Init", {}},
  };
  // Returns a reference to the static vector. It lives until the process ends, so the reference
  // main keeps stays valid for the whole run and the rows are never copied.
  return bank;
}

}  // namespace

// Builds one instrument and, for each slot in order, resets it to defaults, applies that slot's
// row and stores the serialised state as the slot's preset. It then writes the whole preset list
// to <folder>/init.fxb. The exit status is 0 on success, 2 for wrong usage and 1 for any other
// failure.
int main(int argc, char** argv) {
  // Exactly one argument, the resource folder, is taken; any other count prints the usage line.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <resource folder>\n", argv[0]);
    // Status 2 marks a usage error, kept apart from status 1, which every failure of the work
    // itself returns.
    return 2;
  }
  // Bound by reference to the static bank, so no copy of the 64 rows is made.
  const std::vector<Program>& bank = programs();
  // The loop below indexes bank by slot up to kNumPresets. A shorter bank would read past its end,
  // and a longer one would silently drop its last rows. Either mismatch stops here, before any
  // directory is made or the instrument is built.
  if (bank.size() != static_cast<size_t>(iplug::PresetList::kNumPresets)) {
    // %zu matches size_t, the type of size(); the constant is printed with %d as an int.
    std::fprintf(stderr, "the bank holds %zu programs, not %d\n", bank.size(), iplug::PresetList::kNumPresets);
    return 1;
  }
  // Constructing the instrument opens its INI file under the Music folder: keep that in a
  // throw-away home, never the home of whoever builds.
  std::string home = std::filesystem::temp_directory_path().string() + "/velkaris-bank-XXXXXX";
  // mkdtemp overwrites the trailing XXXXXX of the template in place with a unique suffix and
  // creates that directory. The replacement has the same length, so writing through data(), which
  // is non-const since C++17, leaves the string valid. mkdtemp returns null on failure, for
  // example when the temporary folder cannot be written.
  if (!mkdtemp(home.data())) {
    // perror appends the errno text to the name, so the log shows why the directory could not be
    // made.
    std::perror("mkdtemp");
    return 1;
  }
  // The last argument, 1, overwrites any existing HOME. This must happen before the instrument is
  // constructed below, since its constructor is what opens the INI file the comment above
  // describes.
  setenv("HOME", home.c_str(), 1);
  // Cleared as well, so that a value set in the builder's environment cannot point a lookup that
  // prefers this variable outside the temporary home.
  unsetenv("XDG_CONFIG_HOME");

  // Set to false at the first refused value or a failed write. The loop stops at the end of the
  // program that failed, after every refused value in it has been reported. The bank is then never
  // written, but the temporary home is still removed.
  bool ok = true;
  {
    // Constructed only after HOME has been redirected. Its block scope ends before remove_all, so
    // the instrument is destroyed, releasing whatever it holds, before its temporary home is
    // deleted.
    auto plug = std::make_unique<Velkaris>();
    // Tuning and waves are set once, outside the loop, since nothing in the loop changes them.
    // Every program's state below is taken with equal tuning and empty user waves in place.
    plug->setTuning(Synth::kTuningEqual);
    // Every entry of the instrument's waves is cleared, so no wave present at start-up is carried
    // into any program.
    for (Wave& w : plug->waves) w.clear();
    // A reference, not a copy, so each SetName and Replace below changes the instrument's own
    // list, which SaveBankAsFXB later writes out.
    iplug::PresetList& list = plug->Presets();
    // The loop also tests ok, so it ends after the first program that holds a refused value,
    // rather than serialising further programs into a bank that will not be written.
    for (int i = 0; i < iplug::PresetList::kNumPresets && ok; ++i) {
      // Indexing by i is within range because the size check above made bank.size() equal
      // kNumPresets.
      const Program& program = bank[static_cast<size_t>(i)];
      // Every parameter returns to its default before each row is applied. Rows list only what
      // differs from the defaults, so without this reset a program would inherit any setting it
      // does not name from the program before it. For instance, Warm Analog Pad sets no Table1, so
      // it would take the slot before's Table1, Resonance1, instead of the default.
      for (int k = 0; k < plug->NParams(); ++k) plug->GetParam(k)->SetToDefault();
      for (const auto& [index, value] : program.settings) {
        // GetParam can return null for an index it does not hold, which the check on the next line
        // catches before any use.
        iplug::IParam* p = plug->GetParam(index);
        // In iPlug2, Constrain clips the value to the parameter's range and, for a stepped
        // parameter, rounds it to the step. So any out-of-range value, or a non-whole value on a
        // stepped switch, comes back changed and is refused. The exact comparison is intended: an
        // accepted value is returned unchanged. The enumerators above are whole numbers, so they
        // pass unless the range is exceeded.
        if (!p || p->Constrain(value) != value) {
          std::fprintf(stderr, "%s: parameter %d cannot take %g\n", program.name, index, value);
          ok = false;
        } else {
          // The value is set on the parameter's real scale, the same scale the row was written in
          // and checked on.
          p->Set(value);
        }
      }
      // Slot i is made the list's current slot while its name and preset are stored.
      list.SetCurrent(i);
      // This preset shadows nothing still live: the IParam pointer p above belonged to the inner
      // loop's else branch, which has already closed.
      iplug::IPreset p;
      // The preset is marked as initialised before it replaces slot i.
      p.mInitialized = true;
      p.SetName(program.name);
      // The slot's name in the list is given the same string the preset now holds.
      list.SetName(i, p.mName);
      // Captures the instrument's full current state, that is the defaults with this row applied,
      // into the preset's chunk. The parameters must be set before this call, as they are above.
      plug->SerializeState(p.mChunk);
      // The preset is moved into slot i and not used afterwards; a fresh one is made on the next
      // pass.
      list.Replace(i, std::move(p));
    }
    // After the loop the current slot is the last one, Init. Resetting it to 0 leaves Amber Poly
    // current when the list is written.
    list.SetCurrent(0);
    // The folder argument is used as given, with /init.fxb appended. The folder must already
    // exist, since nothing here creates it.
    const std::string path = std::string(argv[1]) + "/init.fxb";
    // The && skips the write whenever a value was refused, so a bank with a wrong program never
    // reaches the resource folder. SaveBankAsFXB returning false is reported and turns the exit
    // status into 1.
    if (ok && !plug->SaveBankAsFXB(path.c_str())) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      ok = false;
    }
  }
  // The error_code overload of remove_all does not throw. A temporary home that cannot be fully
  // removed is therefore ignored, and the exit status still reflects only the bank.
  std::error_code ec;
  // Deletes the temporary home and everything the instrument created in it. This runs on success
  // and on failure alike, once the instrument's scope has closed.
  std::filesystem::remove_all(home, ec);
  // 0 only when every row was accepted and the file was written, otherwise 1.
  return ok ? 0 : 1;
}
