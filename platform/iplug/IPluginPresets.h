#pragma once
// The framework's program operations on top of the VST 3 plug-in base: the 64 programs, their
// recall and storing, the bank chunk, and program (.fxp) and bank (.fxb) files. Every path that
// saves or recalls a sound goes through the plug-in's SerializeState / UnserializeState.
//
// Files and bank chunks are untrusted: a bank is checked whole before any program changes
// (the plug-in's NormalizeState tells where each stored state ends and gives it in the current
// form without applying it), and a file that fails any check changes nothing.
#include <string>

#include "iplug/IPlugPresets.h"
#include "iplug/IPlugVST3.h"

namespace iplug {

class IPluginPresets : public IPlugVST3 {
 public:
  IPluginPresets(const InstanceInfo& info, const Config& config);
  ~IPluginPresets() override;

  // ---- the program list ----
  // Every operation below that changes the sound or the list holds the state lock (LockState) for
  // its whole length, so it never meets another writer half way.
  //
  // Makes program idx current and applies it, then reports it (OnPresetsModified: the editor
  // redraws; its controls follow their parameters by themselves).
  // An uninitialised program first takes the current sound under the name "user preset N". False
  // for an index out of range or a state that does not read back (nothing applied then).
  bool RestorePreset(int idx) override;
  // The same without the report, for a thread that leaves it to the main thread (the plug-in's
  // worker carrying out a MIDI program change).
  bool RecallPreset(int idx);
  int GetCurrentPresetIdx() const override { return mPresetList.Current(); }
  // The name of program idx ("" out of range). The text stays valid until the calling thread's
  // next call.
  const char* GetPresetName(int idx) const override;
  // Stores the current sound into the current program, and the name when one is given.
  void ModifyCurrentPreset(const char* name = nullptr);
  // Appends the bank chunk: for each program its name, its initialised byte and its state.
  bool SerializePresets(IByteChunk& chunk) const;
  // Reads a bank chunk of all the programs at startPos, then recalls the current program. The
  // position behind it, or -1 when the chunk is not a whole bank (the list is then unchanged).
  int UnserializePresets(const IByteChunk& chunk, int startPos);

  // ---- files ----
  bool SavePresetAsFXP(const char* path) const;
  bool SaveBankAsFXB(const char* path) const;
  bool LoadPresetFromFXP(const char* path);
  bool LoadBankFromFXB(const char* path);
  // The same from a whole file's bytes in memory.
  bool LoadPresetFromFXPData(const IByteChunk& file);
  bool LoadBankFromFXBData(const IByteChunk& file);
  // Tells the host that the program (its parameter values, perhaps the names) changed as a whole.
  virtual void InformHostOfPresetChange() { InformHostOfParamValuesChanged(); }
  uint64_t PresetListRevision() const override { return mPresetList.Revision(); }
  int LastChangedPresetIdx() const override { return mPresetList.LastChanged(); }

  // ---- what the plug-in provides ----
  // Reads the state at startPos without applying it and appends it to out in the current form;
  // the position behind it, or -1 when it is not a whole state (out is then unchanged).
  virtual int NormalizeState(const IByteChunk& /*in*/, int /*startPos*/, IByteChunk& /*out*/) const {
    return -1;
  }

  // The file headers' plug-in version: major x 10000 + minor x 100 + fix.
  int32_t FileVersion() const;

  PresetList& Presets() { return mPresetList; }
  const PresetList& Presets() const { return mPresetList; }

 protected:
  PresetList mPresetList;

 private:
  // Reads the parameter form of a program (normalised values) into the parameters.
  void ApplyNormalizedValues(const FXPContents& c);
};

}  // namespace iplug
