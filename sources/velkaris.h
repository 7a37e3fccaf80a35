#pragma once
// The plug-in class: owns the engine by value and joins it to the shell. Voices, generators and
// the catalogue keep pointers into it, so it is neither copyable nor movable.
#include "synth.h"
#include "wave.h"
#include "wdl/wdlstring.h"

class Velkaris : public Synth {
 public:
  Velkaris();
  ~Velkaris() override;
  Velkaris(const Velkaris&) = delete;
  Velkaris& operator=(const Velkaris&) = delete;
  Velkaris(Velkaris&&) = delete;
  Velkaris& operator=(Velkaris&&) = delete;

  // ---- user waves and the wave-table catalogue ----
  // ---- end user waves ----

  // ---- engine state read by voices and generators ----
  // ---- end engine state ----

  // ---- parameters ----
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
  // Stand-in storage until the plug-in's own user waves exist; importSlot then returns those.
  Wave importWaves[3];
  friend class WaveImportTest;

 public:
  // ---- end wave-table import ----

  // ---- MIDI learn ----
  // ---- end MIDI learn ----
};
