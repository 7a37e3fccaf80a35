#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "mts/libMTSClient.h"
#include "synth.h"

namespace {

struct HzCase {
  int index;
  double hz;
};

// Each whole semitone reads its table entry exactly: notes 0 .. 135 above 8.176 Hz, 440 * 2^((k - 69)
// / 12) to three decimals (notes 124 .. 127 to two), and 0 .. 135 semitones below, 8.176 * 2^(-k / 12)
// to ten decimals. 17280 and -17280 are the clamps, which read the last entries.
TEST(Convert2Hz, EveryEntryOfBothTables) {
  auto rounded = [](double x, double scale) { return std::round(x * scale) / scale; };
  for (int k = 0; k <= 135; ++k) {
    double up = rounded(440.0 * std::pow(2.0, (k - 69) / 12.0), 1e3);
    if (k >= 124 && k <= 127) up = rounded(up, 1e2);
    EXPECT_EQ(Synth::convert2Hz(k * 128), up) << "note " << k;
    const double down = rounded(8.176 * std::pow(2.0, -k / 12.0), 1e10);
    EXPECT_EQ(Synth::convert2Hz(-k * 128), down) << k << " semitones below note 0";
  }
  EXPECT_EQ(Synth::convert2Hz(124 * 128), 10548.08);  // not 10548.082
  EXPECT_EQ(Synth::convert2Hz(127 * 128), 12543.85);  // not 12543.854
}

// Between and beyond the entries.
TEST(Convert2Hz, InterpolatesAndClamps) {
  const HzCase cases[] = {
      {64, 8.419},           {17279, 19903.395890625},     {INT_MAX, 19912.127},
      {-17279, 0.00335857571953125}, {INT_MIN, 0.0033570162},
  };
  for (const auto& c : cases) EXPECT_NEAR(Synth::convert2Hz(c.index), c.hz, 1e-9) << c.index;
}

TEST(Convert2Hz, InterpolatesLinearlyInHertz) {
  // Half-way between notes 69 and 70 is the mean of their frequencies, not the geometric mean.
  EXPECT_DOUBLE_EQ(Synth::convert2Hz(8832 + 64), (440.0 + 466.164) / 2);
}

class GetFrequency : public ::testing::Test {
 protected:
  void TearDown() override { mts::setMaster({}); }
  Synth synth;
};

TEST_F(GetFrequency, WithoutMasterReadsTheActiveTuning) {
  EXPECT_FALSE(synth.hasMTSMaster());
  EXPECT_EQ(synth.getFrequency(60), 7680);
  EXPECT_EQ(synth.getFrequency(0), 0);
  EXPECT_EQ(synth.getFrequency(127), 127 * 128);
  EXPECT_EQ(synth.getFrequency(128), 0);
  EXPECT_EQ(synth.getFrequency(-1), 0);
  synth.activeTuning.set(60, 7700);
  EXPECT_EQ(synth.getFrequency(60), 7700);
}

double g_ref = 440.0;
double g_fixed = 0.0;

TEST_F(GetFrequency, WithAnEqualTemperedMasterBisects) {
  mts::Master m;
  m.hasMaster = [] { return true; };
  m.noteToFrequency = [](char note, char) { return g_ref * std::pow(2.0, (note - 69) / 12.0); };
  mts::setMaster(m);
  EXPECT_TRUE(synth.hasMTSMaster());
  EXPECT_EQ(synth.getFrequency(69), 8832);
  EXPECT_EQ(synth.getFrequency(19), 2434);
  EXPECT_EQ(synth.getFrequency(0), 4);
}

TEST_F(GetFrequency, MasterExtremesStayInsideTheSearchRange) {
  mts::Master m;
  m.hasMaster = [] { return true; };
  m.noteToFrequency = [](char, char) { return g_fixed; };
  mts::setMaster(m);
  g_fixed = 30000.0;
  EXPECT_EQ(synth.getFrequency(60), 17276);
  g_fixed = 0.0;
  EXPECT_EQ(synth.getFrequency(60), 4);
  g_fixed = std::nan("");
  EXPECT_EQ(synth.getFrequency(60), 8640);  // a NaN answer ends the search at once
}

double g_stretch = 1.0;
bool g_present = true;

// Where the bisection over the interpolated table ends, computed independently of this code; the
// search ends coarse, up to 3 units from the nearest index (and at 4 below the table).
struct MasterCase {
  double ref, stretch;
  int note, index;
};

TEST_F(GetFrequency, FollowsOtherReferencesAndStretchedTunings) {
  mts::Master m;
  m.hasMaster = [] { return true; };
  m.noteToFrequency = [](char note, char channel) {
    EXPECT_EQ(channel, -1);
    return g_ref * std::pow(2.0, (note - 69) / 12.0 * g_stretch);
  };
  mts::setMaster(m);
  const MasterCase cases[] = {
      {442, 1.0, 0, 10},       {442, 1.0, 21, 2696},    {442, 1.0, 60, 7690},
      {442, 1.0, 69, 8840},    {442, 1.0, 127, 16266},  {440, 1.02, 0, 4},
      {440, 1.02, 21, 2562},   {440, 1.02, 60, 7656},   {440, 1.02, 69, 8832},
      {440, 1.02, 81, 10398},  {440, 1.02, 108, 13924}, {440, 1.02, 127, 16404},
  };
  for (const auto& c : cases) {
    g_ref = c.ref;
    g_stretch = c.stretch;
    EXPECT_EQ(synth.getFrequency(c.note), c.index) << c.ref << " x" << c.stretch << " note " << c.note;
  }
  // A stretched octave is wider than 1536 units in the middle of the range.
  EXPECT_GT(synth.getFrequency(81) - synth.getFrequency(69), 1536 + 20);
  g_ref = 440.0;
  g_stretch = 1.0;
}

TEST_F(GetFrequency, MasterThatDisconnectsFallsBackToTheTuningTable) {
  mts::Master m;
  m.hasMaster = [] { return g_present; };
  m.noteToFrequency = [](char, char) { return 1000.0; };
  mts::setMaster(m);
  g_present = true;
  EXPECT_NE(synth.getFrequency(60), 7680);
  g_present = false;
  EXPECT_FALSE(synth.hasMTSMaster());
  EXPECT_EQ(synth.getFrequency(60), 7680);
  EXPECT_EQ(synth.getFrequency(200), 0);
  g_present = true;
}

TEST(Synth, TuningTablesAreEqualTemperedAfterConstruction) {
  Synth s;
  for (int n = 0; n < 128; ++n) {
    EXPECT_EQ(s.activeTuning.get(n), n * 128);
    EXPECT_EQ(s.userTuning.get(n), n * 128);
  }
}

}  // namespace
