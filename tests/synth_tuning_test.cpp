// Microtuning in Synth: built-in scales, tuning files, MTS-ESP hooks and the tuning block.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "iplug/IPlugStructs.h"
#include "mts/libMTSClient.h"
#include "synth.h"
#include "support/files.h"

namespace {

std::vector<int> table(const TuningTable& t) {
  std::vector<int> v(128);
  for (int n = 0; n < 128; ++n) v[n] = t.get(n);
  return v;
}

std::vector<int> equalTable() {
  std::vector<int> v(128);
  for (int n = 0; n < 128; ++n) v[n] = n * 128;
  return v;
}

// The pitch index nearest to hz, found by looking at every index (a tie accepts either).
bool isNearestIndex(int index, double hz) {
  const double lo = Synth::convert2Hz(0), hi = Synth::convert2Hz(17280);
  hz = hz < lo ? lo : (hz > hi ? hi : hz);
  const double d = std::fabs(Synth::convert2Hz(index) - hz);
  for (int m = 0; m <= 17280; ++m)
    if (std::fabs(Synth::convert2Hz(m) - hz) < d) return false;
  return true;
}

using testsupport::writeTemp;

// Appends raw bytes to a chunk (a fixed-size put into an empty chunk trips a false GCC 12 warning).
void append(iplug::IByteChunk& c, const void* p, int n) {
  const int at = c.Size();
  c.Resize(at + n);
  std::memcpy(c.GetData() + at, p, static_cast<size_t>(n));
}

class Tuning : public ::testing::Test {
 protected:
  void TearDown() override { mts::setMaster({}); }
  Synth synth;
};

TEST_F(Tuning, StartsInEqualTemperamentWithAnEmptyName) {
  EXPECT_EQ(synth.tuning.load(), Synth::kTuningEqual);
  EXPECT_EQ(table(synth.activeTuning), equalTable());
  EXPECT_EQ(table(synth.userTuning), equalTable());
  for (char c : synth.userTuningName) EXPECT_EQ(c, 0);
}

TEST_F(Tuning, BuiltInScalesGiveTheirPitchIndices) {
  struct {
    int tuning, note, index;
  } cases[] = {
      {Synth::kTuningJust, 60, 7700},          {Synth::kTuningJust, 61, 7842},
      {Synth::kTuningJust, 64, 8194},          {Synth::kTuningJust, 67, 8598},
      {Synth::kTuningJust, 69, 8832},          {Synth::kTuningPentatonic, 60, 7680},
      {Synth::kTuningPentatonic, 61, 7680},    {Synth::kTuningPentatonic, 62, 7936},
      {Synth::kTuningPentatonic, 63, 7936},    {Synth::kTuningHeptatonic, 71, 9270},
      {Synth::kTuningHeptatonic, 72, 9326},    {Synth::kTuningMeantoneFifth, 60, 7689},
      {Synth::kTuningBagpipe, 60, 7715},       {Synth::kTuningBagpipe, 61, 7753},
  };
  for (const auto& c : cases) {
    synth.setTuning(c.tuning);
    EXPECT_EQ(synth.activeTuning.get(c.note), c.index) << synth.getTuningName(c.tuning) << " " << c.note;
  }
}

// Each built-in scale, note by note, against the frequencies its cents define: degree 0 on the
// notes 0, 12, 24 ..., octaves of 1200 cents, note 69 at 440 Hz.
TEST_F(Tuning, BuiltInScalesFollowTheirCents) {
  for (int t = 1; t <= 13; ++t) {
    synth.setTuning(t);
    ASSERT_EQ(synth.tuning.load(), t);
    EXPECT_EQ(synth.activeTuning.get(69), 8832) << t;
    // The importer now holds the built-in text: read the cents back from it.
    ASSERT_EQ(synth.sclImport.GetNumDegrees(), 12);
    EXPECT_STREQ(synth.sclImport.GetDescription(), Synth::labelMicroTuning[t]);
    auto cents = [&](int n) { return 1200.0 * (n / 12) + synth.sclImport.GetDegreeCents(n % 12); };
    for (int n = 0; n < 128; ++n) {
      const double hz = 440.0 * std::exp2((cents(n) - cents(69)) / 1200.0);
      EXPECT_TRUE(isNearestIndex(synth.activeTuning.get(n), hz)) << t << " note " << n;
    }
  }
  synth.setTuning(Synth::kTuningEqual);
  EXPECT_EQ(table(synth.activeTuning), equalTable());
  EXPECT_STREQ(synth.sclImport.GetDescription(), "Equal tempered (Default)");
}

TEST_F(Tuning, OutOfRangeSelectionIsEqualTemperament) {
  for (int t : {15, -1, 1000, INT32_MIN}) {
    synth.setTuning(Synth::kTuningJust);
    synth.setTuning(t);
    EXPECT_EQ(synth.tuning.load(), 0) << t;
    EXPECT_EQ(table(synth.activeTuning), equalTable()) << t;
  }
}

TEST_F(Tuning, ImportClampsAndRoundsToTheNearestIndex) {
  TUN::CSingleScale scale;
  int32_t t[128];
  Synth::importTuning(scale, t);
  for (int n = 0; n < 128; ++n) EXPECT_EQ(t[n], n * 128) << n;

  scale.SetMIDINoteFreqHz(0, 1.0);       // below 8.176 Hz
  scale.SetMIDINoteFreqHz(1, 30000.0);   // above 19912.127 Hz
  scale.SetMIDINoteFreqHz(2, NAN);
  scale.SetMIDINoteFreqHz(3, INFINITY);
  scale.SetMIDINoteFreqHz(127, 0.0);
  scale.SetMIDINoteFreqHz(60, 263.0);
  scale.SetMIDINoteFreqHz(61, 8.419);  // exactly pitch index 64
  Synth::importTuning(scale, t);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 17280);
  EXPECT_EQ(t[2], 0);
  EXPECT_EQ(t[3], 17280);
  EXPECT_EQ(t[127], 0);
  EXPECT_TRUE(isNearestIndex(t[60], 263.0));
  EXPECT_EQ(t[61], 64);
}

