// The saved state, the program list, program and bank files, the factory bank, oscillator copy
// and wave-table stepping.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "iplug/IPlugPresets.h"
#include "velkaris.h"
#include "velkaris.param.h"
#include "support/files.h"
#include "support/chunks.h"
#include "support/component.h"

namespace fs = std::filesystem;
using iplug::IByteChunk;

namespace {

constexpr int kWaveParams[3] = {11, 30, 50};

// Records what the host is told, in order; a program choice as (kProgramChoice, program).
constexpr int kProgramChoice = -1;
struct HostSpy : iplug::IHostBridge {
  std::vector<std::pair<int, double>> changes;
  void InformHostOfParamChange(int idx, double normalized) override {
    changes.emplace_back(idx, normalized);
  }
  void InformHostOfProgramChange(int program) override { changes.emplace_back(kProgramChoice, program); }
};

// Counts the handler's calls in order, on top of the instrument.
class SpyVelkaris : public Velkaris {
 public:
  std::vector<int> handled;
  void OnParamChange(int index) override {
    handled.push_back(index);
    Velkaris::OnParamChange(index);
  }
};

std::vector<uint8_t> bytesOf(const IByteChunk& c) {
  return std::vector<uint8_t>(c.GetData(), c.GetData() + c.Size());
}

using testsupport::chunkOf;

// Everything a failed read must leave as it was.
struct Snapshot {
  std::vector<double> values;
  std::vector<std::string> waveNames;
  std::vector<uint32_t> waveSizes;
  int tuning;
  std::vector<int32_t> userTable;
  int current;
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<bool> initialized;

