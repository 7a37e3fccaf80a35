#pragma once
// The plug-in class: owns the engine by value and joins it to the shell. Voices, generators and
// the catalogue keep pointers into it, so it is neither copyable nor movable.
#include <string>

#include "synth.h"
#include "tabledefinitions.h"
#include "wave.h"
#include "wdl/wdlstring.h"

class Velkaris : public Synth {
 public:
  explicit Velkaris(const iplug::InstanceInfo& info = iplug::InstanceInfo());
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
  // The light reset of the shell, then, when the sample rate changed, the engine: control period,
  // clock, voices (wired to the controller values and generators), chorus.
  void OnReset() override;

  // Set through construction: applying a wave-table parameter builds no table meanwhile.
  bool constructing = true;
  // The sample rate of the last full reset; -1 so that the first reset is always full.
  double lastSampleRate = -1.0;
  // The host transport's running flag seen by the previous block.
  bool transportRunning = false;
  // Allocation stamp, incremented once per voice that starts a note; 0 after a full reset.
  int32_t noteCounter = 0;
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
