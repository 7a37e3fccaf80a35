// One writer for the sound: the worker carries out what the audio thread asks for (program
// changes, wave-table builds) and the main thread's state changes take turns with it under the
// state lock. The hammer below runs under ThreadSanitizer and AddressSanitizer (./build.sh test):
// two writers of a program, a wave, the tuning or a table show up there as a race or a bad free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iplug/IPlugPresets.h"
#include "mg.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "support/component.h"
#include "support/files.h"
#include "support/instrument.h"
#include "velkaris.h"
#include "velkaris.param.h"

namespace {

constexpr int kBlock = 256;
constexpr int kSounds = 6;

// A mono 16-bit WAV of n samples of a sine at the given level.
std::vector<uint8_t> monoWav(int n, double level) {
  std::vector<uint8_t> b;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  put32(36 + 2 * n);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(16);
  put16(1);
  put16(1);
  put32(44100);
  put32(88200);
  put16(2);
  put16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(2 * n);
  for (int i = 0; i < n; ++i)
    put16(static_cast<uint16_t>(static_cast<int16_t>(level * 32767 * std::sin(i * 0.0123))));
  return b;
}

// Sound k says k in every part of the state: volume, master tune, the tuning it selects, the user
// tuning (name "tun k" and its table), and the user wave of slot 1 ("wave k", level k / 10) that
// oscillator 2 plays. Any mix of two sounds shows as parts that disagree.
struct Sound {
  double volume, tune;
  int tuning;
  std::string tuningName, sclPath, waveName;
  int32_t note61;  // the user tuning's entry for note 61
  iplug::IByteChunk state;
};

double volumeOf(int k) { return 0.1 * k; }
double tuneOf(int k) { return 0.1 * k - 0.3; }

class Hammer {
 public:
  Hammer() : p(std::make_unique<Velkaris>()) {
    dir = testsupport::makeTempDir("hammer");
    p->OnParamReset(iplug::kReset);
    p->SetSampleRate(48000.0);
    p->SetBlockSize(kBlock);
    p->OnReset();
    p->GetParam(2)->Set(3);  // 8 voices
    p->OnParamChange(2);
    for (int k = 1; k <= kSounds; ++k) sounds.push_back(makeSound(k));
    // Programs 0 .. 5 hold the sounds; the bank file and a program file hold them too.
    for (int k = 1; k <= kSounds; ++k) {
      iplug::IPreset preset;
      preset.mInitialized = true;
      preset.SetName(("sound " + std::to_string(k)).c_str());
      preset.mChunk = sounds[k - 1].state;
      p->Presets().Replace(k - 1, std::move(preset));
    }
    bankPath = dir + "/sounds.fxb";
    EXPECT_TRUE(p->SaveBankAsFXB(bankPath.c_str()));
    p->RestorePreset(2);
    fxpPath = dir + "/sound3.fxp";
    EXPECT_TRUE(p->SavePresetAsFXP(fxpPath.c_str()));
    wavPath = dir + "/import.wav";
    testsupport::writeBytes(wavPath, monoWav(3 * 2048, 0.9));
  }

  Sound makeSound(int k) {
    Sound s;
    s.volume = volumeOf(k);
    s.tune = tuneOf(k);
    s.tuning = k;
    s.tuningName = "tun " + std::to_string(k);
    std::string scl = s.tuningName + "\n12\n";
    for (int d = 1; d <= 12; ++d) scl += std::to_string(d * (100.0 + k)) + "\n";
    s.sclPath = dir + "/tun" + std::to_string(k) + ".scl";
    testsupport::writeBytes(s.sclPath, std::vector<uint8_t>(scl.begin(), scl.end()));
    EXPECT_EQ(p->loadTuning(s.sclPath.c_str(), false), 0);
    s.note61 = p->userTuning.get(61);
    p->setTuning(s.tuning);
    s.waveName = "wave " + std::to_string(k);
    std::vector<double> w(2048);
    for (int i = 0; i < 2048; ++i) w[i] = 0.1 * k * std::sin(i * 6.283185307179586 / 2048);
    p->waves[0].putFrom(w.data(), 2048, s.waveName);
    const double values[][2] = {{0, s.volume}, {1, s.tune}, {11, double(k)}, {30, 65531}, {50, 10.0 + k}};
    for (const auto& v : values) {
      p->GetParam(static_cast<int>(v[0]))->Set(v[1]);
      p->OnParamChange(static_cast<int>(v[0]));
    }
    p->Presets().SetCurrent(k - 1);
    p->SerializeState(s.state);
    return s;
  }

  // The sound the instrument holds now, whole, or a failure naming the part that disagrees.
  void expectOneWholeSound() {
    const std::string name = p->getTuningName(Synth::kTuningUser);
    int k = 0;
    for (int i = 1; i <= kSounds; ++i)
      if (name == sounds[i - 1].tuningName) k = i;
    ASSERT_GT(k, 0) << "user tuning " << name;
    const Sound& s = sounds[k - 1];
    EXPECT_NEAR(p->GetParam(0)->Value(), s.volume, 1e-9) << k;
    EXPECT_NEAR(p->GetParam(1)->Value(), s.tune, 1e-9) << k;
    EXPECT_EQ(p->tuning.load(), s.tuning) << k;
    EXPECT_EQ(p->userTuning.get(61), s.note61) << k;
    // Oscillator 2 was automated meanwhile, so the wave may have been left out of a program that
    // was stored then; when it is there, it is this sound's.
    const Wave::View w(p->waves[0]);
    if (w.valid()) {
      EXPECT_EQ(w.name(), s.waveName) << k;
      EXPECT_NEAR(w.samples()[512] / 32767.0, 0.1 * k, 1e-3) << k;
    }
    // Each table is the one its parameter names (built-in ids only: a user id keeps the table).
    for (int j = 0; j < 3; ++j) {
      const int id = p->GetParam(Velkaris::kWaveTableParams[j])->Int();
      if (id < static_cast<int>(eROMTable_Count)) {
        EXPECT_EQ(p->mipMaps[j].getTableId(), id) << j;
      }
    }
    // Every stored program is a whole state.
    for (int i = 0; i < iplug::PresetList::kNumPresets; ++i) {
      if (!p->Presets().Initialized(i)) continue;
      iplug::IByteChunk out;
      EXPECT_GE(p->NormalizeState(p->Presets().Chunk(i), 0, out), 0) << "program " << i;
    }
  }

