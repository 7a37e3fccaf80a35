#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "velkaris.h"
#include "velkaris.param.h"
#include "vst3host.h"
#include "support/files.h"

namespace {

using testsupport::makeTempDir;

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Each test gets its own HOME (and no XDG_CONFIG_HOME); the previous values come back after it.
class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    saveEnv("HOME", savedHome, hadHome);
    saveEnv("XDG_CONFIG_HOME", savedConfig, hadConfig);
    home = makeTempDir("life");
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    restoreEnv("HOME", savedHome, hadHome);
    restoreEnv("XDG_CONFIG_HOME", savedConfig, hadConfig);
  }
  static void saveEnv(const char* name, std::string& value, bool& had) {
    const char* v = getenv(name);
    had = v != nullptr;
    value = v ? v : "";
  }
  static void restoreEnv(const char* name, const std::string& value, bool had) {
    if (had)
      setenv(name, value.c_str(), 1);
    else
      unsetenv(name);
  }
  std::string home, savedHome, savedConfig;
  bool hadHome = false, hadConfig = false;
};

// Counts the parameter applications of a bare shell.
class CountingSynth : public Synth {
 public:
  void OnParamChange(int index) override {
    Synth::OnParamChange(index);
    applied.push_back(index);
  }
  std::vector<int> applied;
};

}  // namespace

TEST_F(Lifecycle, ConstructionFindsTheFoldersAndCreatesTheIniFile) {
  ASSERT_EQ(mkdir((home + "/Music").c_str(), 0755), 0);
  Velkaris v;
  EXPECT_EQ(v.homePath.str(), home);
  EXPECT_EQ(v.programPath.str(), home);
  EXPECT_EQ(v.iniPath.str(), home + "/Music/QuorvelMusic/velkaris.ini");
  EXPECT_TRUE(exists(home + "/Music/QuorvelMusic/velkaris.ini"));
  EXPECT_FALSE(v.constructing);
  EXPECT_EQ(v.lastSampleRate, -1.0);
  EXPECT_EQ(v.NParams(), kNumParams);
  EXPECT_EQ(v.NPresets(), 64);
  EXPECT_EQ(v.GetConfig().uniqueID, iplug::FourCC("vlkr"));
  EXPECT_EQ(v.GetConfig().vendorVersion, 0x10105);
  for (int k = 0; k < 128; ++k) ASSERT_EQ(v.heldKeys[k], -1);
}

TEST_F(Lifecycle, TheIniFileIsReadAtConstruction) {
  ASSERT_EQ(mkdir((home + "/Music").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((home + "/Music/QuorvelMusic").c_str(), 0755), 0);
  std::ofstream(home + "/Music/QuorvelMusic/velkaris.ini")
      << "[MIDI Global]\nMIDI Thru=true\n[MIDI Control]\nCC7=0\n";
  Velkaris v;
  EXPECT_TRUE(v.midiThru);
  EXPECT_EQ(v.controllerMap.get(7), 0);
}

TEST_F(Lifecycle, MusicFolderFromUserDirs) {
  const std::string music = makeTempDir("life");
  ASSERT_EQ(mkdir((home + "/.config").c_str(), 0755), 0);
  std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"" << music << "\"\n";
  Velkaris v;
  EXPECT_EQ(v.iniPath.str(), music + "/QuorvelMusic/velkaris.ini");
  EXPECT_TRUE(exists(v.iniPath.str()));
}

TEST_F(Lifecycle, NoHomeGivesEmptyFolders) {
  // The Music folder still comes from user-dirs, so nothing is written outside the test folder.
  const std::string music = makeTempDir("life");
  std::ofstream(home + "/user-dirs.dirs") << "XDG_MUSIC_DIR=\"" << music << "\"\n";
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  unsetenv("HOME");
  Velkaris v;
  EXPECT_EQ(v.homePath.str(), "");
  EXPECT_EQ(v.programPath.str(), "");
  EXPECT_EQ(v.iniPath.str(), music + "/QuorvelMusic/velkaris.ini");
}

// A fresh Linux home often has no Music folder: the folders are made, and settings persist.
TEST_F(Lifecycle, SettingsPersistOnAHomeWithoutAMusicFolder) {
  const mode_t mask = umask(022);
  {
    Velkaris v;
    const std::string folder = home + "/Music/QuorvelMusic";
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0754u);  // 0774 less the mask
    EXPECT_TRUE(exists(folder + "/velkaris.ini"));
    v.midiThru = true;
    v.controllerMap.set(7, 42);
    EXPECT_EQ(v.saveConfig(-1), Synth::kResultOK);
  }
  umask(mask);
  Velkaris again;
  EXPECT_TRUE(again.midiThru);
  EXPECT_EQ(again.controllerMap.get(7), 42);
}

