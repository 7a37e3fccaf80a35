// The VST 3 component driven by stand-ins of the hosts musicians use, making those hosts' calls in
// their order: Ardour (its non-recursive lock around the program list, its restart that takes the
// same lock and reads every value back into the next process call, its MIDI program changes as
// the program parameter from the thread that processes, its view filled from the declared
// defaults) and a JUCE host (MIDI program changes as legacy controller events).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "iplug/vst3/IPlugVST3Component.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "support/measure.h"
#include "velkaris.h"
#include "vst3host.h"

using namespace Steinberg;
using namespace vst3host;
using iplug::vst3::Component;
using iplug::vst3::kProgramParam;

namespace {

constexpr int kBlock = 512;
constexpr int kParams = 153;

struct Release {
  void operator()(Component* c) const { c->release(); }
};

Velkaris& instrument(Component& c) { return dynamic_cast<Velkaris&>(c.plug()); }

// An instance as the module makes it, with the factory bank (a test binary has no bundle beside
// it): its programs differ from each other and from the parameters' own defaults.
Component* makeInstance() {
  auto* v = dynamic_cast<Velkaris*>(iplug::MakePlug(iplug::InstanceInfo()));
  EXPECT_TRUE(v->LoadBankFromFXB(VELKARIS_BUNDLE_RESOURCES "init.fxb"));
  EXPECT_TRUE(v->RestorePreset(0));
  return new Component(v);
}

// What Ardour does around a VST 3 instrument, as far as programs and values go.
class ArdourHost : public Vst::IComponentHandler, public Vst::IUnitHandler {
 public:
  ArdourHost() : c(makeInstance()) {
    EXPECT_EQ(c->initialize(nullptr), kResultOk);
    c->setComponentHandler(this);
    // Its view of a new instance: the declared defaults.
    for (int32 i = 0; i < c->getParameterCount(); ++i) {
      Vst::ParameterInfo info;
      EXPECT_EQ(c->getParameterInfo(i, info), kResultOk);
      shadow[info.id] = info.defaultNormalizedValue;
    }
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlock, 48000.0};
    EXPECT_EQ(c->setupProcessing(setup), kResultOk);
    EXPECT_EQ(c->setActive(true), kResultOk);
    EXPECT_EQ(c->setProcessing(true), kResultOk);
  }
  ~ArdourHost() {
    c->setProcessing(false);
    c->setActive(false);
    c->setComponentHandler(nullptr);
    c->terminate();
  }

  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    if (FUnknownPrivate::iidEqual(iid, Vst::IUnitHandler::iid)) {
      *obj = static_cast<Vst::IUnitHandler*>(this);
      addRef();
      return kResultOk;
    }
    return queryOne<Vst::IComponentHandler>(this, iid, obj);
  }
  HOST_REFCOUNT
  tresult PLUGIN_API beginEdit(Vst::ParamID) override { return kResultOk; }
  // An edit from the plug-in: a change of the sound that no preset holds.
  tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue v) override {
    std::lock_guard<std::recursive_mutex> g(data);
    shadow[id] = v;
    if (id < kParams) ++markedModified;
    if (forwardEdits) queued->add(id, v);  // as a host hands an edit on to the processor
    return kResultOk;
  }
  tresult PLUGIN_API endEdit(Vst::ParamID) override { return kResultOk; }
  // Takes the host's non-recursive lock; a call made while the lock is held would wait for ever
  // in Ardour: here it is counted instead. Ardour always processes, so the plug-in's own notice
  // thread never restarts it; it can in this stand-in's pauses between blocks, which Ardour never
  // makes. Ardour would then wait for its lock and read the values back: here that is done at the
  // next idle tick or block on the test's thread.
  tresult PLUGIN_API restartComponent(int32 flags) override {
    if (std::this_thread::get_id() != gui) {
      foreignRestarts.fetch_add(1);
      deferred.fetch_or(flags);
      return kResultOk;
    }
    return restartNow(flags);
  }
  void takeDeferred() {
    if (const int32 flags = deferred.exchange(0)) restartNow(flags);
  }
  tresult restartNow(int32 flags) {
    if (!lock.try_lock()) {
      ++deadlocks;
      return kResultFalse;
    }
    ++restarts;
    if (flags & Vst::kParamValuesChanged) {
      std::lock_guard<std::recursive_mutex> g(data);
      // Every value read back; each that changed goes to the processor with the next block, and
      // counts as a change of the sound that no preset holds (the preset shows as modified).
      for (auto& [id, v] : shadow) {
        const double now = c->getParamNormalized(id);
        if (now == v) continue;
        v = now;
        queued->add(id, now);
        if (id < kParams) ++markedModified;
      }
    }
    lock.unlock();
    return kResultOk;
  }
  tresult PLUGIN_API notifyUnitSelection(Vst::UnitID) override { return kResultOk; }
  tresult PLUGIN_API notifyProgramListChange(Vst::ProgramListID list, int32 program) override {
    listChanges.emplace_back(list, program);
    return kResultOk;
  }

  // The program list: under the lock, the program parameter queued and set on the controller.
  void choosePreset(int program) {
    std::lock_guard<std::mutex> guard(lock);
    std::lock_guard<std::recursive_mutex> g(data);
    const double v = program / 63.0;
    queued->add(kProgramParam, v);
    shadow[kProgramParam] = v;
    c->setParamNormalized(kProgramParam, v);
  }

  // One process cycle on the calling thread; a MIDI program change (program >= 0) becomes the
  // program parameter, queued and set on the controller from this thread, before the block.
  // The block's events, and where its left channel goes, when given.
  void cycle(int program = -1, EventList* eventsIn = nullptr, std::vector<float>* left = nullptr) {
    if (std::this_thread::get_id() == gui) takeDeferred();
    if (program >= 0) {
      const double v = static_cast<float>(program) / 63.f;
      queued->add(kProgramParam, v);
      shadow[kProgramParam] = v;
      c->setParamNormalized(kProgramParam, v);
    }
    ++blocks;
    std::vector<float> l(kBlock), r(kBlock);
    float* ch[2] = {l.data(), r.data()};
    Vst::AudioBusBuffers out;
    out.numChannels = 2;
    out.channelBuffers32 = ch;
    std::unique_lock<std::recursive_mutex> g(data);
    std::unique_ptr<ParamChanges> in = std::move(queued);
    queued = std::make_unique<ParamChanges>();
    g.unlock();
    ParamChanges changesOut;
    EventList events;
    Vst::ProcessData d;
    d.symbolicSampleSize = Vst::kSample32;
    d.numSamples = kBlock;
    d.numOutputs = 1;
    d.outputs = &out;
    d.inputEvents = eventsIn ? eventsIn : &events;
    d.inputParameterChanges = in.get();
    d.outputParameterChanges = &changesOut;
    EXPECT_EQ(c->process(d), kResultOk);
    if (left) left->insert(left->end(), l.begin(), l.end());
    // The block's output changes become the view's values.
    g.lock();
    for (auto& q : changesOut.queues)
      if (!q.points.empty()) shadow[q.id] = q.points.back().second;
  }

  // Saving a session: every value read back and its float copy set again, on the controller and
  // for the processor's next block; then the state as the session stores it.
  std::vector<uint8_t> saveSession() {
    for (int32 i = 0; i < c->getParameterCount(); ++i) {
      Vst::ParameterInfo info;
      EXPECT_EQ(c->getParameterInfo(i, info), kResultOk);
      if (info.flags & Vst::ParameterInfo::kIsReadOnly) continue;
      const double v = static_cast<float>(c->getParamNormalized(info.id));
      shadow[info.id] = v;
      c->setParamNormalized(info.id, v);
      queued->add(info.id, v);
    }
    cycle();
    MemoryStream s;
    EXPECT_EQ(c->getState(&s), kResultOk);
    return s.data;
  }

  // Reopening a session: the state restored, every value read back; those that changed go to the
  // processor, except the program, which the state has restored already.
  void reopen(const std::vector<uint8_t>& state) {
    MemoryStream s;
    s.data = state;
    EXPECT_EQ(c->setState(&s), kResultOk);
    for (auto& [id, v] : shadow) {
      const double now = c->getParamNormalized(id);
      if (now == v) continue;
      v = now;
      if (id != kProgramParam) queued->add(id, now);
    }
  }

  // A note held for `held` blocks, then released, over `total` blocks: the left channel.
  std::vector<float> playNote(int note, int held, int total) {
    std::vector<float> out;
    for (int b = 0; b < total; ++b) {
      EventList events;
      if (b == 0 || b == held) {
        Vst::Event e{};
        e.type = b == 0 ? Vst::Event::kNoteOnEvent : Vst::Event::kNoteOffEvent;
        if (b == 0)
          e.noteOn = {0, static_cast<int16>(note), 0.f, 0.8f, 0, -1};
        else
          e.noteOff = {0, static_cast<int16>(note), 0.f, -1, 0.f};
        events.events.push_back(e);
      }
      cycle(-1, &events, &out);
    }
    return out;
  }

  // Runs empty blocks until `n` have been processed since construction, so that two instances
  // play from the same place of their free-running generators (modulation, chorus).
  void catchUp(int n) {
    while (blocks < n) cycle();
  }

  // The editor's timer on the host's run loop: nothing of the host's is locked there.
  void idle() {
    takeDeferred();
    c->plug().DrainHostNotices();
  }

  // Runs cycles (and idle ticks when the editor is open) until the instance settles.
  // Until the change is complete: the worker runs below the host's threads in priority, so on a
  // loaded machine (or under a sanitizer) that can take seconds.
  void settle(bool editorOpen) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
      cycle();
      if (editorOpen) idle();
      if (i > 4 && c->plug().ProgramSettled() && queued->queues.empty()) {
        cycle();
        if (editorOpen) idle();
        if (queued->queues.empty()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Parameters whose value in the view differs from the one the instance plays.
  int wrongValues() {
    std::lock_guard<std::recursive_mutex> g(data);
    int n = 0;
    for (int i = 0; i < kParams; ++i)
      if (std::fabs(shadow[static_cast<Vst::ParamID>(i)] - c->plug().GetParam(i)->GetNormalized()) > 1e-9) ++n;
    return n;
  }

  const std::thread::id gui = std::this_thread::get_id();
  std::unique_ptr<Component, Release> c;
  std::mutex lock;
  // Guards the view and the queue when an audio thread of the host's own runs the cycles.
  std::recursive_mutex data;
  std::map<Vst::ParamID, double> shadow;
  int markedModified = 0;
  std::vector<std::pair<Vst::ProgramListID, int32>> listChanges;
  std::unique_ptr<ParamChanges> queued = std::make_unique<ParamChanges>();
  int restarts = 0;
  int deadlocks = 0;
  std::atomic<int> foreignRestarts{0};
  std::atomic<int32> deferred{0};
  int blocks = 0;
  bool forwardEdits = false;
};

// What a JUCE 7 host does around a VST 3 instrument: it keeps its own copy of every value and
// refreshes it only when the plug-in restarts its view of them (the block's output changes go to
// the controller, not into the copy); it carries a restart out at once when called on its message
// thread (the thread that made it), and from any other thread at its message loop's next turn. It
// may hand out a run loop with its context (`offersRunLoop`); JUCE 7.0.5 itself does so only to an
// open editor. Calls into it from inside one of its own calls, and calls after terminate, are
// counted.
class JuceHost : public Vst::IComponentHandler,
                 public Vst::IHostApplication,
                 public Vst::IUnitHandler,
                 public Linux::IRunLoop {
 public:
  explicit JuceHost(bool runLoop) : offersRunLoop(runLoop), c(makeInstance()) {
    inside([&] { EXPECT_EQ(c->initialize(static_cast<Vst::IHostApplication*>(this)), kResultOk); });
    inside([&] { c->setComponentHandler(this); });
    refresh();
  }
  ~JuceHost() {
    if (!terminated) {
      inside([&] { c->setComponentHandler(nullptr); });
      terminate();
    }
    EXPECT_TRUE(timers.empty());  // terminate leaves no timer behind
    c.reset();
    EXPECT_EQ(callsAfterTerminate.load(), 0);
  }
  void terminate() {
    inside([&] { c->terminate(); });
    terminated = true;
  }

  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    void* p = nullptr;
    if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))
      p = static_cast<Vst::IComponentHandler*>(this);
    else if (FUnknownPrivate::iidEqual(iid, Vst::IHostApplication::iid))
      p = static_cast<Vst::IHostApplication*>(this);
    else if (FUnknownPrivate::iidEqual(iid, Vst::IUnitHandler::iid))
      p = static_cast<Vst::IUnitHandler*>(this);
    else if (offersRunLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
      p = static_cast<Linux::IRunLoop*>(this);
    *obj = p;
    if (!p) return kNoInterface;
    addRef();
    return kResultOk;
  }
  HOST_REFCOUNT
  // IHostApplication
  tresult PLUGIN_API getName(Vst::String128 name) override {
    name[0] = 0;
    return kResultOk;
  }
  tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
    *obj = nullptr;
    return kNotImplemented;
  }
  // IComponentHandler
  tresult PLUGIN_API beginEdit(Vst::ParamID) override { return kResultOk; }
  tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue v) override {
    if (id < kParams) copy[id] = v;
    return kResultOk;
  }
  tresult PLUGIN_API endEdit(Vst::ParamID) override { return kResultOk; }
  tresult PLUGIN_API restartComponent(int32 flags) override {
    if (terminated) callsAfterTerminate.fetch_add(1);
    if (std::this_thread::get_id() != messageThread) {
      // Left for the message thread (JUCE's asynchronous restarter); noted whether the message
      // thread was inside a call to the plug-in when it came.
      if (depth.load() > 0) foreignWhileInside.fetch_add(1);
      foreignRestarts.fetch_add(1);
      pendingFlags.fetch_or(flags);
      return kResultOk;
    }
    if (depth > 0) ++callsInside;
    carryOut(flags);
    return kResultOk;
  }
  void carryOut(int32 flags) {
    ++restarts;
    if (flags & Vst::kParamValuesChanged) refresh();
  }
  // IUnitHandler
  tresult PLUGIN_API notifyUnitSelection(Vst::UnitID) override { return kResultOk; }
  tresult PLUGIN_API notifyProgramListChange(Vst::ProgramListID list, int32 program) override {
    if (terminated) callsAfterTerminate.fetch_add(1);
    if (std::this_thread::get_id() != messageThread) {
      foreignListChanges.fetch_add(1);
      return kResultOk;
    }
    if (depth > 0) ++callsInside;
    listChanges.emplace_back(list, program);
    return kResultOk;
  }
  // IRunLoop
  tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override {
    return kNotImplemented;
  }
  tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override { return kNotImplemented; }
  tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override {
    if (!h || ms == 0) return kInvalidArgument;
    timers.push_back(h);
    return kResultOk;
  }
  tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override {
    const auto it = std::find(timers.begin(), timers.end(), h);
    if (it == timers.end()) return kInvalidArgument;
    timers.erase(it);
    return kResultOk;
  }

  // One turn of the message loop: restarts asked for from other threads are carried out, and
  // every timer fires, outside any call of the host's.
  void tick() {
    if (const int32 flags = pendingFlags.exchange(0)) carryOut(flags);
    for (Linux::ITimerHandler* h : std::vector<Linux::ITimerHandler*>(timers)) h->onTimer();
  }
  // The host's call f into the plug-in.
  template <class F>
  void inside(F f) {
    ++depth;
    f();
    --depth;
  }
  // Its copy of every value read back, as at a restart.
  void refresh() {
    for (int i = 0; i < kParams; ++i) copy[i] = c->getParamNormalized(static_cast<Vst::ParamID>(i));
  }
  void setProgram(int program) {
    inside([&] { c->setParamNormalized(kProgramParam, program / 63.0); });
  }
  // Turns of the message loop until done() holds, for at most 30 s: whether it came to hold.
  template <class F>
  bool turnUntil(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Processing prepared, and one empty block on the calling thread.
  void prepare() {
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlock, 48000.0};
    inside([&] { EXPECT_EQ(c->setupProcessing(setup), kResultOk); });
    inside([&] { EXPECT_EQ(c->setActive(true), kResultOk); });
    inside([&] { EXPECT_EQ(c->setProcessing(true), kResultOk); });
  }
  // One block, as the host's audio thread makes it (not one of the message thread's calls): the
  // number of output changes it carried.
  int block() {
    std::vector<float> l(kBlock), r(kBlock);
    float* ch[2] = {l.data(), r.data()};
    Vst::AudioBusBuffers out;
    out.numChannels = 2;
    out.channelBuffers32 = ch;
    ParamChanges in, changesOut;
    EventList events;
    Vst::ProcessData d;
    d.symbolicSampleSize = Vst::kSample32;
    d.numSamples = kBlock;
    d.numOutputs = 1;
    d.outputs = &out;
    d.inputEvents = &events;
    d.inputParameterChanges = &in;
    d.outputParameterChanges = &changesOut;
    EXPECT_EQ(c->process(d), kResultOk);
    return static_cast<int>(changesOut.queues.size());
  }

  bool offersRunLoop;
  const std::thread::id messageThread = std::this_thread::get_id();
  std::unique_ptr<Component, Release> c;
  double copy[kParams] = {};
  std::atomic<int> depth{0};
  int callsInside = 0;
  int restarts = 0;  // carried out, on the message thread
  std::atomic<int32> pendingFlags{0};
  std::atomic<int> foreignRestarts{0}, foreignWhileInside{0}, foreignListChanges{0};
  std::atomic<bool> terminated{false};
  std::atomic<int> callsAfterTerminate{0};
  std::vector<Linux::ITimerHandler*> timers;
  std::vector<std::pair<Vst::ProgramListID, int32>> listChanges;
};