  explicit Snapshot(Velkaris& v) {
    for (int i = 0; i < kNumParams; ++i) values.push_back(v.GetParam(i)->Value());
    for (auto& w : v.waves) {
      waveNames.push_back(w.getName());
      waveSizes.push_back(w.getSize());
    }
    tuning = v.tuning.load();
    for (int n = 0; n < 128; ++n) userTable.push_back(v.userTuning.get(n));
    current = v.GetCurrentPresetIdx();
    for (int i = 0; i < 64; ++i) {
      names.push_back(v.Presets().Name(i));
      chunks.push_back(bytesOf(v.Presets().Chunk(i)));
      initialized.push_back(v.Presets().Initialized(i));
    }
  }
  bool operator==(const Snapshot&) const = default;
};

std::vector<double> someWave(int n, double phase = 0.0) {
  std::vector<double> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[i] = std::sin(6.283185307179586 * i / 2048.0 + phase) * 0.9;
  return v;
}

class State : public ::testing::Test {
 protected:
  void SetUp() override {
    plug = std::make_unique<SpyVelkaris>();
    plug->SetHostBridge(&host);
    dir = testsupport::makeTempDir("velkaris-state-");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Gives every named parameter a value away from its default, with wave table ids given.
  void setSound(Velkaris& v, int salt = 0) {
    for (int i = 0; i < 138; ++i) {
      iplug::IParam* p = v.GetParam(i);
      p->Set(p->GetMin() + p->GetRange() * (((i * 37 + salt * 11) % 97) / 97.0));
    }
    v.GetParam(11)->Set(3);
    v.GetParam(30)->Set(7);
    v.GetParam(50)->Set(12);
  }

  std::string path(const char* name) const { return dir + "/" + name; }

  // The state of a sound of setSound, saved while program 0 (named name) is current.
  std::vector<uint8_t> savedSound(const char* name) {
    setSound(*plug);
    plug->Presets().SetName(0, name);
    IByteChunk c;
    plug->SerializeState(c);
    return bytesOf(c);
  }

  HostSpy host;
  std::unique_ptr<SpyVelkaris> plug;
  std::string dir;
};

// ---- the state chunk ----

TEST_F(State, LayoutOfAStateWithoutUserWaves) {
  plug->Presets().SetCurrent(5);
  plug->Presets().SetName(5, "Lead");
  setSound(*plug);
  plug->setTuning(Synth::kTuningKirnberger);
  IByteChunk c;
  ASSERT_TRUE(plug->SerializeState(c));
  ASSERT_EQ(c.Size(), 1778);
  const uint8_t* d = c.GetData();
  EXPECT_EQ(std::memcmp(d, "Velkaris_1.1.3", 14), 0);
  int32_t i32;
  std::memcpy(&i32, d + 14, 4);
  EXPECT_EQ(i32, 5);
  std::memcpy(&i32, d + 18, 4);
  EXPECT_EQ(i32, 4);
  EXPECT_EQ(std::memcmp(d + 22, "Lead", 4), 0);
  for (int i = 0; i < kNumParams; ++i) {
    double v;
    std::memcpy(&v, d + 26 + 8 * i, 8);
    EXPECT_EQ(v, plug->GetParam(i)->Value()) << i;
  }
  IByteChunk tuning;
  plug->serializeTuning(&tuning);
  ASSERT_EQ(tuning.Size(), 516);
  EXPECT_EQ(std::memcmp(d + 26 + 1224, tuning.GetData(), 516), 0);
  const uint8_t* tail = d + 26 + 1224 + 516;
  EXPECT_EQ(tail[0], 3);
  EXPECT_EQ(tail[1] | tail[2] | tail[3], 0);
  int32_t t1, t2;
  std::memcpy(&t1, tail + 4, 4);
  std::memcpy(&t2, tail + 8, 4);
  EXPECT_EQ(t1, 4);
  EXPECT_EQ(t2, 1105);
}

TEST_F(State, SavingResetsTheReservedParameters) {
  plug->GetParam(140)->Set(1.0);
  plug->GetParam(152)->Set(0.5);
  IByteChunk c;
  plug->SerializeState(c);
  EXPECT_EQ(plug->GetParam(140)->Value(), 0.0);
  EXPECT_EQ(plug->GetParam(152)->Value(), 0.0);
}

TEST_F(State, RoundTripRestoresSoundTuningAndUsedWaves) {
  setSound(*plug);
  plug->GetParam(11)->Set(65532);  // oscillators 1 and 3 play slot 2
  plug->GetParam(50)->Set(65532);
  const auto w = someWave(4096);
  plug->waves[1].putFrom(w.data(), 4096, "two.wav");
  plug->waves[0].putFrom(w.data(), 2048, "unused.wav");
  plug->setTuning(Synth::kTuningPythagorean);
  plug->Presets().SetName(0, "rt");
  IByteChunk c;
  plug->SerializeState(c);
  // The used wave once, the unused one not at all.
  EXPECT_EQ(c.Size(), 1774 + 2 + 4 + 2 * 4096 + 4 + 7);

  SpyVelkaris other;
  other.waves[2].putFrom(w.data(), 2048, "old.wav");
  const int end = other.UnserializeState(c, 0);
  EXPECT_EQ(end, c.Size());
  for (int i = 0; i < kNumParams; ++i)
    EXPECT_EQ(other.GetParam(i)->Value(), plug->GetParam(i)->Value()) << i;
  EXPECT_EQ(other.waves[1].getName(), "two.wav");
  EXPECT_EQ(other.waves[1].getSize(), 4096u);
  // Every slot is cleared first: waves the state does not carry are gone.
  EXPECT_FALSE(other.waves[0].isValid());
  EXPECT_FALSE(other.waves[2].isValid());
  EXPECT_EQ(other.tuning.load(), Synth::kTuningPythagorean);
  for (int n = 0; n < 128; ++n) EXPECT_EQ(other.activeTuning.get(n), plug->activeTuning.get(n));
  // Every parameter went through the handler, in index order.
  ASSERT_GE(other.handled.size(), static_cast<size_t>(kNumParams));
  for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(other.handled[i], i);
  // An ordinary recall leaves the program list alone.
  EXPECT_EQ(other.GetCurrentPresetIdx(), 0);
  // Writing again gives the same bytes.
  other.Presets().SetName(0, "rt");
  IByteChunk again;
  other.SerializeState(again);
  EXPECT_EQ(bytesOf(again), bytesOf(c));
}

TEST_F(State, ReadsAtAStartPositionAndReturnsTheExactEnd) {
  setSound(*plug);
  IByteChunk c;
  const uint8_t pre[5] = {1, 2, 3, 4, 5};
  c.PutBytes(pre, 5);
  plug->SerializeState(c);
  const int32_t after = 0x12345678;
  c.Put(&after);
  SpyVelkaris other;
  EXPECT_EQ(other.UnserializeState(c, 5), c.Size() - 4);
}

TEST_F(State, OlderFormWithoutTheMarkReadsCompletely) {
  const auto all = savedSound("abc");
  // Strip the mark, the program number and the name.
  const std::vector<uint8_t> old(all.begin() + 14 + 4 + 4 + 3, all.end());
  const IByteChunk o = chunkOf(old);
  SpyVelkaris other;
  EXPECT_EQ(other.UnserializeState(o, 0), o.Size());
  for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(other.GetParam(i)->Value(), plug->GetParam(i)->Value());
}

// An older state (from before the mark), built field by field from its layout, not by today's
// writer: 153 real values, the tuning block (tuning, 256-byte name field, 128 big-endian entries),
// the slot count 3 and a flag per slot (slot 2 carries a wave record: int32 count, int16 samples,
// int32 name length, name), then the trailer words given.
struct OlderState {
  std::vector<double> values;
  std::vector<uint8_t> bytes;
  static constexpr int kTuning = 3;
  static constexpr int kWaveSamples = 2048;
};
OlderState olderState(const Velkaris& v, const std::vector<int32_t>& trailer) {
  OlderState o;
  auto put = [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    o.bytes.insert(o.bytes.end(), b, b + n);
  };
  for (int i = 0; i < kNumParams; ++i) {
    const iplug::IParam* p = v.GetParam(i);
    double x = i >= 138 ? 0.0 : p->GetMin() + p->GetRange() * (((i * 29) % 89) / 89.0);
    if (i == kWaveParams[0]) x = 65532;  // oscillator 1 plays user wave 2
    if (i == kWaveParams[1]) x = 5;
    if (i == kWaveParams[2]) x = 9;
    o.values.push_back(x);
    put(&x, 8);
  }
  const int32_t tuning = OlderState::kTuning;
  put(&tuning, 4);
  const uint8_t name[256] = {};
  put(name, 256);
  for (int n = 0; n < 128; ++n) {
    const uint8_t e[2] = {static_cast<uint8_t>((n * 128) >> 8), static_cast<uint8_t>((n * 128) & 255)};
    put(e, 2);
  }
  const uint8_t slots[2] = {3, 0};  // three slots; slot 1 empty
  put(slots, 2);
  const uint8_t used = 1;
  put(&used, 1);
  const int32_t count = OlderState::kWaveSamples;
  put(&count, 4);
  for (int i = 0; i < count; ++i) {
    const int16_t sample = static_cast<int16_t>(std::lround(20000 * std::sin(6.283185307179586 * i / count)));
    put(&sample, 2);
  }
  const char waveName[] = "Old Wave";
  const int32_t len = 8;
  put(&len, 4);
  put(waveName, 8);
  const uint8_t empty = 0;
  put(&empty, 1);  // slot 3 empty
  for (int32_t w : trailer) put(&w, 4);
  return o;
}

// Older states end with any trailer the reader takes: a first word above 0 and a second word of
// any value, or a first word of 0 or less alone. Each reads whole, returns its exact end (in a
// bank, where the next program follows at once), and brings its sound, tuning and user wave.
TEST_F(State, OlderStatesReadWithEveryTrailerForm) {
  const std::vector<std::vector<int32_t>> trailers = {{4, 1105}, {4, 1102}, {1, -7}, {0}, {-5}};
  for (const auto& t : trailers) {
    SCOPED_TRACE(::testing::PrintToString(t));
    const OlderState o = olderState(*plug, t);
    std::vector<uint8_t> withNext = o.bytes;
    const uint8_t next[6] = {9, 9, 9, 9, 9, 9};  // whatever follows in a bank or a stream
    withNext.insert(withNext.end(), next, next + 6);
    SpyVelkaris other;
    EXPECT_EQ(other.UnserializeState(chunkOf(withNext), 0), static_cast<int>(o.bytes.size()));
    for (int i = 0; i < kNumParams; ++i)
      EXPECT_EQ(other.GetParam(i)->Value(), other.GetParam(i)->Constrain(o.values[i])) << i;
    EXPECT_EQ(other.tuning.load(), OlderState::kTuning);
    EXPECT_EQ(other.waves[1].getSize(), static_cast<uint32_t>(OlderState::kWaveSamples));
    EXPECT_EQ(other.waves[1].getName(), "Old Wave");
    EXPECT_EQ(other.waves[0].getSize(), 0u);
    IByteChunk normalized;
    EXPECT_EQ(other.NormalizeState(chunkOf(o.bytes), 0, normalized), static_cast<int>(o.bytes.size()));
  }
  // A bank of such programs, one trailer form after another: each program is read from where the
  // one before it ends.
  IByteChunk bank;
  for (int i = 0; i < 64; ++i) {
    const std::string name = "Old " + std::to_string(i);
    bank.PutStr(name.c_str());
    const uint8_t init = 1;
    bank.Put(&init);
    const auto b = olderState(*plug, trailers[static_cast<size_t>(i) % trailers.size()]).bytes;
    bank.PutBytes(b.data(), static_cast<int>(b.size()));
  }
  SpyVelkaris other;
  EXPECT_EQ(other.UnserializePresets(bank, 0), bank.Size());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(other.Presets().Name(i), "Old " + std::to_string(i)) << i;
  EXPECT_EQ(other.waves[1].getName(), "Old Wave");
  // Its layout is still checked: a slot count other than 3 or a flag other than 0 or 1 is refused.
  for (const auto& [what, at, byte] : {std::tuple<const char*, size_t, uint8_t>{"two slots", 1224 + 516, 2},
                                       {"four slots", 1224 + 516, 4},
                                       {"flag 2", 1224 + 516 + 1, 2}}) {
    auto b = olderState(*plug, {0}).bytes;
    b[at] = byte;
    SpyVelkaris refused;
    EXPECT_EQ(refused.UnserializeState(chunkOf(b), 0), -1) << what;
  }
}

TEST_F(State, TrailerWithFirstWordZeroEndsBehindThatWord) {
  IByteChunk c;
  plug->SerializeState(c);
  auto b = bytesOf(c);
  const size_t w = b.size() - 8;
  std::memset(b.data() + w, 0, 4);
  SpyVelkaris other;
  EXPECT_EQ(other.UnserializeState(chunkOf(b), 0), static_cast<int>(b.size()) - 4);
}

TEST_F(State, ParameterValuesAreSteppedAndLimited) {
  IByteChunk c;
  plug->SerializeState(c);
  auto b = bytesOf(c);
  const int base = 14 + 4 + 4 + static_cast<int>(std::strlen(plug->GetPresetName(0)));
  const double voices = 2.6, tooBig = 1e9, tooSmall = -1e9;
  // Pitch 1 as a session saved after a host's float copy of -1 semitone holds it.
  const double pitch = -12.0 + 24.0 * static_cast<double>(static_cast<float>(11.0 / 24.0));
  ASSERT_GT(pitch, -1.0);
  std::memcpy(b.data() + base + 8 * 0, &tooBig, 8);
  std::memcpy(b.data() + base + 8 * 4, &tooSmall, 8);
  std::memcpy(b.data() + base + 8 * 2, &voices, 8);
  std::memcpy(b.data() + base + 8 * param::kOsc1Pitch, &pitch, 8);
  SpyVelkaris other;
  // Away from where the stored values end up, so that a value not applied at all shows.
  other.GetParam(0)->Set(0.2);
  other.GetParam(2)->Set(6);
  other.GetParam(4)->Set(0.7);
  ASSERT_GT(other.UnserializeState(chunkOf(b), 0), 0);
  EXPECT_EQ(other.GetParam(0)->Value(), other.GetParam(0)->GetMax());  // 1e9 limited
  EXPECT_EQ(other.GetParam(2)->Value(), 3.0);                          // 2.6 to the nearest step
  EXPECT_EQ(other.GetParam(4)->Value(), other.GetParam(4)->GetMin());  // -1e9 limited
  EXPECT_EQ(other.GetParam(param::kOsc1Pitch)->Value(), -1.0);          // -0.9999998: its step
  // And the handler applied them.
  EXPECT_EQ(other.voiceCount, 8);
  for (const Voice& v : other.voices) EXPECT_EQ(v.osc[0].pitch, -1);
  EXPECT_EQ(other.volume, other.GetParam(0)->GetMax());
}

// A state that is cut short or damaged anywhere is refused whole and changes nothing.
TEST_F(State, DamagedStatesChangeNothing) {
  setSound(*plug);
  plug->GetParam(30)->Set(65533);
  const auto w = someWave(2048);
  plug->waves[2].putFrom(w.data(), 2048, "three");
  IByteChunk c;
  plug->SerializeState(c);
  const auto good = bytesOf(c);

  SpyVelkaris other;
  setSound(other, 5);
  other.waves[0].putFrom(w.data(), 2048, "keep");
  other.setTuning(Synth::kTuningJust);
  other.Presets().SetName(3, "three");
  other.handled.clear();
  const Snapshot before(other);

  auto expectRefused = [&](const std::vector<uint8_t>& b, const std::string& what) {
    EXPECT_EQ(other.UnserializeState(chunkOf(b), 0), -1) << what;
    EXPECT_EQ(other.RestoreHostState(chunkOf(b), 0), -1) << what;
    EXPECT_TRUE(Snapshot(other) == before) << what;
    EXPECT_TRUE(other.handled.empty()) << what;
  };
  // Every cut of the chunk, including ones that fall inside the older form's reading.
  for (size_t n = 0; n < good.size() - 4; ++n)
    expectRefused(std::vector<uint8_t>(good.begin(), good.begin() + n), "cut at " + std::to_string(n));

  const int nameLen = static_cast<int>(std::strlen(plug->GetPresetName(0)));
  const size_t slots = 22 + nameLen + 1224 + 516;
  struct Damage {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Damage> damages = {
      {"program 64", 14, {64, 0, 0, 0}},
      {"program -1", 14, {0xff, 0xff, 0xff, 0xff}},
      {"negative name length", 18, {0xff, 0xff, 0xff, 0xff}},
      {"name length past the end", 18, {0xff, 0xff, 0xff, 0x7f}},
      {"four slots", slots, {4}},
      {"negative sample count", slots + 3 + 1, {0xff, 0xff, 0xff, 0xff}},
      {"sample count past the end", slots + 3 + 1, {0x00, 0x00, 0x00, 0x40}},
      {"name past the end", slots + 3 + 1 + 4 + 4096, {0x00, 0x00, 0x01, 0x00}},
  };
  for (const auto& d : damages) {
    auto b = good;
    std::memcpy(b.data() + d.at, d.bytes.data(), d.bytes.size());
    expectRefused(b, d.what);
  }
  // The damaged chunks were refused for their damage alone.
  EXPECT_EQ(other.UnserializeState(chunkOf(good), 0), static_cast<int>(good.size()));
}

// A state whose mark was damaged is not taken for the older form without the mark (which would
// read every value from the wrong offset): refused whole, nothing changed. The older form itself
// still reads (OlderFormWithoutTheMarkReadsCompletely).
TEST_F(State, ADamagedMarkIsNotReadAsTheOlderForm) {
  // With a name of this length the insert below lines the older form's slot count and trailer
  // up with zeros: a reader that only checks that they fit takes it.
  const auto good = savedSound("Bass 1");
  struct Damage {
    const char* what;
    size_t at;
    size_t remove;
    std::vector<uint8_t> insert;
  };
  const std::vector<Damage> damages = {
      {"seven bytes inserted into the mark", 7, 0, {'r', 'i', 's', '_', '1', '.', '1'}},
      {"one letter of the mark changed", 3, 1, {'X'}},
      {"the mark's version changed", 13, 1, {'4'}},
  };
  SpyVelkaris other;
  setSound(other, 5);
  other.handled.clear();
  const Snapshot before(other);
  for (const auto& d : damages) {
    auto b = good;
    b.erase(b.begin() + static_cast<long>(d.at), b.begin() + static_cast<long>(d.at + d.remove));
    b.insert(b.begin() + static_cast<long>(d.at), d.insert.begin(), d.insert.end());
    EXPECT_EQ(other.UnserializeState(chunkOf(b), 0), -1) << d.what;
    EXPECT_EQ(other.RestoreHostState(chunkOf(b), 0), -1) << d.what;
    IByteChunk normalized;
    EXPECT_EQ(other.NormalizeState(chunkOf(b), 0, normalized), -1) << d.what;
    EXPECT_TRUE(Snapshot(other) == before) << d.what;
    EXPECT_TRUE(other.handled.empty()) << d.what;
  }
}

// No writer stores a value that is no number: NaN or an infinity in any of the values refuses the
// state whole, in the current form and in the older one.
TEST_F(State, NaNOrInfinityInAnyValueRefusesTheState) {
  const auto good = savedSound("Lead");
  const size_t values = 22 + 4;
  const std::vector<uint8_t> old(good.begin() + static_cast<long>(values), good.end());
  SpyVelkaris other;
  setSound(other, 5);
  other.handled.clear();
  const Snapshot before(other);
  const double bad[] = {std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL};
  int accepted = 0;
  for (int i = 0; i < kNumParams; ++i) {
    for (const double v : bad) {
      auto b = good;
      std::memcpy(b.data() + values + 8 * i, &v, 8);
      auto o = old;
      std::memcpy(o.data() + 8 * i, &v, 8);
      if (other.UnserializeState(chunkOf(b), 0) != -1) ++accepted;
      if (other.RestoreHostState(chunkOf(b), 0) != -1) ++accepted;
      if (other.UnserializeState(chunkOf(o), 0) != -1) ++accepted;
      ASSERT_TRUE(Snapshot(other) == before) << "parameter " << i << ", " << v;
    }
  }
  EXPECT_EQ(accepted, 0);
  EXPECT_TRUE(other.handled.empty());
  // The unchanged states read.
  EXPECT_EQ(other.UnserializeState(chunkOf(good), 0), static_cast<int>(good.size()));
  EXPECT_EQ(other.UnserializeState(chunkOf(old), 0), static_cast<int>(old.size()));
}

// ---- host restore ----

TEST_F(State, HostRestoreMakesTheStoredProgramCurrent) {
  setSound(*plug);
  plug->Presets().SetCurrent(7);
  plug->Presets().SetName(7, "Pad");
  IByteChunk saved;
  plug->SerializeState(saved);

  SpyVelkaris other;
  other.Presets().SetName(0, "zero");
  other.ModifyCurrentPreset();
  other.Presets().Replace(7, iplug::IPreset());  // an empty program: it ends up initialised
  ASSERT_FALSE(other.Presets().Initialized(7));
  const auto zeroChunk = bytesOf(other.Presets().Chunk(0));
  ASSERT_EQ(other.RestoreHostState(saved, 0), saved.Size());
  EXPECT_FALSE(other.IsHostRestoring());
  EXPECT_EQ(other.GetCurrentPresetIdx(), 7);
  EXPECT_EQ(other.Presets().Name(7), "Pad");
  EXPECT_TRUE(other.Presets().Initialized(7));
  IByteChunk fresh;
  other.SerializeState(fresh);
  EXPECT_EQ(bytesOf(other.Presets().Chunk(7)), bytesOf(fresh));
  EXPECT_EQ(bytesOf(other.Presets().Chunk(0)), zeroChunk);

  // Again while program 7 is current: the sound and the name, not the stored chunk.
  const auto stored7 = bytesOf(other.Presets().Chunk(7));
  other.Presets().SetName(7, "renamed");
  other.GetParam(1)->Set(0.0);
  ASSERT_EQ(other.RestoreHostState(saved, 0), saved.Size());
  EXPECT_EQ(other.Presets().Name(7), "Pad");
  EXPECT_EQ(bytesOf(other.Presets().Chunk(7)), stored7);
  EXPECT_EQ(other.GetParam(1)->Value(), plug->GetParam(1)->Value());
}

TEST_F(State, OrdinaryRecallPassesOverProgramNumberAndName) {
  plug->Presets().SetCurrent(9);
  plug->Presets().SetName(9, "Nine");
  IByteChunk saved;
  plug->SerializeState(saved);
  SpyVelkaris other;
  ASSERT_GT(other.UnserializeState(saved, 0), 0);
  EXPECT_EQ(other.GetCurrentPresetIdx(), 0);
  EXPECT_NE(other.Presets().Name(9), "Nine");
}

// ---- programs ----

TEST_F(State, EmptyProgramsBecomeNumberedUserPresets) {
  // Construction recalled program 0, which was empty.
  EXPECT_TRUE(plug->Presets().Initialized(0));
  EXPECT_EQ(plug->Presets().Name(0), "user preset 1");
  plug->Presets().SetName(3, "my user preset");
  setSound(*plug);
  ASSERT_TRUE(plug->RestorePreset(10));
  EXPECT_EQ(plug->Presets().Name(10), "user preset 3");
  EXPECT_EQ(plug->GetCurrentPresetIdx(), 10);
  // It holds the sound that was playing.
  SpyVelkaris other;
  ASSERT_GT(other.UnserializeState(plug->Presets().Chunk(10), 0), 0);
  EXPECT_EQ(other.GetParam(5)->Value(), plug->GetParam(5)->Value());
  EXPECT_FALSE(plug->RestorePreset(64));
  EXPECT_FALSE(plug->RestorePreset(-1));
}

TEST_F(State, EditorSwitchKeepsEditsHostSwitchDiscardsThem) {
  plug->RestorePreset(1);
  plug->changePreset(0);
  plug->GetParam(1)->Set(0.25);  // edit program 0
  host.changes.clear();
  plug->changePreset(1);
  ASSERT_FALSE(host.changes.empty());
  EXPECT_EQ(host.changes[0].first, kProgramChoice);
  EXPECT_EQ(host.changes[0].second, 1);
  plug->changePreset(0);
  EXPECT_EQ(plug->GetParam(1)->Value(), 0.25);
  // The host's program parameter (RestorePreset) does not store the edit.
  plug->GetParam(1)->Set(0.75);
  plug->RestorePreset(1);
  plug->RestorePreset(0);
  EXPECT_EQ(plug->GetParam(1)->Value(), 0.25);
}

TEST_F(State, RecallEmptiesUserWavesTheProgramDoesNotUse) {
  const auto w = someWave(2048);
  plug->RestorePreset(2);  // a program without waves
  plug->waves[0].putFrom(w.data(), 2048, "loaded");
  plug->RestorePreset(2);
  EXPECT_FALSE(plug->waves[0].isValid());
}

TEST_F(State, CopyAndPaste) {
  plug->pastePreset();  // empty clipboard: nothing
  EXPECT_EQ(plug->Presets().Name(0), "user preset 1");
  setSound(*plug);
  plug->Presets().SetName(0, "Source");
  plug->copyPreset();
  plug->Presets().SetName(0, "Renamed");
  plug->RestorePreset(4);
  setSound(*plug, 3);
  plug->pastePreset();
  EXPECT_EQ(plug->GetCurrentPresetIdx(), 4);
  EXPECT_EQ(plug->Presets().Name(4), "Renamed");
  SpyVelkaris ref;
  setSound(ref);
  for (int i = 0; i < 138; ++i) EXPECT_EQ(plug->GetParam(i)->Value(), ref.GetParam(i)->Value()) << i;
}

TEST_F(State, InitProgram) {
  setSound(*plug);
  const auto w = someWave(2048);
  for (auto& wave : plug->waves) wave.putFrom(w.data(), 2048, "x");
  plug->setTuning(Synth::kTuningJust);
  host.changes.clear();
  plug->handled.clear();
  plug->initPreset();
  for (int i = 0; i < kNumParams; ++i) {
    const iplug::IParam* p = plug->GetParam(i);
    EXPECT_EQ(p->Value(), p->FromNormalized(p->GetDefault(true))) << i;
  }
  EXPECT_EQ(plug->tuning.load(), Synth::kTuningEqual);
  for (auto& wave : plug->waves) EXPECT_FALSE(wave.isValid());
  EXPECT_STREQ(plug->tableDefs.getTableName(eUserTable1), "");
  EXPECT_EQ(plug->Presets().Name(0), "Init");
  EXPECT_EQ(host.changes.size(), static_cast<size_t>(kNumParams));
  EXPECT_EQ(plug->handled.size(), static_cast<size_t>(kNumParams));
}

// ---- files ----

using testsupport::readBytes;
using testsupport::writeBytes;
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
void putBE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24);
  b[at + 1] = uint8_t(v >> 16);
  b[at + 2] = uint8_t(v >> 8);
  b[at + 3] = uint8_t(v);
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Where each program's state begins in a bank file's chunk (after the version header at 160), read
// with the lengths of the states that plug holds: the bank chunk gives a state no length of its own.
std::vector<size_t> stateOffsets(const std::vector<uint8_t>& b, const Velkaris& plug) {
  std::vector<size_t> at;
  size_t pos = 168;
  for (int i = 0; i < 64; ++i) {
    pos += 4 + le32(b, pos) + 1;
    at.push_back(pos);
    if (b[pos - 1]) pos += static_cast<size_t>(plug.Presets().Chunk(i).Size());
  }
  return at;
}

TEST_F(State, ProgramFileLayoutAndRoundTrip) {
  setSound(*plug);
  plug->Presets().SetName(0, "A rather long program name beyond 28");
  const std::string f = path("p.fxp");
  ASSERT_TRUE(plug->SavePresetAsFXP(f.c_str()));
  const auto b = readBytes(f);
  ASSERT_GE(b.size(), 68u);
  EXPECT_EQ(std::memcmp(b.data(), "CcnK", 4), 0);
  EXPECT_EQ(std::memcmp(b.data() + 8, "FPCh", 4), 0);
  EXPECT_EQ(be32(b, 12), 1u);
  EXPECT_EQ(std::memcmp(b.data() + 16, "vlkr", 4), 0);
  EXPECT_EQ(be32(b, 20), 10105u);
  EXPECT_EQ(be32(b, 24), 153u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 28)), "A rather long program name ");
  EXPECT_EQ(be32(b, 56), b.size() - 60);
  EXPECT_EQ(be32(b, 4), b.size());
  EXPECT_EQ(std::memcmp(b.data() + 60, "tffp\0\0\1\0", 8), 0);
  EXPECT_EQ(std::memcmp(b.data() + 68, "Velkaris_1.1.3", 14), 0);
  // No temporary file is left beside it.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  SpyVelkaris other;
  other.RestorePreset(6);
  ASSERT_TRUE(other.LoadPresetFromFXP(f.c_str()));
  EXPECT_EQ(other.GetCurrentPresetIdx(), 6);
  EXPECT_EQ(other.Presets().Name(6), "A rather long program name ");
  for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(other.GetParam(i)->Value(), plug->GetParam(i)->Value());
  // Its stored chunk is the loaded sound.
  SpyVelkaris third;
  ASSERT_GT(third.UnserializeState(other.Presets().Chunk(6), 0), 0);
  EXPECT_EQ(third.GetParam(7)->Value(), plug->GetParam(7)->Value());