TEST_F(Lifecycle, ResetsLightAndFull) {
  Velkaris v;
  v.SetBlockSize(1000);
  v.SetSampleRate(44100.0);
  v.midiQueue.Add(iplug::IMidiMsg(7, 0x90, 60, 100));
  v.midiQueue.Add(iplug::IMidiMsg(3, 0x80, 61, 0));
  v.heldKeys[60] = 100;
  v.learnActive = true;
  v.learnController = 7;
  v.samplesLeftInTick = 12;
  v.noteCounter = 9;
  v.pitchBend = 0.5;
  v.modWheel = 0.75;
  v.channelPressure = 0.25;
  v.OnReset();
  EXPECT_EQ(v.lastSampleRate, 44100.0);
  EXPECT_EQ(v.noteCounter, 0);
  EXPECT_EQ(v.pitchBend, 0.0);
  EXPECT_EQ(v.modWheel, 0.0);
  EXPECT_EQ(v.channelPressure, 0.25);  // kept
  EXPECT_EQ(v.samplesLeftInTick, 0);
  EXPECT_EQ(v.heldKeys[60], -1);
  EXPECT_FALSE(v.learnActive);
  EXPECT_EQ(v.learnController, 7);  // a pending step is abandoned, its values stay
  EXPECT_EQ(v.midiQueue.GetSize(), 4096);  // the block, the longest program-change wait: 4096 at least
  ASSERT_EQ(v.midiQueue.ToDo(), 2);
  EXPECT_EQ(v.midiQueue.Peek().mOffset, 3);  // kept, in order

  // Same rate: only the light part. A note that plays goes on playing, and is heard on.
  v.OnParamReset(iplug::kReset);
  v.midiQueue.Clear();
  v.setNoteOn(69, 100);
  std::vector<double> l(441), r(441);
  double* outs[2] = {l.data(), r.data()};
  v.ProcessBlock(nullptr, outs, 441);
  v.noteCounter = 5;
  v.samplesLeftInTick = 3;
  v.pitchBend = 0.5;
  v.OnReset();
  EXPECT_EQ(v.noteCounter, 5);
  EXPECT_EQ(v.samplesLeftInTick, 0);
  EXPECT_EQ(v.pitchBend, 0.5);
  EXPECT_TRUE(v.voices[0].active && v.voices[0].gate);
  EXPECT_EQ(v.voices[0].note, 69);
  v.ProcessBlock(nullptr, outs, 441);
  double peak = 0;
  for (double x : l) peak = std::max(peak, std::fabs(x));
  EXPECT_GT(peak, 1e-3);

  // A new rate: full again, and the voices fall silent.
  v.SetSampleRate(48000.0);
  v.OnReset();
  EXPECT_EQ(v.lastSampleRate, 48000.0);
  EXPECT_EQ(v.noteCounter, 0);
  EXPECT_EQ(v.pitchBend, 0.0);
  EXPECT_FALSE(v.voices[0].active);
}

TEST_F(Lifecycle, ActivationAppliesEveryParameterDeactivationNothing) {
  CountingSynth s;
  s.OnActivate(false);
  EXPECT_TRUE(s.applied.empty());
  s.OnActivate(true);
  ASSERT_EQ(s.applied.size(), static_cast<size_t>(kNumParams));
  for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(s.applied[i], i);
}