// The values program p of the factory bank holds, read from a second instance.
std::vector<double> programValues(int p) {
  std::unique_ptr<Component, Release> c(makeInstance());
  EXPECT_TRUE(c->plug().RestorePreset(p));
  std::vector<double> out;
  for (int i = 0; i < kParams; ++i) out.push_back(c->plug().GetParam(i)->GetNormalized());
  return out;
}

}  // namespace

// A new instance plays its first program; the host's view, filled from the declared defaults,
// shows those values.
TEST(VST3Hosts, ANewInstanceDeclaresTheValuesItPlays) {
  ArdourHost a;
  EXPECT_EQ(a.wrongValues(), 0);
  const std::vector<double> first = programValues(0);
  int fromDefaults = 0;  // values of the first program that are not the parameters' defaults
  for (int i = 0; i < kParams; ++i) {
    EXPECT_DOUBLE_EQ(a.shadow[static_cast<Vst::ParamID>(i)], first[i]) << i;
    if (first[i] != a.c->plug().GetParam(i)->GetDefault(true)) ++fromDefaults;
  }
  EXPECT_GT(fromDefaults, 10);
}

// Choosing programs from Ardour's list: nothing calls back into the host while its lock is held,
// the program plays, and the view follows, with the editor open (its timer) and without (the
// process call's output).
TEST(VST3Hosts, ArdoursProgramListSwitchesWithoutCallingBackUnderItsLock) {
  for (bool editorOpen : {true, false}) {
    ArdourHost a;
    a.cycle();
    for (int p : {5, 17, 40, 63, 0}) {
      a.choosePreset(p);
      EXPECT_EQ(a.deadlocks, 0) << p;
      a.settle(editorOpen);
      EXPECT_EQ(a.c->plug().GetCurrentPresetIdx(), p) << p << (editorOpen ? " editor" : " no editor");
      EXPECT_EQ(a.wrongValues(), 0) << p << (editorOpen ? " editor" : " no editor");
      EXPECT_DOUBLE_EQ(a.shadow[kProgramParam], p / 63.0);
      const std::vector<double> values = programValues(p);
      for (int i = 0; i < kParams; ++i) EXPECT_DOUBLE_EQ(a.c->plug().GetParam(i)->GetNormalized(), values[i]) << p << " " << i;
    }
    EXPECT_EQ(a.deadlocks, 0);
    if (editorOpen) {
      EXPECT_GT(a.restarts, 0);
    }
  }
}