  // A zero name field keeps the program's name.
  auto noName = b;
  std::memset(noName.data() + 28, 0, 28);
  writeBytes(path("n.fxp"), noName);
  ASSERT_TRUE(other.LoadPresetFromFXP(path("n.fxp").c_str()));
  EXPECT_EQ(other.Presets().Name(6), "A rather long program name ");
}

TEST_F(State, ParameterFormProgramFile) {
  std::vector<uint8_t> b(56 + 4 * 153, 0);
  std::memcpy(b.data(), "CcnK", 4);
  putBE32(b, 4, static_cast<uint32_t>(b.size() - 8));
  std::memcpy(b.data() + 8, "FxCk", 4);
  putBE32(b, 12, 1);
  std::memcpy(b.data() + 16, "vlkr", 4);
  putBE32(b, 24, 153);
  std::memcpy(b.data() + 28, "Params", 6);
  for (int i = 0; i < 153; ++i) {
    const float v = (i % 5) / 4.0f;
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    putBE32(b, 56 + 4 * i, bits);
  }
  writeBytes(path("p.fxp"), b);
  ASSERT_TRUE(plug->LoadPresetFromFXP(path("p.fxp").c_str()));
  EXPECT_EQ(plug->Presets().Name(0), "Params");
  for (int i = 0; i < 138; ++i) {
    const iplug::IParam* p = plug->GetParam(i);
    EXPECT_DOUBLE_EQ(p->Value(), p->FromNormalized((i % 5) / 4.0)) << i;
  }
  // The file's own count is not looked at: another count with all our values in the file loads.
  for (uint32_t count : {0u, 100u, 200u}) {
    std::vector<uint8_t> other = b;
    putBE32(other, 24, count);
    for (int i = 0; i < 153; ++i) {
      const float v = ((i + 1) % 5) / 4.0f;
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      putBE32(other, 56 + 4 * i, bits);
    }
    writeBytes(path("c.fxp"), other);
    ASSERT_TRUE(plug->LoadPresetFromFXP(path("c.fxp").c_str())) << count;
    for (int i = 0; i < 138; ++i) {
      const iplug::IParam* p = plug->GetParam(i);
      ASSERT_DOUBLE_EQ(p->Value(), p->FromNormalized(((i + 1) % 5) / 4.0)) << count << " " << i;
    }
    writeBytes(path("p.fxp"), b);
    ASSERT_TRUE(plug->LoadPresetFromFXP(path("p.fxp").c_str()));
  }
  // Short of its values: refused.
  b.resize(b.size() - 4);
  writeBytes(path("s.fxp"), b);
  const Snapshot before(*plug);
  EXPECT_FALSE(plug->LoadPresetFromFXP(path("s.fxp").c_str()));
  EXPECT_TRUE(Snapshot(*plug) == before);
}

