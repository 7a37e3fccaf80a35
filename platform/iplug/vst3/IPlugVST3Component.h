#pragma once
// The VST 3 side of the plug-in: one object that is the component, the audio processor and the
// edit controller at once (a single-component effect), driving an iplug::IPlugVST3. Built into
// the module only; the instrument's code never sees an SDK type.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "iplug/IPlugVST3.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace iplug::vst3 {

using namespace Steinberg;

// Parameter ids the host sees besides the plug-in's own 0 .. NParams()-1.
constexpr Vst::ParamID kBypassParam = 65536;
constexpr Vst::ParamID kProgramParam = 65537;
// MIDI controllers 0..127, then channel pressure (128) and pitch bend (129), offered to the host
// as parameters so that it can hand them over through IMidiMapping.
constexpr Vst::ParamID kMidiParamStart = 131072;
constexpr int kNumMidiParams = 130;
// The one program list, tied to the root unit and to the program parameter.
constexpr Vst::ProgramListID kProgramListId = 1;

class Component final : public Vst::IComponent,
                        public Vst::IAudioProcessor,
                        public Vst::IEditController,
                        public Vst::IMidiMapping,
                        public Vst::IUnitInfo,
                        public Vst::IProcessContextRequirements,
                        public IHostBridge {
 public:
  // Takes ownership of the plug-in.
  explicit Component(IPlugVST3* plug);
  ~Component() override;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  IPlugVST3& plug() { return *mPlug; }

  // FUnknown
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
  uint32 PLUGIN_API addRef() override;
  uint32 PLUGIN_API release() override;

  // IPluginBase
  tresult PLUGIN_API initialize(FUnknown* context) override;
  tresult PLUGIN_API terminate() override;

  // IComponent
  tresult PLUGIN_API getControllerClassId(TUID classId) override;
  tresult PLUGIN_API setIoMode(Vst::IoMode mode) override;
  int32 PLUGIN_API getBusCount(Vst::MediaType type, Vst::BusDirection dir) override;
  tresult PLUGIN_API getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index,
                                Vst::BusInfo& bus) override;
  tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo) override;
  tresult PLUGIN_API activateBus(Vst::MediaType type, Vst::BusDirection dir, int32 index,
                                 TBool state) override;
  tresult PLUGIN_API setActive(TBool state) override;
  tresult PLUGIN_API setState(IBStream* state) override;
  tresult PLUGIN_API getState(IBStream* state) override;

  // IAudioProcessor
  tresult PLUGIN_API setBusArrangements(Vst::SpeakerArrangement* inputs, int32 numIns,
                                        Vst::SpeakerArrangement* outputs, int32 numOuts) override;
  tresult PLUGIN_API getBusArrangement(Vst::BusDirection dir, int32 index,
                                       Vst::SpeakerArrangement& arr) override;
  tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override;
  uint32 PLUGIN_API getLatencySamples() override;
  tresult PLUGIN_API setupProcessing(Vst::ProcessSetup& setup) override;
  tresult PLUGIN_API setProcessing(TBool state) override;
  tresult PLUGIN_API process(Vst::ProcessData& data) override;
  uint32 PLUGIN_API getTailSamples() override;

  // IEditController
  tresult PLUGIN_API setComponentState(IBStream* state) override;
  int32 PLUGIN_API getParameterCount() override;
  tresult PLUGIN_API getParameterInfo(int32 paramIndex, Vst::ParameterInfo& info) override;
  tresult PLUGIN_API getParamStringByValue(Vst::ParamID id, Vst::ParamValue valueNormalized,
                                           Vst::String128 string) override;
  tresult PLUGIN_API getParamValueByString(Vst::ParamID id, Vst::TChar* string,
                                           Vst::ParamValue& valueNormalized) override;
  Vst::ParamValue PLUGIN_API normalizedParamToPlain(Vst::ParamID id,
                                                    Vst::ParamValue valueNormalized) override;
  Vst::ParamValue PLUGIN_API plainParamToNormalized(Vst::ParamID id,
                                                    Vst::ParamValue plainValue) override;
  Vst::ParamValue PLUGIN_API getParamNormalized(Vst::ParamID id) override;
  tresult PLUGIN_API setParamNormalized(Vst::ParamID id, Vst::ParamValue value) override;
  tresult PLUGIN_API setComponentHandler(Vst::IComponentHandler* handler) override;
  IPlugView* PLUGIN_API createView(FIDString name) override;

  // IMidiMapping
  tresult PLUGIN_API getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                 Vst::CtrlNumber midiControllerNumber,
                                                 Vst::ParamID& id) override;

  // IUnitInfo: one unit, the root, with the list of programs.
  int32 PLUGIN_API getUnitCount() override;
  tresult PLUGIN_API getUnitInfo(int32 unitIndex, Vst::UnitInfo& info) override;
  int32 PLUGIN_API getProgramListCount() override;
  tresult PLUGIN_API getProgramListInfo(int32 listIndex, Vst::ProgramListInfo& info) override;
  tresult PLUGIN_API getProgramName(Vst::ProgramListID listId, int32 programIndex,
                                    Vst::String128 name) override;
  tresult PLUGIN_API getProgramInfo(Vst::ProgramListID listId, int32 programIndex,
                                    Vst::CString attributeId, Vst::String128 attributeValue) override;
  tresult PLUGIN_API hasProgramPitchNames(Vst::ProgramListID listId, int32 programIndex) override;
  tresult PLUGIN_API getProgramPitchName(Vst::ProgramListID listId, int32 programIndex,
                                         int16 midiPitch, Vst::String128 name) override;
  Vst::UnitID PLUGIN_API getSelectedUnit() override;
  tresult PLUGIN_API selectUnit(Vst::UnitID unitId) override;
  tresult PLUGIN_API getUnitByBus(Vst::MediaType type, Vst::BusDirection dir, int32 busIndex,
                                  int32 channel, Vst::UnitID& unitId) override;
  tresult PLUGIN_API setUnitProgramData(int32 listOrUnitId, int32 programIndex,
                                        IBStream* data) override;

  // IProcessContextRequirements
  uint32 PLUGIN_API getProcessContextRequirements() override;

  // IHostBridge
  void InformHostOfParamChange(int idx, double normalized) override;
  void BeginInformHostOfParamChange(int idx) override;
  void EndInformHostOfParamChange(int idx) override;
  void InformHostOfProgramChange(int program) override;
  void InformHostOfParamValuesChanged() override;
  void DrainNotices() override;

  // Whether the thread that passes on notices for hosts without a run loop is running (tests).
  bool NoticeThreadRunning() const {
    std::lock_guard<std::mutex> g(mNoticeLock);
    return mNotifier.joinable();
  }
  // How often the notice thread held a notice back because the host was inside a call or
  // processing (tests).
  uint32_t NoticesHeldForTheHost() const { return mHeldForTheHost.load(std::memory_order_acquire); }

 private:
  // The host's getState and setState, which may throw; the host calls see no exception.
  tresult storeState(IBStream* state);
  tresult restoreState(IBStream* state);
  void processParameterChanges(Vst::IParameterChanges* changes);
  void processEvents(Vst::IEventList* events);
  void processTimeInfo(const Vst::ProcessContext* context);
  void sendMidiOut(Vst::IEventList* events);
  void render(Vst::ProcessData& data);
  // Whether the host identified itself as WaveLab (not WaveLab Elements).
  bool isWaveLab() const { return mWaveLab; }
  // The host's main thread: the one that created the plug-in and this object (hosts create and
  // initialise plug-ins there). Notices for the host go out only from it.
  bool onMainThread() const { return mPlug->Threads().onMainThread(); }
  // The process call this plug-in is in on the calling thread, or null.
  Vst::ProcessData* processData() const {
    return static_cast<Vst::ProcessData*>(mPlug->Threads().processContext());
  }
  // The hidden MIDI parameters back at rest: pitch bend centred, everything else 0.
  void resetMidiParams();
  // What goes to the host at one moment: a restart of its view of the values, the program list's
  // change notice (and the one program it names, or -1 for all), and the handler to tell, with a
  // reference of ours so that it stays while we call it without our lock.
  struct Notice {
    Vst::IComponentHandler* handler = nullptr;
    bool restart = false;
    bool list = false;
    int program = -1;
  };
  // Under mNoticeLock: marks what the host is about to hear as heard (it may call back into us
  // meanwhile): the restart when paramValuesChanged, the list's changes since it last heard when
  // withList.
  Notice takeNotice(bool paramValuesChanged, bool withList);
  // Outside every lock of ours and every call of the host's: tells the host what takeNotice took.
  static void sendNotice(const Notice& n);
  // Under mNoticeLock: whether the host's view of the values is restarted now for the kept
  // notices up to `notices` (then they count as told), or later.
  bool restartDue(uint32_t notices);
  // Whether the host is processing: its next block is due (a few of its block periods since the
  // last one).
  bool hostProcessing(int64_t now) const;
  // The notice thread (see notifierLoop): woken when a notice is kept, started at the first one
  // for a host that handed out no run loop with its context; stopped and joined before terminate
  // and destruction let go of anything it uses.
  void wakeNotifier();
  void stopNotifier();
  void notifierLoop();
  // Inside a process call: the parameters whose values the host has not heard of since a kept
  // notice go out as the block's output changes, once no program change is on its way.
  void reportValues(Vst::IParameterChanges* out);
  // What the host now holds for parameter idx (it sent it, or heard it from us).
  void hostHas(int idx, double normalized) {
    if (idx >= 0 && idx < static_cast<int>(mHostValues.size())) mHostValues[idx].store(normalized, std::memory_order_relaxed);
  }

  // Guards what the host has been told (the restart counts, the list revision it heard of, the
  // handler) between the main thread and the notice thread. Never held while calling the host.
  mutable std::mutex mNoticeLock;
  // Notices kept for the host, counted: the process call reports the values of every notice up to
  // mValuesReported as its output changes; DrainNotices (or the notice thread) restarts the host's
  // view of them up to mValuesRestarted.
  std::atomic<uint32_t> mValuesNotices{0};
  std::atomic<uint32_t> mValuesReported{0};  // written by the audio thread
  uint32_t mValuesRestarted = 0;             // under mNoticeLock
  // The notice count restartDue last found new, and when (microseconds of the steady clock).
  uint32_t mValuesSeen = 0;
  int64_t mValuesSeenAt = 0;
  // When the last process call began, and the time since the one before (microseconds of the
  // steady clock; the audio thread writes).
  static constexpr int64_t kMaxBlockPeriodUs = 100000;
  std::atomic<int64_t> mLastBlockAt{INT64_MIN / 4};
  std::atomic<int64_t> mBlockPeriod{kMaxBlockPeriodUs};
  // DrainNotices calls that found a program change on its way; after many the notice goes anyway.
  int mUnsettledDrains = 0;
  // The host's run loop, when the host hands one out with its context (not all do: most give one
  // only to an open editor), and our timer on it, which passes the kept notices on.
  struct DrainTimer final : Linux::ITimerHandler {
    explicit DrainTimer(Component* c) : owner(c) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    // Part of the component, which unregisters it before it goes: a run loop's count keeps nothing.
    uint32 PLUGIN_API addRef() override { return 1000; }
    uint32 PLUGIN_API release() override { return 1000; }
    void PLUGIN_API onTimer() override { owner->DrainNotices(); }
    Component* owner;
  };
  DrainTimer mDrainTimer{this};
  Linux::IRunLoop* mRunLoop = nullptr;
  void dropRunLoop();
  // A host that hands out no run loop with its context (JUCE 7 hands one only to an open editor)
  // gives us no moment on its main thread while no editor is open: a program it sets with nothing
  // processing would leave its own copy of the values stale. For such a host the notice thread
  // restarts its view soon after the call that kept the notice has returned. It sends nothing
  // while a run loop timer or an editor's timer exists (they pass the notices on from the main
  // thread), while the host is inside one of its calls to us that may keep a notice, and while
  // the host processes (its blocks carry the values, and Ardour, which always processes, takes
  // them from there; notices a block carried are left for a main-thread moment); a host that stops
  // before a block carried them hears the restart then. JUCE takes a restart from another thread
  // and carries it out on its message thread. The program list's notice is
  // not sent from it: JUCE rereads the names at once on the calling thread; it waits for a
  // main-thread moment.
  std::thread mNotifier;                  // under mNoticeLock
  std::condition_variable mNoticeWake;
  bool mNotifierWanted = false;           // under mNoticeLock: no run loop with the context
  bool mNotifierStop = false;             // under mNoticeLock: terminate or destruction
  // Host calls in progress that may keep a notice (setParamNormalized, setState, ...).
  std::atomic<int> mHostCalls{0};
  std::atomic<uint32_t> mHeldForTheHost{0};
  struct HostCall {
    explicit HostCall(Component& c) : calls(c.mHostCalls) { calls.fetch_add(1, std::memory_order_acq_rel); }
    ~HostCall() { calls.fetch_sub(1, std::memory_order_acq_rel); }
    std::atomic<int>& calls;
  };
  // Editor views whose timers run on the host's run loop now (attached with one).
  std::atomic<int> mViewsWithTimers{0};
  // The program list's revision the host last heard of (under mNoticeLock).
  uint64_t mProgramListRevisionSeen = 0;
  // The program the host chose on the controller side (its program list), -1 when none: the copy
  // of it the host queues for the next process call is not a second request.
  std::atomic<int> mProgramFromController{-1};
  // Each parameter's value at construction: the defaults the host is told, so that a host that
  // fills its view from them shows what the instance plays.
  std::vector<double> mDeclaredDefaults;
  // The value the host holds for each parameter, as far as we know.
  std::vector<std::atomic<double>> mHostValues;

  std::atomic<int32> mRefCount{1};
  // Process calls under way: a host that releases the instance during one (against the protocol)
  // has it end before anything it uses goes.
  std::atomic<int> mProcessCalls{0};
  std::unique_ptr<IPlugVST3> mPlug;
  FUnknown* mHostContext = nullptr;
  Vst::IComponentHandler* mHandler = nullptr;  // written on the main thread under mNoticeLock
  bool mWaveLab = false;
  bool mActive = false;
  bool mBusActive[3] = {true, true, true};  // audio out, event in, event out
  int32 mSampleSize = Vst::kSample32;
  int mMaxBlock = 0;
  // Rendering buffers for hosts that ask for 32-bit samples; sized by setupProcessing.
  std::vector<double> mRenderBuf[2];
  // Last values the host set for the MIDI controller parameters: set in the process call, read
  // by the host's main thread.
  std::atomic<double> mMidiParamValues[kNumMidiParams] = {};
  // The parameter whose edit gesture the editor holds open (-1: none): changes inside it are
  // performed without a gesture of their own.
  int mGestureParam = -1;
};

}  // namespace iplug::vst3