TEST_F(Tuning, NamesOfTunings) {
  EXPECT_STREQ(synth.getTuningName(0), "Equal");
  EXPECT_STREQ(synth.getTuningName(4), "Valotti + Young");
  EXPECT_STREQ(synth.getTuningName(13), "Heptatonic");
  EXPECT_STREQ(synth.getTuningName(-1), "Equal");
  synth.setTuning(6);
  EXPECT_STREQ(synth.getTuningName(-1), "Meantone 1/4 comma");
  EXPECT_STREQ(synth.getTuningName(99), "Meantone 1/4 comma");
  synth.setTuning(Synth::kTuningUser);
  EXPECT_STREQ(synth.getTuningName(-1), "");
  EXPECT_STREQ(synth.getTuningName(14), "");
}

TEST_F(Tuning, MasterNamesTheScaleAndFiltersNotes) {
  EXPECT_FALSE(synth.noteShouldBeSkipped(60));
  mts::Master m;
  m.hasMaster = [] { return true; };
  m.noteToFrequency = [](char note, char) { return 440.0 * std::exp2((note - 69) / 12.0); };
  m.shouldFilterNote = [](char note, char channel) { return channel == -1 && note % 2 == 1; };
  m.scaleName = [] { return "Master scale"; };
  mts::setMaster(m);
  EXPECT_STREQ(synth.getTuningName(-1), "Master scale");
  EXPECT_STREQ(synth.getTuningName(3), "Master scale");
  EXPECT_TRUE(synth.noteShouldBeSkipped(61));
  EXPECT_FALSE(synth.noteShouldBeSkipped(60));
  m.scaleName = nullptr;
  mts::setMaster(m);
  EXPECT_STREQ(synth.getTuningName(-1), "");
  mts::setMaster({});
  EXPECT_FALSE(synth.noteShouldBeSkipped(61));
  EXPECT_STREQ(synth.getTuningName(-1), "Equal");
}

// ---- loading files

class LoadTuning : public Tuning {
 protected:
  void SetUp() override {
    synth.setTuning(Synth::kTuningKirnberger);
    active = table(synth.activeTuning);
  }
  // Loading never changes the current tuning or the active table.
  void expectSelectionKept() {
    EXPECT_EQ(synth.tuning.load(), Synth::kTuningKirnberger);
    EXPECT_EQ(table(synth.activeTuning), active);
  }
  std::vector<int> active;
};