// A program chosen in the editor reaches the processor again as the host's copy of the edit: that
// copy is no new program change, whose recall would undo what the user did right after.
TEST(VST3Hosts, AProgramChosenInTheEditorIsRecalledOnce) {
  ArdourHost a;
  a.forwardEdits = true;
  Velkaris& v = instrument(*a.c);
  v.changePreset(5);
  const double turned = 0.123;  // the cutoff, turned right after
  ASSERT_NE(programValues(5)[param::kCutoff], turned);
  a.c->setParamNormalized(param::kCutoff, turned);
  a.queued->add(param::kCutoff, turned);
  a.shadow[param::kCutoff] = turned;
  a.settle(true);
  EXPECT_EQ(v.GetCurrentPresetIdx(), 5);
  EXPECT_DOUBLE_EQ(v.GetParam(param::kCutoff)->GetNormalized(), turned);
  EXPECT_EQ(a.deadlocks, 0);
}

// MIDI program changes as Ardour passes them: every program arrives as itself, through the MIDI
// path with its ignore setting; the restart that reads the values back comes only once the change
// is complete, so it sends nothing stale to the processor.
TEST(VST3HostsThreads, ArdoursMidiProgramChangesArriveAsThemselves) {
  for (bool ignore : {false, true}) {
    ArdourHost a;
    instrument(*a.c).ignoreProgramChange = ignore;
    for (int p = 0; p < 64; ++p) {
      const int send = (p * 17 + 40) % 64;  // every program once, in a jumbled order
      // A notice still kept when the change comes (a file load, an edit, the last recall's).
      a.c->plug().InformHostOfParamValuesChanged();
      std::thread audio([&] { a.cycle(send); });
      audio.join();
      a.idle();  // the editor's timer, while the change may still be on its way
      a.settle(true);
      EXPECT_EQ(a.c->plug().GetCurrentPresetIdx(), ignore ? 0 : send) << send;
      if (!ignore) {
        EXPECT_EQ(a.wrongValues(), 0) << send;
      }
    }
    EXPECT_EQ(a.deadlocks, 0);
  }
}

