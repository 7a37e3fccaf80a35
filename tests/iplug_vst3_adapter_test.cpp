// The VST 3 component as hosts drive it: saved state through host streams, the hidden MIDI
// parameters, output buffers, program changes and what the host is told of them, the program
// list, the tail and the process-context requirements.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iplug/vst3/IPlugVST3Component.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "support/files.h"
#include "velkaris.h"
#include "vst3host.h"

using namespace Steinberg;
using namespace vst3host;
using iplug::vst3::Component;
using iplug::vst3::kMidiParamStart;
using iplug::vst3::kProgramListId;
using iplug::vst3::kProgramParam;

namespace {

// The host's side of edits and notices: records restartComponent and program-list notices with
// the thread each came on.
class HostHandler : public Vst::IComponentHandler, public Vst::IUnitHandler {
 public:
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler::iid) ||
        FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
      *obj = static_cast<Vst::IComponentHandler*>(this);
    } else if (FUnknownPrivate::iidEqual(iid, Vst::IUnitHandler::iid)) {
      *obj = static_cast<Vst::IUnitHandler*>(this);
    } else {
      *obj = nullptr;
      return kNoInterface;
    }
    addRef();
    return kResultOk;
  }
  HOST_REFCOUNT
  tresult PLUGIN_API beginEdit(Vst::ParamID) override { return kResultOk; }
  tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue v) override {
    edits.emplace_back(id, v);
    return kResultOk;
  }
  tresult PLUGIN_API endEdit(Vst::ParamID) override { return kResultOk; }
  tresult PLUGIN_API restartComponent(int32 flags) override {
    restarts.push_back(flags);
    restartThreads.push_back(std::this_thread::get_id());
    return kResultOk;
  }
  tresult PLUGIN_API notifyUnitSelection(Vst::UnitID) override { return kResultOk; }
  tresult PLUGIN_API notifyProgramListChange(Vst::ProgramListID listId, int32) override {
    listChanges.push_back(listId);
    return kResultOk;
  }
  void clear() {
    restarts.clear();
    restartThreads.clear();
    listChanges.clear();
    edits.clear();
  }
  std::vector<int32> restarts;
  std::vector<std::thread::id> restartThreads;
  std::vector<Vst::ProgramListID> listChanges;
  std::vector<std::pair<Vst::ParamID, Vst::ParamValue>> edits;
};

struct Release {
  void operator()(Component* c) const { c->release(); }
};
using ComponentPtr = std::unique_ptr<Component, Release>;

// The host's run loop, handed out with its context. The tests themselves are its turns: they call
// the idle point (DrainHostNotices) where the loop's timer would fire.
class TestRunLoop : public Linux::IRunLoop {
 public:
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    return queryOne<Linux::IRunLoop>(this, iid, obj);
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
  tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override {
    return kNotImplemented;
  }
  tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override { return kNotImplemented; }
  tresult PLUGIN_API registerTimer(Linux::ITimerHandler*, Linux::TimerInterval) override { return kResultOk; }
  tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler*) override { return kResultOk; }
};

ComponentPtr makeComponent() {
  static TestRunLoop loop;
  ComponentPtr c(new Component(iplug::MakePlug(iplug::InstanceInfo())));
  EXPECT_EQ(c->initialize(&loop), kResultOk);
  return c;
}

Velkaris& instrument(Component& c) { return dynamic_cast<Velkaris&>(c.plug()); }

constexpr Vst::ParamID kBendParam = kMidiParamStart + Vst::kPitchBend;
constexpr double kRate = 48000.0;
constexpr int kBlock = 4096;

void startProcessing(Component& c, int32 sampleSize = Vst::kSample64) {
  Vst::ProcessSetup setup{Vst::kRealtime, sampleSize, kBlock, kRate};
  ASSERT_EQ(c.setupProcessing(setup), kResultOk);
  ASSERT_EQ(c.setActive(true), kResultOk);
  ASSERT_EQ(c.setProcessing(true), kResultOk);
}