  std::string dir, bankPath, fxpPath, wavPath;
  std::unique_ptr<Velkaris> p;
  std::vector<Sound> sounds;
};

// The audio thread plays notes, automates the three wave-table parameters and sends program
// changes in every block, while the main thread loops host state restores, bank and program file
// loads, wave imports, tuning loads, Init and paste. Afterwards the sound is one of those set,
// never a mix.
TEST(VelkarisWorkerThreads, AudioRequestsWhileTheMainThreadRewritesTheState) {
  Hammer h;
  Velkaris& p = *h.p;
  p.OnProcessingStarted();
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<bool> finite{true};
  std::thread audio([&] {
    std::vector<double> l(kBlock), r(kBlock);
    double* outs[2] = {l.data(), r.data()};
    for (int i = 0; !stop.load(); ++i) {
      {
        const iplug::IPlugVST3::ProcessScope call(p);
        for (int j = 0; j < 3; ++j) {
          const int idx = Velkaris::kWaveTableParams[j];
          p.GetParam(idx)->Set((i * 5 + j * 13) % eROMTable_Count);
          p.OnParamChange(idx);
        }
        p.ProcessMidiMsg(iplug::IMidiMsg(i % 100, 0x90, static_cast<uint8_t>(48 + i % 24), 100));
        p.ProcessMidiMsg(iplug::IMidiMsg(120, 0xC0, static_cast<uint8_t>(i % kSounds), 0));
        p.ProcessMidiMsg(iplug::IMidiMsg(200, 0x80, static_cast<uint8_t>(48 + (i + 17) % 24), 0));
        p.ProcessBlock(nullptr, outs, kBlock);
      }
      for (int s = 0; s < kBlock; ++s)
        if (!std::isfinite(l[s]) || !std::isfinite(r[s])) finite = false;
      blocks.store(i + 1);
      // About real time: the worker and the main thread get their share of the machine.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  while (blocks.load() < 2) std::this_thread::yield();

  for (int round = 0; round < 40; ++round) {
    const Sound& s = h.sounds[round % kSounds];
    switch (round % 8) {
      case 0: EXPECT_GT(p.RestoreHostState(s.state, 0), 0); break;
      case 1: EXPECT_TRUE(p.LoadBankFromFXB(h.bankPath.c_str())); break;
      case 2: EXPECT_TRUE(p.LoadPresetFromFXP(h.fxpPath.c_str())); break;
      case 3: {
        WDL_String path(h.wavPath.c_str());
        EXPECT_TRUE(p.loadWaveTable(round % 3, &path));
        break;
      }
      case 4: EXPECT_EQ(p.loadTuning(s.sclPath.c_str(), false), 0); break;
      case 5: p.initPreset(); break;
      case 6:
        p.copyPreset();
        p.pastePreset();
        break;
      case 7: {
        iplug::IByteChunk state;
        EXPECT_TRUE(p.SerializeState(state));
        iplug::IByteChunk whole;
        EXPECT_GE(p.NormalizeState(state, 0, whole), 0);
        p.OnIdle();
        break;
      }
    }
  }
  // Last, only whole sounds: the bank, then host restores, while program changes go on.
  EXPECT_TRUE(p.LoadBankFromFXB(h.bankPath.c_str()));
  for (const Sound& s : h.sounds) EXPECT_GT(p.RestoreHostState(s.state, 0), 0);
  const int before = blocks.load();
  while (blocks.load() < before + 8) std::this_thread::yield();
  stop = true;
  audio.join();
  p.waitForWorker();

  EXPECT_TRUE(finite.load());
  EXPECT_GT(p.ValuesChangedCount(), 0u) << "the worker never recalled a program";
  h.expectOneWholeSound();
}

// A recall the worker made reaches the editor and the host through flags only (the editor's redraw
// request, the count of values changed), which the main thread takes up.
TEST(VelkarisWorkerThreads, RecallReachesTheEditorFromTheMainThread) {
  auto p = std::make_unique<Velkaris>();
  p->OnParamReset(iplug::kReset);
  p->SetSampleRate(48000.0);
  p->SetBlockSize(kBlock);
  p->OnReset();
  p->OnProcessingStarted();
  p->takeEditorRedrawRequest();
  const uint32_t changed = p->ValuesChangedCount();
  std::vector<double> l(kBlock), r(kBlock);
  double* outs[2] = {l.data(), r.data()};
  std::thread audio([&] {
    p->ProcessMidiMsg(iplug::IMidiMsg(0, 0xC0, 9, 0));
    p->ProcessBlock(nullptr, outs, kBlock);
  });
  audio.join();
  p->waitForWorker();
  EXPECT_EQ(p->GetCurrentPresetIdx(), 9);
  EXPECT_EQ(p->ValuesChangedCount(), changed + 1);
  EXPECT_TRUE(p->takeEditorRedrawRequest());
}

// The host's handler: counts what it is told.
class CountingHandler : public Steinberg::Vst::IComponentHandler {
 public:
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    return vst3host::queryOne<Steinberg::Vst::IComponentHandler>(this, iid, obj);
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }
  Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
  Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override {
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
  Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32) override {
    ++restarts;
    return Steinberg::kResultOk;
  }
  std::atomic<int> restarts{0};
};

// A component as a host sets it up: two programs that hold a sound, processing at 48 kHz.
iplug::vst3::Component* startedComponent(CountingHandler& handler) {
  using namespace Steinberg;
  auto* c = new iplug::vst3::Component(iplug::MakePlug(iplug::InstanceInfo()));
  EXPECT_EQ(c->initialize(nullptr), kResultOk);
  c->setComponentHandler(&handler);
  auto& v = dynamic_cast<Velkaris&>(c->plug());
  for (int i = 1; i >= 0; --i) v.RestorePreset(i);
  Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample64, kBlock, 48000.0};
  EXPECT_EQ(c->setupProcessing(setup), kResultOk);
  EXPECT_EQ(c->setActive(true), kResultOk);
  EXPECT_EQ(c->setProcessing(true), kResultOk);
  return c;
}

// One block with a program change.
void processProgramChange(iplug::vst3::Component& c, int program) {
  EXPECT_EQ(testsupport::processProgramChange(c, kBlock, program), Steinberg::kResultOk);
}

// Torn down while the worker recalls a program: nothing the worker uses (the host bridge, the
// handler) goes while it runs, whether the host destroys the component at once or terminates it
// first (ThreadSanitizer sees a race there). Deactivated right after a storm of program changes:
// once deactivation returns, the worker makes no recall any more, and after the next activation
// it carries out program changes again.
TEST(VelkarisWorkerThreads, TeardownStopsTheWorkerFirst) {
  for (int round = 0; round < 10; ++round) {
    CountingHandler handler;
    iplug::vst3::Component* c = startedComponent(handler);
    processProgramChange(*c, 1);
    if (round % 2) c->terminate();
    c->release();
  }
  int late = 0;
  CountingHandler handler;
  iplug::vst3::Component* c = startedComponent(handler);
  auto& v = dynamic_cast<Velkaris&>(c->plug());
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      ASSERT_EQ(c->setActive(true), Steinberg::kResultOk);
      ASSERT_EQ(c->setProcessing(true), Steinberg::kResultOk);
    }
    for (int i = 0; i < 40; ++i) processProgramChange(*c, (i + 1) % 2);
    c->setActive(false);
    const uint32_t changed = v.ValuesChangedCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (v.ValuesChangedCount() != changed) ++late;
  }
  ASSERT_EQ(c->setActive(true), Steinberg::kResultOk);
  ASSERT_EQ(c->setProcessing(true), Steinberg::kResultOk);
  processProgramChange(*c, 1);
  for (int i = 0; i < 200 && v.GetCurrentPresetIdx() != 1; ++i) {
    v.waitForWorker();
    processProgramChange(*c, 1);
  }
  EXPECT_EQ(v.GetCurrentPresetIdx(), 1);
  c->terminate();
  c->release();
  EXPECT_EQ(late, 0);
}