// MIDI program changes as JUCE hosts pass them: a legacy controller event for the program change
// control, the program as its value.
TEST(VST3Hosts, JuceLegacyProgramChangeEventsArriveAsThemselves) {
  for (bool ignore : {false, true}) {
    std::unique_ptr<Component, Release> c(makeInstance());
    ASSERT_EQ(c->initialize(nullptr), kResultOk);
    instrument(*c).ignoreProgramChange = ignore;
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlock, 48000.0};
    ASSERT_EQ(c->setupProcessing(setup), kResultOk);
    ASSERT_EQ(c->setActive(true), kResultOk);
    ASSERT_EQ(c->setProcessing(true), kResultOk);
    std::vector<float> l(kBlock), r(kBlock);
    float* ch[2] = {l.data(), r.data()};
    Vst::AudioBusBuffers out;
    out.numChannels = 2;
    out.channelBuffers32 = ch;
    auto block = [&](EventList* events) {
      Vst::ProcessData d;
      d.symbolicSampleSize = Vst::kSample32;
      d.numSamples = kBlock;
      d.numOutputs = 1;
      d.outputs = &out;
      d.inputEvents = events;
      ASSERT_EQ(c->process(d), kResultOk);
    };
    for (int p = 0; p < 64; ++p) {
      const int send = (p * 17 + 40) % 64;
      EventList events;
      Vst::Event e{};
      e.type = Vst::Event::kLegacyMIDICCOutEvent;
      e.sampleOffset = 100;
      e.midiCCOut.controlNumber = Vst::kCtrlProgramChange;
      e.midiCCOut.channel = 0;
      e.midiCCOut.value = static_cast<int8>(send);
      events.events.push_back(e);
      block(&events);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!c->plug().ProgramSettled() && std::chrono::steady_clock::now() < until) {
        block(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      block(nullptr);
      EXPECT_EQ(c->plug().GetCurrentPresetIdx(), ignore ? 0 : send) << send;
    }
    c->setProcessing(false);
    c->setActive(false);
    c->terminate();
  }
}