// One 64-bit block: the given parameter changes, a note-on at 0 when note >= 0; the left channel.
std::vector<double> processBlock(Component& c, ParamChanges& params, int note = -1) {
  std::vector<double> left(kBlock, 1234.0), right(kBlock, 1234.0);
  double* ch[2] = {left.data(), right.data()};
  Vst::AudioBusBuffers out;
  out.numChannels = 2;
  out.channelBuffers64 = ch;
  EventList events;
  if (note >= 0) {
    Vst::Event e{};
    e.type = Vst::Event::kNoteOnEvent;
    e.noteOn = {0, static_cast<int16>(note), 0.f, 0.8f, 0, -1};
    events.events.push_back(e);
  }
  Vst::ProcessData data;
  data.symbolicSampleSize = Vst::kSample64;
  data.numSamples = kBlock;
  data.numOutputs = 1;
  data.outputs = &out;
  data.inputEvents = &events;
  data.inputParameterChanges = &params;
  EXPECT_EQ(c.process(data), kResultOk);
  return left;
}

// Frequency from the rising zero crossings of x[from, end), interpolated between samples.
double zeroCrossingPitch(const std::vector<double>& x, size_t from) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < x.size(); ++i)
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  return crossings > 1 ? kRate * (crossings - 1) / (last - first) : 0;
}

std::vector<uint8_t> savedState(Component& c) {
  MemoryStream s;
  EXPECT_EQ(c.getState(&s), kResultOk);
  return s.data;
}

// What a refused restore must leave as it was.
struct Observed {
  std::vector<double> values;
  bool bypassed;
  int program;
  std::string name;
  explicit Observed(Component& c) {
    for (int i = 0; i < c.plug().NParams(); ++i) values.push_back(c.plug().GetParam(i)->Value());
    bypassed = c.plug().GetBypassed();
    program = c.plug().GetCurrentPresetIdx();
    name = c.plug().GetPresetName(program);
  }
  bool operator==(const Observed&) const = default;
};

}  // namespace

TEST(VST3Adapter, HiddenControllerParametersRestAtTheirNeutralValues) {
  ComponentPtr c = makeComponent();
  EXPECT_EQ(c->getParamNormalized(kBendParam), 0.5);
  EXPECT_EQ(c->getParamNormalized(kMidiParamStart + Vst::kAfterTouch), 0.0);
  EXPECT_EQ(c->getParamNormalized(kMidiParamStart + 1), 0.0);
  const std::vector<uint8_t> state = savedState(*c);
  // Moved by the host, then a project is restored: back at rest.
  ASSERT_EQ(c->setParamNormalized(kBendParam, 0.1), kResultOk);
  ASSERT_EQ(c->setParamNormalized(kMidiParamStart + 1, 0.7), kResultOk);
  EXPECT_EQ(c->getParamNormalized(kBendParam), 0.1);
  MemoryStream s;
  s.data = state;
  ASSERT_EQ(c->setState(&s), kResultOk);
  EXPECT_EQ(c->getParamNormalized(kBendParam), 0.5);
  EXPECT_EQ(c->getParamNormalized(kMidiParamStart + 1), 0.0);
}

// A host reopening a project sends each hidden parameter's current value with the first block.
TEST(VST3Adapter, RestoredInASecondInstanceItPlaysInTuneFromTheFirstBlock) {
  ComponentPtr first = makeComponent();
  const std::vector<uint8_t> state = savedState(*first);
  ComponentPtr second = makeComponent();
  MemoryStream s;
  s.data = state;
  ASSERT_EQ(second->setState(&s), kResultOk);
  EXPECT_EQ(second->getParamNormalized(kBendParam), 0.5);
  startProcessing(*second);
  ParamChanges params;
  params.add(kBendParam, second->getParamNormalized(kBendParam));
  const std::vector<double> out = processBlock(*second, params, 69);
  const double hz = zeroCrossingPitch(out, 1024);
  EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 5.0) << hz << " Hz";
}

