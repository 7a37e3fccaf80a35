#pragma once
// The plug-in class: owns the engine by value and joins it to the shell. Voices, generators and
// the catalogue keep pointers into it, so it is neither copyable nor movable.
#include <string>

#include "synth.h"
#include "tabledefinitions.h"
#include "wave.h"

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
  // ---- end wave-table import ----

  // ---- MIDI learn ----
  // ---- end MIDI learn ----
};