// Saving through a symbolic link replaces the file it points at, and the link stays; a file
// that exists keeps its permission bits, a new one gets 0666 less the file-creation mask.
TEST_F(State, SavingFollowsLinksAndKeepsTheFileMode) {
  fs::create_directory(path("real"));
  const std::string target = path("real/bank.fxb");
  ASSERT_TRUE(plug->SaveBankAsFXB(target.c_str()));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink("real/bank.fxb", path("link.fxb").c_str()), 0);
  plug->Presets().SetName(7, "through the link");
  ASSERT_TRUE(plug->SaveBankAsFXB(path("link.fxb").c_str()));
  EXPECT_TRUE(fs::is_symlink(path("link.fxb")));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  SpyVelkaris other;
  ASSERT_TRUE(other.LoadBankFromFXB(target.c_str()));
  EXPECT_EQ(other.Presets().Name(7), "through the link");
  // A program file overwritten in place keeps its mode too; a new one follows the mask.
  const mode_t mask = umask(027);
  ASSERT_TRUE(plug->SavePresetAsFXP(path("new.fxp").c_str()));
  ASSERT_EQ(stat(path("new.fxp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(chmod(path("new.fxp").c_str(), 0600), 0);
  ASSERT_TRUE(plug->SavePresetAsFXP(path("new.fxp").c_str()));
  ASSERT_EQ(stat(path("new.fxp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  umask(mask);
  // No temporary file is left behind, beside the link or beside its target.
  std::vector<std::string> left;
  for (const char* folder : {"", "real"})
    for (auto& e : fs::directory_iterator(path(folder))) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bank.fxb", "link.fxb", "new.fxp", "real"}));
}

TEST_F(State, ForeignOrBrokenProgramFilesChangeNothing) {
  setSound(*plug);
  const std::string f = path("p.fxp");
  ASSERT_TRUE(plug->SavePresetAsFXP(f.c_str()));
  const auto good = readBytes(f);
  SpyVelkaris other;
  setSound(other, 9);
  const Snapshot before(other);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  auto idChanged = good;
  std::memcpy(idChanged.data() + 16, "abcd", 4);
  cases.push_back({"other ID", idChanged});
  auto version2 = good;
  putBE32(version2, 12, 2);
  cases.push_back({"format version 2", version2});
  auto form = good;
  std::memcpy(form.data() + 8, "FBCh", 4);
  cases.push_back({"bank form", form});
  auto magic = good;
  magic[0] = 'X';
  cases.push_back({"no CcnK", magic});
  for (size_t n : {size_t{0}, size_t{20}, size_t{59}, size_t{60}, size_t{68}, size_t{100}, good.size() - 1})
    cases.push_back({"cut at " + std::to_string(n), std::vector<uint8_t>(good.begin(), good.begin() + n)});
  for (const auto& [what, b] : cases) {
    writeBytes(path("bad.fxp"), b);
    EXPECT_FALSE(other.LoadPresetFromFXP(path("bad.fxp").c_str())) << what;
    EXPECT_TRUE(Snapshot(other) == before) << what;
  }
  EXPECT_FALSE(other.LoadPresetFromFXP(path("missing.fxp").c_str()));
  EXPECT_FALSE(other.LoadPresetFromFXP(""));
  EXPECT_FALSE(other.LoadPresetFromFXP(dir.c_str()));
  EXPECT_TRUE(Snapshot(other) == before);
}

TEST_F(State, BankRoundTripKeepsTheCurrentProgram) {
  const auto w = someWave(2048);
  for (int i = 0; i < 64; i += 3) {
    plug->changePreset(i);
    setSound(*plug, i);
    if (i == 9) {
      plug->GetParam(30)->Set(65531);
      plug->waves[0].putFrom(w.data(), 2048, "bank.wav");
    }
    char name[16];
    std::snprintf(name, sizeof name, "P%d", i);
    plug->ModifyCurrentPreset(name);
  }
  plug->changePreset(9);
  const std::string f = path("b.fxb");
  ASSERT_TRUE(plug->SaveBankAsFXB(f.c_str()));
  const auto b = readBytes(f);
  EXPECT_EQ(std::memcmp(b.data() + 8, "FBCh", 4), 0);
  EXPECT_EQ(be32(b, 12), 2u);
  EXPECT_EQ(be32(b, 24), 64u);
  EXPECT_EQ(be32(b, 28), 9u);
  EXPECT_EQ(be32(b, 156), b.size() - 160);
  EXPECT_EQ(std::memcmp(b.data() + 160, "tffp\0\0\1\0", 8), 0);
  // The rest of the header, byte by byte.
  EXPECT_EQ(std::memcmp(b.data(), "CcnK", 4), 0);
  EXPECT_EQ(be32(b, 4), b.size());  // chunk length + 160
  EXPECT_EQ(std::memcmp(b.data() + 16, "vlkr", 4), 0);
  EXPECT_EQ(be32(b, 20), 10105u);
  for (size_t i = 32; i < 156; ++i) ASSERT_EQ(b[i], 0) << "reserved byte " << i;
  // The bank chunk: per program its name with an int32 length, the initialised byte, and then the
  // stored state itself, up to the file's end.
  size_t pos = 168;
  for (int i = 0; i < 64; ++i) {
    SCOPED_TRACE(testing::Message() << "program " << i);
    const std::string name = plug->Presets().Name(i);
    ASSERT_EQ(le32(b, pos), name.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + pos + 4), name.size()), name);
    pos += 4 + name.size();
    ASSERT_EQ(b[pos], plug->Presets().Initialized(i) ? 1 : 0);
    ++pos;
    if (!plug->Presets().Initialized(i)) continue;
    const auto state = bytesOf(plug->Presets().Chunk(i));
    ASSERT_LE(pos + state.size(), b.size());
    EXPECT_TRUE(std::equal(state.begin(), state.end(), b.begin() + static_cast<long>(pos)));
    pos += state.size();
  }
  EXPECT_EQ(pos, b.size());

  SpyVelkaris other;
  other.RestorePreset(20);
  ASSERT_TRUE(other.LoadBankFromFXB(f.c_str()));
  EXPECT_EQ(other.GetCurrentPresetIdx(), 20);  // the file's current program is not used
  // Program 20 is empty in the bank; recalling it as the current program fills it.
  EXPECT_EQ(other.Presets().Name(20).rfind("user preset", 0), 0u);
  for (int i = 0; i < 64; ++i) {
    if (i == 20) continue;
    EXPECT_EQ(other.Presets().Name(i), plug->Presets().Name(i)) << i;
    EXPECT_EQ(other.Presets().Initialized(i), plug->Presets().Initialized(i)) << i;
  }
  other.RestorePreset(9);
  for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(other.GetParam(i)->Value(), plug->GetParam(i)->Value());
  EXPECT_EQ(other.waves[0].getName(), "bank.wav");

  // The same bank without the chunk's version header, and with another format version.
  auto bare = b;
  bare.erase(bare.begin() + 160, bare.begin() + 168);
  putBE32(bare, 12, 7);
  writeBytes(path("bare.fxb"), bare);
  SpyVelkaris third;
  ASSERT_TRUE(third.LoadBankFromFXB(path("bare.fxb").c_str()));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(third.Presets().Name(i), plug->Presets().Name(i));
}

TEST_F(State, BrokenBanksChangeNothing) {
  for (int i = 0; i < 4; ++i) {
    plug->changePreset(i);
    setSound(*plug, i);
  }
  const std::string f = path("b.fxb");
  ASSERT_TRUE(plug->SaveBankAsFXB(f.c_str()));
  const auto good = readBytes(f);
  SpyVelkaris other;
  other.Presets().SetName(5, "keep me");
  setSound(other, 2);
  const Snapshot before(other);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  auto id = good;
  std::memcpy(id.data() + 16, "xxxx", 4);
  cases.push_back({"other ID", id});
  auto form = good;
  std::memcpy(form.data() + 8, "FPCh", 4);
  cases.push_back({"program form", form});
  // Cuts through the header, a name, a state and the last program.
  for (size_t n : {size_t{0}, size_t{100}, size_t{159}, size_t{160}, size_t{170}, size_t{176},
                   size_t{1000}, good.size() / 2, good.size() - 1})
    cases.push_back({"cut at " + std::to_string(n), std::vector<uint8_t>(good.begin(), good.begin() + n)});
  // A negative name length in the first program, and a damaged state in the third (a program
  // number the list does not have, and a cut wave record behind a slot flag).
  auto len = good;
  putBE32(len, 168, 0xffffff7f);
  cases.push_back({"name length", len});
  const size_t third = stateOffsets(good, *plug)[2];
  ASSERT_EQ(std::memcmp(good.data() + third, "Velkaris_1.1.3", 14), 0);
  auto program = good;
  putBE32(program, third + 14, 0x40000000);  // 64, little-endian
  cases.push_back({"third program's state names program 64", program});
  auto slots = good;
  const size_t slotCount = third + 22 + plug->Presets().Name(2).size() + 1224 + 516;
  ASSERT_EQ(slots[slotCount], 3);
  slots[slotCount + 1] = 1;  // a wave record that is not there
  cases.push_back({"third program's state claims a user wave", slots});
  for (const auto& [what, b] : cases) {
    writeBytes(path("bad.fxb"), b);
    EXPECT_FALSE(other.LoadBankFromFXB(path("bad.fxb").c_str())) << what;
    EXPECT_TRUE(Snapshot(other) == before) << what;
  }
}

// ---- a wave that claims more samples than any slot holds ----

// What this process has read through read() and its kin so far (its I/O count); -1 when the
// system does not keep one.
int64_t bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t v = 0;
  while (io >> key >> v)
    if (key == "rchar:") return v;
  return -1;
}

// A stream that counts what the reader takes from it.
struct CountingStream : vst3host::MemoryStream {
  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 n, Steinberg::int32* got) override {
    const Steinberg::tresult r = MemoryStream::read(buffer, n, got);
    if (got) handed += *got;
    return r;
  }
  int64_t handed = 0;
};

constexpr int32_t kClaimedSamples = 120000000;  // a 240 MB wave
constexpr int64_t kClaimedFileSize = int64_t{240} << 20;

// A file that holds the bytes and then, without taking disk space, reaches the size of a file that
// really carried the claimed wave.
void writeSparse(const std::string& file, const std::vector<uint8_t>& b) {
  writeBytes(file, b);
  ASSERT_EQ(::truncate(file.c_str(), kClaimedFileSize), 0);
}

// A program whose oscillator 1 plays a user wave; claim() makes the wave's sample count huge
// wherever the state was written.
class OversizedWave : public State {
 protected:
  void SetUp() override {
    State::SetUp();
    setSound(*plug);
    plug->GetParam(11)->Set(65531);
    const auto w = someWave(2048);
    plug->waves[0].putFrom(w.data(), 2048, "wave");
    plug->ModifyCurrentPreset("big");
    IByteChunk c;
    plug->SerializeState(c);
    state = bytesOf(c);
    values.assign(state.begin() + static_cast<long>(22 + std::strlen(plug->GetPresetName(0))), state.end());
    int32_t n = 0;
    std::memcpy(&n, values.data() + kCountAt, 4);
    ASSERT_EQ(n, 2048);
  }
  // Finds the state's values and what follows them in b and makes its wave claim kClaimedSamples.
  void claim(std::vector<uint8_t>& b) const {
    const auto at = std::search(b.begin(), b.end(), values.begin(), values.end());
    ASSERT_NE(at, b.end());
    std::memcpy(&*at + kCountAt, &kClaimedSamples, 4);
  }
  // The wave's sample count behind the values, the tuning, the slot count and the flag.
  static constexpr size_t kCountAt = 1224 + 516 + 2;
  std::vector<uint8_t> state, values;
};

TEST_F(OversizedWave, IsRefusedByEveryReaderBeforeItsSamplesAreRead) {
  ASSERT_TRUE(plug->SavePresetAsFXP(path("w.fxp").c_str()));
  ASSERT_TRUE(plug->SaveBankAsFXB(path("w.fxb").c_str()));
  // Files holding the damaged wave's claim, as large as if they carried its samples.
  auto fxp = readBytes(path("w.fxp"));
  auto fxb = readBytes(path("w.fxb"));
  claim(fxp);
  claim(fxb);
  writeSparse(path("big.fxp"), fxp);
  writeSparse(path("big.fxb"), fxb);

  SpyVelkaris other;
  setSound(other, 5);
  other.handled.clear();
  const Snapshot before(other);
  const int64_t start = bytesReadSoFar();
  EXPECT_FALSE(other.LoadPresetFromFXP(path("big.fxp").c_str()));
  EXPECT_FALSE(other.LoadBankFromFXB(path("big.fxb").c_str()));
  // The startup bank: forgotten, and with no factory bank beside it nothing is loaded.
  other.startupFxb.Set(path("big.fxb").c_str());
  other.initPresets();
  EXPECT_STREQ(other.startupFxb.Get(), "");
  const int64_t read = bytesReadSoFar() - start;
  EXPECT_TRUE(Snapshot(other) == before);
  EXPECT_TRUE(other.handled.empty());
  if (start >= 0) {
    EXPECT_LT(read, int64_t{1} << 20) << "bytes read for three refusals";
  }
  // The same files without the claim load.
  writeBytes(path("ok.fxb"), readBytes(path("w.fxb")));
  EXPECT_TRUE(other.LoadBankFromFXB(path("ok.fxb").c_str()));
  EXPECT_EQ(other.waves[0].getSize(), 2048u);
}

TEST_F(OversizedWave, IsRefusedInAHostStateBeforeItsSamplesAreTaken) {
  using namespace Steinberg;
  auto* c = new iplug::vst3::Component(iplug::MakePlug(iplug::InstanceInfo()));
  ASSERT_EQ(c->initialize(nullptr), kResultOk);
  auto& v = dynamic_cast<Velkaris&>(c->plug());
  std::vector<uint8_t> bytes = state;
  claim(bytes);
  const int32_t bypass = 0;
  bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&bypass),
               reinterpret_cast<const uint8_t*>(&bypass) + 4);
  // Bytes enough behind the claim that a reader taking the whole stream shows.
  bytes.resize(bytes.size() + (size_t{4} << 20));
  const double volume = v.GetParam(0)->Value();
  CountingStream m;
  m.data = bytes;
  EXPECT_NE(c->setState(&m), kResultOk);
  EXPECT_LT(m.handed, int64_t{1} << 20);
  EXPECT_EQ(v.GetParam(0)->Value(), volume);
  // The state itself, unclaimed, restores.
  CountingStream ok;
  ok.data = state;
  ok.data.insert(ok.data.end(), 4, 0);
  EXPECT_EQ(c->setState(&ok), kResultOk);
  EXPECT_EQ(v.waves[0].getSize(), 2048u);
  c->terminate();
  c->release();
}

