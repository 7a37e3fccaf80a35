#include "iplug/IPlugVST3.h"

#include "graphics/IGraphics.h"

namespace iplug {

IPlugVST3::IPlugVST3(const InstanceInfo&, const Config& config)
    : igraphics::IGEditorDelegate(config.nParams), mConfig(config) {}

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

void IPlugVST3::InformHostOfParamChange(int idx, double normalized) {
  if (mHost) mHost->InformHostOfParamChange(idx, normalized);
}

void IPlugVST3::PromptHostParamContextMenu(int idx, float x, float y) {
  if (!mHost || !GetParam(idx)) return;
  const igraphics::IGraphics* g = GetUI();
  const float scale = g ? g->GetDrawScale() : 1.f;
  mHost->PopupParamContextMenu(idx, x * scale, y * scale);
}

}  // namespace iplug
