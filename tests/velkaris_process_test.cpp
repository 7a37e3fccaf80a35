// The instrument's real-time path: MIDI intake, control ticks across blocks, voice allocation,
// controllers and learned controllers, measured on what ProcessBlock renders.
#include <gtest/gtest.h>

#include <climits>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "mts/libMTSClient.h"
#include "render_driver.h"
#include "velkaris.h"
#include "velkaris.param.h"
#include "voice.h"
#include "support/alloc.h"
#include "support/measure.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using TestSynth = Velkaris;

// What the host is told about parameters the instrument moved itself.
struct EditRecorder : iplug::IHostBridge {
  void InformHostOfParamChange(int idx, double normalized) override { edits.push_back({idx, normalized}); }
  std::vector<std::pair<int, double>> edits;
};

double dB(double a) { return 20.0 * std::log10(a); }

// Amplitude of frequency freq (Hz) in x[from, from + n), Hann window.
double amplitudeAt(const std::vector<double>& x, size_t from, size_t n, double freq, double fs) {
  return testsupport::hannAmplitude(x.data() + from, n, freq, fs);
}

double peakFrequency(const std::vector<double>& x, size_t from, size_t n, double lo, double hi,
                     double fs) {
  double best = lo, bestA = -1.0;
  for (double f = lo; f <= hi; f += 0.25) {
    const double a = amplitudeAt(x, from, n, f, fs);
    if (a > bestA) {
      bestA = a;
      best = f;
    }
  }
  return best;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Velkaris::resetNoise();
    MG::resetRandom();
    p = std::make_unique<TestSynth>();
  }
  // The host's initialisation, the first reset and the activation (which applies every parameter
  // again: the reset left the filters at pitch 0 until their next cutoff).
  void start(double rate = 48000.0, int block = 512) {
    p->OnParamReset(iplug::kReset);
    p->SetSampleRate(rate);
    p->SetBlockSize(block);
    p->OnReset();
    p->OnActivate(true);
  }
  void set(int idx, double value) {
    p->GetParam(idx)->Set(value);
    p->OnParamChange(idx);
  }
  void midi(int offset, int status, int d1, int d2) {
    p->ProcessMidiMsg(iplug::IMidiMsg(offset, static_cast<uint8_t>(status),
                                      static_cast<uint8_t>(d1), static_cast<uint8_t>(d2)));
  }
  // Renders n samples in blocks of blockSize into left (and right).
  std::vector<double> render(int n, int blockSize = 512, std::vector<double>* rightOut = nullptr) {
    std::vector<double> l(n), r(n);
    for (int done = 0; done < n; done += blockSize) {
      const int b = std::min(blockSize, n - done);
      double* outs[2] = {l.data() + done, r.data() + done};
      p->ProcessBlock(nullptr, outs, b);
    }
    if (rightOut) *rightOut = std::move(r);
    return l;
  }
  void block(int n) { render(n, n); }
  // Renders blocks of one tick until done() holds, giving other threads a moment between blocks
  // (what the audio thread hands on may be carried out elsewhere); false if it never does.
  bool renderUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
      block(p->samplesPerTick);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
  }
  std::unique_ptr<TestSynth> p;
};

TEST_F(ProcessTest, NotesSoundAtTheirPitch) {
  start();
  for (const auto& [note, hz] : std::vector<std::pair<int, double>>{{69, 440.0}, {57, 220.0}}) {
    midi(0, 0x90, note, 100);
    const std::vector<double> x = render(24000);
    EXPECT_NEAR(peakFrequency(x, 4000, 16384, hz * 0.9, hz * 1.1, 48000.0), hz, 0.5) << note;
    midi(0, 0x80, note, 0);
    render(48000);
  }
}

TEST_F(ProcessTest, OutputIsExactlyZeroWithoutVoices) {
  start();
  std::vector<double> r;
  const std::vector<double> l = render(5000, 333, &r);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(l[i], 0.0);
    ASSERT_EQ(r[i], 0.0);
  }
}

// Everything given before the first block: the queue counts the offsets down tick by tick, so
// the block sizes cannot change what is heard.
TEST_F(ProcessTest, OddBlockSizesRenderTheSameAsOneBlock) {
  auto play = [&](const std::vector<int>& sizes, int total) {
    Velkaris::resetNoise();
    MG::resetRandom();
    p = std::make_unique<TestSynth>();
    start(44100.0, 8192);  // every event below falls inside the host's block
    set(2, 3);  // 8 voices
    set(121, 5.0);
    set(125, 0.3);  // MG 1 moves the pitch
    set(87, 1);     // chorus on
    const int ev[][4] = {{0, 0x90, 60, 100},    {77, 0x90, 64, 90},   {301, 0xB0, 64, 127},
                         {900, 0x80, 60, 0},    {1203, 0xE0, 0, 80},  {2000, 0x90, 67, 70},
                         {2500, 0xB0, 1, 100},  {3001, 0xB0, 64, 0},  {3333, 0xD0, 90, 0},
                         {4000, 0x80, 64, 0},   {4410, 0x90, 72, 127}, {5000, 0xA0, 72, 50},
                         {6001, 0x80, 72, 0},   {6002, 0x80, 67, 0}};
    for (const auto& e : ev) midi(e[0], e[1], e[2], e[3]);
    std::vector<double> l(total), r(total);
    int done = 0;
    for (size_t k = 0; done < total; ++k) {
      const int b = std::min(sizes[k % sizes.size()], total - done);
      double* outs[2] = {l.data() + done, r.data() + done};
      p->ProcessBlock(nullptr, outs, b);
      done += b;
    }
    l.insert(l.end(), r.begin(), r.end());
    return l;
  };
  const int total = 12000;
  const std::vector<double> whole = play({total}, total);
  const std::vector<double> odd = play({1, 7, 43, 44, 45, 13, 301, 97, 2}, total);
  double energy = 0.0;
  for (double v : whole) energy += v * v;
  EXPECT_GT(energy, 1.0);
  ASSERT_EQ(whole.size(), odd.size());
  for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i], odd[i]) << "sample " << i;
}

