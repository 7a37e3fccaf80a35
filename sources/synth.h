#pragma once
// The instrument shell: what the plug-in class keeps besides the engine (tuning, pitch lookup, and
// later the configuration, MIDI learn and file handling).
#include <atomic>
#include <cstdint>

#include "iplug/IPlugAPIBase.h"

struct MTSClient;

// A table of 128 pitch indices, one per MIDI note. Entries are single atomics: the main thread may
// rewrite the table while the audio thread reads one entry per note-on; a note then takes an entry
// of either table, never a torn value.
class TuningTable {
 public:
  TuningTable();
  int32_t get(int note) const { return mEntries[note].load(std::memory_order_relaxed); }
  void set(int note, int32_t v) { mEntries[note].store(v, std::memory_order_relaxed); }
  void setEqual();  // n * 128
  void copyFrom(const TuningTable& other);

 private:
  std::atomic<int32_t> mEntries[128];
};

class Synth : public iplug::Plugin {
 public:
  Synth();
  virtual ~Synth();
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  // ---- pitch conversion and note pitch ----
  // Pitch index (1/128 semitone, 0 = MIDI note 0) to Hz; linear in Hz between semitones.
  static double convert2Hz(int i);
  bool hasMTSMaster() const;
  // The pitch index a MIDI note plays: the active tuning, or the MTS-ESP master's frequency.
  int getFrequency(int note) const;

  static const double MIDI2Hz[136];
  static const double AntiMIDI2Hz[136];

  MTSClient* mtsClient = nullptr;
  TuningTable activeTuning;
  TuningTable userTuning;
  // ---- end pitch conversion ----

  // ---- microtuning ----
  // ---- end microtuning ----

  // ---- configuration (INI) ----
  // ---- end configuration ----

  // ---- MIDI learn ----
  // ---- end MIDI learn ----
};