TEST_F(State, ParameterFormBank) {
  const int count = 3;
  std::vector<uint8_t> b(156, 0);
  std::memcpy(b.data(), "CcnK", 4);
  std::memcpy(b.data() + 8, "FxBk", 4);
  putBE32(b, 12, 1);
  std::memcpy(b.data() + 16, "vlkr", 4);
  putBE32(b, 24, count);
  putBE32(b, 28, 2);
  for (int p = 0; p < count; ++p) {
    std::vector<uint8_t> r(56 + 4 * 153, 0);
    std::memcpy(r.data(), "CcnK", 4);
    std::memcpy(r.data() + 8, "FxCk", 4);
    putBE32(r, 12, 1);
    std::memcpy(r.data() + 16, "vlkr", 4);
    putBE32(r, 24, 153);
    const std::string name = "Old " + std::to_string(p);
    std::memcpy(r.data() + 28, name.data(), name.size());
    const float v = 0.25f * (p + 1);
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    putBE32(r, 56 + 4 * 1, bits);  // Volume
    b.insert(b.end(), r.begin(), r.end());
  }
  writeBytes(path("p.fxb"), b);
  ASSERT_TRUE(plug->LoadBankFromFXB(path("p.fxb").c_str()));
  EXPECT_EQ(plug->GetCurrentPresetIdx(), 2);
  EXPECT_EQ(plug->Presets().Name(1), "Old 1");
  EXPECT_EQ(plug->GetParam(1)->Value(), plug->GetParam(1)->FromNormalized(0.75));
  plug->RestorePreset(0);
  EXPECT_EQ(plug->GetParam(1)->Value(), plug->GetParam(1)->FromNormalized(0.25));

  // A record holding a value that is no number refuses the file before anything changes.
  const Snapshot loaded(*plug);
  for (const uint32_t bits : {0x7fc00000u, 0x7f800000u, 0xff800000u}) {
    auto n = b;
    putBE32(n, 156 + (56 + 4 * 153) + 56 + 4 * 7, bits);
    writeBytes(path("n.fxb"), n);
    EXPECT_FALSE(plug->LoadBankFromFXB(path("n.fxb").c_str())) << bits;
    EXPECT_TRUE(Snapshot(*plug) == loaded) << bits;
  }
  // A record with another parameter count refuses the file before anything changes.
  putBE32(b, 156 + 2 * (56 + 4 * 153) + 24, 152);
  writeBytes(path("q.fxb"), b);
  const Snapshot before(*plug);
  EXPECT_FALSE(plug->LoadBankFromFXB(path("q.fxb").c_str()));
  EXPECT_TRUE(Snapshot(*plug) == before);
  // A bank of no programs loads nothing: it is refused, not reported as loaded.
  std::vector<uint8_t> none(b.begin(), b.begin() + 156);
  putBE32(none, 24, 0);
  putBE32(none, 28, 0);
  writeBytes(path("none.fxb"), none);
  EXPECT_FALSE(plug->LoadBankFromFXB(path("none.fxb").c_str()));
  EXPECT_TRUE(Snapshot(*plug) == before);
}