// ---- offline processing and stopping ----

// Tables of 16 waves, of 2 to 16 waves, and of 2 waves each (built in a few milliseconds even
// under the sanitizers, into buffers that storeTablePrograms has already fitted for them).
constexpr int kBigTables[4] = {eROMTable_Odd, eROMTable_Even, eROMTable_FrequencyUp, eROMTable_DrawbarFull};
constexpr int kSmallTables[4] = {eROMTable_Tri, eROMTable_SawSquare, eROMTable_Odd, eROMTable_Primes};
constexpr int kTinyTables[4] = {eROMTable_Tri, eROMTable_Sine, eROMTable_SawSquare, eROMTable_SawSine};

void set(Velkaris& v, int idx, double value) {
  v.GetParam(idx)->Set(value);
  v.OnParamChange(idx);
}

// Programs 0 .. 3: all three oscillators on, each program with other tables (so every program
// change makes the worker build three tables) and its own cutoff and tuning.
void storeTablePrograms(Velkaris& v, const int (&tables)[4]) {
  for (int idx : {param::kOsc1On, param::kOsc2On, param::kOsc3On}) set(v, idx, 1);
  for (int prog = 0; prog < 4; ++prog) {
    for (int j = 0; j < 3; ++j) set(v, Velkaris::kWaveTableParams[j], tables[(prog + j) % 4]);
    set(v, param::kCutoff, 0.55 + 0.15 * prog);
    set(v, param::kMasterTune, 0.2 * prog - 0.3);
    iplug::IPreset preset;
    preset.mInitialized = true;
    v.SerializeState(preset.mChunk);
    v.Presets().Replace(prog, std::move(preset));
  }
  v.RestorePreset(0);
}

// What the host sends, by absolute sample: MIDI program changes through the program parameter (at
// most one a block, as VST 3 hosts send them) or as legacy controller events (as JUCE does), and
// notes.
struct HostEvent {
  int sample;
  enum Kind { kProgramParam, kProgramEvent, kNoteOn, kNoteOff } kind;
  int value;
};

