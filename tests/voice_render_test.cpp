// The voice renderer: the sounding-voices path and the vector-lanes path (on every instruction set
// this processor runs) give the reference loop's output bit for bit, over varied patches, voice
// counts and block sizes; idle voices cost no visit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render_driver.h"
#include "support/patches.h"
#include "velkaris.h"
#include "voice.render.h"

namespace {

using testsupport::buildTable;
using Path = VoiceRenderer::Path;

constexpr double kFs = 48000.0;
constexpr int kLength = 9000;

struct Case {
  const char* name;
  std::function<void(RenderDriver&)> patch;
  // Between the two halves of the render (a parameter moving while notes sound); may be empty.
  std::function<void(RenderDriver&)> midway;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void saw3(RenderDriver& d) {
  for (int k = 0; k < 3; ++k)
    buildTable(d.mipMaps[k], 16, [](int w, int i) {
      return std::sin(2 * std::numbers::pi * i / 2048.0) * (1.0 - w / 20.0) +
             (w / 20.0) * (1.0 - 2.0 * i / 2048.0);
    });
  for (int p : {10, 29, 49}) d.setParam(p, 1, 1);
  for (int k = 0; k < 3; ++k) d.setParam(69 + k, 0.7, 0.7);
  d.setParam(78, 9000, 9000 / 17281.0);
  d.setParam(79, 0.4, 0.4);
  for (int g : {93, 100, 107, 114}) {
    d.setParam(g + 3, 0.2, 0.2);
    d.setParam(g + 4, 0.4, 0.4);
    d.setParam(g + 5, 0.5, 0.5);
    d.setParam(g + 6, 0.2, 0.2);
  }
}

const std::vector<Case>& cases() {
  static const std::vector<Case> list = {
      {"Heavy", [](RenderDriver& d) { testsupport::heavyPatch(d); },
       [](RenderDriver& d) { d.setParam(78, 2000, 2000 / 17281.0); }},  // the cutoff glides
      {"SawPulsePWM",
       [](RenderDriver& d) {
         for (unsigned id = 0; id < 3; ++id) buildTable(d.mipMaps[id], 1, testsupport::saw, id);
         for (int p : {10, 29, 49}) d.setParam(p, 1, 1);
         for (int p : {12, 31, 51}) d.setParam(p, 0.3, 0.3);
         for (int p : {14, 33, 53}) d.setParam(p, 0.5, 0.75);
         for (int p : {15, 34, 54}) d.setParam(p, 14, 0.7);  // MG1+
         d.setParam(77, 1, 0.5);                              // 12 dB low-pass
         d.setParam(78, 7000, 7000 / 17281.0);
         d.setParam(79, 0.9, 0.9);
         d.setParam(125, 1.0, 1.0);
         d.setParam(126, 1, 0.05);
         d.synth().mgs[0].setPeriod(50);
       },
       {}},
      {"StepModeHighPass",
       [](RenderDriver& d) {
         saw3(d);
         for (int p : {13, 32, 52}) d.setParam(p, 1, 1);  // Step
         for (int p : {12, 31, 51}) d.setParam(p, 0.55, 0.55);
         d.setParam(77, 2, 1.0);  // 24 dB high-pass
         d.setParam(72, 0.3, 0.3);
         d.setParam(80, 128, 1.0);
       },
       [](RenderDriver& d) { d.setParam(79, 0.95, 0.95); }},
      {"SyncAndFM",
       [](RenderDriver& d) {
         saw3(d);
         d.setParam(37, 2, 1.0);  // osc 2 synced to osc 3
         d.setParam(57, 1, 0.5);  // osc 3 synced to osc 1
         d.setParam(43, 7, 0.8);
         d.setParam(63, -5, 0.3);
         d.setParam(38, 0.7, 0.7);
         d.setParam(39, 1, 1.0);  // osc 2 hears osc 3
         d.setParam(58, 0.5, 0.5);
         d.setParam(59, 0, 0.0);  // osc 3 hears osc 2
         d.setParam(40, 0.8, 0.9);
         d.setParam(41, 19, 0.9);  // from EG 1
         d.setParam(60, -0.6, 0.2);
         d.setParam(61, 2, 0.1);  // from MW
         d.setParam(56, 0.25, 0.25);
         d.setParam(55, 1, 1.0);
         d.setParam(17, 1, 1.0);
       },
       {}},
      {"AmplitudeModulation",
       [](RenderDriver& d) {
         saw3(d);
         d.setParam(18, 0.8, 0.8);
         d.setParam(19, 0.5, 0.5);
         d.setParam(20, 0.6, 0.8);
         d.setParam(21, 20, 1.0);  // AM depth from EG 2
         d.setParam(27, -0.6, 0.2);
         d.setParam(28, 18, 0.9);  // osc 1 level from the amp EG
         d.setParam(47, 0.7, 0.85);
         d.setParam(48, 5, 0.25);  // osc 2 from MG 1
         d.setParam(67, -1, 0.0);
         d.setParam(68, 11, 0.5);  // osc 3 from velocity
         d.setParam(85, 0.8, 0.9);
         d.setParam(86, 15, 0.7);  // amplifier from MG2+
         d.setParam(82, 3000, 0.6);
         d.setParam(83, 2, 0.1);  // cutoff from the wheel
         d.setParam(94, -1, 0.0);  // inverted filter envelope
         d.setParam(81, 6000, 0.7);
         d.setParam(115, -0.5, 0.25);
         d.setParam(131, 1, 1.0);
         d.setParam(132, 1, 0.05);
         d.setParam(100, 1, 1.0);  // single-trigger amp EG
       },
       {}},
      {"XMode",
       [](RenderDriver& d) {
         saw3(d);
         d.setParam(6, 1, 1.0);
         d.setParam(38, 0.6, 0.6);
         d.setParam(72, 0.2, 0.2);
         for (int k = 0; k < 4; ++k) d.setParam(73 + k, 0, 0.2 * k + 0.1);
       },
       {}},
      {"PortamentoLegato",
       [](RenderDriver& d) {
         saw3(d);
         d.setParam(8, 0.05, 0.2);
         d.setParam(9, 1, 1.0);
         d.setParam(7, 2, 0.6);
       },
       [](RenderDriver& d) { d.controller(d.position() + 100, RenderDriver::Controller::kPitchBend, 0.4); }},
      {"Modulators",
       [](RenderDriver& d) {
         saw3(d);
         d.synth().mgs[0].type = MG::kSampleHold;
         d.synth().mgs[0].setPeriod(30);
         d.synth().mgs[1].setPeriod(90);
         d.synth().mgs[2].setPeriod(120);
         d.setParam(125, -0.5, 0.25);
         d.setParam(126, 1, 0.05);
         d.setParam(131, 0.8, 0.9);
         d.setParam(132, 9, 0.45);  // PB+
         d.setParam(136, 0.3, 0.7);
         d.setParam(137, 16, 0.8);  // Vib+
         d.setParam(45, 500, 0.6);
         d.setParam(46, 6, 0.3);  // osc 2 pitch from MG 2
         d.setParam(33, 0.5, 0.75);
         d.setParam(34, 15, 0.7);
         d.setParam(82, -4000, 0.3);
         d.setParam(83, 5, 0.25);  // cutoff from MG 1
       },
       {}},
      {"NoiseOnly",
       [](RenderDriver& d) {
         saw3(d);
         for (int p : {10, 29, 49}) d.setParam(p, 0, 0);
         d.setParam(72, 1, 1.0);
         d.setParam(76, 0, 0.8);
         d.setParam(80, 128, 1.0);
       },
       {}},
      {"OutOfRangePitch",
       [](RenderDriver& d) {
         saw3(d);
         d.setParam(22, 3, 1.0);  // 2'
         d.setParam(23, 12, 1.0);
         d.setParam(42, 0, 0.0);  // 16'
         d.setParam(43, -12, 0.0);
         d.setParam(37, 1, 0.5);
       },
       {}},
      {"PansCentredMidway",  // left and right filters hold different states after the move
       [](RenderDriver& d) { testsupport::heavyPatch(d); },
       [](RenderDriver& d) {
         for (int k = 0; k < 4; ++k) d.setParam(73 + k, 0, 0.5);
       }},
      {"TwoWavesToTheLast",  // the second wave of the last one is itself
       [](RenderDriver& d) {
         saw3(d);
         for (int k = 0; k < 3; ++k)
           buildTable(d.mipMaps[k], 2, [](int w, int i) { return w ? (i < 700 ? 0.9 : -0.9) : std::sin(i * 0.003); });
         for (int p : {13, 32, 52}) d.setParam(p, 0, 0);  // Interpolate
         for (int p : {12, 31, 51}) d.setParam(p, 0.8, 0.8);
         for (int p : {14, 33, 53}) d.setParam(p, 0.6, 0.8);
         for (int p : {15, 34, 54}) d.setParam(p, 14, 0.7);  // MG1+
       },
       [](RenderDriver& d) {
         for (int p : {12, 31, 51}) d.setParam(p, 1.0, 1.0);
       }},
      {"MixedConfigurations",
       [](RenderDriver& d) {
         testsupport::heavyPatch(d);
         // Voices that differ from their neighbours split the lanes into groups.
         for (int k = 0; k < RenderDriver::kMaxVoices; ++k) {
           if (k % 3 == 1) d.voice(k).setParam(77, 2, 1.0);
           if (k % 4 == 2) d.voice(k).setParam(49, 0, 0.0);
           if (k % 5 == 3) d.voice(k).setParam(28, 17, 0.85);
         }
       },
       {}},
  };
  return list;
}

// Notes on every voice in use, starting and ending inside ticks, with a retrigger, the pedal, and
// a voice that stops and starts again.
void schedule(RenderDriver& d, int voices) {
  d.sustain(1000, true);
  d.sustain(5200, false);
  for (int k = 0; k < voices; ++k) {
    d.noteOn(5 + 37 * k % 2900, k, 36 + (k * 7) % 48, 40 + (k * 13) % 87, k % 3);
    if (k % 2 == 0) d.noteOff(2500 + 53 * k % 3000, k);
    if (k % 3 == 1) d.noteOff(600 + 41 * k % 2000, k);
  }
  d.noteOn(3100, 0, 67, 90, 1);  // voice 0 again (sounding or not)
  d.noteOn(4100, voices - 1, 50, 70, 2);
  d.noteOff(6000, 0, true);
  d.noteOn(7001, 0, 43, 127, 2);
}

struct Output {
  std::vector<double> left, right;
};

Output render(const Case& c, int voices, int block, Path path) {
  Velkaris::resetNoise();
  MG::resetRandom();
  RenderDriver d(kFs, voices);
  d.renderer.setPath(path);
  c.patch(d);
  schedule(d, voices);
  Output o;
  std::vector<double> r1, r2;
  std::vector<double> l1 = d.run(kLength / 2, block, &r1);
  if (c.midway) c.midway(d);
  std::vector<double> l2 = d.run(kLength - kLength / 2, block, &r2);
  o.left = l1;
  o.left.insert(o.left.end(), l2.begin(), l2.end());
  o.right = r1;
  o.right.insert(o.right.end(), r2.begin(), r2.end());
  return o;
}

// Index of the first sample whose bits differ, -1 when none does.
int firstDifference(const std::vector<double>& a, const std::vector<double>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return static_cast<int>(i);
  return a.size() == b.size() ? -1 : static_cast<int>(a.size());
}

void expectSame(const Output& ref, const Output& got, const std::string& what) {
  const int l = firstDifference(ref.left, got.left);
  const int r = firstDifference(ref.right, got.right);
  EXPECT_EQ(l, -1) << what << ": left " << (l >= 0 ? ref.left[l] : 0.0) << " vs "
                   << (l >= 0 ? got.left[l] : 0.0);
  EXPECT_EQ(r, -1) << what << ": right";
}

double energy(const Output& o) {
  double e = 0.0;
  for (double x : o.left) e += x * x;
  return e;
}

class VoiceRenderPaths : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { VoiceRenderer::forceLaneTarget(0); }
};

TEST_P(VoiceRenderPaths, EveryPathMatchesTheReferenceBitForBit) {
  const Case& c = GetParam();
  int targets = 0;
  const VoiceRenderer::Target* t = VoiceRenderer::laneTargets(&targets);
  ASSERT_GT(targets, 0);
  struct Shape {
    int voices, block;
  };
  for (const Shape s : {Shape{1, 480}, Shape{5, 37}, Shape{64, 256}}) {
    const Output ref = render(c, s.voices, s.block, Path::kReference);
    ASSERT_GT(energy(ref), 0.0) << c.name << ": the patch must sound";
    const std::string shape = std::string(c.name) + " voices " + std::to_string(s.voices) +
                              " block " + std::to_string(s.block);
    expectSame(ref, render(c, s.voices, s.block, Path::kScalar), shape + " scalar");
    for (int i = 0; i < targets; ++i) {
      VoiceRenderer::forceLaneTarget(t[i].bits);
      expectSame(ref, render(c, s.voices, s.block, Path::kLanes), shape + " lanes " + t[i].name);
    }
    VoiceRenderer::forceLaneTarget(0);
  }
}

INSTANTIATE_TEST_SUITE_P(Patches, VoiceRenderPaths, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// A voice whose amplifier envelope ended is dropped at a tick start; a note-on at that very sample
// brings it back before any sample renders it silent, so it keeps its oscillators' last outputs
// (which its linear FM hears), as the reference loop does.
TEST(VoiceRender, VoiceRestartedAtTheTickThatEndsItKeepsItsHistory) {
  auto setup = [](RenderDriver& d) {
    saw3(d);
    d.setParam(38, 1.0, 1.0);  // osc 2 hears osc 1
    d.setParam(106, 0.0, 0.0);  // amp release 0
    d.noteOn(0, 0, 60, 100);
    d.noteOff(700, 0);
  };
  // Find the tick at whose start the voice goes silent.
  int64_t restart = -1;
  {
    RenderDriver probe(kFs, 1);
    setup(probe);
    const int tick = probe.tickLength();
    std::vector<double> l(tick), r(tick);
    for (int t = 0; t < 2000 && restart < 0; ++t) {
      probe.render(l.data(), r.data(), tick);
      if (probe.voice(0).active && !probe.voice(0).ampEG.isOn()) restart = (t + 1) * int64_t{tick};
    }
  }
  ASSERT_GT(restart, 0);
  auto run = [&](Path path) {
    Velkaris::resetNoise();
    RenderDriver d(kFs, 1);
    d.renderer.setPath(path);
    setup(d);
    d.noteOn(restart, 0, 60, 100);
    Output o;
    o.left = d.run(static_cast<int>(restart) + 500, 64, &o.right);
    return o;
  };
  const Output ref = run(Path::kReference);
  expectSame(ref, run(Path::kScalar), "scalar");
  expectSame(ref, run(Path::kLanes), "lanes");
}

// The whole instrument with the chorus on: the sounding voices in lanes and the chorus skipping
// its silence give the reference loop's output (every voice, the chorus computing zeros) bit for
// bit, through notes, a silence long enough for the chorus to fall quiet, and notes again.
TEST(VoiceRender, InstrumentWithChorusSkippingSilenceMatchesTheReference) {
  constexpr int kBlock = 480;
  auto play = [](bool reference, bool* wentQuiet) {
    Velkaris::resetNoise();
    MG::resetRandom();
    auto p = std::make_unique<Velkaris>();
    p->OnParamReset(iplug::kReset);
    p->SetSampleRate(kFs);
    p->SetBlockSize(kBlock);
    p->OnReset();
    auto set = [&](int idx, double value) {
      p->GetParam(idx)->Set(value);
      p->OnParamChange(idx);
    };
    set(2, 3);  // 8 voices
    for (int idx : {10, 29, 49}) set(idx, 1);
    for (int idx : {15, 34, 54}) set(idx, 14);
    set(72, 0.5);
    set(87, 1);  // chorus
    p->renderer.setPath(reference ? Path::kReference : Path::kLanes);
    p->chorus.skipSilence = !reference;
    std::vector<double> out;
    double l[kBlock], r[kBlock];
    double* outs[2] = {l, r};
    for (int b = 0; b < 560; ++b) {
      if (b == 0 || b == 500)
        for (int k = 0; k < 5; ++k)
          p->ProcessMidiMsg(iplug::IMidiMsg(5 + k * 37, 0x90, static_cast<uint8_t>(48 + 5 * k), 100));
      if (b == 20 || b == 530)
        for (int k = 0; k < 5; ++k)
          p->ProcessMidiMsg(iplug::IMidiMsg(k * 11, 0x80, static_cast<uint8_t>(48 + 5 * k), 0));
      p->ProcessBlock(nullptr, outs, kBlock);
      out.insert(out.end(), l, l + kBlock);
      out.insert(out.end(), r, r + kBlock);
      if (p->chorus.quiet) *wentQuiet = true;
    }
    return out;
  };
  bool refQuiet = false, quiet = false;
  const std::vector<double> ref = play(true, &refQuiet);
  const std::vector<double> got = play(false, &quiet);
  EXPECT_TRUE(quiet) << "the chorus never skipped";
  double e = 0.0;
  for (double x : ref) e += x * x;
  ASSERT_GT(e, 0.0);
  EXPECT_EQ(firstDifference(ref, got), -1);
}

// With nothing sounding the renderer visits no voice: voices above those that sound are never
// touched, and a voice that ends leaves the record.
TEST(VoiceRender, OnlySoundingVoicesAreVisited) {
  RenderDriver d(kFs, 64);
  saw3(d);
  d.setParam(106, 0.0, 0.0);
  d.noteOn(0, 3, 60, 100);
  d.noteOff(400, 3);
  d.run(300);
  EXPECT_EQ(d.renderer.activeMask(), uint64_t{1} << 3);
  d.run(48000);
  EXPECT_FALSE(d.voice(3).active);
  EXPECT_EQ(d.renderer.activeMask(), 0u);
}

}  // namespace
