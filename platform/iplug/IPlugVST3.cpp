/*
 * Implements the fair recursive state lock, host-state restore under it, the per-call MIDI output
 * queue, parameter setting that tells the host, and the one process-wide creation lock.
 */
#include "iplug/IPlugVST3.h"

namespace iplug {

void StateLock::lock() {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mMutex);
  if (mDepth > 0 && mOwner == me) {
    ++mDepth;
    return;
  }
  // A new owner takes a ticket and waits until mServing reaches it, so waiters get the lock in
  // arrival order.
  const uint64_t ticket = mNextTicket++;
  mTurn.wait(lock, [&] { return mServing == ticket; });
  mOwner = me;
  mDepth = 1;
}

void StateLock::unlock() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Only the outermost unlock hands the turn on.
    if (--mDepth > 0) return;
    mOwner = std::thread::id();
    ++mServing;
  }
  // All waiters are woken because each waits for its own ticket; notify_one might wake one whose
  // turn it is not.
  mTurn.notify_all();
}

IPlugVST3::IPlugVST3(const InstanceInfo&, const Config& config)
    : igraphics::IGEditorDelegate(config.nParams), mConfig(config) {}

IPlugVST3::~IPlugVST3() = default;

void IPlugVST3::OnParamReset(EParamSource) {
  for (int i = 0; i < NParams(); ++i) OnParamChange(i);
}

int IPlugVST3::RestoreHostState(const IByteChunk& chunk, int startPos) {
  const auto lock = LockState();
  mHostRestore = true;
  const int pos = UnserializeState(chunk, startPos);
  mHostRestore = false;
  return pos;
}

bool IPlugVST3::SendMidiMsg(const IMidiMsg& msg) {
  // Once 1024 messages are queued, more are refused until ClearMidiOut.
  if (mMidiOutCount >= kMaxMidiOut) return false;
  mMidiOut[mMidiOutCount++] = msg;
  return true;
}

void IPlugVST3::SetParameterValue(int idx, double normalized) {
  IParam* p = GetParam(idx);
  if (!p) return;
  p->SetNormalized(normalized);
  // The host gets the value read back from the parameter after setting it.
  InformHostOfParamChange(idx, p->GetNormalized());
  OnParamChange(idx);
}

CreationLock& GetCreationLock() {
  // Built on the first call, and shared by every later call.
  static CreationLock lock;
  return lock;
}

void IPlugVST3::InformHostOfParamChange(int idx, double normalized) {
  if (mHost) mHost->InformHostOfParamChange(idx, normalized);
}

}  // namespace iplug