// One event of a script into a block's parameter changes or events, at `offset` samples.
void addToBlock(const HostEvent& h, int offset, vst3host::ParamChanges& params, vst3host::EventList& events) {
  using namespace Steinberg;
  Vst::Event e{};
  e.sampleOffset = offset;
  switch (h.kind) {
    case HostEvent::kProgramParam: {
      int32 index = 0, point = 0;
      params.addParameterData(iplug::vst3::kProgramParam, index)->addPoint(offset, h.value / 63.0, point);
      return;
    }
    case HostEvent::kProgramEvent:
      e.type = Vst::Event::kLegacyMIDICCOutEvent;
      e.midiCCOut.controlNumber = Vst::kCtrlProgramChange;
      e.midiCCOut.value = static_cast<int8>(h.value);
      break;
    case HostEvent::kNoteOn:
      e.type = Vst::Event::kNoteOnEvent;
      e.noteOn.pitch = static_cast<int16>(h.value);
      e.noteOn.velocity = 0.8f;
      break;
    case HostEvent::kNoteOff:
      e.type = Vst::Event::kNoteOffEvent;
      e.noteOff.pitch = static_cast<int16>(h.value);
      break;
  }
  events.events.push_back(e);
}

const std::vector<HostEvent>& programChangeScript() {
  static const std::vector<HostEvent> script = [] {
    std::vector<HostEvent> e = {
        // At the first sample, with a note.
        {0, HostEvent::kProgramParam, 1},
        {0, HostEvent::kNoteOn, 60},
        // Behind a change in the same tick.
        {700, HostEvent::kProgramEvent, 2},
        {710, HostEvent::kNoteOn, 64},
        {1500, HostEvent::kNoteOff, 60},
        {1500, HostEvent::kNoteOff, 64},
        // One millisecond before a note.
        {3500, HostEvent::kProgramParam, 0},
        {3548, HostEvent::kNoteOn, 72},
    };
    // Ten changes within a few ticks, a note behind them.
    const int ten[10] = {3, 0, 1, 2, 3, 0, 1, 2, 3, 1};
    for (int i = 0; i < 10; ++i) e.push_back({2000 + 20 * i, HostEvent::kProgramEvent, ten[i]});
    e.push_back({2200, HostEvent::kNoteOn, 67});
    return e;
  }();
  return script;
}

constexpr int kScriptLength = 4800;

// A component as a host starts one at 48 kHz, in blocks of `block` samples, holding the programs
// of storeTablePrograms, its worker idle; and its end.
iplug::vst3::Component* startComponent(Steinberg::Vst::ProcessModes mode, int block,
                                       const int (&tables)[4] = kSmallTables) {
  using namespace Steinberg;
  auto* c = new iplug::vst3::Component(iplug::MakePlug(iplug::InstanceInfo()));
  EXPECT_EQ(c->initialize(nullptr), kResultOk);
  auto& v = dynamic_cast<Velkaris&>(c->plug());
  storeTablePrograms(v, tables);
  Vst::ProcessSetup setup{mode, Vst::kSample64, block, 48000.0};
  EXPECT_EQ(c->setupProcessing(setup), kResultOk);
  EXPECT_EQ(c->setActive(true), kResultOk);
  EXPECT_EQ(c->setProcessing(true), kResultOk);
  v.waitForWorker();
  return c;
}

void endComponent(iplug::vst3::Component* c) {
  c->setProcessing(false);
  c->setActive(false);
  c->terminate();
  c->release();
}

// The script played through the component at 48 kHz in blocks of `block` samples, in the given
// process mode. Real time paces itself as a worker that keeps up: its job runs once the block is
// rendered and is over before the next one. Offline, the worker is held back `delayUs` before
// each recall and each table build, and the blocks come as fast as the process call returns. The
// left channel, then the right.
std::vector<double> playScript(int block, bool offline, int delayUs) {
  using namespace Steinberg;
  const Vst::ProcessModes mode = offline ? Vst::kOffline : Vst::kRealtime;
  auto* c = startComponent(mode, block);
  auto& v = dynamic_cast<Velkaris&>(c->plug());
  Velkaris::resetNoise();
  MG::resetRandom();
  v.workerDelayUsForTests = delayUs;
  const size_t blocks = (kScriptLength + block - 1) / block;
  std::vector<double> left(blocks * block), right(blocks * block);
  for (int at = 0; at < kScriptLength; at += block) {
    vst3host::ParamChanges params;
    vst3host::EventList events;
    for (const HostEvent& h : programChangeScript()) {
      if (h.sample < at || h.sample >= at + block) continue;
      addToBlock(h, h.sample - at, params, events);
    }
    double* ch[2] = {left.data() + at, right.data() + at};
    // Real time: the worker's job runs once the block is rendered, as when the render takes
    // microseconds and the job milliseconds, and it is over before the next block.
    if (!offline) v.workerDelayUsForTests = 60'000'000;
    EXPECT_EQ(testsupport::process(*c, block, ch, &params, &events, mode), kResultOk);
    if (!offline) {
      v.workerDelayUsForTests = 0;
      v.waitForWorker();
    }
  }
  EXPECT_EQ(v.GetCurrentPresetIdx(), 0);
  endComponent(c);
  left.resize(kScriptLength);
  left.insert(left.end(), right.begin(), right.begin() + kScriptLength);
  return left;
}