// A note-on at offset k of a block fires at sample c + k of the block, c being the samples of a tick
// carried into it: in blocks of any size a note starts at the first tick start at or after its
// block's start, plus its offset. Until then the output is exactly 0.
TEST_F(ProcessTest, NotesStartAtTheirSampleInBlocksOfAnySize) {
  for (int size : {1, 7, 43, 44, 45, 301}) {
    for (int at : {0, 37, 1000, 2345}) {
      SCOPED_TRACE(testing::Message() << "blocks of " << size << ", note at " << at);
      p = std::make_unique<TestSynth>();
      start(44100.0, 512);
      const int tick = p->samplesPerTick;
      const int blockStart = at / size * size, k = at - blockStart;
      const int expected = blockStart + (tick - blockStart % tick) % tick + k;
      const int n = expected + 2 * tick;
      std::vector<double> l(n), r(n);
      for (int done = 0; done < n; done += size) {
        if (done == blockStart) midi(k, 0x90, 69, 100);
        double* outs[2] = {l.data() + done, r.data() + done};
        p->ProcessBlock(nullptr, outs, std::min(size, n - done));
      }
      int first = 0;
      while (first < n && l[first] == 0.0 && r[first] == 0.0) ++first;
      EXPECT_EQ(first, expected);
    }
  }
}

// In unison every voice in use plays the note and the sum is divided by the square root of the
// voice count: n alike voices (no detune, no spread) sound sqrt(n) times as loud as one.
TEST_F(ProcessTest, UnisonDividesByTheRootOfTheVoiceCount) {
  auto levelDb = [&](int voicesIndex, bool unison) {
    p = std::make_unique<TestSynth>();
    start();
    set(4, 0.0);  // no detune
    set(5, 0.0);  // no spread
    set(2, voicesIndex);
    set(3, unison);
    midi(0, 0x90, 69, 100);
    return dB(amplitudeAt(render(24000), 4800, 16384, 440.0, 48000.0));
  };
  const double one = levelDb(2, false);
  EXPECT_GT(one, -20.0);
  EXPECT_NEAR(levelDb(2, true) - one, dB(std::sqrt(4.0)), 0.01);
  EXPECT_NEAR(levelDb(4, true) - one, dB(std::sqrt(16.0)), 0.01);
}

// The audio path takes no memory from the heap while playing: MIDI in, notes starting and ending
// on every voice (in vector lanes), the chorus, blocks of any length.
TEST_F(ProcessTest, PlayingAllocatesNothing) {
  start(48000.0, 512);
  set(2, 6);  // 64 voices
  for (int idx : {10, 29, 49}) set(idx, 1);
  set(72, 0.5);  // noise
  set(87, 1);    // chorus
  set(106, 0.1); // short amp release: voices end and start within the test
  double l[512], r[512];
  double* outs[2] = {l, r};
  auto play = [&](int blocks) {
    for (int b = 0; b < blocks; ++b) {
      for (int k = 0; k < 8; ++k) {
        midi((b * 61 + k * 37) % 300, 0x90, 30 + (b * 8 + k) % 90, 100);
        midi((b * 53 + k * 41) % 500, 0x80, 30 + (b * 8 + k + 50) % 90, 0);
      }
      p->ProcessBlock(nullptr, outs, 100 + (b * 97) % 413);
    }
  };
  play(20);  // warm-up: this thread's first read section
  testsupport::alloc::Watch& watch = testsupport::alloc::thisThread();
  watch.count = 0;
  watch.armed = true;
  play(200);
  watch.armed = false;
  EXPECT_EQ(watch.count, 0);
  int sounding = 0;
  for (const Voice& v : p->voices) sounding += v.active ? 1 : 0;
  EXPECT_GT(sounding, 8);
}

TEST_F(ProcessTest, ControllerTimingFollowsTheOffsetRule) {
  start(44100.0);
  ASSERT_EQ(p->samplesPerTick, 44);
  // Offset 120 becomes 142: applied at the fourth tick start (sample 132).
  midi(120, 0xE0, 0, 0);
  block(132);
  EXPECT_EQ(p->pitchBend, 0.0);
  block(1);
  EXPECT_EQ(p->pitchBend, -1.0);
  block(43);  // end of that tick

  // Offset 30 at the first tick start, offset 44 (not above the tick) at the second.
  midi(30, 0xE0, 0, 64);
  midi(44, 0xE0, 127, 127);
  block(1);
  EXPECT_EQ(p->pitchBend, 0.0);
  block(43);
  EXPECT_EQ(p->pitchBend, 0.0);
  block(1);
  EXPECT_EQ(p->pitchBend, 8191.0 / 8192.0);
  block(43);

  // The pedal keeps its offset and acts at its very sample.
  midi(0, 0x90, 60, 100);
  midi(120, 0xB0, 64, 127);
  block(120);
  EXPECT_FALSE(p->voices[0].sustained);
  block(1);
  EXPECT_TRUE(p->voices[0].sustained);
}

TEST_F(ProcessTest, ControllersChannelPressureAndPolyPressure) {
  start();
  set(2, 2);  // 4 voices
  midi(0, 0x90, 60, 100);
  midi(0, 0x90, 64, 100);
  midi(0, 0xB0, 1, 127);
  midi(0, 0xD0, 127, 0);
  block(48);
  // Pressure is applied at the tick start, so only to voices already playing.
  midi(1, 0xA0, 64, 127);
  block(48);
  EXPECT_EQ(p->modWheel, 1.0);
  EXPECT_EQ(p->channelPressure, 127 * (1.0 / 127.0));
  EXPECT_EQ(p->voices[1].polyPressure, 127 * (1.0 / 127.0));
  EXPECT_EQ(p->voices[0].polyPressure, 0.0);
  EXPECT_EQ(p->voices[2].polyPressure, 0.0);  // not active
  // Controllers of every channel act alike.
  midi(0, 0xB5, 1, 0);
  block(48);
  EXPECT_EQ(p->modWheel, 0.0);
}