TEST_F(LoadTuning, EqualScaleGivesEqualTable) {
  std::string text = "! 12-tone equal\n12 tone equal temperament\n 12\n";
  for (int k = 1; k <= 12; ++k) {
    text += ' ';
    text += std::to_string(k * 100);
    text += ".0\n";
  }
  synth.userTuning.set(5, 1);
  ASSERT_EQ(synth.loadTuning(writeTemp("equal.scl", text).c_str(), false), 0);
  EXPECT_EQ(table(synth.userTuning), equalTable());
  EXPECT_STREQ(synth.userTuningName, "12 tone equal temperament");
  expectSelectionKept();
  synth.setTuning(Synth::kTuningUser);
  EXPECT_EQ(table(synth.activeTuning), equalTable());
  EXPECT_STREQ(synth.getTuningName(-1), "12 tone equal temperament");
}

TEST_F(LoadTuning, JustScaleByRatios) {
  const char* text = "Ptolemy\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2\n";
  ASSERT_EQ(synth.loadTuning(writeTemp("ptolemy.SCL", text).c_str(), false), 0);
  const double ratio[12] = {1, 16. / 15, 9. / 8, 6. / 5, 5. / 4, 4. / 3, 45. / 32, 3. / 2, 8. / 5, 5. / 3, 9. / 5, 15. / 8};
  for (int n = 0; n < 128; ++n) {
    const double hz = 440.0 / ratio[9] * ratio[n % 12] * std::exp2(n / 12 - 5);
    EXPECT_TRUE(isNearestIndex(synth.userTuning.get(n), hz)) << n;
  }
  EXPECT_EQ(synth.userTuning.get(69), 8832);
  EXPECT_STREQ(synth.userTuningName, "Ptolemy");
  expectSelectionKept();
}

TEST_F(LoadTuning, SevenNoteScaleWithAKeyboardMapping) {
  ASSERT_EQ(synth.loadTuning(writeTemp("major.scl", "Major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n").c_str(), false), 0);
  const std::string kbm = "12\n0\n127\n60\n69\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";
  ASSERT_EQ(synth.loadTuning(writeTemp("white.KBM", kbm).c_str(), false), 0);
  EXPECT_STREQ(synth.userTuningName, "Major");  // a mapping does not rename
  const double c = 440.0 * 3 / 5;
  EXPECT_TRUE(isNearestIndex(synth.userTuning.get(60), c));
  EXPECT_TRUE(isNearestIndex(synth.userTuning.get(64), c * 5 / 4));
  EXPECT_TRUE(isNearestIndex(synth.userTuning.get(67), c * 3 / 2));
  EXPECT_TRUE(isNearestIndex(synth.userTuning.get(72), c * 2));
  EXPECT_EQ(synth.userTuning.get(69), 8832);
  // Unmapped (black) keys stay equal-tempered.
  for (int n : {61, 63, 66, 68, 70, 73}) EXPECT_EQ(synth.userTuning.get(n), n * 128) << n;
  expectSelectionKept();

  // Selecting a built-in tuning resets the mapping: the scale read next uses the default one.
  synth.setTuning(Synth::kTuningEqual);
  ASSERT_EQ(synth.loadTuning(writeTemp("major2.scl", "Major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n").c_str(), false), 0);
  // Degree 1 (9/8, 203.9 cents) now sits one key above degree 0 on note 60.
  EXPECT_NEAR(synth.userTuning.get(61) - synth.userTuning.get(60), 203.91 * 1.28, 2);
}

TEST_F(LoadTuning, MappingAppliesToTheScaleInForce) {
  // After a built-in selection, a mapping maps that built-in scale.
  synth.setTuning(Synth::kTuningPentatonic);
  const std::vector<int> penta = table(synth.activeTuning);
  const std::string shift = "12\n0\n127\n0\n69\n440.0\n12\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n";
  ASSERT_EQ(synth.loadTuning(writeTemp("shift.kbm", shift).c_str(), false), 0);
  // Entries 1..12 shift every key up one degree; degree 12 is the twelfth value (1200 cents).
  EXPECT_EQ(synth.userTuning.get(69), 8832);
  EXPECT_EQ(synth.userTuning.get(59), synth.userTuning.get(60));  // degree 12 below, degree 1 above
  EXPECT_NE(table(synth.userTuning), penta);
}

