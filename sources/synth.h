#pragma once
// The instrument shell: what the plug-in class keeps besides the engine (tuning, pitch lookup, and
// later the configuration, MIDI learn and file handling).
#include <atomic>
#include <cstdint>

#include "iplug/IPlugStructs.h"
#include "tuning/tuning.h"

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

class Synth {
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
  enum MicroTuning : int32_t {
    kTuningEqual = 0,
    kTuningJust,
    kTuningKirnberger,
    kTuningPythagorean,
    kTuningValottiYoung,
    kTuningWerckmeister3,
    kTuningMeantoneQuarter,
    kTuningMeantoneFifth,
    kTuningBagpipe,
    kTuningChineseLu,
    kTuningCarlosSuperJust,
    kTuningCarlosHarmonic,
    kTuningPentatonic,
    kTuningHeptatonic,
    kTuningUser,
    kNumMicroTunings
  };
  static const char* const labelMicroTuning[kNumMicroTunings];
  // Size of the tuning block in the saved state: tuning, name field, 128 big-endian entries.
  static constexpr int kTuningBlockSize = 4 + 256 + 2 * 128;

  // Selects a tuning (out of range: equal temperament) and fills the active table.
  void setTuning(int t);
  // Loads a .tun, .scl or .kbm file into the user table and name; 0 loaded, 8 cannot load (nothing
  // changed then). Does not select the user tuning.
  int loadTuning(const char* path, bool preferExact);
  // The pitch index nearest to the scale's frequency for each MIDI note.
  static void importTuning(TUN::CSingleScale& scale, int32_t* table);
  // The name of tuning i (-1: the current one), or the MTS-ESP master's scale name.
  const char* getTuningName(int i) const;
  // Whether the MTS-ESP master asks for the note to be ignored.
  bool noteShouldBeSkipped(int note) const;
  bool serializeTuning(iplug::IByteChunk* chunk) const;
  // Reads and applies the tuning block at pos; the position after it, or -1 when it did not fit.
  int unserializeTuning(const iplug::IByteChunk* chunk, int pos);

  // The current tuning; atomic because program changes may select one on the audio thread.
  std::atomic<int32_t> tuning{kTuningEqual};
  TUN::CSCL_Import sclImport;
  char userTuningName[256] = {};
  // ---- end microtuning ----

  // ---- configuration (INI) ----
  // ---- end configuration ----

  // ---- MIDI learn ----
  // ---- end MIDI learn ----
};