TEST_F(State, SavingToAnUnwritablePlaceFailsAndKeepsTheOldFile) {
  EXPECT_FALSE(plug->SavePresetAsFXP((dir + "/no/such/folder/p.fxp").c_str()));
  EXPECT_FALSE(plug->SaveBankAsFXB(""));
  // A target that is a folder cannot be replaced; the folder stays, no temporary file is left.
  fs::create_directory(path("taken"));
  EXPECT_FALSE(plug->SaveBankAsFXB(path("taken").c_str()));
  EXPECT_TRUE(fs::is_directory(path("taken")));
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir)) entries += 1 + 0 * e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST_F(State, FactoryBankLoads) {
  const std::string bank = std::string(VELKARIS_BUNDLE_RESOURCES) + "init.fxb";
  setSound(*plug);
  plug->changePreset(3);
  ASSERT_TRUE(plug->LoadBankFromFXB(bank.c_str()));
  EXPECT_EQ(plug->GetCurrentPresetIdx(), 3);
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(plug->Presets().Initialized(i));
  // Program 3 of the bank is current now; the last program is the default sound.
  EXPECT_NE(plug->Presets().Name(3), "Init");
  EXPECT_EQ(plug->Presets().Name(63), "Init");
  ASSERT_TRUE(plug->RestorePreset(63));
  for (int i = 0; i < kNumParams; ++i)
    EXPECT_EQ(plug->GetParam(i)->Value(), plug->GetParam(i)->GetDefault()) << i;
  EXPECT_EQ(plug->tuning.load(), Synth::kTuningEqual);
}

