// The parameter handler: what each parameter does to the instrument, and parameter changes from
// another thread while blocks are processed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "velkaris.h"
#include "velkaris.param.h"
#include "voice.h"

namespace {

class ParamHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    p = std::make_unique<Velkaris>();
    p->OnParamReset(iplug::kReset);
    p->SetSampleRate(48000.0);
    p->OnReset();
    for (int i = 0; i < kNumParams; ++i) p->takeUIRefresh(i);
  }
  void set(int idx, double value) {
    p->GetParam(idx)->Set(value);
    p->OnParamChange(idx);
  }
  void setNormalized(int idx, double n) {
    p->GetParam(idx)->SetNormalized(n);
    p->OnParamChange(idx);
  }
  // The pan position a voice's spread gains stand for.
  static double panOf(const Voice& v) {
    return v.spreadGain[0] < 1.0 ? 1.0 - v.spreadGain[0] * v.spreadGain[0]
                                 : v.spreadGain[1] * v.spreadGain[1] - 1.0;
  }
  std::unique_ptr<Velkaris> p;
};

TEST_F(ParamHandlerTest, EightVoicesInUnisonSpreadTuneAndPan) {
  set(1, 0.5);  // master tune: 64 units
  set(3, 1);
  set(4, 0.1);
  set(5, 0.5);
  p->setNoteOn(60, 100);
  ASSERT_TRUE(p->voices[0].gate);
  set(2, 3);
  EXPECT_FALSE(p->voices[0].active);  // every note stopped
  EXPECT_EQ(p->voiceCount, 8);
  EXPECT_DOUBLE_EQ(p->unisonGain, 1.0 / std::sqrt(8.0));
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(p->voices[i].tuneOffset, 64.0 - 12.8 + i * 25.6 / 7, 1e-9) << i;
    EXPECT_NEAR(panOf(p->voices[i]), -0.5 + i / 7.0, 1e-9) << i;
  }
  // Unison off: the master tune and the centre for the voices in use, and the editor refreshed.
  EXPECT_TRUE(p->takeUIRefresh(3));
  p->setNoteOn(60, 100);
  set(3, 0);
  EXPECT_FALSE(p->voices[0].active);
  EXPECT_TRUE(p->takeUIRefresh(3));
  EXPECT_FALSE(p->takeUIRefresh(3));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(p->voices[i].tuneOffset, 64.0);
    EXPECT_EQ(p->voices[i].spreadGain[0], 1.0);
    EXPECT_EQ(p->voices[i].spreadGain[1], 1.0);
  }
  // Detune while unison is off is kept for later.
  set(4, 0.5);
  EXPECT_EQ(p->detune, 64.0);
  EXPECT_EQ(p->voices[3].tuneOffset, 64.0);
}

TEST_F(ParamHandlerTest, GlobalValues) {
  struct Case {
    int idx;
    double value;
    double (*read)(const Velkaris&);
    double want;
  };
  const Case cases[] = {
      {0, 0.25, [](const Velkaris& s) { return s.volume; }, 0.25},
      {1, -0.5, [](const Velkaris& s) { return s.tune; }, -64.0},
      {4, 0.25, [](const Velkaris& s) { return s.detune; }, 32.0},
      {5, 0.75, [](const Velkaris& s) { return s.spread; }, 0.75},
      {121, 0.3, [](const Velkaris& s) { return double(s.mgs[0].requestedPeriod); }, 3333},
      {121, 100, [](const Velkaris& s) { return double(s.mgs[0].requestedPeriod); }, 10},
      {127, 2.0, [](const Velkaris& s) { return double(s.mgs[1].requestedPeriod); }, 500},
      {133, 4.0, [](const Velkaris& s) { return double(s.mgs[2].requestedPeriod); }, 250},
      {89, 0.5, [](const Velkaris& s) { return double(s.chorus.lfo.requestedPeriod); }, 2000},
      {122, 4, [](const Velkaris& s) { return double(s.mgs[0].type); }, 4},
      {128, 5, [](const Velkaris& s) { return double(s.mgs[1].type); }, 5},
      {124, 3, [](const Velkaris& s) { return double(s.mgs[0].syncRateIndex); }, 3},
      {130, 12, [](const Velkaris& s) { return double(s.mgs[1].syncRateIndex); }, 12},
      {135, 19, [](const Velkaris& s) { return double(s.mgs[2].syncRateIndex); }, 19},
      {123, 1, [](const Velkaris& s) { return double(s.mgs[0].sync && s.mgSync[0]); }, 1},
      {134, 1, [](const Velkaris& s) { return double(s.mgs[2].sync && s.mgSync[2]); }, 1},
      {92, 0.25, [](const Velkaris& s) { return s.chorus.dry; }, std::sqrt(0.75)},
      {92, 0.25, [](const Velkaris& s) { return s.chorus.wet; }, 0.5},
  };
  for (const Case& c : cases) {
    set(c.idx, c.value);
    EXPECT_NEAR(c.read(*p), c.want, 1e-12) << "parameter " << c.idx << " = " << c.value;
  }
  EXPECT_TRUE(p->takeUIRefresh(123));
  EXPECT_TRUE(p->takeUIRefresh(134));
  EXPECT_FALSE(p->takeUIRefresh(129));
}

