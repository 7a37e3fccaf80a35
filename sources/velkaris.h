#pragma once
// The plug-in class: owns the engine by value and joins it to the shell. Voices, generators and
// the catalogue keep pointers into it, so it is neither copyable nor movable.
#include <string>

#include "clock.h"
#include "mg.h"
#include "random.h"
#include "synth.h"
#include "tabledefinitions.h"
#include "wave.h"
#include "wdl/wdlstring.h"

class Voice;

class Velkaris : public Synth {
 public:
  Velkaris();
  ~Velkaris() override;
  Velkaris(const Velkaris&) = delete;
  Velkaris& operator=(const Velkaris&) = delete;
  Velkaris(Velkaris&&) = delete;
  Velkaris& operator=(Velkaris&&) = delete;

  // ---- user waves and the wave-table catalogue ----
  // The name of user wave slot 0..2 ("" while it holds no wave, or for another slot number),
  // returned as a copy so that callers never hold a pointer into a wave that may be replaced.
  std::string getUserWaveName(int slot) const;

  Wave waves[3];
  TableDefs tableDefs;
  // ---- end user waves ----

  // ---- engine state read by voices and generators ----
  // The next white-noise value in (-1, 1). One generator for the whole process (multiplier 16807,
  // seed 1), shared by every instance and voice; inline because every voice draws once per sample.
  static double getNoise() noexcept { return noiseSource.next(); }
  // For tests: start the noise sequence again from its state at program start.
  static void resetNoise() noexcept { noiseSource.reset(); }
  static ParkMiller noiseSource;

  // Gives a voice this instrument as owner and points its controller and generator inputs at the
  // fields below (the shell's reset does this before it gives the voice the sample rate).
  void wireVoice(Voice& v);

  Clock clock;
  MG mgs[3];                    // MG 1, MG 2 and the vibrato generator
  int32_t samplesPerTick = 0;   // (int)(sample rate) / 1000, set by every reset; 0 before the first
  double pitchBend = 0.0;       // -1 .. 8191/8192
  double modWheel = 0.0;        // 0 .. 1
  double channelPressure = 0.0; // 0 .. 1
  // ---- end engine state ----

  // ---- parameters ----
  // Defines all kNumParams parameters: names, kinds, ranges, defaults, shapes and display texts.
  void initParameters();
  // Defines parameter paramIdx as enumerated with count values; value i shows labels[i] (labels
  // holds at least count entries).
  void initListParameter(int paramIdx, const char* name, int defaultIdx, int count,
                         const char* const* labels);
  // ---- end parameters ----

  // ---- wave-table import ----
  // Loads a user wave table into user wave slot 0..2, chosen by the path's extension in any case:
  // ".wav" (mono RIFF/WAVE) or ".syx" (Blofeld wavetable dump). The wave is named after the file.
  // Every failure returns false and leaves the slot as it was.
  bool loadWaveTable(int slot, WDL_String* path);
  bool readWAV(int slot, WDL_String* path);
  bool readBlofeldSYX(int slot, WDL_String* path);

 private:
  // The user wave slot 0..2 that an import fills; null for any other slot.
  Wave* importSlot(int slot);
  friend class WaveImportTest;

 public:
  // ---- end wave-table import ----

  // ---- MIDI learn ----
  // ---- end MIDI learn ----

  // ---- construction, reset and activation ----
  // ---- end construction ----

  // ---- MIDI input, block processing and voice allocation ----
  // ---- end block processing ----

  // ---- parameter handler ----
  // ---- end parameter handler ----

  // ---- saved state, programs and banks ----
  // ---- end saved state ----

  // ---- update check ----
  // ---- end update check ----
};