TEST_F(State, StartupBankFallsBackToTheFactoryBank) {
  // The bundle's bank, read from the bundle's resource folder: designed programs, "Init" last.
  plug->resourceFolder = VELKARIS_BUNDLE_RESOURCES;
  for (int i = 0; i < 64; ++i) plug->Presets().SetName(i, "before");
  plug->startupFxb.Set(path("gone.fxb").c_str());
  plug->initPresets();
  EXPECT_STREQ(plug->startupFxb.Get(), "");
  for (int i = 0; i < 64; ++i) {
    ASSERT_NE(plug->Presets().Name(i), "before") << i;
    ASSERT_TRUE(plug->Presets().Initialized(i)) << i;
  }
  EXPECT_EQ(plug->Presets().Name(0), "Amber Poly");
  EXPECT_EQ(plug->Presets().Name(63), "Init");
  // And a startup bank that exists is loaded.
  plug->Presets().SetName(12, "startup");
  ASSERT_TRUE(plug->SaveBankAsFXB(path("s.fxb").c_str()));
  SpyVelkaris other;
  other.startupFxb.Set(path("s.fxb").c_str());
  other.initPresets();
  EXPECT_EQ(other.Presets().Name(12), "startup");
  EXPECT_STREQ(other.startupFxb.Get(), path("s.fxb").c_str());
}

// ---- oscillator copy and wave-table stepping ----

TEST_F(State, StepsThroughNamedCatalogueEntriesWithWrap) {
  TableDefs& t = plug->tableDefs;
  const int count = t.getNumTables();
  const unsigned short first = t.getIdBySortId(0);
  plug->GetParam(11)->Set(first);
  plug->incrementWaveTable(11, true);
  // With no user wave loaded, down from the first lands on the last built-in entry in sort order.
  int lastNamed = count - 1;
  while (!*t.getTableNameBySortId(static_cast<unsigned short>(lastNamed))) --lastNamed;
  EXPECT_EQ(plug->GetParam(11)->Int(), t.getIdBySortId(static_cast<unsigned short>(lastNamed)));
  EXPECT_LT(plug->GetParam(11)->Int(), 38);
  plug->incrementWaveTable(11, false);
  EXPECT_EQ(plug->GetParam(11)->Int(), first);
  plug->incrementWaveTable(11, false);
  EXPECT_EQ(plug->GetParam(11)->Int(), t.getIdBySortId(1));

  // A loaded user wave becomes a step.
  const auto w = someWave(2048);
  plug->waves[1].putFrom(w.data(), 2048, "mine");
  plug->GetParam(30)->Set(t.getIdBySortId(static_cast<unsigned short>(lastNamed)));
  bool reached = false;
  for (int i = 0; i < count && !reached; ++i) {
    plug->incrementWaveTable(30, false);
    reached = plug->GetParam(30)->Int() == eUserTable2;
  }
  EXPECT_TRUE(reached);
  EXPECT_STREQ(plug->getWaveTableName(30), "mine");

  // An id the catalogue does not know: nothing happens.
  plug->GetParam(50)->Set(1000);
  host.changes.clear();
  plug->incrementWaveTable(50, true);
  EXPECT_EQ(plug->GetParam(50)->Int(), 1000);
  EXPECT_TRUE(host.changes.empty());
  EXPECT_STREQ(plug->getWaveTableName(50), "");
}

