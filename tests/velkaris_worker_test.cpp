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
#include "support/component.h"
#include "support/files.h"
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

}  // namespace