// A host keeps values as float and sets them again when it saves: a round rate must keep its
// period in control ticks, from below and from above (0.5 Hz as 0.50000002 is still 2000 ticks).
TEST_F(ParamHandlerTest, RatesHandedBackThroughFloatKeepTheirPeriod) {
  struct Rate {
    int idx;
    int (*period)(const Velkaris&);
  };
  const Rate rates[] = {
      {param::kMG1Frequency, [](const Velkaris& s) { return s.mgs[0].requestedPeriod; }},
      {param::kMG2Frequency, [](const Velkaris& s) { return s.mgs[1].requestedPeriod; }},
      {param::kVibratoFrequency, [](const Velkaris& s) { return s.mgs[2].requestedPeriod; }},
      {param::kChorusSpeed, [](const Velkaris& s) { return s.chorus.lfo.requestedPeriod; }},
  };
  for (const Rate& r : rates) {
    const iplug::IParam& prm = *p->GetParam(r.idx);
    for (double hz : {0.05, 0.1, 0.2, 0.25, 0.4, 0.5, 0.8, 1.0, 2.0, 4.0, 5.0, 8.0, 10.0, 20.0, 25.0, 40.0, 50.0}) {
      if (hz < prm.GetMin() || hz > prm.GetMax()) continue;
      const int want = static_cast<int>(std::lround(1000.0 / hz));
      const float n = static_cast<float>(prm.ToNormalized(hz));
      for (float f : {std::nextafter(n, 0.0f), n, std::nextafter(n, 1.0f)}) {
        setNormalized(r.idx, f);
        EXPECT_EQ(r.period(*p), want) << prm.GetName() << " at " << hz << " Hz, normalized " << f;
      }
    }
  }
}

TEST_F(ParamHandlerTest, VoiceValuesAreRescaled) {
  struct Case {
    int idx;
    double value;
    double (*read)(const Voice&);
    double want;
  };
  const Case cases[] = {
      {25, -0.5, [](const Voice& v) { return v.pitchAmount[0]; }, -0.25 * 6145},
      {45, 0.5, [](const Voice& v) { return v.pitchAmount[1]; }, 0.25 * 6145},
      {65, 1.0, [](const Voice& v) { return v.pitchAmount[2]; }, 6145},
      {80, 0.5, [](const Voice& v) { return v.keyTrack; }, 64},
      {81, -0.5, [](const Voice& v) { return v.filterEGIntensity; }, -0.25 * 15361},
      {82, 0.5, [](const Voice& v) { return v.cutoffModAmount; }, 0.25 * 12289},
      {110, 0.5, [](const Voice& v) { return v.eg1.attack; }, 0.25},
      {111, 0.5, [](const Voice& v) { return v.eg1.decay; }, 0.25},
      {113, 0.5, [](const Voice& v) { return v.eg1.release; }, 0.25},
      {117, 0.3, [](const Voice& v) { return v.eg2.attack; }, 0.09},
      {120, 0.3, [](const Voice& v) { return v.eg2.release; }, 0.09},
      {136, -0.5, [](const Voice& v) { return v.mgAmount[2]; }, -0.25},
      {125, 0.5, [](const Voice& v) { return v.mgAmount[0]; }, 0.5},  // as it is
      {7, 12, [](const Voice& v) { return v.bendRange; }, 12 * 128.0},
  };
  for (const Case& c : cases) {
    set(c.idx, c.value);
    // Every voice, also those above the voice count.
    EXPECT_NEAR(c.read(p->voices[0]), c.want, 1e-9) << "parameter " << c.idx;
    EXPECT_NEAR(c.read(p->voices[63]), c.want, 1e-9) << "parameter " << c.idx;
  }
  // The Cutoff takes 17281 times the normalized value: 8640.5 at 0.5, which the filter truncates.
  setNormalized(78, 0.5);
  EXPECT_EQ(p->voices[0].voiceFilter.getCutoffTarget(), 8640);
  EXPECT_EQ(p->voices[63].voiceFilter.getCutoffTarget(), 8640);
}