// A state cut anywhere, or damaged, is refused: nothing changes, bypass included, and the
// stream is never read in front of its start.
TEST(VST3Adapter, CutOrDamagedStatesAreRefusedAndChangeNothing) {
  ComponentPtr source = makeComponent();
  source->plug().GetParam(0)->Set(0.3);
  const std::vector<uint8_t> whole = savedState(*source);
  ASSERT_GT(whole.size(), 1100u);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  for (size_t cut : {size_t{30}, size_t{200}, size_t{1000}, whole.size() - 5, whole.size() - 4})
    cases.push_back({"cut", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut))});
  std::vector<uint8_t> badSlots = whole;
  badSlots[whole.size() - 4 - 8 - 4] = 9;  // the slot count byte: more slots than there are
  cases.push_back({"slot count", badSlots});
  std::vector<uint8_t> badProgram = whole;
  badProgram[14] = 200;  // a program number the list does not have
  cases.push_back({"program", badProgram});
  cases.push_back({"empty", {}});

  for (const Case& k : cases) {
    ComponentPtr c = makeComponent();
    c->plug().GetParam(0)->Set(0.8);
    c->plug().SetBypassed(false);
    const Observed before(*c);
    MemoryStream s;
    s.data = k.bytes;
    EXPECT_EQ(c->setState(&s), kResultFalse) << k.what << " " << k.bytes.size();
    EXPECT_TRUE(Observed(*c) == before) << k.what << " " << k.bytes.size();
    EXPECT_FALSE(s.negativeSeek || s.outOfBounds) << k.what << " " << k.bytes.size();
  }
}

// Positions count from where the host's stream stood: data in front of ours is skipped, and the
// bypass word is read from just behind the state.
TEST(VST3Adapter, StateIsReadFromWhereTheStreamStands) {
  ComponentPtr source = makeComponent();
  source->plug().GetParam(0)->Set(0.3);
  source->plug().SetBypassed(true);
  const std::vector<uint8_t> whole = savedState(*source);
  ComponentPtr c = makeComponent();
  MemoryStream s;
  s.data.assign(100, 0xEE);
  s.data.insert(s.data.end(), whole.begin(), whole.end());
  s.pos = 100;
  ASSERT_EQ(c->setState(&s), kResultOk);
  EXPECT_EQ(s.pos, static_cast<int64>(s.data.size()));
  EXPECT_TRUE(c->plug().GetBypassed());
  EXPECT_DOUBLE_EQ(c->plug().GetParam(0)->Value(), 0.3);
}

// A host stream that cannot tell where it ends (its seek to the end fails, or answers where it
// stands) still restores: it is read as far as the state reaches.
TEST(VST3Adapter, AStreamThatCannotTellItsEndStillRestores) {
  ComponentPtr source = makeComponent();
  source->plug().GetParam(0)->Set(0.3);
  const std::vector<uint8_t> whole = savedState(*source);
  struct NoEnd : MemoryStream {
    bool fails = true;
    tresult PLUGIN_API seek(int64 p, int32 mode, int64* result) override {
      if (mode != kIBSeekEnd) return MemoryStream::seek(p, mode, result);
      if (result) *result = pos;
      return fails ? kNotImplemented : kResultOk;
    }
  };
  for (const bool fails : {true, false}) {
    ComponentPtr c = makeComponent();
    NoEnd s;
    s.fails = fails;
    s.data = whole;
    ASSERT_EQ(c->setState(&s), kResultOk) << fails;
    EXPECT_DOUBLE_EQ(c->plug().GetParam(0)->Value(), 0.3);
  }
}

TEST(VST3Adapter, AStreamThatRefusesWritesFailsTheSave) {
  ComponentPtr c = makeComponent();
  const size_t size = savedState(*c).size();
  for (int64 limit : {int64{0}, int64{100}, static_cast<int64>(size) - 2}) {
    MemoryStream s;
    s.writeLimit = limit;
    EXPECT_EQ(c->getState(&s), kResultFalse) << limit;
  }
  MemoryStream enough;
  enough.writeLimit = static_cast<int64>(size);
  EXPECT_EQ(c->getState(&enough), kResultOk);
}