TEST_F(ProcessTest, NoteOnWithVelocityZeroIsANoteOff) {
  start();
  midi(0, 0x93, 60, 100);
  midi(10, 0x9F, 60, 0);
  block(48);
  EXPECT_TRUE(p->voices[0].active);
  EXPECT_FALSE(p->voices[0].gate);
  EXPECT_EQ(p->highestPressedKey(), -1);
}

TEST_F(ProcessTest, EqualOffsetsKeepTheirOrder) {
  start();
  midi(5, 0x90, 60, 100);
  midi(5, 0x80, 60, 0);
  midi(5, 0x90, 62, 100);
  block(48);
  EXPECT_EQ(p->voices[0].note, 62);
  EXPECT_TRUE(p->voices[0].gate);
}

TEST_F(ProcessTest, ANoteDueInASplitTickFiresInTheNextBlock) {
  start(44100.0);
  block(14);  // the first tick has 30 samples left
  EXPECT_EQ(p->samplesLeftInTick, 30);
  midi(0, 0x90, 60, 100);  // counted from the next tick's start, not from this block's
  block(30);
  EXPECT_FALSE(p->voices[0].active);
  block(1);
  EXPECT_TRUE(p->voices[0].active);
  block(43);

  // Offset 35 of a tick of which 30 samples fall at the end of one block: the sixth sample of the
  // next block.
  midi(35, 0x90, 64, 100);
  block(30);
  EXPECT_EQ(p->samplesLeftInTick, 14);
  EXPECT_EQ(p->highestPressedKey(), 60);
  block(5);
  EXPECT_EQ(p->highestPressedKey(), 60);
  block(1);
  EXPECT_EQ(p->highestPressedKey(), 64);
}

TEST_F(ProcessTest, AllNotesOffControllersAndIgnoredOnes) {
  start();
  set(2, 3);
  midi(0, 0x90, 60, 100);
  midi(0, 0x90, 64, 100);
  midi(0, 0xB0, 64, 127);
  block(48);
  for (int cc : {121, 122, 124, 125, 126, 127}) midi(0, 0xB0, cc, 0);
  block(48);
  EXPECT_TRUE(p->voices[0].gate);
  EXPECT_TRUE(p->sustain);
  midi(0, 0xB0, 123, 0);  // at its sample, pedal or not
  EXPECT_TRUE(p->voices[0].gate);
  block(1);
  EXPECT_FALSE(p->sustain);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(p->voices[i].gate);
    EXPECT_FALSE(p->voices[i].sustained);
  }
  EXPECT_EQ(p->highestPressedKey(), -1);
  EXPECT_TRUE(p->noteEvents.empty());
  // Released for real: the amplifier envelope ends and the voices fall silent.
  render(48000 * 4);
  EXPECT_FALSE(p->voices[0].active);
}

// A MIDI program change during playback recalls the program once the block has run: the current
// program and its sound (here the volume, heard in a new note).
TEST_F(ProcessTest, ProgramChangeThruAndSystemMessages) {
  start();
  set(0, 0.25);         // program 5 holds the sound at a quarter volume ...
  p->RestorePreset(5);  // (empty: it takes the sound playing)
  p->RestorePreset(0);  // ... program 0 at the default half
  ASSERT_EQ(p->volume, 0.5);
  midi(0, 0x90, 69, 100);
  const double before = dB(amplitudeAt(render(24000), 4800, 16384, 440.0, 48000.0));
  midi(10, 0xC0, 5, 0);
  // The worker recalls it; the messages behind it wait until the recalled values are applied.
  EXPECT_TRUE(renderUntil([&] { return p->GetCurrentPresetIdx() == 5 && !p->programChangeHeld(); }));
  EXPECT_EQ(p->volume, 0.25);
  midi(0, 0x90, 69, 100);
  const double after = dB(amplitudeAt(render(24000), 4800, 16384, 440.0, 48000.0));
  EXPECT_NEAR(after - before, dB(0.5), 0.01);
  // Ignored when asked to, and for a program the list does not have.
  p->ignoreProgramChange = true;
  midi(0, 0xC0, 6, 0);
  block(4800);
  p->ignoreProgramChange = false;
  midi(0, 0xC0, 64, 0);
  block(4800);
  EXPECT_EQ(p->GetCurrentPresetIdx(), 5);
  p->ignoreProgramChange = true;
  midi(0, 0xF8, 0, 0);
  midi(0, 0x40, 0, 0);
  EXPECT_TRUE(p->midiQueue.Empty());
  EXPECT_EQ(p->NMidiOut(), 0);
  // With MIDI Thru every message also goes out unchanged, ignored kinds included.
  p->midiThru = true;
  midi(3, 0xC0, 6, 0);
  midi(4, 0xF8, 0, 0);
  midi(5, 0xB0, 121, 0);
  midi(6, 0x91, 60, 0);
  ASSERT_EQ(p->NMidiOut(), 4);
  EXPECT_EQ(p->GetMidiOut(0).mStatus, 0xC0);
  EXPECT_EQ(p->GetMidiOut(1).mStatus, 0xF8);
  EXPECT_EQ(p->GetMidiOut(3).mStatus, 0x91);
  EXPECT_EQ(p->GetMidiOut(3).mOffset, 6);
}