TEST_F(ParamHandlerTest, OscillatorSwitchesAndShapesRefreshTheEditor) {
  set(29, 1);
  EXPECT_TRUE(p->oscOn[1]);
  EXPECT_TRUE(p->voices[0].oscOn[1]);
  EXPECT_TRUE(p->takeUIRefresh(30));
  set(52, 1);
  EXPECT_TRUE(p->takeUIRefresh(50));
  set(16, 90);
  EXPECT_TRUE(p->takeUIRefresh(11));
  EXPECT_DOUBLE_EQ(p->voices[0].osc[0].startPhase, 0.25);  // the normalized value
}

TEST_F(ParamHandlerTest, EveryRefreshAParameterAsksForIsOneTheEditorTakes) {
  // The editor's timer polls only kUIRefreshParams; a refresh asked for any other parameter
  // would never be carried out.
  auto polled = [](int idx) {
    for (int q : Velkaris::kUIRefreshParams)
      if (q == idx) return true;
    return false;
  };
  for (int i = 0; i < kNumParams; ++i) {
    for (double n : {1.0, 0.5, 0.0}) {
      setNormalized(i, n);
      for (int j = 0; j < kNumParams; ++j)
        if (p->takeUIRefresh(j)) EXPECT_TRUE(polled(j)) << "parameter " << i << " asks to refresh " << j;
    }
  }
}

TEST_F(ParamHandlerTest, WaveTablesAndUserSlots) {
  set(11, 2);
  EXPECT_EQ(p->mipMaps[0].getTableId(), 2);
  EXPECT_TRUE(p->mipMaps[0].isReady());
  // An empty user slot builds nothing: the table stays.
  set(11, 65532);
  EXPECT_EQ(p->mipMaps[0].getTableId(), 2);
  // A loaded slot builds the table from its wave.
  std::vector<double> w(2048);
  for (int i = 0; i < 2048; ++i) w[i] = std::sin(2 * 3.14159265358979 * i / 2048);
  p->waves[1].putFrom(w.data(), 2048, "sine");
  set(11, 65532);
  EXPECT_NE(p->mipMaps[0].getTableId(), 2);
  EXPECT_TRUE(p->mipMaps[0].isReady());
  EXPECT_NEAR(p->mipMaps[0].getSample(0, 0, 512), 1.0, 1e-3);
  // During construction nothing is built.
  p->constructing = true;
  set(30, 3);
  EXPECT_NE(p->mipMaps[1].getTableId(), 3);
  p->constructing = false;
  set(30, 3);
  EXPECT_EQ(p->mipMaps[1].getTableId(), 3);
}

TEST_F(ParamHandlerTest, ChorusOffClearsTheLines) {
  set(87, 1);
  EXPECT_TRUE(p->chorusOn);
  p->setNoteOn(60, 127);
  std::vector<double> l(4800), r(4800);
  double* outs[2] = {l.data(), r.data()};
  p->ProcessBlock(nullptr, outs, 4800);
  ASSERT_GT(p->chorus.size, 0);
  double sum = 0.0;
  for (int i = 0; i < p->chorus.size; ++i) sum += std::fabs(p->chorus.line[0][i]);
  EXPECT_GT(sum, 0.0);
  {
    // Host automation inside the process call.
    const iplug::IPlugVST3::ProcessScope automation(*p);
    set(87, 0);
  }
  EXPECT_FALSE(p->chorusOn);
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < p->chorus.size; ++i) ASSERT_EQ(p->chorus.line[ch][i], 0.0);
}