namespace {

double rms(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += v * v;
  return std::sqrt(s / static_cast<double>(x.size()));
}

// Level in dB of the component at hz over the whole note.
double partialDb(const std::vector<double>& x, double hz) {
  return 20.0 * std::log10(testsupport::hannAmplitude(x.data(), x.size(), hz, 48000.0) + 1e-30);
}

}  // namespace

// Ardour keeps values as float: when it saves a session it reads every value back and sets its
// float copy again, on the controller and for the processor, and a reopened session restores the
// state saved then. Neither may change what a program plays. FM Marimba (40) plays A4 through
// oscillator 1 at 2' and -1 semitone modulating oscillator 2: partials at 1661.2 - 440 and
// 1661.2 + 440 Hz, not at 1320 and 2200 Hz (oscillator 1 a semitone higher). Programs 34, 35 and
// 38 hold pitches whose float copies lie below their steps; the last case is program 34 with its
// three pitches turned by the user to -1, -5 and -12.
TEST(VST3Hosts, ArdoursFloatCopiesOfTheValuesPlayTheSame) {
  const int kHeld = 60, kTotal = 80;  // blocks of 512 at 48 kHz: 0.64 s held, 0.21 s released
  struct Case {
    int program;
    std::vector<std::pair<int, double>> edits;  // plain values the user sets afterwards
  };
  const Case cases[] = {
      {40, {}}, {34, {}}, {35, {}}, {38, {}},
      {34, {{param::kOsc1Pitch, -1}, {param::kOsc2Pitch, -5}, {param::kOsc3Pitch, -12}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ArdourHost reference, saved, reopened;  // anew: no tail of the last case in their delay lines
    for (ArdourHost* h : {&reference, &saved}) {
      h->choosePreset(c.program);
      h->settle(false);
      for (const auto& [index, value] : c.edits) {
        const double v = h->c->plainParamToNormalized(static_cast<Vst::ParamID>(index), value);
        h->c->setParamNormalized(static_cast<Vst::ParamID>(index), v);
        h->queued->add(static_cast<Vst::ParamID>(index), v);
        h->shadow[static_cast<Vst::ParamID>(index)] = v;
      }
      h->cycle();
    }
    const std::vector<uint8_t> state = saved.saveSession();
    saved.settle(false);
    reopened.reopen(state);
    reopened.settle(false);
    // The stepped values held are the program's own.
    for (int i = 0; i < kParams; ++i) {
      const iplug::IParam* p = reference.c->plug().GetParam(i);
      if (!p->GetStepped()) continue;
      EXPECT_EQ(saved.c->plug().GetParam(i)->Value(), p->Value()) << i;
      EXPECT_EQ(reopened.c->plug().GetParam(i)->Value(), p->Value()) << i;
    }
    for (const auto& [index, value] : c.edits)
      EXPECT_EQ(reference.c->plug().GetParam(index)->Value(), value);
    const int start = std::max({reference.blocks, saved.blocks, reopened.blocks}) + 1;
    std::vector<std::vector<double>> notes;
    for (ArdourHost* h : {&reference, &saved, &reopened}) {
      h->catchUp(start);
      const std::vector<float> x = h->playNote(69, kHeld, kTotal);
      notes.emplace_back(x.begin(), x.end());
    }
    const std::vector<double>& a = notes[0];
    ASSERT_GT(rms(a), 1e-4);
    for (int k : {1, 2}) {
      std::vector<double> d(a.size());
      for (size_t i = 0; i < a.size(); ++i) d[i] = notes[k][i] - a[i];
      // Continuous values move by the float's rounding only (1e-7 of their range).
      EXPECT_LT(rms(d) / rms(a), 1e-4) << (k == 1 ? "after saving" : "reopened");
    }
    if (c.program == 40) {
      const double f1 = 4 * 440.0 * std::pow(2.0, -1.0 / 12);  // 1661.2 Hz
      for (const auto& x : notes) {
        const double low = partialDb(x, f1 - 440), high = partialDb(x, f1 + 440);
        EXPECT_NEAR(low, partialDb(a, f1 - 440), 0.01);
        EXPECT_NEAR(high, partialDb(a, f1 + 440), 0.01);
        EXPECT_LT(partialDb(x, 1320), low - 30);
      }
    }
  }
}

// A host that sets the program parameter with no editor open and nothing processing (pluginval
// does, then compares its copy of the values with the state it saved): the values it reads back at
// once are the recalled program's, and its copy follows. A host that hands out a run loop with its
// context hears of it at the next turn of its loop (and the plug-in starts no thread of its own);
// one that hands out none (JUCE 7) hears of it from the plug-in's notice thread after its call has
// returned, never on its message thread inside its call, and carries the restart out on its
// message thread. No program-list notice comes from the notice thread.
TEST(VST3HostsThreads, AProgramTheHostSetsReachesItsCopyWithoutEditorOrProcessing) {
  for (bool runLoop : {true, false}) {
    SCOPED_TRACE(runLoop ? "run loop with the context" : "no run loop");
    JuceHost h(runLoop);
    EXPECT_EQ(h.timers.size(), runLoop ? 1u : 0u);
    for (int p : {7, 40, 0}) {
      const std::vector<double> values = programValues(p);
      const int restarted = h.restarts;
      h.setProgram(p);
      for (int i = 0; i < kParams; ++i)
        EXPECT_DOUBLE_EQ(h.c->getParamNormalized(static_cast<Vst::ParamID>(i)), values[i]) << p << " " << i;
      if (runLoop)
        h.tick();
      else
        EXPECT_TRUE(h.turnUntil([&] { return h.restarts > restarted; })) << p;
      for (int i = 0; i < kParams; ++i) EXPECT_DOUBLE_EQ(h.copy[i], values[i]) << p << " " << i;
    }
    EXPECT_EQ(h.callsInside, 0);
    EXPECT_EQ(h.foreignListChanges.load(), 0);
    if (runLoop) {
      EXPECT_EQ(h.foreignRestarts.load(), 0);  // the run loop told it, on the message thread
      EXPECT_FALSE(h.c->NoticeThreadRunning());
    } else {
      EXPECT_EQ(h.foreignRestarts.load(), 3);
    }
  }
}

// The notice thread waits for the host's own calls to return, and for the host to stop
// processing. A program set while the host's audio thread processes: its blocks carry the values,
// and nothing comes from the thread. Then, with nothing processing, a state restored from a slow
// stream, and a program set while that call lasts: nothing comes until the call returns; then the
// restart follows, once, and the host's copy holds the restored values.
TEST(VST3HostsThreads, TheNoticeThreadWaitsForTheHostsCallsAndBlocks) {
  JuceHost h(false);
  MemoryStream saved;
  ASSERT_EQ(h.c->getState(&saved), kResultOk);
  const std::vector<double> restored = programValues(0);
  h.prepare();
  std::atomic<bool> run{true};
  std::atomic<int> carried{0};
  std::thread audio([&] {
    while (run.load()) {
      carried.fetch_add(h.block());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  h.setProgram(33);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (carried.load() < 10 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run = false;
  audio.join();
  EXPECT_GE(carried.load(), 10);  // the values, as output changes
  EXPECT_EQ(h.foreignRestarts.load(), 0);

  struct SlowStream : MemoryStream {
    std::function<void()> first;
    tresult PLUGIN_API read(void* buffer, int32 n, int32* got) override {
      if (first) std::exchange(first, nullptr)();
      return MemoryStream::read(buffer, n, got);
    }
  } slow;
  slow.data = saved.data;
  bool held = false;
  // Inside the host's call: a program set, then the thread looks a few times and holds the
  // notice back (for at most 30 s).
  slow.first = [&] {
    h.setProgram(20);
    const uint32_t from = h.c->NoticesHeldForTheHost();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (h.foreignRestarts.load() == 0 && h.c->NoticesHeldForTheHost() < from + 4 &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    held = h.foreignRestarts.load() == 0 && h.c->NoticesHeldForTheHost() >= from + 4;
  };
  h.inside([&] { EXPECT_EQ(h.c->setState(&slow), kResultOk); });
  EXPECT_TRUE(held);
  EXPECT_EQ(h.foreignWhileInside.load(), 0);
  EXPECT_TRUE(h.turnUntil([&] { return h.restarts > 0; }));
  for (int i = 0; i < kParams; ++i) EXPECT_DOUBLE_EQ(h.copy[i], restored[i]) << i;
  EXPECT_EQ(h.callsInside, 0);
  EXPECT_EQ(h.foreignRestarts.load(), 1);
}

// Terminated right after a program change, with the notice still on its way: terminate stops the
// notice thread, and nothing calls the host afterwards (the stand-in counts it until the component
// is gone).
TEST(VST3HostsThreads, NothingCallsTheHostAfterTerminate) {
  for (int round = 0; round < 20; ++round) {
    JuceHost h(false);
    h.setProgram(1 + round);
    h.terminate();
    EXPECT_FALSE(h.c->NoticeThreadRunning()) << round;
  }
}

// A rename and a bank load update the host's program list through the list's notice, also with no
// editor open: a rename names its program, a bank all of them.
TEST(VST3Hosts, RenamesAndBankLoadsReachTheHostsProgramList) {
  JuceHost h(true);
  Velkaris& v = instrument(*h.c);
  h.tick();
  h.listChanges.clear();
  v.changePreset(12);
  h.tick();
  v.ModifyCurrentPreset("Brass Section");
  h.tick();
  ASSERT_FALSE(h.listChanges.empty());
  EXPECT_EQ(h.listChanges.back(), std::make_pair(iplug::vst3::kProgramListId, int32{12}));
  h.tick();
  const size_t told = h.listChanges.size();
  h.tick();
  EXPECT_EQ(h.listChanges.size(), told);  // told once
  h.listChanges.clear();
  ASSERT_TRUE(v.LoadBankFromFXB(VELKARIS_BUNDLE_RESOURCES "init.fxb"));
  h.tick();
  ASSERT_EQ(h.listChanges.size(), 1u);
  EXPECT_EQ(h.listChanges[0], std::make_pair(iplug::vst3::kProgramListId, Vst::kAllProgramInvalid));
  EXPECT_EQ(h.callsInside, 0);
}

// Ardour's order: a program chosen from its preset list while its audio thread runs, then its
// editor opened (the editor's timer ticking). Ardour takes the values from the blocks' output
// changes; a restart that finds values still unknown to it, or an edit, would mark the preset
// modified. Neither comes, and its view ends with every value of the program.
TEST(VST3HostsThreads, ArdoursPresetChoiceStaysUnmodifiedWithTheEditorOpen) {
  ArdourHost a;
  std::atomic<bool> run{true};
  std::atomic<int> blocks{0};
  // Blocks every 30 ms or so, as a host with large buffers runs them: the editor's timer usually
  // ticks between the choice and the next block.
  std::thread audio([&] {
    while (run.load()) {
      a.cycle();
      blocks.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  const auto waitBlocks = [&](int n) {
    const int from = blocks.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (blocks.load() < from + n && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  waitBlocks(5);
  for (int p : {5, 17, 40, 63}) {
    {
      std::lock_guard<std::recursive_mutex> g(a.data);
      a.markedModified = 0;
    }
    a.choosePreset(p);
    a.idle();  // the editor's timer, right after the choice
    // The editor opens: its timer ticks every 10 ms for half a second.
    for (int t = 0; t < 50; ++t) {
      a.idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    waitBlocks(2);
    std::lock_guard<std::recursive_mutex> g(a.data);
    EXPECT_EQ(a.markedModified, 0) << p;
    EXPECT_EQ(a.c->plug().GetCurrentPresetIdx(), p);
    EXPECT_EQ(a.wrongValues(), 0) << p;
  }
  run = false;
  audio.join();
  EXPECT_EQ(a.deadlocks, 0);
  EXPECT_GT(a.restarts, 0);  // the restarts came, and found nothing new
}