TEST_F(ProcessTest, LearnedControllerMovesItsParameter) {
  start();
  EditRecorder host;
  p->SetHostBridge(&host);
  p->controllerMap.set(7, 78);
  midi(0, 0x90, 60, 100);
  midi(0, 0xB0, 7, 127);  // the Cutoff is at 1 already: nothing moves
  block(48);
  EXPECT_TRUE(host.edits.empty());
  midi(0, 0xB0, 7, 0);
  block(48);
  EXPECT_EQ(p->GetParam(78)->GetNormalized(), 0.0);
  ASSERT_EQ(host.edits.size(), 1u);
  EXPECT_EQ(host.edits[0].first, 78);
  EXPECT_EQ(host.edits[0].second, 0.0);
  EXPECT_EQ(p->voices[0].voiceFilter.getCutoffTarget(), 0);
  midi(0, 0xB0, 7, 0);
  block(48);
  EXPECT_EQ(host.edits.size(), 1u);
  // A value between the parameter's steps moves it to the nearest step.
  midi(0, 0xB0, 7, 64);
  block(48);
  EXPECT_EQ(host.edits.size(), 2u);
  EXPECT_NEAR(p->GetParam(78)->GetNormalized(), 64 / 127.0, 1e-3);
  EXPECT_EQ(p->voices[0].voiceFilter.getCutoffTarget(),
            static_cast<int>(kCutoffPitchSpan * p->GetParam(78)->GetNormalized()));
  // Unbound controllers and bindings outside the parameters do nothing.
  p->controllerMap.set(8, 500);
  midi(0, 0xB0, 8, 1);
  midi(0, 0xB0, 9, 1);
  block(48);
  EXPECT_EQ(host.edits.size(), 2u);
  p->SetHostBridge(nullptr);
}

// Controllers learned for the voice count, the unison mode and oscillator 1's wave table take effect
// at the start of the tick they fall in, so the notes later in that tick play under them.
TEST_F(ProcessTest, LearnedVoiceCountUnisonAndWaveTableActWithinTheirTick) {
  // The voice count from 4 to 1: of two notes in the tick the later one keeps the only voice.
  start();
  set(2, 2);
  p->controllerMap.set(20, 2);
  midi(0, 0xB0, 20, 0);
  midi(2, 0x90, 60, 100);
  midi(3, 0x90, 64, 100);
  block(48);
  EXPECT_EQ(p->voiceCount, 1);
  EXPECT_EQ(p->voices[0].note, 64);
  EXPECT_TRUE(p->voices[0].gate);
  EXPECT_FALSE(p->voices[1].active);
  EXPECT_EQ(p->highestPressedKey(), 64);

  // Unison on: the note in the same tick starts every voice in use.
  p = std::make_unique<TestSynth>();
  start();
  set(2, 2);
  p->controllerMap.set(21, 3);
  midi(0, 0xB0, 21, 127);
  midi(5, 0x90, 60, 100);
  block(48);
  EXPECT_TRUE(p->unison);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(p->voices[i].gate && p->voices[i].note == 60) << i;

  // Wave table 1 from Sine to Saw (a controller at 0 selects id 0): the note heard is a saw.
  p = std::make_unique<TestSynth>();
  start();
  set(11, eROMTable_Sine);
  p->controllerMap.set(22, 11);
  midi(0, 0xB0, 22, 0);
  midi(5, 0x90, 57, 100);
  block(48);
  EXPECT_EQ(p->GetParam(11)->Int(), eROMTable_Saw);
  EXPECT_TRUE(renderUntil([&] { return p->mipMaps[0].getTableId() == eROMTable_Saw; }));
  const std::vector<double> x = render(24000);
  EXPECT_NEAR(amplitudeAt(x, 4800, 16384, 440.0, 48000.0) / amplitudeAt(x, 4800, 16384, 220.0, 48000.0),
              0.5, 0.05);
}

// The tempo clock restarts when the host's transport starts, from block processing: its grid
// counts from the start block, not from where the stopped clock had got to.
TEST_F(ProcessTest, TransportStartRestartsTheClock) {
  start();
  iplug::ITimeInfo info;
  info.mTempo = 120.0;  // a beat is 24000 samples
  p->SetTimeInfo(info);
  block(3000);
  info.mTransportIsRunning = true;  // started where it stood: no new position to follow
  p->SetTimeInfo(info);
  block(100);
  bool some = false;
  for (int r = 0; r < Clock::kNumRates; ++r) {
    if (p->clock.period[r] <= 3100) continue;
    some = true;
    EXPECT_EQ(p->clock.counter[r], p->clock.period[r] - 100) << r;
  }
  EXPECT_TRUE(some);
  // Running on: no restart at the next block.
  block(100);
  for (int r = 0; r < Clock::kNumRates; ++r) {
    if (p->clock.period[r] <= 3100) continue;
    EXPECT_EQ(p->clock.counter[r], p->clock.period[r] - 200) << r;
  }
}

// A key pressed again while the pedal holds its released voice takes that voice back and keeps it:
// lifting the pedal then leaves it sounding, and only the key's release ends it.
TEST_F(ProcessTest, KeyPressedAgainUnderThePedalKeepsSoundingAfterThePedal) {
  start();
  set(2, 3);  // 8 voices
  midi(0, 0xB0, 64, 127);
  midi(1, 0x90, 60, 100);
  midi(200, 0x80, 60, 0);
  midi(400, 0x90, 60, 100);
  block(480);
  midi(0, 0xB0, 64, 0);
  const std::vector<double> x = render(24000);
  EXPECT_TRUE(p->voices[0].gate);
  EXPECT_FALSE(p->voices[1].active);  // the same voice, not a second one
  const double held = dB(amplitudeAt(x, 4800, 16384, 261.626, 48000.0));
  EXPECT_GT(held, -30.0);
  // The level does not fall after the pedal: the last stretch as loud as the first.
  EXPECT_NEAR(dB(amplitudeAt(x, 24000 - 4096, 4096, 261.626, 48000.0)),
              dB(amplitudeAt(x, 0, 4096, 261.626, 48000.0)), 0.5);
  midi(0, 0x80, 60, 0);
  render(48000);
  EXPECT_FALSE(p->voices[0].active);
}