TEST_F(State, CopyOscillatorOneToTwo) {
  setSound(*plug);
  SpyVelkaris ref;
  setSound(ref);
  plug->GetParam(11)->Set(65532);
  host.changes.clear();
  plug->handled.clear();
  plug->copyOsc(0, 1);
  const std::vector<std::pair<int, int>> rows = {{10, 29}, {11, 30}, {12, 31}, {13, 32}, {14, 33},
                                                 {15, 34}, {16, 36}, {17, 35}, {22, 42}, {23, 43},
                                                 {24, 44}, {25, 45}, {26, 46}, {27, 47}, {28, 48}};
  ASSERT_EQ(host.changes.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    const auto [from, to] = rows[r];
    EXPECT_EQ(host.changes[r].first, to);
    EXPECT_EQ(plug->handled[r], to);
    EXPECT_EQ(plug->GetParam(to)->Value(), plug->GetParam(from)->Value()) << from << "->" << to;
  }
  EXPECT_EQ(plug->GetParam(30)->Int(), 65532);  // the same slot, shared
  for (int i = 18; i <= 21; ++i) EXPECT_EQ(plug->GetParam(i)->Value(), ref.GetParam(i)->Value());
  for (int i = 37; i <= 41; ++i) EXPECT_EQ(plug->GetParam(i)->Value(), ref.GetParam(i)->Value());
  // Nothing happens for the same oscillator.
  host.changes.clear();
  plug->copyOsc(2, 2);
  EXPECT_TRUE(host.changes.empty());
}

TEST_F(State, CopyBetweenOscillatorsTwoAndThreeKeepsPositions) {
  setSound(*plug);
  plug->GetParam(37)->Set(2);  // oscillator 2 hard sync position 2
  host.changes.clear();
  plug->copyOsc(1, 2);
  ASSERT_EQ(host.changes.size(), 20u);
  for (int r = 0; r < 20; ++r) {
    EXPECT_EQ(host.changes[r].first, 49 + r);
    EXPECT_EQ(plug->GetParam(49 + r)->Value(), plug->GetParam(29 + r)->Value());
  }
  EXPECT_EQ(plug->GetParam(57)->Int(), 2);
  // And from oscillator 3 to 1: the 15 rows, in oscillator 1's index order.
  host.changes.clear();
  plug->copyOsc(2, 0);
  const std::vector<int> order = {10, 11, 12, 13, 14, 15, 16, 17, 22, 23, 24, 25, 26, 27, 28};
  ASSERT_EQ(host.changes.size(), order.size());
  for (size_t r = 0; r < order.size(); ++r) EXPECT_EQ(host.changes[r].first, order[r]);
  EXPECT_EQ(plug->GetParam(16)->Value(), plug->GetParam(56)->Value());
  EXPECT_EQ(plug->GetParam(17)->Value(), plug->GetParam(55)->Value());
}

// ---- threads ----

// A program recall on one thread (a MIDI program change) while the main thread renames, stores
// and reads programs: every program read is whole, and nothing is freed while held.
TEST(PresetListThreads, RecallWhileTheListIsRewritten) {
  auto plug = std::make_unique<SpyVelkaris>();
  for (int i = 0; i < 8; ++i) plug->RestorePreset(i);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    int i = 0;
    while (!stop.load()) {
      const iplug::PresetList::Ref r(plug->Presets(), i % 8);
      if (r->mChunk.Size() < 1778 || std::strlen(r->mName) > 255) std::abort();
      ++i;
    }
  });
  for (int n = 0; n < 2000; ++n) {
    const int p = n % 8;
    plug->Presets().SetName(p, ("name " + std::to_string(n)).c_str());
    IByteChunk c;
    plug->SerializeState(c);
    plug->Presets().SetChunk(p, std::move(c));
    (void)plug->Presets().Name((p + 3) % 8);
  }
  stop = true;
  audio.join();
}

// A MIDI program change sent in a process call that has returned, then the host's restore: the
// restored state is what plays and what the host saves, whether the program change was already
// with the worker or still waiting in the input queue for its tick.
TEST(StateRestoreThreads, ARestoreOutranksEarlierProgramChanges) {
  using namespace Steinberg;
  using iplug::vst3::Component;
  constexpr int kBlock = 256;
  constexpr int kRestored = 7, kProgrammed = 3;
  Component* c = new Component(iplug::MakePlug(iplug::InstanceInfo()));
  ASSERT_EQ(c->initialize(nullptr), kResultOk);
  Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample64, kBlock, 48000.0};
  ASSERT_EQ(c->setupProcessing(setup), kResultOk);
  ASSERT_EQ(c->setActive(true), kResultOk);
  ASSERT_EQ(c->setProcessing(true), kResultOk);
  auto& v = dynamic_cast<Velkaris&>(c->plug());

  // One block; a program change at the given offset when program >= 0.
  auto process = [&](int program, int offset) {
    EXPECT_EQ(testsupport::processProgramChange(*c, kBlock, program, offset), kResultOk);
  };
  auto settle = [&] {
    for (int i = 0; i < 4; ++i) {
      v.waitForWorker();
      process(-1, 0);
    }
    v.waitForWorker();
  };
  auto saved = [&] {
    vst3host::MemoryStream m;
    EXPECT_EQ(c->getState(&m), kResultOk);
    return m.data;
  };

  // The program the program changes ask for, and the state to restore: program 7, each with a
  // volume of its own.
  v.RestorePreset(kProgrammed);
  v.GetParam(0)->SetNormalized(0.8);
  v.OnParamChange(0);
  v.ModifyCurrentPreset();
  v.RestorePreset(kRestored);
  v.GetParam(0)->SetNormalized(0.123);
  v.OnParamChange(0);
  const std::vector<uint8_t> state = saved();
  auto restore = [&] {
    vst3host::MemoryStream m;
    m.data = state;
    EXPECT_EQ(c->setState(&m), kResultOk);
  };
  restore();
  settle();
  const double volume = v.volume;
  ASSERT_EQ(saved(), state);

  int lost = 0, rounds = 0;
  for (int round = 0; round < 120; ++round) {
    if (round % 2 == 0) {
      // On its way to the worker, or being recalled there.
      process(kProgrammed, 0);
    } else {
      // Late in a block whose last tick runs on into the next: still queued when the call returns.
      process(-1, 0);
      for (int i = 0; i < 4; ++i) {
        process(kProgrammed, kBlock - 1);
        if (!v.midiQueue.Empty()) break;
      }
      ASSERT_FALSE(v.midiQueue.Empty());
    }
    restore();
    settle();
    ++rounds;
    if (v.GetCurrentPresetIdx() != kRestored || v.volume != volume || saved() != state) ++lost;
  }
  EXPECT_EQ(lost, 0) << "of " << rounds;
  // The program change itself still works.
  process(kProgrammed, 0);
  settle();
  EXPECT_EQ(v.GetCurrentPresetIdx(), kProgrammed);

  c->terminate();
  c->release();
}

}  // namespace

// A restored user tuning may hold pitch indices above the per-pitch tables (16 bits are stored):
// such a note plays silent, the others as stored, and a saved state keeps the entry as it was.
TEST(StateTuning, EntriesAboveThePitchTablesPlaySilent) {
  auto v = std::make_unique<Velkaris>();
  IByteChunk c;
  v->SerializeState(c);
  std::vector<uint8_t> b(c.GetData(), c.GetData() + c.Size());
  const size_t block = 14 + 4 + 4 + std::strlen(v->GetPresetName(0)) + 8 * 153;
  const int32_t user = Synth::kTuningUser;
  std::memcpy(b.data() + block, &user, 4);
  auto setEntry = [&](int note, int value) {
    b[block + 260 + 2 * note] = static_cast<uint8_t>(value >> 8);
    b[block + 260 + 2 * note + 1] = static_cast<uint8_t>(value & 255);
  };
  setEntry(69, 0xFFFF);
  setEntry(57, 57 * 128);
  ASSERT_GT(v->UnserializeState(chunkOf(b), 0), 0);
  EXPECT_EQ(v->activeTuning.get(69), 0xFFFF);
  IByteChunk again;
  v->SerializeState(again);
  EXPECT_EQ(bytesOf(again), b);

  v->SetSampleRate(48000.0);
  v->SetBlockSize(4800);
  v->OnReset();
  v->OnParamReset(iplug::kHost);
  auto level = [&](int note) {
    std::vector<double> left(4800), right(4800);
    double* outs[2] = {left.data(), right.data()};
    iplug::IMidiMsg on;
    on.MakeNoteOnMsg(note, 100, 0);
    v->ProcessMidiMsg(on);
    v->ProcessBlock(nullptr, outs, 4800);
    v->allNotesOff();
    v->setSoundOff();
    double sum = 0;
    for (double x : left) sum += x * x;
    return std::sqrt(sum / left.size());
  };
  const double silent = level(69);
  const double played = level(57);
  EXPECT_GT(played, 0.01);
  EXPECT_LT(silent, 1e-3 * played);  // not a tone at the top of the tables
}