TEST_F(LoadTuning, TunFileWithEachSection) {
  std::string text = "[Scale Begin]\n[Info]\nDescription = \"Stretched\"\n[Tuning]\n";
  for (int n = 0; n < 128; ++n) text += "note " + std::to_string(n) + " = " + std::to_string(n * 100) + "\n";
  text += "[Exact Tuning]\nBaseFreq = 8.1757989156437073336\nnote 60 = 6010.0\n";
  text += "[Functional Tuning]\nnote 60 = \"#=59 % 200.0\"\n";
  text += "[Mapping]\nKeyboard 0 = 60\n[Scale End]\n";
  const std::string path = writeTemp("stretched.tun", text);
  auto idx = [](double cents) { return 8832 + std::lround((cents - 6900.0) * 1.28); };

  ASSERT_EQ(synth.loadTuning(path.c_str(), true), 0);  // exact
  EXPECT_STREQ(synth.userTuningName, "Stretched");
  EXPECT_NEAR(synth.userTuning.get(60), idx(6010.0), 1);
  EXPECT_EQ(synth.userTuning.get(0), synth.userTuning.get(60));
  EXPECT_EQ(synth.userTuning.get(69), 8832);
  ASSERT_EQ(synth.loadTuning(path.c_str(), false), 0);  // functional
  EXPECT_NEAR(synth.userTuning.get(60), idx(6100.0), 1);
  EXPECT_EQ(synth.userTuning.get(0), synth.userTuning.get(60));
  expectSelectionKept();

  // A .tun without a description clears the name; ".Tun" is told without regard to case, and
  // anything not .scl or .kbm is read as .tun.
  ASSERT_EQ(synth.loadTuning(writeTemp("plain.Tun", "[Tuning]\nnote 69 = 6900\n").c_str(), false), 0);
  EXPECT_STREQ(synth.userTuningName, "");
  ASSERT_EQ(synth.loadTuning(writeTemp("plain.txt", "[Info]\nDescription=txt\n[Tuning]\n").c_str(), false), 0);
  EXPECT_STREQ(synth.userTuningName, "txt");
}

TEST_F(LoadTuning, FailedLoadChangesNothing) {
  ASSERT_EQ(synth.loadTuning(writeTemp("good.scl", "Good\n2\n500.0\n2/1\n").c_str(), false), 0);
  const std::vector<int> user = table(synth.userTuning);
  struct {
    const char* file;
    const char* text;
  } bad[] = {
      {"bad.scl", "Bad\n3\n100.0\n"},
      {"bad.scl", ""},
      {"bad.kbm", "12\n0\n200\n60\n69\n440.0\n12\n"},
      {"bad.tun", "[Info]\nDescription=Bad\n"},
      {"bad.tun", "[Info]\nDescription=Bad\n[Tuning]\nnote 300 = 1\n"},
      {"cl", "Bad\n1\n2/1\n"},  // a short path is not an .scl: read as .tun and refused
  };
  for (const auto& b : bad) {
    EXPECT_EQ(synth.loadTuning(writeTemp(b.file, b.text).c_str(), true), 8) << b.file << ": " << b.text;
    EXPECT_EQ(table(synth.userTuning), user) << b.text;
    EXPECT_STREQ(synth.userTuningName, "Good") << b.text;
    expectSelectionKept();
  }
  EXPECT_EQ(synth.loadTuning((testing::TempDir() + "missing.scl").c_str(), false), 8);
  EXPECT_EQ(synth.loadTuning("", false), 8);
  EXPECT_EQ(synth.loadTuning("l", false), 8);  // shorter than an extension
  EXPECT_EQ(synth.loadTuning(nullptr, false), 8);
  EXPECT_EQ(table(synth.userTuning), user);
  EXPECT_STREQ(synth.userTuningName, "Good");
  // The importer kept the good scale: a mapping loaded now maps it.
  EXPECT_EQ(synth.sclImport.GetNumDegrees(), 2);
}

TEST_F(LoadTuning, LongDescriptionIsCutToFitItsField) {
  std::string desc(254, 'a');
  desc += "\xC3\xA9";  // a two-byte character across the 255-byte limit
  desc += std::string(50, 'b');
  ASSERT_EQ(synth.loadTuning(writeTemp("long.scl", desc + "\n1\n2/1\n").c_str(), false), 0);
  EXPECT_EQ(std::strlen(synth.userTuningName), 254u);
  EXPECT_EQ(std::string(synth.userTuningName), std::string(254, 'a'));

  std::string desc2(300, 'c');
  ASSERT_EQ(synth.loadTuning(writeTemp("long.tun", "[Info]\nDescription=" + desc2 + "\n[Tuning]\n").c_str(), false), 0);
  EXPECT_EQ(std::string(synth.userTuningName), std::string(255, 'c'));
}