TEST_F(ProcessTest, WhileLearningControllersOnlyFeedTheLearnStep) {
  start();
  p->doMidiLearn(true);
  midi(0, 0xB0, 1, 127);
  EXPECT_TRUE(p->midiQueue.Empty());
  EXPECT_EQ(p->learnController, 1);
  midi(0, 0xB0, 64, 127);
  EXPECT_TRUE(p->midiQueue.Empty());
  block(48);
  EXPECT_EQ(p->modWheel, 0.0);
  EXPECT_FALSE(p->sustain);
  // Touching a parameter completes the step.
  p->OnParamChange(0);
  EXPECT_EQ(p->controllerMap.get(64), 0);
  EXPECT_FALSE(p->learnActive);
}

// ---- message order ----

// The messages of a block act in their order, whatever their kind: All Notes Off (CC 123) and All
// Sound Off (CC 120) at their sample, a program change before the messages behind it; offsets far
// outside the block land inside it; a full note-event ring still takes a release; a learn step
// takes no parameter that does not exist.
struct OrderCase {
  const char* name;
  void (*before)(TestSynth&);  // may be null
  std::vector<iplug::IMidiMsg> messages;
  std::vector<int> sounding;  // keys a voice plays with its gate open afterwards
  std::vector<int> released;  // keys no voice holds open and that are not held
  void (*after)(TestSynth&);  // further checks, may be null
};

void sendAll(TestSynth& s, const std::vector<iplug::IMidiMsg>& messages) {
  for (const iplug::IMidiMsg& m : messages) s.ProcessMidiMsg(m);
}

bool gateOpen(const TestSynth& s, int key) {
  for (int i = 0; i < s.voiceCount; ++i)
    if (s.voices[i].active && s.voices[i].gate && s.voices[i].note == key) return true;
  return false;
}

const OrderCase kOrderCases[] = {
    {"note-on then All Notes Off in one block", nullptr,
     {{0, 0x90, 60, 100}, {10, 0xB0, 123, 0}}, {}, {60}, nullptr},
    {"All Notes Off then a note-on", nullptr, {{5, 0xB0, 123, 0}, {6, 0x90, 62, 100}}, {62}, {},
     nullptr},
    {"a note-on waiting in the queue, All Notes Off after it", nullptr,
     {{300, 0x90, 60, 100}, {400, 0xB1, 123, 0}}, {}, {60}, nullptr},
    {"All Sound Off after a note-on", nullptr, {{5, 0x90, 60, 100}, {6, 0xB0, 120, 0}}, {}, {60},
     nullptr},
    {"huge and negative offsets land inside the block",
     [](TestSynth& s) {
       s.GetParam(2)->Set(3);  // 8 voices
       s.OnParamChange(2);
     },
     {{INT_MAX, 0x90, 60, 100}, {INT_MIN, 0x90, 64, 100}, {INT_MAX, 0xE0, 0, 0}}, {60, 64}, {},
     [](TestSynth& s) { EXPECT_EQ(s.pitchBend, -1.0); }},
    {"a full ring takes the note-off at its end",
     [](TestSynth& s) {
       for (int i = 0; i < Velkaris::NoteEventQueue::kCapacity; ++i)
         s.ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, 60, 100));
     },
     {{0, 0x80, 60, 0}}, {}, {60}, nullptr},
    {"a learn index out of range is not stored",
     [](TestSynth& s) {
       s.doMidiLearn(true);
       s.OnParamChange(kNumParams + 10);
     },
     {{0, 0xB0, 7, 5}}, {}, {},
     [](TestSynth& s) {
       EXPECT_TRUE(s.learnActive);  // still waiting for a parameter
       EXPECT_EQ(s.learnParameter, -1);
       EXPECT_EQ(s.controllerMap.get(7), -1);
     }},
    {"a program change acts before the notes behind it",
     [](TestSynth& s) {
       // Program 3 holds the sound with the master tune at half a semitone up; program 0 not.
       s.GetParam(1)->Set(0.5);
       s.OnParamChange(1);
       s.RestorePreset(3);
       s.RestorePreset(0);
     },
     {{0, 0x90, 60, 100}, {10, 0xC0, 3, 0}, {20, 0x90, 64, 100}}, {64}, {60},
     [](TestSynth& s) {
       EXPECT_EQ(s.GetCurrentPresetIdx(), 3);
       for (int i = 0; i < s.voiceCount; ++i) {
         if (s.voices[i].gate) {
           EXPECT_EQ(s.voices[i].tuneOffset, 64.0);
         }
       }
     }},
};

TEST_F(ProcessTest, MessagesActInTheirOrder) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(c.name);
    p = std::make_unique<TestSynth>();
    start();
    if (c.before) c.before(*p);
    sendAll(*p, c.messages);
    // Blocks of one tick; the worker is given time between them, as a real-time host gives it.
    for (int b = 0; b < 16; ++b) {
      p->waitForWorker();
      block(48);
    }
    EXPECT_FALSE(p->programChangeHeld());
    for (int key : c.sounding) EXPECT_TRUE(gateOpen(*p, key)) << key;
    for (int key : c.released) {
      EXPECT_FALSE(gateOpen(*p, key)) << key;
      EXPECT_EQ(p->pressedKeyVelocity(key), 0) << key;
    }
    if (c.after) c.after(*p);
  }
}