// Every channel the host passes is written, whatever the count and the sample size.
TEST(VST3Adapter, EveryOutputChannelIsWritten) {
  for (int32 sampleSize : {Vst::kSample32, Vst::kSample64}) {
    for (int channels : {1, 2, 3}) {
      ComponentPtr c = makeComponent();
      startProcessing(*c, sampleSize);
      std::vector<float> f(static_cast<size_t>(channels) * 256, 1234.f);
      std::vector<double> d(static_cast<size_t>(channels) * 256, 1234.0);
      std::vector<float*> f32;
      std::vector<double*> f64;
      for (int k = 0; k < channels; ++k) {
        f32.push_back(f.data() + k * 256);
        f64.push_back(d.data() + k * 256);
      }
      Vst::AudioBusBuffers out;
      out.numChannels = channels;
      if (sampleSize == Vst::kSample32)
        out.channelBuffers32 = f32.data();
      else
        out.channelBuffers64 = f64.data();
      Vst::ProcessData data;
      data.symbolicSampleSize = sampleSize;
      data.numSamples = 256;
      data.numOutputs = 1;
      data.outputs = &out;
      ASSERT_EQ(c->process(data), kResultOk);
      // No note plays: silence everywhere.
      for (size_t i = 0; i < f.size(); ++i) {
        const double v = sampleSize == Vst::kSample32 ? f[i] : d[i];
        ASSERT_EQ(v, 0.0) << channels << " channels, sample " << i;
      }
    }
  }
}

namespace {

// A component whose instrument we reach, with a recording host handler.
struct Hosted {
  ComponentPtr c = makeComponent();
  HostHandler host;
  Hosted() { c->setComponentHandler(&host); }
  ~Hosted() { c->setComponentHandler(nullptr); }
  Velkaris& v() { return instrument(*c); }
};

}  // namespace

// Each action that changes the program as a whole tells the host once, on the main thread, so its
// generic editor and automation lanes follow: never from inside the call (hosts hold locks there
// that their restartComponent takes), but at the next idle point of the host's run loop.
TEST(VST3Adapter, ProgramChangesTellTheHostOnceOnTheMainThread) {
  const std::string dir = testsupport::makeTempDir("adapter");
  std::vector<uint8_t> state;
  {
    Hosted h;
    h.v().GetParam(0)->Set(0.4);
    ASSERT_TRUE(h.v().SaveBankAsFXB((dir + "/b.fxb").c_str()));
    ASSERT_TRUE(h.v().SavePresetAsFXP((dir + "/p.fxp").c_str()));
    state = savedState(*h.c);
  }
  struct Action {
    const char* what;
    std::function<void(Hosted&)> run;
  };
  const std::vector<Action> actions = {
      {"program parameter", [](Hosted& h) { h.c->setParamNormalized(kProgramParam, 5 / 63.0); }},
      {"bank file", [&](Hosted& h) { ASSERT_TRUE(h.v().LoadBankFromFXB((dir + "/b.fxb").c_str())); }},
      {"program file",
       [&](Hosted& h) { ASSERT_TRUE(h.v().LoadPresetFromFXP((dir + "/p.fxp").c_str())); }},
      {"init", [](Hosted& h) { h.v().initPreset(); }},
      {"paste",
       [](Hosted& h) {
         h.v().copyPreset();
         h.host.clear();
         h.v().pastePreset();
       }},
      {"editor's program switch", [](Hosted& h) { h.v().changePreset(9); }},
      {"state restore",
       [&](Hosted& h) {
         MemoryStream s;
         s.data = state;
         ASSERT_EQ(h.c->setState(&s), kResultOk);
       }},
  };
  for (const Action& a : actions) {
    Hosted h;
    a.run(h);
    h.c->getParamNormalized(0);  // nor from inside the host's later calls
    EXPECT_TRUE(h.host.restarts.empty()) << a.what;
    h.c->plug().DrainHostNotices();
    h.c->plug().DrainHostNotices();  // told once
    ASSERT_EQ(h.host.restarts.size(), 1u) << a.what;
    EXPECT_EQ(h.host.restarts[0], Vst::kParamValuesChanged) << a.what;
    EXPECT_EQ(h.host.restartThreads[0], std::this_thread::get_id()) << a.what;
  }
}

// The editor's program switch is an edit of the adapter's program parameter, in its steps.
TEST(VST3Adapter, TheEditorsProgramSwitchIsAnEditOfTheProgramParameter) {
  for (int program : {0, 9, 63}) {
    Hosted h;
    h.v().changePreset(program);
    ASSERT_FALSE(h.host.edits.empty()) << program;
    EXPECT_EQ(h.host.edits[0].first, kProgramParam) << program;
    EXPECT_DOUBLE_EQ(h.host.edits[0].second, program / 63.0) << program;
  }
}

