/*
 * Exercises the VST3 wrapper's host-facing entry points through a probe plug-in and a host bridge,
 * and each of them records what it receives. Each test builds a fresh Probe, drives one entry
 * point, and checks the recorded calls. The entry points are parameter reset, normalized parameter
 * set, host state restore, MIDI output and four-character codes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "iplug/IPlugVST3.h"

namespace {

// A plug-in with two parameters that records what the framework calls.
class Probe : public iplug::IPlugVST3 {
 public:
  static iplug::Config config() {
    iplug::Config c;
    c.nParams = 2;
    c.nPresets = 4;
    return c;
  }
  // Parameter 0 is an integer from 0 to 10, so a normalized value lands on one of eleven steps,
  // 0.1 apart.
  Probe() : iplug::IPlugVST3(iplug::InstanceInfo(), config()) {
    GetParam(0)->InitInt("A", 0, 0, 10);
    GetParam(1)->InitDouble("B", 0, 0, 1, 0.01);
  }
  void OnParamChange(int idx) override { changes.push_back(idx); }
  int UnserializeState(const iplug::IByteChunk&, int pos) override {
    // Records the restore flag as seen from inside the call. Returning pos + 1 lets the tests
    // check that the call's result is passed back unchanged.
    restoringSeen = IsHostRestoring();
    return pos + 1;
  }
  std::vector<int> changes;
  bool restoringSeen = false;
};

class Host : public iplug::IHostBridge {
 public:
  void InformHostOfParamChange(int idx, double v) override { told.emplace_back(idx, v); }
  std::vector<std::pair<int, double>> told;
};

}  // namespace

TEST(IPlugVST3, ParamResetAppliesEveryParameterInOrder) {
  Probe p;
  p.OnParamReset(iplug::kHost);
  EXPECT_EQ(p.changes, (std::vector<int>{0, 1}));
}

TEST(IPlugVST3, SetParameterValueStepsTellsTheHostAndApplies) {
  Probe p;
  Host h;
  p.SetHostBridge(&h);
  p.SetParameterValue(0, 0.26);  // 2.6 -> 3
  EXPECT_DOUBLE_EQ(p.GetParam(0)->Value(), 3.0);
  ASSERT_EQ(h.told.size(), 1u);
  EXPECT_EQ(h.told[0].first, 0);
  // The host hears the normalized value of the stepped result, 3 / 10 = 0.3, not the 0.26 that was
  // sent.
  EXPECT_DOUBLE_EQ(h.told[0].second, 0.3);
  EXPECT_EQ(p.changes, (std::vector<int>{0}));
  p.SetParameterValue(7, 0.5);  // no such parameter: nothing
  EXPECT_EQ(h.told.size(), 1u);
  p.SetHostBridge(nullptr);
  p.SetParameterValue(1, 0.5);  // no host: still applied
  EXPECT_EQ(p.changes, (std::vector<int>{0, 1}));
}

TEST(IPlugVST3, HostRestoreFlagOnlyDuringTheHostsRestore) {
  Probe p;
  iplug::IByteChunk chunk;
  EXPECT_EQ(p.UnserializeState(chunk, 4), 5);
  EXPECT_FALSE(p.restoringSeen);
  // Only the host-restore path raises the flag around the same UnserializeState call, and the flag
  // is down again once that returns.
  EXPECT_EQ(p.RestoreHostState(chunk, 4), 5);
  EXPECT_TRUE(p.restoringSeen);
  EXPECT_FALSE(p.IsHostRestoring());
}

TEST(IPlugVST3, MidiOutputHoldsUpToItsCapacity) {
  Probe p;
  iplug::IMidiMsg m(0, 0x90, 60, 100);
  for (int i = 0; i < iplug::IPlugVST3::kMaxMidiOut; ++i) ASSERT_TRUE(p.SendMidiMsg(m));
  EXPECT_FALSE(p.SendMidiMsg(m));
  EXPECT_EQ(p.NMidiOut(), iplug::IPlugVST3::kMaxMidiOut);
  p.ClearMidiOut();
  EXPECT_EQ(p.NMidiOut(), 0);
}

TEST(IPlugVST3, FourCharacterCodes) {
  // The first character lands in the most significant byte, so 'v' (0x76) leads the word.
  EXPECT_EQ(iplug::FourCC("vlkr"), 0x766C6B72u);
  EXPECT_EQ(iplug::FourCC("QuVo"), 0x5175566Fu);
}