// A control tick that began in one block ends in the next, and the messages of the first block
// that fall into it still act before those of the second: the same key released on the last
// samples of one block and struck again on the first of the next sounds; a note struck at the end
// of one block and All Notes Off at the start of the next does not hang. Every rate and block size
// here, every phase of the tick against the block, several positions on either side.
TEST_F(ProcessTest, MessagesKeepTheirOrderAcrossTheBlockBoundary) {
  struct Config {
    double rate;
    int block;
  };
  const Config configs[] = {{44100.0, 512}, {48000.0, 256}, {48000.0, 64}, {44100.0, 128}, {96000.0, 480}};
  constexpr int kKey = 60;
  const int positions[] = {0, 1, 7};
  for (const Config& c : configs) {
    p = std::make_unique<TestSynth>();
    start(c.rate, c.block);
    const int tick = p->samplesPerTick;
    const int phases = tick / std::gcd(c.block % tick, tick);
    const int last = c.block - 1;
    std::vector<double> l(c.block), r(c.block);
    // Five blocks per try: five is prime to every phase count here, so the tries go through all.
    auto run = [&](std::vector<iplug::IMidiMsg> msgs) {
      sendAll(*p, msgs);
      double* outs[2] = {l.data(), r.data()};
      p->ProcessBlock(nullptr, outs, c.block);
    };
    int silenced = 0, hung = 0, tries = 0;
    for (int t = 0; t < phases; ++t) {
      for (int a : positions) {
        for (int b : positions) {
          ++tries;
          // Released at the end of one block, struck again at the start of the next.
          run({{0, 0x90, kKey, 100}});
          run({{last - a, 0x80, kKey, 0}});
          run({{b, 0x90, kKey, 90}});
          run({});
          if (!gateOpen(*p, kKey) || p->pressedKeyVelocity(kKey) != 90) ++silenced;
          run({{0, 0x80, kKey, 0}});
          // Struck at the end of one block, All Notes Off at the start of the next.
          run({});
          run({{last - a, 0x90, kKey, 100}});
          run({{b, 0xB0, 123, 0}});
          run({});
          if (gateOpen(*p, kKey) || p->pressedKeyVelocity(kKey) != 0) ++hung;
          run({});
        }
      }
    }
    EXPECT_EQ(silenced, 0) << c.rate << " Hz, " << c.block << " samples: of " << tries;
    EXPECT_EQ(hung, 0) << c.rate << " Hz, " << c.block << " samples: of " << tries;
  }
}

// A flood of releases of one key fills both queues (the host's messages and the tick's note
// events); the release of the key that sounds comes last and is still taken, at every rate and
// block size here: the repeated releases merge to make room for it, and nothing is allocated.
TEST_F(ProcessTest, AFloodOfReleasesLeavesNoKeySounding) {
  struct Config {
    double rate;
    int block;
  };
  const Config configs[] = {{48000.0, 256}, {44100.0, 512}, {48000.0, 32}, {96000.0, 1024}, {32000.0, 64}};
  auto rms = [](const std::vector<double>& x) {
    return std::sqrt(std::inner_product(x.begin(), x.end(), x.begin(), 0.0) / static_cast<double>(x.size()));
  };
  for (const Config& c : configs) {
    p = std::make_unique<TestSynth>();
    start(c.rate, c.block);
    midi(0, 0x90, 60, 100);
    block(c.block);
    ASSERT_TRUE(gateOpen(*p, 60)) << c.rate << " Hz, " << c.block;
    const double held = rms(render(c.block * 8, c.block));
    std::vector<double> l(c.block), r(c.block);
    double* outs[2] = {l.data(), r.data()};
    // The queues make room on the audio thread without taking memory.
    EXPECT_EQ(testsupport::alloc::during([&] {
                for (int i = 0; i < 6000; ++i) midi(i * c.block / 6001, 0x80, 61, 0);
                midi(c.block - 1, 0x80, 60, 0);
                p->ProcessBlock(nullptr, outs, c.block);
              }),
              0)
        << c.rate << " Hz, " << c.block;
    // Long enough for the release to end at the instrument's own settings.
    const std::vector<double> after = render(static_cast<int>(c.rate) * 4, c.block);
    EXPECT_FALSE(gateOpen(*p, 60)) << c.rate << " Hz, " << c.block;
    EXPECT_EQ(p->pressedKeyVelocity(60), 0) << c.rate << " Hz, " << c.block;
    const std::vector<double> tail(after.end() - c.block * 8, after.end());
    EXPECT_LT(rms(tail), held * 1e-3) << c.rate << " Hz, " << c.block;
  }
}

// The ring on its own: a note-on that finds it full is dropped, a release takes the place of the
// newest note-on, and the order of the rest stays.
TEST(NoteEventQueue, AFullRingKeepsEveryRelease) {
  auto q = std::make_unique<Velkaris::NoteEventQueue>();
  const int n = Velkaris::NoteEventQueue::kCapacity;
  for (int i = 0; i < n; ++i)
    ASSERT_TRUE(q->push(iplug::IMidiMsg(i, 0x90, static_cast<uint8_t>(i % 128), 100)));
  EXPECT_FALSE(q->push(iplug::IMidiMsg(n, 0x90, 1, 100)));
  EXPECT_TRUE(q->push(iplug::IMidiMsg(n, 0x80, 5, 0)));
  EXPECT_TRUE(q->push(iplug::IMidiMsg(n, 0xB0, 64, 0)));
  ASSERT_EQ(q->size(), n);
  EXPECT_EQ(q->at(n - 1).mStatus, 0xB0);
  EXPECT_EQ(q->at(n - 2).mStatus, 0x80);
  EXPECT_EQ(q->at(n - 3).mOffset, n - 3);  // the two newest note-ons gave way
  EXPECT_EQ(q->front().mOffset, 0);
}