// VST 3 hands a MIDI program change over as the program parameter in the process call. The host
// hears of the recall from its main thread, never from inside the process call; the controller
// side's copy of the change (set from the thread that processes, before the block, as Ardour does)
// recalls nothing more, and the ignore setting holds.
TEST(VST3AdapterThreads, ProgramChangeFromTheProcessCallReachesTheHostOnTheMainThread) {
  for (bool ignore : {false, true}) {
    Hosted h;
    h.v().ignoreProgramChange = ignore;
    startProcessing(*h.c);
    h.host.clear();
    std::thread audio([&] {
      // The host's copy on the controller side.
      h.c->setParamNormalized(kProgramParam, 5 / 63.0);
      ParamChanges params;
      params.add(kProgramParam, 5 / 63.0);
      processBlock(*h.c, params);
    });
    audio.join();
    EXPECT_TRUE(h.host.restarts.empty());
    // The recall may be carried out by another thread: wait for it (bounded).
    for (int i = 0; i < 500 && !ignore && h.v().GetCurrentPresetIdx() != 5; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(h.v().GetCurrentPresetIdx(), ignore ? 0 : 5) << ignore;
    // The host processes: its next block carries the values first, then the restart follows.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 5 || (!ignore && h.host.restarts.empty() && std::chrono::steady_clock::now() < until); ++i) {
      std::thread next([&] {
        ParamChanges none;
        processBlock(*h.c, none);
      });
      next.join();
      h.c->plug().DrainHostNotices();
    }
    EXPECT_EQ(h.host.restarts.size(), ignore ? 0u : 1u);
    for (std::thread::id t : h.host.restartThreads) EXPECT_EQ(t, std::this_thread::get_id());
  }
}

TEST(VST3Adapter, ProgramListFollowsRenamesAndBankLoads) {
  Hosted h;
  auto* units = static_cast<Vst::IUnitInfo*>(nullptr);
  ASSERT_EQ(h.c->queryInterface(Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)), kResultOk);
  units->release();
  ASSERT_EQ(units->getUnitCount(), 1);
  Vst::UnitInfo unit;
  ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
  EXPECT_EQ(unit.id, Vst::kRootUnitId);
  EXPECT_EQ(unit.programListId, kProgramListId);
  ASSERT_EQ(units->getProgramListCount(), 1);
  Vst::ProgramListInfo list;
  ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
  EXPECT_EQ(list.id, kProgramListId);
  EXPECT_EQ(list.programCount, 64);
  auto name = [&](int i) {
    Vst::String128 n = {};
    EXPECT_EQ(units->getProgramName(kProgramListId, i, n), kResultOk);
    std::string s;
    for (int k = 0; n[k]; ++k) s += static_cast<char>(n[k]);
    return s;
  };
  for (int i = 0; i < 64; ++i) EXPECT_EQ(name(i), h.v().GetPresetName(i)) << i;
  Vst::String128 n;
  EXPECT_NE(units->getProgramName(kProgramListId, 64, n), kResultOk);

  // The program parameter belongs to the unit with the list.
  bool found = false;
  for (int32 i = 0; i < h.c->getParameterCount(); ++i) {
    Vst::ParameterInfo p;
    ASSERT_EQ(h.c->getParameterInfo(i, p), kResultOk);
    if (p.id != kProgramParam) continue;
    found = true;
    EXPECT_TRUE(p.flags & Vst::ParameterInfo::kIsProgramChange);
    EXPECT_EQ(p.unitId, unit.id);
    EXPECT_EQ(p.stepCount, 63);
  }
  EXPECT_TRUE(found);

  // A rename (the editor's, on the main thread) reaches the host at the next idle point.
  h.host.clear();
  h.v().Presets().SetName(12, "Brass");
  h.c->plug().DrainHostNotices();
  EXPECT_EQ(h.host.listChanges, std::vector<Vst::ProgramListID>{kProgramListId});
  EXPECT_EQ(name(12), "Brass");

  // A bank load renames them all.
  const std::string dir = testsupport::makeTempDir("adapter");
  {
    Hosted other;
    for (int i = 0; i < 64; ++i) other.v().Presets().SetName(i, ("B" + std::to_string(i)).c_str());
    ASSERT_TRUE(other.v().SaveBankAsFXB((dir + "/names.fxb").c_str()));
  }
  h.host.clear();
  ASSERT_TRUE(h.v().LoadBankFromFXB((dir + "/names.fxb").c_str()));
  h.c->plug().DrainHostNotices();
  EXPECT_EQ(h.host.listChanges.size(), 1u);
  EXPECT_EQ(name(0), "B0");
  EXPECT_EQ(name(63), "B63");
}

