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
  // The state chunk begins with this mark (14 bytes, no terminator); older states lack it.
  static constexpr char versionMagic[] = "Velkaris_1.1.3";
  static constexpr int kVersionMagicSize = 14;
  // Wave-table parameters of oscillators 1..3.
  static constexpr int kWaveTableParams[3] = {11, 30, 50};

  // Appends the state chunk: mark, current program number and name, parameter values, tuning,
  // the user waves an oscillator selects, trailer. Sets the reserved parameters to 0 first.
  bool SerializeState(iplug::IByteChunk& chunk) const override;
  // Reads a state chunk at startPos and applies it (parameters, user waves, tuning, then every
  // parameter through the handler). The position behind it, or -1 when the chunk is not a whole
  // state: then nothing at all is applied. A host restore also makes the stored program current.
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
  // The state at startPos in the current form, without applying it (for the bank reader).
  int NormalizeState(const iplug::IByteChunk& in, int startPos, iplug::IByteChunk& out) const override;
  // Whether the 14 bytes at pos are the version mark (false when fewer remain or pos < 0).
  static bool isNewVersion_1_1_3(const iplug::IByteChunk& chunk, int pos);
  // Whether an oscillator's wave-table parameter selects user wave slot k.
  bool isWaveUsed(int k) const;

  // The startup bank, else the factory bank in the bundle's resources.
  void initPresets() override;
  // Resets the current program: defaults, equal tuning, no user waves, named "Init".
  void initPreset() override;
  // Where the factory bank is read from: the bundle's resource folder + "init.fxb".
  std::string factoryBankPath() const;

  // The catalogue name of the table that wave-table parameter param selects ("" if none).
  const char* getWaveTableName(int param);
  // Steps wave-table parameter param to the previous (down) or next named catalogue entry.
  void incrementWaveTable(int param, bool down);
  // Copies oscillator src's settings (0..2) to oscillator dst through the parameters.
  void copyOsc(int src, int dst);

 private:
  struct StateImage;
  // Reads and checks a whole state at startPos without changing anything; its end, or -1.
  int readState(const iplug::IByteChunk& chunk, int startPos, StateImage& s) const;
  // Sets one parameter from the editor's side: stores, tells the host, applies.
  void setParameterFromEditor(int idx, double normalized);

 public:
  // ---- end saved state ----

  // ---- update check ----
  // ---- end update check ----
};