// The audio thread's steady state takes no memory from the heap: notes, automation of the three
// wave-table parameters and a program change in every block (the worker does the recalls and the
// builds), and a light reset with an unchanged block size.
TEST_F(ProcessTest, AudioPathDoesNotAllocate) {
  start(48000.0, 256);
  for (int i = 7; i >= 0; --i) p->RestorePreset(i);  // eight programs hold a sound
  p->OnProcessingStarted();
  std::vector<double> l(256), r(256);
  auto oneBlock = [&](int k, bool programChange) {
    const iplug::IPlugVST3::ProcessScope audio(*p);
    for (int j = 0; j < 3; ++j) {
      const int idx = Velkaris::kWaveTableParams[j];
      p->GetParam(idx)->Set((k + 11 * j) % eROMTable_Count);
      p->OnParamChange(idx);
    }
    midi(k % 200, 0x90, 48 + k % 24, 100);
    if (programChange) midi(100, 0xC0, k % 8, 0);
    midi(200, 0x80, 48 + (k + 12) % 24, 0);
    double* outs[2] = {l.data(), r.data()};
    p->ProcessBlock(nullptr, outs, 256);
  };
  for (int k = 0; k < 40; ++k) oneBlock(k, true);  // warm-up: buffers, reader records
  long allocations = 0;
  for (int k = 40; k < 240; ++k)
    allocations += testsupport::alloc::during([&] { oneBlock(k, true); });
  EXPECT_EQ(allocations, 0);
  // Everything asked for is carried out: the last program change is the current program, and
  // each table is the one its parameter names.
  for (int k = 240; p->programChangeHeld() || !p->midiQueue.Empty(); ++k) {
    p->waitForWorker();
    oneBlock(k, false);
  }
  p->waitForWorker();
  EXPECT_EQ(p->GetCurrentPresetIdx(), 239 % 8);
  for (int j = 0; j < 3; ++j)
    EXPECT_EQ(p->mipMaps[j].getTableId(), p->GetParam(Velkaris::kWaveTableParams[j])->Int());
  EXPECT_EQ(testsupport::alloc::during([&] { p->OnReset(); }), 0);
}

// Many more messages than usual in one block, and messages piling up behind a program change
// whose recall the main thread holds back: the input queue was sized on the main thread, so the
// audio thread takes nothing from the heap; what finds it full is dropped, never a release, so no
// note hangs.
TEST_F(ProcessTest, FloodsOfMessagesAllocateNothing) {
  constexpr int kBlock = 256;
  start(48000.0, kBlock);
  for (int i = 1; i >= 0; --i) p->RestorePreset(i);
  p->OnProcessingStarted();
  std::vector<double> l(kBlock), r(kBlock);
  // One block: n messages, half note-ons spread over the block, half their note-offs at its end;
  // a program change first when program >= 0.
  auto flood = [&](int n, int program) {
    const iplug::IPlugVST3::ProcessScope audio(*p);
    if (program >= 0) midi(0, 0xC0, program, 0);
    for (int j = 0; j < n / 2; ++j) midi(j * kBlock / (n / 2), 0x90, 36 + j % 48, 100);
    for (int j = 0; j < n / 2; ++j) midi(kBlock - 1, 0x80, 36 + j % 48, 0);
    double* outs[2] = {l.data(), r.data()};
    p->ProcessBlock(nullptr, outs, kBlock);
  };
  auto quiet = [&] {
    for (int i = 0; i < 8; ++i) {
      p->waitForWorker();
      flood(0, -1);
    }
    EXPECT_EQ(p->highestPressedKey(), -1);
    for (int i = 0; i < p->voiceCount; ++i) EXPECT_FALSE(p->voices[i].gate) << i;
  };
  for (int k = 0; k < 8; ++k) flood(40, (k + 1) % 2);  // warm-up, ending on program 0
  quiet();
  set(2, 6);  // 64 voices: each note-on starts one voice
  quiet();
  for (int n : {600, 2000}) {
    const int32_t started = p->noteCounter;
    EXPECT_EQ(testsupport::alloc::during([&] { flood(n, -1); }), 0) << n;
    quiet();
    EXPECT_EQ(p->noteCounter - started, n / 2) << "every note of the block played";
  }
  // The main thread holds the state lock for 60 ms: the worker cannot recall, the messages behind
  // the program change wait (and then go on without it), 80 of them a block and then 2000, more
// than the queue holds.
  long held = 0;
  {
    const auto lock = p->LockState();
    std::thread audio([&] {
      held = testsupport::alloc::during([&] {
        flood(80, 1);
        for (int b = 0; b < 2; ++b) flood(80, -1);
        for (int b = 0; b < 10; ++b) flood(2000, -1);
      });
    });
    audio.join();
    EXPECT_EQ(p->GetCurrentPresetIdx(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  EXPECT_EQ(held, 0);
  quiet();
  EXPECT_EQ(p->GetCurrentPresetIdx(), 1);
}

// ---- voice allocation ----

class AllocationTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    start();
  }
  void voices(int v) { set(2, v); }
};

TEST_F(AllocationTest, SameKeyThenFreeVoiceThenOldest) {
  voices(3);  // 8
  p->setNoteOn(60, 100);
  p->setNoteOn(64, 100);
  p->setNoteOn(67, 100);
  EXPECT_EQ(p->voices[0].note, 60);
  EXPECT_EQ(p->voices[1].note, 64);
  EXPECT_EQ(p->voices[2].note, 67);
  for (int n : {60, 64, 67}) p->setNoteOff(n);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(p->voices[i].active && !p->voices[i].gate);
  p->setNoteOn(60, 100);
  EXPECT_TRUE(p->voices[0].gate);
  p->setNoteOn(62, 100);
  EXPECT_EQ(p->voices[3].note, 62);
  EXPECT_TRUE(p->voices[3].gate);
}

TEST_F(AllocationTest, TwoVoicesStealTheOldest) {
  voices(1);  // 2
  p->setNoteOn(60, 100);
  p->setNoteOn(62, 100);
  p->setNoteOn(64, 100);
  EXPECT_EQ(p->voices[0].note, 64);
  EXPECT_EQ(p->voices[1].note, 62);
  p->setNoteOn(65, 100);
  EXPECT_EQ(p->voices[1].note, 65);
}

TEST_F(AllocationTest, AfterAResetNote48ReusesTheLowestVoice) {
  voices(3);
  p->setNoteOn(48, 100);
  p->setNoteOn(60, 100);
  EXPECT_EQ(p->voices[0].note, 48);
  EXPECT_EQ(p->voices[1].note, 60);
  const int stamp = p->voices[0].stamp;
  p->setNoteOn(48, 90);
  EXPECT_GT(p->voices[0].stamp, stamp);
  EXPECT_EQ(p->voices[0].velocityByte, 90);
  EXPECT_FALSE(p->voices[2].active);
}

TEST_F(AllocationTest, UnisonStartsEveryVoiceAndReleasesThemAll) {
  voices(2);  // 4
  set(3, 1);
  const int n0 = p->noteCounter;
  p->setNoteOn(60, 100);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p->voices[i].note, 60);
    EXPECT_EQ(p->voices[i].stamp, n0 + 1 + i);
  }
  EXPECT_FALSE(p->voices[4].active);
  p->setNoteOff(60);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(p->voices[i].gate);
}

