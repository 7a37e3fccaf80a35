#pragma once
// One synthesizer voice: three wave-table oscillators and noise, mixed and panned into a stereo
// pair, through the ladder filter and an amplifier, shaped by four envelopes and a modulation
// matrix of 21 sources.
//
// update() runs once per control tick, process() once per sample (voice.process.cpp). Modulation
// inputs are pointers resolved when their parameter is set; a null pointer is the consumer's
// neutral case. Every pointer to an outside value (controllers, generators) points at a static zero
// until the instrument wires it, never at null.
#include <cstdint>

#include "dcf.h"
#include "eg_exp.h"
#include "eg_linear.h"
#include "isa.h"
#include "oscillator.h"

class Velkaris;
class MipMap;

namespace Properties {
// The modulation sources; the value is the value of every source parameter. Display texts:
// labelModSources (short) and labelModSrcDesc (long) in labels.h.
enum ModSources : int32_t {
  kModOff = 0,
  kModOn = 1,
  kModWheel = 2,
  kModPitchBend = 3,
  kModNote = 4,
  kModMG1 = 5,
  kModMG2 = 6,
  kModVibrato = 7,
  kModWheelPlus = 8,
  kModPitchBendPlus = 9,
  kModNotePlus = 10,
  kModVelocity = 11,
  kModPolyPressure = 12,
  kModChannelPressure = 13,
  kModMG1Plus = 14,
  kModMG2Plus = 15,
  kModVibratoPlus = 16,
  kModFilterEG = 17,
  kModAmpEG = 18,
  kModEG1 = 19,
  kModEG2 = 20,
  kNumModSources = 21,
};
}  // namespace Properties

class Voice {
 public:
  // The value behind every unwired input, and the "ON" source shared by all voices.
  static const double kZero;
  static const double kOne;

  Voice();
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  // ---- wiring ----
  void setVelkaris(Velkaris* o) { owner = o; }
  // Oscillator i (0, 1, 2; anything else is oscillator 1) plays m.
  void setMipMap(int i, MipMap* m);
  // Controller inputs and the outputs of MG 1, MG 2 and the vibrato generator; a null argument
  // leaves the input on the static zero.
  void setInputs(const double* wheel, const double* bend, const double* pressure,
                 const double* mg1, const double* mg2, const double* vibrato);
  void setSampleRate(double fs);
  // The renderer's record of sounding voices: setNoteOn sets bit in *mask (null: no record).
  void setActivityRecord(uint64_t* mask, uint64_t bit) {
    activityMask = mask;
    activityBit = bit;
  }

  // ---- notes ----
  void setNoteOn(int note, int velocity, int stamp, int xIndex);
  void setNoteOff(bool force);
  void setSustain(bool on);
  void setSoundOff();
  // Unison spread position -1 .. +1 (outside values are clamped, NaN is centre).
  void setPan(double p);

  // ---- parameters ----
  void setParam(int index, double value, double normalized);
  // The value a source parameter selects (null for OFF and for any value outside 1 .. 20).
  const double* getModSource(int source) const;

  // ---- rendering ----
  void update(bool force);                  // once per control tick
  void process(double* left, double* right);  // once per sample: adds the voice's output
  // process of a sounding voice over frames samples (left[j], right[j]) between two control
  // ticks, with the noise draws draw, draw * stride, draw * stride^2, ... (mod 2^32) instead of
  // the generator's: what a voice sounding alone does. Built for each instruction set of isa.h
  // (the same bits on each); the caller names one the processor has.
  void processRun(double* left, double* right, int frames, uint32_t draw, uint32_t stride,
                  isa::Set set);

  // ---- fields ----
  Velkaris* owner = nullptr;
  Oscillator osc[3];
  DCF voiceFilter;
  ExpEG filterEG, ampEG;
  LinearEG eg1, eg2;
  EG* egs[4] = {&filterEG, &ampEG, &eg1, &eg2};
  const double* mgIn[3] = {&kZero, &kZero, &kZero};
  const double* wheelIn = &kZero;
  const double* bendIn = &kZero;
  const double* pressureIn = &kZero;
  double modWheelValue = -1.0, bendPlusValue = 0.5;
  double noteValue = 0.0, notePlusValue = 0.0;
  double velocity = 0.0, velocityTarget = 0.0;
  double polyPressure = 0.0;
  double mgValue[3] = {}, mgPlusValue[3] = {};
  double egValue[4] = {};
  bool legato = false;
  bool xMode = false;
  bool oscOn[3] = {true, false, false};
  bool restart[3] = {};
  bool linFMSource[2] = {};
  double bendRange = 0.0;
  double portaTime = 0.0;
  double pitchAmount[3] = {}, ampModAmount[3] = {};
  const double* pitchSource[3] = {};
  const double* ampModSource[3] = {};
  double shape[3] = {}, shapeModAmount[3] = {};
  const double* shapeModSource[3] = {};
  double linFMDepth[2] = {}, linFMModAmount[2] = {};
  const double* linFMModSource[2] = {};
  double mixLevel[4] = {0.5, 0.5, 0.5, 0.0};
  double panGain[4][2] = {{1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}};
  double keyTrack = 0.0;
  double filterEGIntensity = 0.0;
  double cutoffModAmount = 0.0;
  const double* cutoffModSource = nullptr;
  double velocitySens = 0.0;
  double ampAMAmount = 0.0;
  const double* ampAMSource = nullptr;
  double amByOsc[2] = {};
  double amModAmount = 0.0;
  const double* amModSource = nullptr;
  double mgAmount[3] = {};
  const double* mgSource[3] = {};
  double egAmount[4] = {1.0, 1.0, 1.0, 1.0};
  const double* egSource[4] = {&kOne, &kOne, &kOne, &kOne};
  double prevOut[3] = {};
  double currentPitch = 6144.0;
  double tuneOffset = 0.0;
  double spreadGain[2] = {1.0, 1.0};
  double portaStep = 0.0;
  double amDepth[2] = {};
  double linFM[2] = {};
  double keyFollow = 0.0;
  double amp = 1.0;
  double egDepth[4] = {};
  bool active = false;
  bool gate = false;
  bool sustained = false;
  bool portaOn = false;
  int32_t note = 48;
  int32_t velocityByte = 0;
  int32_t stamp = 0;
  int32_t xIndex = 0;
  int32_t targetPitch = 6144;
  int32_t portaSteps = 0;
  uint64_t* activityMask = nullptr;
  uint64_t activityBit = 0;

 private:
  void stopEnvelopes();
  // One sample of a sounding voice, its oscillators reading rows.
  [[gnu::always_inline]] inline void sample(double* left, double* right, int32_t noiseDraw,
                                            const Oscillator::Rows* rows);
  [[gnu::always_inline]] inline void run(double* left, double* right, int frames, uint32_t draw,
                                         uint32_t stride);
  void runAvx2(double* left, double* right, int frames, uint32_t draw, uint32_t stride);
  void runAvx512(double* left, double* right, int frames, uint32_t draw, uint32_t stride);
};