// ---- the tuning block

TEST_F(Tuning, BlockBytes) {
  std::memcpy(synth.userTuningName, "Name", 5);
  synth.userTuning.set(0, 0x1234);
  synth.setTuning(Synth::kTuningWerckmeister3);
  iplug::IByteChunk chunk;
  const uint8_t lead[3] = {9, 9, 9};
  append(chunk, lead, 3);
  ASSERT_TRUE(synth.serializeTuning(&chunk));
  ASSERT_EQ(chunk.Size(), 3 + Synth::kTuningBlockSize);
  const uint8_t* b = chunk.GetData() + 3;
  EXPECT_EQ(b[0], 5);  // tuning, little-endian
  EXPECT_EQ(b[1] | b[2] | b[3], 0);
  EXPECT_EQ(std::memcmp(b + 4, "Name", 5), 0);
  for (int i = 9; i < 260; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(b[260], 0x12);  // note 0, high byte first
  EXPECT_EQ(b[261], 0x34);
  EXPECT_EQ(b[260 + 2 * 69], 0x22);  // note 69 = 8832 = 0x2280
  EXPECT_EQ(b[260 + 2 * 69 + 1], 0x80);
  EXPECT_EQ(b[260 + 2 * 127], (127 * 128) >> 8);
  EXPECT_EQ(b[260 + 2 * 127 + 1], (127 * 128) & 255);
  EXPECT_FALSE(synth.serializeTuning(nullptr));
}

TEST_F(Tuning, BlockRoundTrip) {
  ASSERT_EQ(synth.loadTuning(writeTemp("rt.scl", "Round trip\n5\n240.0\n480.0\n720.0\n960.0\n2/1\n").c_str(), false), 0);
  synth.setTuning(Synth::kTuningUser);
  iplug::IByteChunk chunk;
  const int32_t before = 77;
  append(chunk, &before, 4);
  synth.serializeTuning(&chunk);
  append(chunk, &before, 4);

  Synth other;
  EXPECT_EQ(other.unserializeTuning(&chunk, 4), 4 + Synth::kTuningBlockSize);
  EXPECT_EQ(other.tuning.load(), Synth::kTuningUser);
  EXPECT_EQ(table(other.userTuning), table(synth.userTuning));
  EXPECT_EQ(table(other.activeTuning), table(synth.userTuning));
  EXPECT_STREQ(other.getTuningName(-1), "Round trip");

  // A built-in tuning is rebuilt from its text, whatever the stored table holds.
  synth.setTuning(Synth::kTuningChineseLu);
  iplug::IByteChunk c2;
  synth.serializeTuning(&c2);
  EXPECT_EQ(other.unserializeTuning(&c2, 0), Synth::kTuningBlockSize);
  EXPECT_EQ(other.tuning.load(), Synth::kTuningChineseLu);
  EXPECT_EQ(table(other.activeTuning), table(synth.activeTuning));
}

// A tuning block cut to the given number of bytes.
iplug::IByteChunk block(int32_t t, const std::vector<int>& entries, int bytes = Synth::kTuningBlockSize) {
  std::vector<uint8_t> b(Synth::kTuningBlockSize, 0);
  std::memcpy(b.data(), &t, 4);
  std::memcpy(b.data() + 4, "Stored", 7);
  for (size_t n = 0; n < entries.size(); ++n) {
    b[260 + 2 * n] = static_cast<uint8_t>(entries[n] >> 8);
    b[260 + 2 * n + 1] = static_cast<uint8_t>(entries[n]);
  }
  iplug::IByteChunk c;
  c.PutBytes(b.data(), bytes);
  return c;
}

TEST_F(Tuning, BlockRestoreEdgeCases) {
  std::vector<int> entries(128, 0x0100);
  entries[1] = 0xFFFF;  // beyond the per-pitch tables

  // Stored tuning 20 ends in equal temperament, but the table and name are restored.
  iplug::IByteChunk c = block(20, entries);
  EXPECT_EQ(synth.unserializeTuning(&c, 0), Synth::kTuningBlockSize);
  EXPECT_EQ(synth.tuning.load(), 0);
  EXPECT_EQ(table(synth.activeTuning), equalTable());
  EXPECT_EQ(synth.userTuning.get(0), 256);
  EXPECT_EQ(synth.userTuning.get(1), 0xFFFF);  // as stored: such a note plays silent
  EXPECT_STREQ(synth.userTuningName, "Stored");

  // A short table: the entries present are read, the rest kept, and the user tuning applied.
  Synth s2;
  iplug::IByteChunk shortTable = block(14, entries, 4 + 256 + 2 * 10 + 1);
  EXPECT_EQ(s2.unserializeTuning(&shortTable, 0), -1);
  EXPECT_EQ(s2.tuning.load(), 14);
  EXPECT_EQ(s2.userTuning.get(9), 256);
  EXPECT_EQ(s2.userTuning.get(10), 10 * 128);
  EXPECT_EQ(s2.activeTuning.get(9), 256);

  // A chunk that ends before the block reads nothing and applies the current tuning again.
  Synth s3;
  s3.setTuning(Synth::kTuningJust);
  s3.activeTuning.set(60, 1);
  iplug::IByteChunk tiny = block(3, entries, 3);
  EXPECT_EQ(s3.unserializeTuning(&tiny, 0), -1);
  EXPECT_EQ(s3.tuning.load(), Synth::kTuningJust);
  EXPECT_EQ(s3.activeTuning.get(60), 7700);
  EXPECT_EQ(s3.unserializeTuning(&c, c.Size()), -1);
  EXPECT_EQ(s3.unserializeTuning(&c, -4), -1);
  EXPECT_EQ(s3.unserializeTuning(&c, 2147483647), -1);
  EXPECT_EQ(s3.unserializeTuning(nullptr, 0), -1);
  EXPECT_EQ(s3.tuning.load(), Synth::kTuningJust);

  // Only the tuning fits: it is taken, the name is not.
  iplug::IByteChunk onlyTuning = block(2, entries, 10);
  EXPECT_EQ(s3.unserializeTuning(&onlyTuning, 0), -1);
  EXPECT_EQ(s3.tuning.load(), 2);
  EXPECT_STREQ(s3.userTuningName, "");

  // A name field without a terminator still ends inside the field.
  iplug::IByteChunk noZero;
  int32_t t = 14;
  append(noZero, &t, 4);
  std::string full(256, 'n');
  noZero.PutBytes(full.data(), 256);
  EXPECT_EQ(synth.unserializeTuning(&noZero, 0), -1);
  EXPECT_EQ(std::strlen(synth.getTuningName(-1)), 255u);
}

// The audio thread reads the active table note by note while the main thread switches tunings:
// every note reads a value of one of the tunings, never anything else.
TEST(TuningThreads, NoteOnReadsDuringSelection) {
  Synth synth;
  std::vector<std::vector<int>> tables;
  for (int t = 0; t < 14; ++t) {
    synth.setTuning(t);
    tables.push_back(table(synth.activeTuning));
  }
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread audio([&] {
    while (!stop.load()) {
      for (int n = 0; n < 128; ++n) {
        const int v = synth.getFrequency(n);
        bool known = false;
        for (const auto& tb : tables) known = known || tb[n] == v;
        if (!known) bad.fetch_add(1);
      }
    }
  });
  for (int round = 0; round < 200; ++round) synth.setTuning(round % 14);
  stop.store(true);
  audio.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace

namespace {

// A program change may select a tuning on the audio thread while the editor loads a file: the two
// never use the importer at the same time.
TEST(TuningThreads, SelectionDuringLoad) {
  Synth synth;
  const std::string scl = writeTemp("threads.scl", "Threads\n3\n400.0\n800.0\n2/1\n");
  const std::string kbm = writeTemp("threads.kbm", "3\n0\n127\n60\n60\n261.0\n3\n0\n1\n2\n");
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    for (int i = 0; !stop.load(); ++i) synth.setTuning(1 + i % 13);
  });
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(synth.loadTuning(scl.c_str(), false), 0);
    ASSERT_EQ(synth.loadTuning(kbm.c_str(), false), 0);
  }
  stop.store(true);
  audio.join();
  EXPECT_STREQ(synth.userTuningName, "Threads");
  EXPECT_GE(synth.tuning.load(), 1);
  // With the other thread stopped, a load and a mapping behave as ever.
  ASSERT_EQ(synth.loadTuning(scl.c_str(), false), 0);
  ASSERT_EQ(synth.loadTuning(kbm.c_str(), false), 0);
  EXPECT_NEAR(synth.userTuning.get(61) - synth.userTuning.get(60), 512, 3);
}

}  // namespace