TEST_F(AllocationTest, UnisonFallsBackToTheHighestHeldKey) {
  voices(2);
  set(3, 1);
  // Hold C then E, release E: every voice replays C once with C's velocity.
  p->setNoteOn(60, 70);
  p->setNoteOn(64, 100);
  const int n0 = p->noteCounter;
  p->setNoteOff(64);
  EXPECT_EQ(p->noteCounter, n0 + 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p->voices[i].note, 60);
    EXPECT_EQ(p->voices[i].velocityByte, 70);
    EXPECT_TRUE(p->voices[i].gate);
  }
  p->setNoteOff(60);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(p->voices[i].gate);

  // Hold C then E, release C: nothing changes; release E: all released.
  p->setNoteOn(60, 70);
  p->setNoteOn(64, 100);
  const int n1 = p->noteCounter;
  p->setNoteOff(60);
  EXPECT_EQ(p->noteCounter, n1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p->voices[i].note, 64);
  p->setNoteOff(64);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(p->voices[i].gate);

  // Hold E then C, release C: every voice replays E.
  p->setNoteOn(64, 80);
  p->setNoteOn(60, 100);
  p->setNoteOff(60);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p->voices[i].note, 64);
    EXPECT_EQ(p->voices[i].velocityByte, 80);
  }
}

TEST_F(AllocationTest, OneVoiceReturnsToTheHeldKey) {
  voices(0);
  p->setNoteOn(60, 70);
  p->setNoteOn(64, 100);
  EXPECT_EQ(p->voices[0].note, 64);
  p->setNoteOff(64);
  EXPECT_EQ(p->voices[0].note, 60);
  EXPECT_TRUE(p->voices[0].gate);
  p->setNoteOff(60);
  EXPECT_FALSE(p->voices[0].gate);
}

TEST_F(AllocationTest, XModeRotatesOverTheOscillatorsThatAreOn) {
  voices(3);
  set(10, 1);
  set(29, 0);
  set(49, 1);
  set(6, 1);
  std::vector<int> got;
  for (int k = 0; k < 4; ++k) {
    p->setNoteOn(60 + k, 100);
    got.push_back(p->xModeOsc);
    EXPECT_EQ(p->voices[k].xIndex, p->xModeOsc);
  }
  EXPECT_EQ(got, (std::vector<int>{0, 2, 0, 2}));
  // None on: still one step per note.
  set(10, 0);
  set(49, 0);
  set(6, 1);  // switched on again: starts over
  got.clear();
  for (int k = 0; k < 4; ++k) {
    p->setNoteOn(70 + k, 100);
    got.push_back(p->xModeOsc);
  }
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 0}));
  // Switched on with only oscillator 2 on: the first note goes to it.
  set(29, 1);
  set(6, 1);
  p->setNoteOn(80, 100);
  EXPECT_EQ(p->xModeOsc, 1);
}

TEST_F(AllocationTest, FilteredNotesNeitherHoldNorPlay) {
  mts::Master m;
  m.hasMaster = [] { return true; };
  m.noteToFrequency = [](char note, char) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); };
  m.shouldFilterNote = [](char note, char) { return note == 61; };
  mts::setMaster(m);
  p->setNoteOn(61, 100);
  mts::setMaster({});
  EXPECT_EQ(p->highestPressedKey(), -1);
  EXPECT_FALSE(p->voices[0].active);
}

TEST_F(AllocationTest, SustainHoldsReleasedVoicesAndAllNotesOffIgnoresIt) {
  voices(3);
  p->setNoteOn(60, 100);
  p->setSustain(true);
  p->setNoteOff(60);
  EXPECT_TRUE(p->voices[0].sustained);
  EXPECT_EQ(p->voices[0].ampEG.isOn(), true);
  p->setSustain(false);
  EXPECT_FALSE(p->voices[0].sustained);
  p->setNoteOn(62, 100);
  p->setSustain(true);
  p->allNotesOff();
  EXPECT_FALSE(p->sustain);
  EXPECT_FALSE(p->voices[1].gate);
  EXPECT_FALSE(p->voices[1].sustained);
}

TEST_F(AllocationTest, PolyPressureReachesOnlyActiveVoicesOfTheKey) {
  voices(3);
  p->setNoteOn(60, 100);
  p->setNoteOn(62, 100);
  p->voices[5].note = 60;  // inactive voice that once played the key
  p->setPolyAfterTouch(60, 0.5);
  EXPECT_EQ(p->voices[0].polyPressure, 0.5);
  EXPECT_EQ(p->voices[1].polyPressure, 0.0);
  EXPECT_EQ(p->voices[5].polyPressure, 0.0);
}

}  // namespace