TEST_F(ParamHandlerTest, XModeOnStartsFromTheFirstOscillator) {
  set(29, 0);
  set(49, 0);
  set(6, 1);
  p->setNoteOn(60, 100);
  p->setNoteOn(62, 100);
  EXPECT_EQ(p->xModeOsc, 0);  // only oscillator 1 is on
  set(6, 0);
  EXPECT_EQ(p->xModeOsc, 0);  // kept while off
  set(6, 1);
  EXPECT_EQ(p->xModeOsc, -1);
  EXPECT_TRUE(p->voices[0].xMode);
  set(10, 0);
  set(49, 1);
  p->setNoteOn(64, 100);
  EXPECT_EQ(p->xModeOsc, 2);  // the first oscillator that is on
}

// Parameter changes from the main thread while the audio thread plays: wave-table rebuilds,
// voice count and unison (which stop every note) and voice parameters. The voices belong to the
// audio thread; the tables are handed over by the mip-maps.
TEST(VelkarisProcessThreads, ParameterChangesWhilePlaying) {
  auto p = std::make_unique<Velkaris>();
  p->OnParamReset(iplug::kReset);
  p->SetSampleRate(48000.0);
  p->SetBlockSize(256);
  p->OnReset();
  p->GetParam(2)->Set(3);
  p->OnParamChange(2);
  for (int idx : {29, 49}) {
    p->GetParam(idx)->Set(1);
    p->OnParamChange(idx);
  }

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  bool finite = true;
  std::thread audio([&] {
    std::vector<double> l(256), r(256);
    double* outs[2] = {l.data(), r.data()};
    int k = 0;
    while (!stop.load()) {
      const int note = 48 + (k % 24);
      p->ProcessMidiMsg(iplug::IMidiMsg(k % 200, 0x90, static_cast<uint8_t>(note), 100));
      p->ProcessMidiMsg(iplug::IMidiMsg(200, 0x80, static_cast<uint8_t>(note - 12 < 48 ? note : note - 12), 0));
      p->ProcessBlock(nullptr, outs, 256);
      for (int i = 0; i < 256; ++i) finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
      ++k;
      blocks.store(k);
    }
  });
  // From the first block on, the audio thread owns the voices.
  while (blocks.load() < 1) std::this_thread::yield();
  const int tables[] = {0, 1, 2, 5, 9, 13};
  for (int i = 0; i < 24; ++i) {
    const int idx = i % 3 == 0 ? 11 : (i % 3 == 1 ? 30 : 50);
    p->GetParam(idx)->Set(tables[i % 6]);
    p->OnParamChange(idx);
    p->GetParam(78)->SetNormalized((i % 10) / 10.0);
    p->OnParamChange(78);
    if (i % 8 == 0) {
      p->GetParam(3)->Set(i % 16 == 0 ? 1 : 0);
      p->OnParamChange(3);
    }
    if (i % 6 == 0) {
      p->GetParam(87)->Set(1);
      p->OnParamChange(87);
    }
  }
  const int before = blocks.load();
  while (blocks.load() < before + 4) std::this_thread::yield();
  stop = true;
  audio.join();
  EXPECT_TRUE(finite);
  // Everything the main thread asked for reached the audio thread.
  EXPECT_TRUE(p->chorusOn);
  EXPECT_EQ(p->mipMaps[2].getTableId(), tables[23 % 6]);
  EXPECT_EQ(p->voiceCount, 8);
  EXPECT_EQ(p->voices[0].voiceFilter.getCutoffTarget(),
            static_cast<int>(kCutoffPitchSpan * p->GetParam(78)->GetNormalized()));
}

}  // namespace

namespace {

// Once the host has started processing, the audio thread may run at any moment: a change made on
// the main thread before the first block waits for that block instead of racing with it.
TEST_F(ParamHandlerTest, ChangesAfterProcessingStartsWaitForTheNextBlock) {
  p->OnProcessingStarted();
  set(0, 0.25);  // volume
  EXPECT_NE(p->volume, 0.25);
  double left[16] = {}, right[16] = {};
  double* outs[2] = {left, right};
  p->ProcessBlock(nullptr, outs, 16);
  EXPECT_EQ(p->volume, 0.25);
  // This thread processed that block, but only while the call ran: now it is the main thread.
  set(0, 0.75);
  EXPECT_NE(p->volume, 0.75);
  p->ProcessBlock(nullptr, outs, 16);
  EXPECT_EQ(p->volume, 0.75);
  // A reset (processing stopped) makes main-thread changes immediate again.
  p->OnReset();
  set(0, 0.5);
  EXPECT_EQ(p->volume, 0.5);
}

}  // namespace