// The tail covers the amplifier's release at the current setting: a render never sounds longer
// than the tail after its note ends.
TEST(VST3Adapter, TailCoversTheReleaseAndTheChorus) {
  ComponentPtr c = makeComponent();
  startProcessing(*c);
  Velkaris& v = instrument(*c);
  auto tailAt = [&](double release, bool chorus) {
    v.GetParam(106)->Set(release);
    v.GetParam(87)->Set(chorus ? 1 : 0);
    return c->getTailSamples();
  };
  const uint32 shortTail = tailAt(0.1, false);
  const uint32 longTail = tailAt(0.6, false);
  EXPECT_GT(longTail, 4 * shortTail);
  EXPECT_GT(tailAt(0.6, true), longTail);
  EXPECT_LE(tailAt(1.0, true), static_cast<uint32>(40 * kRate));
  // Full chorus feedback (either sign) is long, but bounded.
  for (double fb : {1.0, -1.0, 0.9}) {
    v.GetParam(91)->Set(fb);
    EXPECT_GT(tailAt(0.1, true), static_cast<uint32>(0.2 * kRate)) << fb;
    EXPECT_LT(tailAt(0.1, true), static_cast<uint32>(11 * kRate)) << fb;
  }
  v.GetParam(91)->Set(0.0);

  // Render with release 0.6: after the note-off the output stops within the reported tail.
  tailAt(0.6, false);
  v.OnParamReset(iplug::kHost);
  ParamChanges none;
  processBlock(*c, none, 69);
  std::vector<double> left(kBlock), right(kBlock);
  double* ch[2] = {left.data(), right.data()};
  Vst::AudioBusBuffers out;
  out.numChannels = 2;
  out.channelBuffers64 = ch;
  EventList off;
  Vst::Event e{};
  e.type = Vst::Event::kNoteOffEvent;
  e.noteOff = {0, 69, 0.f, -1, 0.f};
  off.events.push_back(e);
  size_t lastSound = 0, rendered = 0;
  for (int b = 0; rendered < 2 * longTail + kBlock; ++b) {
    Vst::ProcessData data;
    data.symbolicSampleSize = Vst::kSample64;
    data.numSamples = kBlock;
    data.numOutputs = 1;
    data.outputs = &out;
    if (b == 0) data.inputEvents = &off;
    ASSERT_EQ(c->process(data), kResultOk);
    for (int s = 0; s < kBlock; ++s, ++rendered)
      if (left[s] != 0.0 || right[s] != 0.0) lastSound = rendered;
  }
  EXPECT_GT(lastSound, shortTail);  // the release really is long
  EXPECT_LE(lastSound, longTail + 64);  // one control tick of slack
}

TEST(VST3Adapter, AsksForTheTimeInformationTheClockReads) {
  ComponentPtr c = makeComponent();
  Vst::IProcessContextRequirements* req = nullptr;
  ASSERT_EQ(c->queryInterface(Vst::IProcessContextRequirements::iid, reinterpret_cast<void**>(&req)),
            kResultOk);
  const uint32 flags = req->getProcessContextRequirements();
  req->release();
  using R = Vst::IProcessContextRequirements;
  EXPECT_EQ(flags & R::kNeedTempo, static_cast<uint32>(R::kNeedTempo));
  EXPECT_EQ(flags & R::kNeedProjectTimeMusic, static_cast<uint32>(R::kNeedProjectTimeMusic));
  EXPECT_EQ(flags & R::kNeedTransportState, static_cast<uint32>(R::kNeedTransportState));
}
