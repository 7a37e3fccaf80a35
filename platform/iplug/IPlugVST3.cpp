#include "iplug/IPlugVST3.h"

namespace iplug {

IPlugVST3::IPlugVST3(const InstanceInfo&, const Config& config)
    : Plugin(config.nParams), mConfig(config) {}

IPlugVST3::~IPlugVST3() = default;

void IPlugVST3::OnParamReset(EParamSource) {
  for (int i = 0; i < NParams(); ++i) OnParamChange(i);
}

int IPlugVST3::unserializeQuorvelState(const IByteChunk& chunk, int startPos) {
  mHostRestore = true;
  const int pos = UnserializeState(chunk, startPos);
  mHostRestore = false;
  return pos;
}

bool IPlugVST3::SendMidiMsg(const IMidiMsg& msg) {
  if (mMidiOutCount >= kMaxMidiOut) return false;
  mMidiOut[mMidiOutCount++] = msg;
  return true;
}

void IPlugVST3::SetParameterValue(int idx, double normalized) {
  IParam* p = GetParam(idx);
  if (!p) return;
  p->SetNormalized(normalized);
  InformHostOfParamChange(idx, p->GetNormalized());
  OnParamChange(idx);
}

void IPlugVST3::OnRestoreState() {
  for (int i = 0; i < NParams(); ++i) SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
}

CreationLock& GetCreationLock() {
  static CreationLock lock;
  return lock;
}

void IPlugVST3::InformHostOfParamChange(int idx, double normalized) {
  if (mHost) mHost->InformHostOfParamChange(idx, normalized);
}

}  // namespace iplug
