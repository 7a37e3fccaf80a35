#pragma once
// Our stand-in for the framework's plug-in base. For now it owns the parameter objects; the
// program list, MIDI and the host adapter join it later.
#include <memory>

#include "iplug/IPlugMidi.h"
#include "iplug/IPlugParameter.h"
#include "iplug/ITimeInfo.h"

namespace iplug {

class Plugin {
 public:
  // Creates nParams parameter objects (not yet defined: the plug-in initialises them).
  explicit Plugin(int nParams);
  virtual ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  int NParams() const { return mNParams; }
  // The parameter of index idx, or nullptr when idx is not one.
  IParam* GetParam(int idx) { return idx >= 0 && idx < mNParams ? &mParams[idx] : nullptr; }
  const IParam* GetParam(int idx) const {
    return idx >= 0 && idx < mNParams ? &mParams[idx] : nullptr;
  }

  // Processing hooks that the host adapter drives (defaults until the adapter lands).
  virtual void OnParamChange(int /*paramIdx*/) {}
  // Sets parameter idx from a normalized value, informs the host and applies it.
  void SetParameterValue(int idx, double normalized) {
    if (IParam* p = GetParam(idx)) {
      p->SetNormalized(normalized);
      OnParamChange(idx);
    }
  }
  // Shows a normalized value in the editor's controls of parameter idx.
  virtual void SendParameterValueFromDelegate(int /*idx*/, double /*normalized*/,
                                              bool /*isNormalized*/) {}
  // Queues a message for the host's MIDI output of the current process call.
  virtual bool SendMidiMsg(const IMidiMsg& /*msg*/) { return false; }
  // Makes program idx current and applies it.
  virtual bool RestorePreset(int /*idx*/) { return false; }
  double GetSampleRate() const { return mSampleRate; }
  int GetBlockSize() const { return mBlockSize; }
  const ITimeInfo& GetTimeInfo() const { return mTimeInfo; }

  double mSampleRate = 44100.0;
  int mBlockSize = 1024;
  ITimeInfo mTimeInfo;

 private:
  int mNParams;
  std::unique_ptr<IParam[]> mParams;
};

}  // namespace iplug