// Where two renders first differ (their size when they are the same).
size_t firstDifference(const std::vector<double>& a, const std::vector<double>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// A host that renders offline as fast as it can, while the worker is held back before every
// recall and table build: the process call waits for the worker, so the output is the same to the
// last bit as a real-time run in which the worker keeps up, for every program change of the
// script (at the first sample, behind a change in one tick, ten in a row, one a millisecond
// before a note; each builds three tables). Blocks that cut ticks in two move messages within
// their tick by the block's start (real time does so too): there, however slowly the worker goes,
// every render is the same.
TEST(VelkarisWorkerThreads, OfflineProcessingSoundsAsARealTimeRunWhoseWorkerKeepsUp) {
  const std::vector<double> reference = playScript(48, false, 0);
  double peak = 0.0;
  for (double x : reference) peak = std::max(peak, std::fabs(x));
  ASSERT_GT(peak, 0.01);
  EXPECT_EQ(firstDifference(playScript(480, true, 1000), reference), reference.size());
  const std::vector<double> cut = playScript(256, true, 0);
  EXPECT_EQ(firstDifference(playScript(256, true, 1500), cut), cut.size());
}

// Real time never waits: with the worker held back far longer than the blocks last, every process
// call returns, the program stays, and the notes behind the change go on without it after fifty
// ticks. A stop ends the held-back job before its recall began, and the next start carries it out.
TEST(VelkarisWorkerThreads, RealTimeProcessingNeverWaitsForTheWorker) {
  using namespace Steinberg;
  constexpr int kBlock480 = 480;
  auto* c = startComponent(Vst::kRealtime, kBlock480);
  auto& v = dynamic_cast<Velkaris&>(c->plug());
  const uint32_t recalls = v.ValuesChangedCount();
  v.workerDelayUsForTests = 5'000'000;
  std::vector<double> left(kBlock480), right(kBlock480);
  double* ch[2] = {left.data(), right.data()};
  auto block = [&](bool withChange) {
    vst3host::ParamChanges params;
    vst3host::EventList events;
    if (withChange) {
      int32 index = 0, point = 0;
      params.addParameterData(iplug::vst3::kProgramParam, index)->addPoint(0, 2 / 63.0, point);
      Vst::Event e{};
      e.type = Vst::Event::kNoteOnEvent;
      e.sampleOffset = 10;
      e.noteOn.pitch = 60;
      e.noteOn.velocity = 0.8f;
      events.events.push_back(e);
    }
    EXPECT_EQ(testsupport::process(*c, kBlock480, ch, &params, &events), kResultOk);
  };
  block(true);
  double level = 0.0;
  for (int b = 0; b < 8; ++b) {
    block(false);
    for (double x : left) level = std::max(level, std::fabs(x));
  }
  EXPECT_EQ(v.ValuesChangedCount(), recalls);
  EXPECT_EQ(v.GetCurrentPresetIdx(), 0);
  EXPECT_FALSE(v.programChangeHeld());
  EXPECT_GT(level, 0.01) << "the note behind the change never played";
  // The host stops: the held-back recall is given up at once.
  c->setProcessing(false);
  c->setActive(false);
  EXPECT_EQ(v.ValuesChangedCount(), recalls);
  v.workerDelayUsForTests = 0;
  ASSERT_EQ(c->setActive(true), kResultOk);
  v.waitForWorker();
  EXPECT_EQ(v.ValuesChangedCount(), recalls + 1);
  EXPECT_EQ(v.GetCurrentPresetIdx(), 2);
  c->setActive(false);
  c->terminate();
  c->release();
}

// Offline the worker never runs beside the render: a job running meanwhile would publish its
// tables at a moment that differs from run to run. A program change in a block's last tick waits,
// untouched, while the host is away, and is carried out at the next tick start.
TEST(VelkarisWorkerThreads, OfflineTheWorkerStartsOnlyWhereTheAudioThreadWaitsForIt) {
  using namespace Steinberg;
  constexpr int kTick = 48;
  auto* c = startComponent(Vst::kOffline, kTick);
  auto& v = dynamic_cast<Velkaris&>(c->plug());
  const uint32_t recalls = v.ValuesChangedCount();
  std::vector<double> left(kTick), right(kTick);
  double* ch[2] = {left.data(), right.data()};
  vst3host::ParamChanges params;
  int32 index = 0, point = 0;
  params.addParameterData(iplug::vst3::kProgramParam, index)->addPoint(0, 2 / 63.0, point);
  ASSERT_EQ(testsupport::process(*c, kTick, ch, &params, nullptr, Vst::kOffline), kResultOk);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(v.ValuesChangedCount(), recalls) << "the worker recalled while the host was away";
  ASSERT_EQ(testsupport::process(*c, kTick, ch, nullptr, nullptr, Vst::kOffline), kResultOk);
  EXPECT_EQ(v.ValuesChangedCount(), recalls + 1);
  EXPECT_EQ(v.GetCurrentPresetIdx(), 2);
  endComponent(c);
}

// ---- real time, paced by a clock ----

// The script played through a real-time component as a host paces it: blocks of `block` samples
// at 48 kHz, each handed over when its time comes by the clock, the worker held back `delayUs`
// before each recall and each build. Program `first` is chosen directly (as from the host's list)
// before the first block. The programs of storeTablePrograms on tables of two waves. The left
// channel.
std::vector<double> playPaced(const std::vector<HostEvent>& script, int length, int block, int delayUs,
                              int first, iplug::vst3::Component** keep = nullptr) {
  using namespace Steinberg;
  auto* c = startComponent(Vst::kRealtime, block, kTinyTables);
  auto& v = dynamic_cast<Velkaris&>(c->plug());
  if (first != 0) {
    v.RestorePreset(first);
    v.waitForWorker();
  }
  Velkaris::resetNoise();
  MG::resetRandom();
  v.workerDelayUsForTests = delayUs;
  std::vector<double> left(static_cast<size_t>(length + block)), right(left.size());
  const auto period = std::chrono::nanoseconds(static_cast<int64_t>(block / 48000.0 * 1e9));
  const auto start = std::chrono::steady_clock::now();
  for (int at = 0, n = 0; at < length; at += block, ++n) {
    std::this_thread::sleep_until(start + n * period);
    vst3host::ParamChanges params;
    vst3host::EventList events;
    for (const HostEvent& h : script) {
      if (h.sample < at || h.sample >= at + block) continue;
      addToBlock(h, h.sample - at, params, events);
    }
    double* ch[2] = {left.data() + at, right.data() + at};
    EXPECT_EQ(testsupport::process(*c, block, ch, &params, &events), kResultOk);
  }
  v.workerDelayUsForTests = 0;
  v.waitForWorker();
  if (keep) {
    *keep = c;
  } else {
    endComponent(c);
  }
  left.resize(static_cast<size_t>(length));
  return left;
}

// How far the note in `a` is from the note in `b`, in dB of the difference against b's level, over
// `window` samples from each one's first sound (nothing sounds before the note in either).
double noteDifferenceDb(const std::vector<double>& a, const std::vector<double>& b, int window) {
  auto onset = [](const std::vector<double>& x) {
    size_t i = 0;
    while (i < x.size() && x[i] == 0.0) ++i;
    return i;
  };
  const size_t oa = onset(a), ob = onset(b);
  if (oa + window > a.size() || ob + window > b.size()) return 1000.0;  // a note missing
  double diff = 0.0, level = 0.0;
  for (int i = 0; i < window; ++i) {
    const double d = a[oa + i] - b[ob + i];
    diff += d * d;
    level += b[ob + i] * b[ob + i];
  }
  if (!(level > 0.0)) return 1000.0;
  return diff > 0.0 ? 10.0 * std::log10(diff / level) : -400.0;
}

constexpr int kPacedBlock = 512;
constexpr int kPacedLength = 48000 * 3 / 10;  // 300 ms
constexpr int kNoteWindow = 4800;              // the note's first 100 ms

// The reference: program `program` chosen directly, the note at a tick start (where a note held
// behind a change is let go).
std::vector<double> directNote(int program) {
  return playPaced({{2400, HostEvent::kNoteOn, 60}}, kPacedLength, kPacedBlock, 0, program);
}

// In real time, a note 50 ms after a program change plays the new program, its tables too, from
// its first sample, though the worker takes longer than that for the recall and the three builds
// (held back 14 ms before each): the note waits for them, within the hold limit. Three changes in
// one block play the last and recall only it. The worker is held back far longer than the blocks
// last, yet no process call waits for it.
TEST(VelkarisWorkerThreads, RealTimeNotesBehindAProgramChangePlayItsTablesFromTheFirstSample) {
  const std::vector<double> direct2 = directNote(2);
  const std::vector<double> direct3 = directNote(3);
  ASSERT_LT(noteDifferenceDb(direct2, direct2, kNoteWindow), -300.0);
  ASSERT_GT(noteDifferenceDb(direct3, direct2, kNoteWindow), -20.0) << "programs 2 and 3 sound alike";

  iplug::vst3::Component* c = nullptr;
  const std::vector<double> changed =
      playPaced({{0, HostEvent::kProgramParam, 2}, {2400, HostEvent::kNoteOn, 60}}, kPacedLength, kPacedBlock,
                14'000, 0, &c);
  auto& v = dynamic_cast<Velkaris&>(c->plug());
  EXPECT_EQ(v.GetCurrentPresetIdx(), 2);
  EXPECT_LT(noteDifferenceDb(changed, direct2, kNoteWindow), -100.0);
  endComponent(c);

  // Three changes in one block (in three ticks), the note in the next block.
  const std::vector<HostEvent> three = {{0, HostEvent::kProgramEvent, 1},
                                        {100, HostEvent::kProgramEvent, 2},
                                        {200, HostEvent::kProgramEvent, 3},
                                        {2400, HostEvent::kNoteOn, 60}};
  c = nullptr;
  std::vector<double> last = playPaced(three, kPacedLength, kPacedBlock, 5'000, 0, &c);
  auto& w = dynamic_cast<Velkaris&>(c->plug());
  EXPECT_EQ(w.GetCurrentPresetIdx(), 3);
  EXPECT_EQ(w.ValuesChangedCount(), 1u) << "the worker recalled a change that was superseded";
  endComponent(c);
  EXPECT_LT(noteDifferenceDb(last, direct3, kNoteWindow), -100.0);
}

// A program change to the program that plays recalls its values again and builds no table: its
// tables are in place. The note behind it is held only for the recall.
TEST(VelkarisWorkerThreads, AChangeToTheProgramThatPlaysBuildsNoTable) {
  iplug::vst3::Component* c = nullptr;
  playPaced({}, kPacedBlock, kPacedBlock, 0, 1, &c);
  auto& v = dynamic_cast<Velkaris&>(c->plug());
  const uint32_t builds = v.TableBuildCount();
  const uint32_t recalls = v.ValuesChangedCount();
  ASSERT_EQ(testsupport::processProgramChange(*c, kPacedBlock, 1), Steinberg::kResultOk);
  for (int i = 0; i < 2000 && v.ValuesChangedCount() == recalls; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  v.waitForWorker();
  EXPECT_EQ(v.ValuesChangedCount(), recalls + 1);
  EXPECT_EQ(v.TableBuildCount(), builds);
  endComponent(c);
}

// ---- waits that end ----

// An offline process call that waits for a held-back worker (three wave-table builds asked for by
// automation) returns within 100 ms of the host stopping the worker: deactivation, terminate, or
// the instance's release (which then waits for the call to end before anything goes). What was
// given up is built after the next activation.
TEST(VelkarisWorkerThreads, AnOfflineWaitForTheWorkerEndsWhenTheHostStopsIt) {
  using namespace Steinberg;
  enum Stop { kDeactivate, kTerminate, kRelease };
  for (Stop how : {kDeactivate, kTerminate, kRelease}) {
    SCOPED_TRACE(how);
    // Long blocks with a chord sounding: the call has milliseconds of work left after its wait.
    constexpr int kLong = 4096;
    auto* c = startComponent(Vst::kOffline, kLong);
    auto& v = dynamic_cast<Velkaris&>(c->plug());
    {
      std::vector<double> left(kLong), right(kLong);
      double* ch[2] = {left.data(), right.data()};
      vst3host::EventList chord;
      for (int k = 0; k < 8; ++k) {
        Vst::Event e{};
        e.type = Vst::Event::kNoteOnEvent;
        e.noteOn.pitch = static_cast<int16>(48 + 3 * k);
        e.noteOn.velocity = 0.8f;
        chord.events.push_back(e);
      }
      ASSERT_EQ(testsupport::process(*c, kLong, ch, nullptr, &chord, Vst::kOffline), kResultOk);
    }
    v.workerDelayUsForTests = 60'000'000;
    std::atomic<bool> returned{false};
    std::thread audio([&] {
      std::vector<double> left(kLong), right(kLong);
      double* ch[2] = {left.data(), right.data()};
      vst3host::ParamChanges params;
      for (int j = 0; j < 3; ++j) {
        int32 index = 0, point = 0;
        const Vst::ParamID id = static_cast<Vst::ParamID>(Velkaris::kWaveTableParams[j]);
        const double value = v.GetParam(Velkaris::kWaveTableParams[j])->ToNormalized(kBigTables[j]);
        params.addParameterData(id, index)->addPoint(0, value, point);
      }
      testsupport::process(*c, kLong, ch, &params, nullptr, Vst::kOffline);
      returned = true;
    });
    // Offline only the process call's wait wakes the worker: once it works, the call waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!v.workerBusy() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(v.workerBusy());
    const auto stopped = std::chrono::steady_clock::now();
    switch (how) {
      case kDeactivate: c->setActive(false); break;
      case kTerminate: c->terminate(); break;
      case kRelease: c->release(); break;
    }
    while (!returned && std::chrono::steady_clock::now() - stopped < std::chrono::seconds(2))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopped).count();
    EXPECT_TRUE(returned.load());
    EXPECT_LT(ms, 100.0);
    if (!returned && how != kRelease) {
      v.workerDelayUsForTests = 0;  // let a wait that never ended go
      c->setActive(true);
    }
    audio.join();
    if (how == kRelease) continue;
    v.workerDelayUsForTests = 0;
    ASSERT_EQ(c->setActive(true), kResultOk);
    ASSERT_EQ(c->setProcessing(true), kResultOk);
    ASSERT_EQ(testsupport::processProgramChange(*c, kLong, -1), kResultOk);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(v.mipMaps[j].getTableId(), kBigTables[j]) << j;
    endComponent(c);
  }
}

// A program change still on its way when the host deactivates and activates again (taken at the
// tick start of the last one-tick block, its recall not yet begun, a note held behind it) renders
// the same in every run offline, whenever the worker gets to it: the held note stays held across
// the stop and plays the recalled program.
TEST(VelkarisWorkerThreads, AProgramChangePendingAcrossDeactivationRendersTheSameEveryRun) {
  using namespace Steinberg;
  constexpr int kTick = 48;
  auto render = [&](int delayUs) {
    auto* c = startComponent(Vst::kOffline, kTick);
    auto& v = dynamic_cast<Velkaris&>(c->plug());
    Velkaris::resetNoise();
    MG::resetRandom();
    std::vector<double> out;
    auto block = [&](int program, int note) {
      std::vector<double> left(kTick), right(kTick);
      double* ch[2] = {left.data(), right.data()};
      vst3host::ParamChanges params;
      vst3host::EventList events;
      if (program >= 0) {
        int32 index = 0, point = 0;
        params.addParameterData(iplug::vst3::kProgramParam, index)->addPoint(0, program / 63.0, point);
      }
      if (note >= 0) {
        Vst::Event e{};
        e.type = Vst::Event::kNoteOnEvent;
        e.sampleOffset = 10;
        e.noteOn.pitch = static_cast<int16>(note);
        e.noteOn.velocity = 0.8f;
        events.events.push_back(e);
      }
      EXPECT_EQ(testsupport::process(*c, kTick, ch, &params, &events, Vst::kOffline), kResultOk);
      out.insert(out.end(), left.begin(), left.end());
    };
    block(-1, 48);
    for (int i = 0; i < 20; ++i) block(-1, -1);
    v.workerDelayUsForTests = delayUs;
    block(2, 60);
    c->setProcessing(false);
    c->setActive(false);
    c->setActive(true);
    EXPECT_TRUE(v.programChangeHeld()) << "the note behind the change was let go at the stop";
    c->setProcessing(true);
    for (int i = 0; i < 100; ++i) block(-1, -1);
    EXPECT_EQ(v.GetCurrentPresetIdx(), 2);
    endComponent(c);
    return out;
  };
  const std::vector<double> first = render(0);
  double peak = 0.0;
  for (double x : first) peak = std::max(peak, std::fabs(x));
  ASSERT_GT(peak, 0.01);
  for (int delayUs : {3000, 0, 1000, 8000})
    EXPECT_EQ(firstDifference(render(delayUs), first), first.size()) << delayUs;
}

// Offline, what the worker was asked for before a stop is complete before the first block after
// the next activation renders, also when the worker has already taken it up (no request waits any
// more, the last of the recall's builds is under way) as the block comes.
TEST(VelkarisWorkerThreads, OfflineTheFirstBlockAfterActivationWaitsForAJobUnderWay) {
  using namespace Steinberg;
  constexpr int kTick = 48;
  int caught = 0;
  for (int round = 0; round < 2; ++round) {
    auto* c = startComponent(Vst::kOffline, kTick, kBigTables);
    auto& v = dynamic_cast<Velkaris&>(c->plug());
    const uint32_t builds = v.TableBuildCount();
    ASSERT_EQ(testsupport::processProgramChange(*c, kTick, 2), kResultOk);  // posted, not yet begun
    c->setProcessing(false);
    c->setActive(false);
    // Held back a little, so that the recall comes after the activation's own parameter pass
    // (which would otherwise build the recalled tables itself).
    v.workerDelayUsForTests = 2000;
    c->setActive(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (v.TableBuildCount() < builds + 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    if (v.workerBusy()) ++caught;
    c->setProcessing(true);
    std::vector<double> left(kTick), right(kTick);
    double* ch[2] = {left.data(), right.data()};
    ASSERT_EQ(testsupport::process(*c, kTick, ch, nullptr, nullptr, Vst::kOffline), kResultOk);
    EXPECT_EQ(v.GetCurrentPresetIdx(), 2);
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(v.mipMaps[j].getTableId(), v.GetParam(Velkaris::kWaveTableParams[j])->Int()) << round << " " << j;
    EXPECT_FALSE(v.programChangeHeld());
    endComponent(c);
  }
  EXPECT_GT(caught, 0) << "the block never came while the worker built";
}

// Whether table m holds exactly the levels of table ref (both whole: every level of every wave).
bool sameLevels(const MipMap& m, const MipMap& ref) {
  const MipMap::View a = m.view(), b = ref.view();
  if (!a.samples || !b.samples || a.numWaves != b.numWaves) return false;
  for (unsigned level = 0; level < MipMap::kLevels; ++level)
    for (unsigned w = 0; w < a.numWaves; ++w) {
      const size_t at = (level * MipMap::kMaxWaves + w) * MipMap::kWaveSize;
      if (std::memcmp(a.samples + at, b.samples + at, sizeof(int16_t) * MipMap::kWaveSize) != 0) return false;
    }
  return true;
}

// Stopped while it builds tables (asked for by automation, or by the recall of a program change),
// the worker gives the build up at once: no table shows a build half made (each holds the whole
// levels of the table it names), and what it gave up is built after the next start. A reset
// meanwhile does not wait for it. Then the same jobs with the instance destroyed in the middle of
// them.
TEST(VelkarisWorkerThreads, AStoppedWorkerGivesUpItsBuildAndPublishesNothingHalfMade) {
  MipMap refs[4];
  for (int i = 0; i < 4; ++i) refs[i].createMipMap(static_cast<unsigned>(kBigTables[i]));
  auto refFor = [&](int id) -> const MipMap* {
    for (int i = 0; i < 4; ++i)
      if (kBigTables[i] == id) return &refs[i];
    return nullptr;
  };
  // The programs once, copied into every instance.
  iplug::IByteChunk programs[4];
  {
    Velkaris v;
    storeTablePrograms(v, kBigTables);
    for (int i = 0; i < 4; ++i) programs[i] = v.Presets().Chunk(i);
  }
  auto start = [&] { return testsupport::startedInstrument(programs, 4, 48000.0, kBlock); };
  std::vector<double> l(kBlock), r(kBlock);
  double* outs[2] = {l.data(), r.data()};
  // Round k: automation of the three tables, or a program change.
  auto handOver = [&](Velkaris& p, int k) {
    const iplug::IPlugVST3::ProcessScope call(p);
    if (k % 2)
      p.ProcessMidiMsg(iplug::IMidiMsg(0, 0xC0, static_cast<uint8_t>(1 + k % 3), 0));
    else
      for (int j = 0; j < 3; ++j) set(p, Velkaris::kWaveTableParams[j], kBigTables[(k / 2 + j + 1) % 4]);
    p.ProcessBlock(nullptr, outs, kBlock);
  };
  auto p = start();
  int givenUp = 0;
  for (int k = 0; k < 12; ++k) {
    handOver(*p, k);
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (k % 6)));
    if (k % 3 == 2) p->OnReset();  // the host stops processing first, the worker still at work
    p->OnActivate(false);
    bool behind = false;
    for (int j = 0; j < 3; ++j) {
      const MipMap& m = p->mipMaps[j];
      const MipMap* ref = refFor(m.getTableId());
      ASSERT_NE(ref, nullptr) << "round " << k << " table " << j << " shows id " << m.getTableId();
      EXPECT_TRUE(sameLevels(m, *ref)) << "round " << k << " table " << j;
      if (m.getTableId() != p->GetParam(Velkaris::kWaveTableParams[j])->Int()) behind = true;
    }
    if (behind) ++givenUp;
    p->OnActivate(true);
    p->waitForWorker();
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(p->mipMaps[j].getTableId(), p->GetParam(Velkaris::kWaveTableParams[j])->Int()) << k;
  }
  p.reset();
  EXPECT_GT(givenUp, 0) << "no stop came during a build";
  for (int k = 0; k < 3; ++k) {
    auto q = start();
    handOver(*q, k);
    std::this_thread::sleep_for(std::chrono::microseconds(200 * k));
    q.reset();
  }
}

}  // namespace
