#pragma once
// The framework's VST 3 plug-in base as the instrument sees it: the configuration, the parameters
// (through Plugin), the processing context (sample rate, block size, time information), MIDI
// output and the virtual operations the instrument overrides. It carries no VST 3 SDK type: the
// module's adapter (platform/iplug/vst3) owns one of these and drives it from the host's calls,
// so the instrument and its tests build and run without the SDK.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "threadrole.h"
#include "iplug/IPlugAPIBase.h"
#include "iplug/IPlugMidi.h"
#include "iplug/IPlugStructs.h"
#include "iplug/ITimeInfo.h"
#include "graphics/IGraphicsEditorDelegate.h"

namespace iplug {

// Audio samples handed to ProcessBlock.
using sample = double;

// Who changed a parameter.
enum EParamSource { kReset = 0, kHost = 1, kPresetRecall = 2, kUI = 3 };

// A recursive lock that serves its waiters first come, first served: a thread that takes it over
// and over (a worker serving a stream of requests) never keeps another one waiting for more than
// one turn.
class StateLock {
 public:
  void lock();
  void unlock();

 private:
  std::mutex mMutex;
  std::condition_variable mTurn;
  std::thread::id mOwner;
  int mDepth = 0;
  uint64_t mNextTicket = 0;
  uint64_t mServing = 0;
};

// What the host tells about one instance at creation; nothing on this platform.
struct InstanceInfo {};

// Four characters as one 32-bit number, the first in the most significant byte.
constexpr uint32_t FourCC(const char (&s)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

// What the plug-in tells the framework about itself.
struct Config {
  int nParams = 0;
  int nPresets = 0;
  const char* channelIOStr = "0-2";
  const char* pluginName = "";
  const char* productName = "";
  const char* mfrName = "";
  int vendorVersion = 0;  // major << 16 | minor << 8 | patch
  uint32_t uniqueID = 0;
  uint32_t mfrID = 0;
  int latency = 0;
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = false;
  int plugType = 0;  // 0 effect, 1 instrument, 2 MIDI effect
  bool plugHasUI = false;
  int plugWidth = 0;
  int plugHeight = 0;
  bool plugHostResize = false;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  const char* bundleID = "";
  const char* appGroupID = "";
};

// What the plug-in asks of the host; the module's adapter implements it. Absent in tests.
class IHostBridge {
 public:
  virtual ~IHostBridge() = default;
  // The parameter changed its value from inside the plug-in (learned controller, editor, program
  // recall): the host should record the new normalized value.
  virtual void InformHostOfParamChange(int idx, double normalized) = 0;
  // The user starts and ends an edit of the parameter in the editor (press to release).
  virtual void BeginInformHostOfParamChange(int /*idx*/) {}
  virtual void EndInformHostOfParamChange(int /*idx*/) {}
  // The user chose program i (0-based) in the editor: the host should record it on the
  // adapter's own program parameter, in that parameter's normalization.
  virtual void InformHostOfProgramChange(int /*program*/) {}
  // Many parameter values (and perhaps program names) changed at once: a program change, a file
  // load, a restore. The host reads them all again. Any thread, inside any call the host makes:
  // the notice is only kept here; it goes out later, never from inside a host's call (hosts hold
  // their own locks there), through DrainNotices and through the next process call's output.
  virtual void InformHostOfParamValuesChanged() {}
  // Main thread, from the host's run loop (the editor's timer): passes on the kept notices.
  virtual void DrainNotices() {}
};

class IPlugVST3 : public igraphics::IGEditorDelegate {
 public:
  // Room for MIDI output messages of one process call.
  static constexpr int kMaxMidiOut = 1024;

  IPlugVST3(const InstanceInfo& info, const Config& config);
  ~IPlugVST3() override;

  const Config& GetConfig() const { return mConfig; }
  int NPresets() const { return mConfig.nPresets; }

  // ---- operations the plug-in overrides ----
  // Processing is being prepared or stopped (the sample rate and block size are set).
  virtual void OnReset() {}
  // The host activated (true) or deactivated the processing.
  virtual void OnActivate(bool /*active*/) {}
  // The host is about to call the process function (before the first block arrives).
  virtual void OnProcessingStarted() {}
  // Stops and joins the plug-in's own threads, which may call back into the adapter; the adapter
  // calls it before it lets go of anything they use (terminate, destruction). The plug-in starts
  // them again when it is next activated.
  virtual void StopBackgroundThreads() {}
  // Parameter idx has a new value.
  virtual void OnParamChange(int /*idx*/) {}
  // Every parameter changed: calls OnParamChange for 0 .. NParams()-1 in index order.
  virtual void OnParamReset(EParamSource source);
  // Renders nFrames samples into outputs[0] (left) and outputs[1] (right); the framework clears
  // them first. There are no inputs.
  virtual void ProcessBlock(sample** /*inputs*/, sample** /*outputs*/, int /*nFrames*/) {}
  // One incoming MIDI message, before the block it belongs to is processed.
  virtual void ProcessMidiMsg(const IMidiMsg& /*msg*/) {}
  // Appends the state to chunk; false when there is nothing to store.
  virtual bool SerializeState(IByteChunk& /*chunk*/) const { return false; }
  // Reads the state at startPos; the position behind it, or -1 when the chunk ended early.
  virtual int UnserializeState(const IByteChunk& /*chunk*/, int startPos) { return startPos; }
  // Where the state at startPos ends, without applying anything; -1 when it is not a whole state.
  virtual int StateEnd(const IByteChunk& /*chunk*/, int startPos) const { return startPos; }
  // The host's own state restore: UnserializeState with the host-restore flag raised.
  virtual int RestoreHostState(const IByteChunk& chunk, int startPos);
  // The program list changed (a program recall, a bank load).
  virtual void OnPresetsModified() {}
  // Makes program idx current and applies it; false when idx is not a program or it fails.
  // The program list fills this in.
  virtual bool RestorePreset(int /*idx*/) { return false; }
  // The current program's number and name, for the host's program list.
  virtual int GetCurrentPresetIdx() const { return 0; }
  virtual const char* GetPresetName(int /*idx*/) const { return ""; }
  // Counts every change of the program list (names, states), so that a host's list can follow.
  virtual uint64_t PresetListRevision() const { return 0; }
  // The program the last change of the list was made to (-1 when unknown).
  virtual int LastChangedPresetIdx() const { return -1; }
  // The program the instance is on its way to: the current one, or the one a program change that
  // is still being carried out asked for. Any thread.
  virtual int TargetPresetIdx() const { return GetCurrentPresetIdx(); }
  // Whether no program change is on its way (its values are not all in the parameters yet). A host
  // that reads the values back at a notice must not read them half way. Any thread.
  virtual bool ProgramSettled() const { return true; }
  // Samples the instrument may still sound after its last note ends at the current settings.
  virtual int GetTailSize() const { return 0; }

  // ---- what the plug-in asks of the framework ----
  double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
  int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
  // The host's time information of the block being processed.
  const ITimeInfo& GetTimeInfo() const { return mTimeInfo; }
  bool GetBypassed() const { return mBypassed.load(std::memory_order_relaxed); }
  // True only while RestoreHostState runs (read and written only under the state lock).
  bool IsHostRestoring() const { return mHostRestore; }
  // Queues a message for the host's MIDI output of the current process call; false when full.
  bool SendMidiMsg(const IMidiMsg& msg);
  // Sets parameter idx from a normalized value, tells the host, and applies it (OnParamChange).
  void SetParameterValue(int idx, double normalized);
  // Tells the host that parameter idx has a new normalized value.
  void InformHostOfParamChange(int idx, double normalized);
  // Tells the host that the user chose program i (see IHostBridge).
  void InformHostOfProgramChange(int program) {
    if (mHost) mHost->InformHostOfProgramChange(program);
  }
  // An edit from the editor: SetParameterValue, inside the host gesture the editor opened.
  void SendParameterValueFromUI(int idx, double normalized) override { SetParameterValue(idx, normalized); }
  void BeginInformHostOfParamChangeFromUI(int idx) override { if (mHost) mHost->BeginInformHostOfParamChange(idx); }
  void EndInformHostOfParamChangeFromUI(int idx) override { if (mHost) mHost->EndInformHostOfParamChange(idx); }
  // Tells the host that the program changed as a whole (see IHostBridge); any thread.
  void InformHostOfParamValuesChanged() {
    if (mHost) mHost->InformHostOfParamValuesChanged();
  }
  // The main thread's idle point, a timer of the host's run loop: kept notices go out now.
  void DrainHostNotices() {
    if (mHost) mHost->DrainNotices();
  }

  // ---- threads ----
  // Marks the calling thread as this plug-in's audio thread for the lifetime of the scope. The
  // adapter opens one around each process call; the plug-in's own real-time entry points open one
  // as well, so that calling them directly (tests, tools) counts the same. Scopes nest, and each
  // restores on leaving what was there before, so no thread keeps the mark after its call.
  // The adapter passes its process data along (see ThreadRoles::processContext).
  class ProcessScope : public ThreadRoles::ProcessMark {
   public:
    explicit ProcessScope(const IPlugVST3& plug, void* context = nullptr) noexcept
        : ThreadRoles::ProcessMark(plug.mThreads, context) {}
  };
  // Whether the calling thread is inside a process call of this plug-in right now.
  bool IsProcessThread() const noexcept { return mThreads.inProcess(); }
  // The calling thread's role for this plug-in; its main thread is the one that made it.
  const ThreadRoles& Threads() const noexcept { return mThreads; }
  ThreadRole GetThreadRole() const noexcept { return mThreads.current(); }

  // The lock that makes the writers of the plug-in's state one at a time: the main thread (host
  // state, program parameter, editor commands and files) and the plug-in's own worker thread.
  // Recursive, so that operations built of others take it again freely; fair, so that neither
  // writer waits more than one turn of the other. The audio thread never takes it.
  std::unique_lock<StateLock> LockState() const { return std::unique_lock<StateLock>(mStateLock); }

  // Parameter values changed on a thread that may tell neither the host nor the editor (the
  // plug-in's worker carried out a MIDI program change): each such change adds one. Only tests
  // read the count, to see that such a change happened; the host and the editor hear of it through
  // InformHostOfParamValuesChanged and the plug-in's own editor requests.
  uint32_t ValuesChangedCount() const { return mValuesChanged.load(std::memory_order_acquire); }
  void NoteValuesChanged() { mValuesChanged.fetch_add(1, std::memory_order_acq_rel); }

  // ---- driven by the host adapter ----
  void SetSampleRate(double rate) { mSampleRate.store(rate, std::memory_order_relaxed); }
  void SetBlockSize(int n) { mBlockSize.store(n, std::memory_order_relaxed); }
  void SetTimeInfo(const ITimeInfo& info) { mTimeInfo = info; }
  void SetBypassed(bool b) { mBypassed.store(b, std::memory_order_relaxed); }
  // Whether the host processes offline (an export, a bounce): no deadline, so the process call may
  // wait for the plug-in's own threads. Set with the processing set-up; tools set it themselves.
  void SetOfflineProcessing(bool offline) { mOffline.store(offline, std::memory_order_relaxed); }
  bool IsOfflineProcessing() const { return mOffline.load(std::memory_order_relaxed); }
  void SetHostBridge(IHostBridge* bridge) { mHost = bridge; }
  // The MIDI output of the current process call, and its emptying after the host took it.
  int NMidiOut() const { return mMidiOutCount; }
  const IMidiMsg& GetMidiOut(int i) const { return mMidiOut[i]; }
  void ClearMidiOut() { mMidiOutCount = 0; }

 protected:
  bool mHostRestore = false;

 private:
  Config mConfig;
  std::atomic<double> mSampleRate{44100.0};
  std::atomic<int> mBlockSize{1024};
  std::atomic<bool> mBypassed{false};
  std::atomic<bool> mOffline{false};
  ITimeInfo mTimeInfo;
  IHostBridge* mHost = nullptr;
  ThreadRoles mThreads;
  IMidiMsg mMidiOut[kMaxMidiOut];
  int mMidiOutCount = 0;
  mutable StateLock mStateLock;
  std::atomic<uint32_t> mValuesChanged{0};
};

// Creates one instance of the plug-in under the process-wide creation lock (the plug-in
// defines it).
IPlugVST3* MakePlug(const InstanceInfo& info);

// The process-wide lock under which MakePlug builds instances one at a time. Recursive; it counts
// the threads waiting for it, so that a test can see a creation held back.
class CreationLock {
 public:
  void lock() {
    mWaiting.fetch_add(1);
    mMutex.lock();
    mWaiting.fetch_sub(1);
  }
  void unlock() { mMutex.unlock(); }
  int Waiting() const { return mWaiting.load(); }

 private:
  std::recursive_mutex mMutex;
  std::atomic<int> mWaiting{0};
};
CreationLock& GetCreationLock();

}  // namespace iplug