TEST_F(Lifecycle, MakePlugBuildsAnInstance) {
  std::unique_ptr<iplug::IPlugVST3> p(iplug::MakePlug(iplug::InstanceInfo()));
  ASSERT_NE(p, nullptr);
  auto* v = dynamic_cast<Velkaris*>(p.get());
  ASSERT_NE(v, nullptr);
  EXPECT_FALSE(v->constructing);
}

// The built module, loaded as a host loads it, finds the factory bank in its bundle at
// construction and recalls program 0: the state it gives the host is program 0 of that bank, as
// an instance that reads the same bank holds it.
namespace vst = Steinberg::Vst;


TEST_F(Lifecycle, ConstructionLoadsTheFactoryBankAndRecallsProgramZero) {
  void* module = dlopen(VELKARIS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using FactoryFn = Steinberg::IPluginFactory* (*)();
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry"));
  auto exitFn = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit"));
  auto getFactory = reinterpret_cast<FactoryFn>(dlsym(module, "GetPluginFactory"));
  ASSERT_TRUE(entry && exitFn && getFactory);
  ASSERT_TRUE(entry(module));
  Steinberg::IPluginFactory* factory = getFactory();
  ASSERT_NE(factory, nullptr);
  Steinberg::PClassInfo info;
  ASSERT_EQ(factory->getClassInfo(0, &info), Steinberg::kResultOk);
  vst::IComponent* component = nullptr;
  ASSERT_EQ(factory->createInstance(info.cid, vst::IComponent::iid, reinterpret_cast<void**>(&component)),
            Steinberg::kResultOk);
  vst3host::HostApp host("");
  ASSERT_EQ(component->initialize(&host), Steinberg::kResultOk);
  vst3host::MemoryStream state;
  ASSERT_EQ(component->getState(&state), Steinberg::kResultOk);
  component->terminate();
  component->release();
  factory->release();
  exitFn();
  dlclose(module);

  Velkaris reader;
  ASSERT_TRUE(reader.LoadBankFromFXB(VELKARIS_BUNDLE_RESOURCES "init.fxb"));
  ASSERT_EQ(reader.GetCurrentPresetIdx(), 0);
  iplug::IByteChunk program0;
  reader.SerializeState(program0);
  // The host's state is the state chunk and the bypass word.
  ASSERT_EQ(state.data.size(), static_cast<size_t>(program0.Size()) + 4);
  EXPECT_TRUE(std::equal(program0.GetData(), program0.GetData() + program0.Size(), state.data.begin()));
  EXPECT_NE(reader.Presets().Name(0).rfind("user preset", 0), 0u);  // the bank's own program 0
}

// Instances are built one at a time: a creation waits while another holds the creation lock
// (they share the INI file and the MTS-ESP library), then completes.
TEST(SynthLifecycleThreads, CreationWaitsForTheCreationLock) {
  iplug::CreationLock& lock = iplug::GetCreationLock();
  std::unique_ptr<iplug::IPlugVST3> made;
  std::atomic<bool> done{false};
  lock.lock();
  std::thread t([&] {
    made.reset(iplug::MakePlug(iplug::InstanceInfo()));
    done = true;
  });
  // Either the creation waits for the lock or (were it not taken) it completes; bounded.
  for (int i = 0; i < 3000 && lock.Waiting() == 0 && !done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(lock.Waiting(), 1);
  EXPECT_FALSE(done);
  lock.unlock();
  t.join();
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(dynamic_cast<Velkaris&>(*made).constructing);

  // Two at once from two threads: both built, one after the other.
  std::unique_ptr<iplug::IPlugVST3> a, b;
  std::thread t1([&] { a.reset(iplug::MakePlug(iplug::InstanceInfo())); });
  std::thread t2([&] { b.reset(iplug::MakePlug(iplug::InstanceInfo())); });
  t1.join();
  t2.join();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
}
