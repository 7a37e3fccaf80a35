// Files and settings from users, as an attacker or a careless user leaves them: what is no regular
// file (a named pipe, a folder, a device) is refused at once by every reader, a state that carries
// a larger user wave than the instrument ever writes is refused whole, settings writes never lose
// or follow what they should not, and names are cut only between characters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iplug/IPlugPresets.h"
#include "support/chunks.h"
#include "support/alloc.h"
#include "support/files.h"
#include "support/memory.h"
#include "synth.h"
#include "velkaris.h"
#include "velkaris.wave.h"
#include "wdl/filereadwrite.h"
#include "wdl/privateprofile.h"
#include "iplug/vst3/IPlugVST3Component.h"
#include "vst3host.h"

namespace {

namespace fs = std::filesystem;
using iplug::IByteChunk;
using testsupport::makeTempDir;
using testsupport::readFile;

// Runs f on a thread of its own and fails when it has not returned within a generous time: a
// reader that waits on a named pipe would otherwise hang the whole test run. On a time-out every
// pipe given is opened for writing and closed again, which lets a stuck reader see its end and
// return, so nothing stays blocked behind the test.
template <class F>
auto returnsAtOnce(F f, const std::vector<std::string>& pipes, bool& returned) {
  auto done = std::async(std::launch::async, f);
  returned = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    for (const auto& p : pipes) {
      const int fd = ::open(p.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  return done.get();
}

bool validUTF8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Each test has its own HOME, so that an instrument it makes finds its own INI file.
class UntrustedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* h = getenv("HOME");
    savedHome = h ? h : "";
    home = makeTempDir("untrusted-home");
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    dir = makeTempDir("untrusted");
  }
  void TearDown() override {
    setenv("HOME", savedHome.c_str(), 1);
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::remove_all(dir, ec);
  }
  std::string iniFolder() const { return home + "/Music/QuorvelMusic"; }
  void writeIni(const std::string& text) {
    fs::create_directories(iniFolder());
    std::ofstream(iniFolder() + "/velkaris.ini") << text;
  }
  std::string savedHome, home, dir;
};

// ---- what is no regular file ----

enum class Kind { kPipe, kFolder, kZeroDevice, kNullDevice };
const char* kindName(Kind k) {
  switch (k) {
    case Kind::kPipe: return "named pipe";
    case Kind::kFolder: return "folder";
    case Kind::kZeroDevice: return "link to /dev/zero";
    case Kind::kNullDevice: return "link to /dev/null";
  }
  return "";
}

// Makes something that is no regular file at path.
void makeNonRegular(Kind k, const std::string& path) {
  switch (k) {
    case Kind::kPipe: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Kind::kFolder: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
    case Kind::kZeroDevice: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
    case Kind::kNullDevice: ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); break;
  }
}

constexpr Kind kKinds[] = {Kind::kPipe, Kind::kFolder, Kind::kZeroDevice, Kind::kNullDevice};

std::vector<uint8_t> stateOf(Velkaris& v) {
  IByteChunk c;
  v.SerializeState(c);
  return std::vector<uint8_t>(c.GetData(), c.GetData() + c.Size());
}

TEST_F(UntrustedFiles, EveryReaderRefusesWhatIsNoRegularFileAtOnce) {
  Velkaris v;
  v.changePreset(4);
  const std::vector<double> wave(2048, 0.5);
  v.waves[0].putFrom(wave.data(), 2048, "kept.wav");
  v.GetParam(Velkaris::kWaveTableParams[0])->Set(65531);
  const auto sound = stateOf(v);
  const auto names = [&] {
    std::vector<std::string> n;
    for (int i = 0; i < 64; ++i) n.push_back(v.Presets().Name(i));
    return n;
  };
  const auto namesBefore = names();

  struct Reader {
    const char* name;
    const char* extension;
    std::function<bool(const std::string&)> read;  // true when it read something
  };
  const Reader readers[] = {
      {"program file", ".fxp", [&](const std::string& p) { return v.LoadPresetFromFXP(p.c_str()); }},
      {"bank file", ".fxb", [&](const std::string& p) { return v.LoadBankFromFXB(p.c_str()); }},
      {"WAV import", ".wav", [&](const std::string& p) {
         WDL_String s(p.c_str());
         return v.loadWaveTable(0, &s);
       }},
      {"SysEx import", ".syx", [&](const std::string& p) {
         WDL_String s(p.c_str());
         return v.loadWaveTable(0, &s);
       }},
      {"WAV reader", ".wav", [&](const std::string& p) { return WaveReader().Open(p.c_str()); }},
      {"buffered reader", ".syx", [&](const std::string& p) { return WDL_FileRead(p.c_str()).IsOpen(); }},
      {"AnaMark tuning", ".tun", [&](const std::string& p) { return v.loadTuning(p.c_str(), false) == 0; }},
      {"Scala scale", ".scl", [&](const std::string& p) { return v.loadTuning(p.c_str(), false) == 0; }},
      {"Scala mapping", ".kbm", [&](const std::string& p) { return v.loadTuning(p.c_str(), false) == 0; }},
      {"INI read", ".ini", [&](const std::string& p) {
         char buf[64];
         GetPrivateProfileString("MIDI Global", "MIDI Thru", "default", buf, sizeof buf, p.c_str());
         return std::strcmp(buf, "default") != 0;
       }},
      {"INI write", ".ini", [&](const std::string& p) {
         return WritePrivateProfileString("MIDI Global", "MIDI Thru", "true", p.c_str());
       }},
  };
  int n = 0;
  for (Kind k : kKinds)
    for (const Reader& r : readers) {
      SCOPED_TRACE(std::string(r.name) + " of a " + kindName(k));
      const std::string path = dir + "/in" + std::to_string(n++) + r.extension;
      makeNonRegular(k, path);
      bool returned = false;
      EXPECT_FALSE(returnsAtOnce([&] { return r.read(path); }, {path}, returned));
      EXPECT_TRUE(returned) << "the reader waited";
      EXPECT_EQ(stateOf(v), sound);
      EXPECT_EQ(names(), namesBefore);
      EXPECT_EQ(v.GetCurrentPresetIdx(), 4);
      // What was there is still there, as it was.
      struct stat st {};
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}

TEST_F(UntrustedFiles, ConstructionIsNotStoppedByWhatIsNoRegularFile) {
  // As the startup bank named in the INI file, as the INI file itself, and as the desktop's
  // folder list: every new instance still comes up (and forgets the startup bank).
  enum Where { kStartupBank, kIniFile, kUserDirs };
  int n = 0;
  for (Where where : {kStartupBank, kIniFile, kUserDirs})
    for (Kind k : kKinds) {
      SCOPED_TRACE(std::to_string(where) + " is a " + kindName(k));
      std::error_code ec;
      fs::remove_all(home + "/Music", ec);
      fs::remove_all(home + "/.config", ec);
      fs::create_directories(iniFolder());
      std::string path;
      if (where == kStartupBank) {
        path = dir + "/startup" + std::to_string(n++) + ".fxb";
        makeNonRegular(k, path);
        writeIni("[Startup Bank]\nFile=" + path + "\n\n[MIDI Control]\nCC7=12\n");
      } else if (where == kIniFile) {
        path = iniFolder() + "/velkaris.ini";
        makeNonRegular(k, path);
      } else {
        fs::create_directories(home + "/.config");
        path = home + "/.config/user-dirs.dirs";
        makeNonRegular(k, path);
      }
      bool returned = false;
      auto v = returnsAtOnce([] { return std::make_unique<Velkaris>(); }, {path}, returned);
      EXPECT_TRUE(returned) << "construction waited";
      ASSERT_TRUE(v);
      EXPECT_EQ(v->startupFxb.str(), "");
      if (where == kStartupBank) {
        EXPECT_EQ(v->controllerMap.get(7), 12);  // the rest of the INI file
      }
      struct stat st {};
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}

// ---- user waves larger than the instrument writes ----

// A state whose user-wave record in slot 1 claims `samples` samples (all of them present).
std::vector<uint8_t> stateWithWave(Velkaris& v, int32_t samples) {
  const std::vector<double> small(2048, 0.25);
  v.waves[0].putFrom(small.data(), 2048, "w");
  v.GetParam(Velkaris::kWaveTableParams[0])->Set(65531);
  auto s = stateOf(v);
  const std::string name = v.GetPresetName(v.GetCurrentPresetIdx());
  const size_t record = 14 + 4 + 4 + name.size() + 8 * 153 + 516 + 1 + 1;
  int32_t n = 0;
  std::memcpy(&n, s.data() + record, 4);
  EXPECT_EQ(n, 2048);
  std::vector<uint8_t> out(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(record));
  out.insert(out.end(), reinterpret_cast<uint8_t*>(&samples), reinterpret_cast<uint8_t*>(&samples) + 4);
  out.resize(out.size() + 2 * static_cast<size_t>(samples), 0x10);
  out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(record + 4 + 2 * 2048), s.end());
  return out;
}

TEST_F(UntrustedFiles, StateProgramAndBankWithAnOversizedUserWaveAreRefusedWhole) {
  Velkaris maker;
  const auto fits = stateWithWave(maker, 64 * 2048);
  const auto tooLarge = stateWithWave(maker, 64 * 2048 + 1);
  const auto huge = stateWithWave(maker, 1000 * 2048);

  Velkaris v;
  v.changePreset(2);
  const auto sound = stateOf(v);
  const IByteChunk programBefore = v.Presets().Chunk(5);

  const auto header = [](const std::vector<uint8_t>& state) {
    IByteChunk c;
    iplug::PutChunkHeader(c);
    c.PutBytes(state.data(), static_cast<int>(state.size()));
    return c;
  };
  const auto bank = [&](const std::vector<uint8_t>& fifth) {
    IByteChunk c;
    iplug::PutChunkHeader(c);
    const auto plain = stateWithWave(maker, 2048);
    for (int i = 0; i < 64; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "p%d", i);  // (GCC 12 warns falsely on "p" + std::string)
      c.PutStr(name);
      const uint8_t init = 1;
      c.Put(&init);
      const auto& s = i == 5 ? fifth : plain;
      c.PutBytes(s.data(), static_cast<int>(s.size()));
    }
    return iplug::BuildFXB(iplug::FourCC("vlkr"), 10105, 64, 0, c);
  };
  const auto write = [&](const std::string& name, const IByteChunk& c) {
    const std::string p = dir + "/" + name;
    EXPECT_TRUE(iplug::WriteFileAtomically(p.c_str(), c.GetData(), c.Size()));
    return p;
  };

  for (const auto* bad : {&tooLarge, &huge}) {
    SCOPED_TRACE(bad == &huge ? "a thousand waves" : "one sample more than 64 waves");
    const IByteChunk state = testsupport::chunkOf(*bad);
    EXPECT_EQ(v.UnserializeState(state, 0), -1);
    EXPECT_EQ(v.RestoreHostState(state, 0), -1);
    const IByteChunk fxp = iplug::BuildFXP(iplug::FourCC("vlkr"), 10105, 153, "big", header(*bad));
    EXPECT_FALSE(v.LoadPresetFromFXP(write("big.fxp", fxp).c_str()));
    EXPECT_FALSE(v.LoadBankFromFXB(write("big.fxb", bank(*bad)).c_str()));
    EXPECT_EQ(stateOf(v), sound);
    EXPECT_EQ(v.GetCurrentPresetIdx(), 2);
    EXPECT_EQ(v.Presets().Name(5), maker.Presets().Name(5));
    EXPECT_EQ(v.Presets().Chunk(5).Size(), programBefore.Size());
    EXPECT_EQ(v.waves[0].getSize(), 0u);
  }
  // The largest wave the instrument writes still loads, in each of the three.
  const IByteChunk state = testsupport::chunkOf(fits);
  EXPECT_EQ(v.UnserializeState(state, 0), state.Size());
  EXPECT_EQ(v.waves[0].getSize(), 64u * 2048u);
  const IByteChunk fxp = iplug::BuildFXP(iplug::FourCC("vlkr"), 10105, 153, "big", header(fits));
  EXPECT_TRUE(v.LoadPresetFromFXP(write("fits.fxp", fxp).c_str()));
  EXPECT_TRUE(v.LoadBankFromFXB(write("fits.fxb", bank(fits)).c_str()));
  EXPECT_EQ(v.Presets().Name(5), "p5");
}

// ---- names longer than any we store ----

// What this process has read through read() and its kin so far; -1 when the system keeps no count.
int64_t bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t v = 0;
  while (io >> key >> v)
    if (key == "rchar:") return v;
  return -1;
}

constexpr int64_t kHugeName = int64_t{200} << 20;  // 200 MB

// A file of `head`, then `gap` bytes that take no disk space (zeros), then `tail`.
void writeWithGap(const std::string& path, const std::vector<uint8_t>& head, int64_t gap,
                  const std::vector<uint8_t>& tail) {
  testsupport::writeBytes(path, head);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const off_t at = static_cast<off_t>(head.size() + gap);
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), at), static_cast<ssize_t>(tail.size()));
  ::close(fd);
}

// A host stream of `head`, then `gap` generated bytes (nothing stored for them), then `tail`; it
// counts what it hands out.
struct GeneratedStream : vst3host::MemoryStream {
  GeneratedStream(std::vector<uint8_t> h, int64_t g, std::vector<uint8_t> t) : head(std::move(h)), gap(g), tail(std::move(t)) {}
  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 n, Steinberg::int32* got) override {
    const int64_t size = total();
    const int64_t k = std::max<int64_t>(0, std::min<int64_t>(n, size - pos));
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < k; ++i) {
      const int64_t at = pos + i;
      const int64_t h = static_cast<int64_t>(head.size());
      out[i] = at < h ? head[static_cast<size_t>(at)] : at < h + gap ? 'a' : tail[static_cast<size_t>(at - h - gap)];
    }
    pos += k;
    handed += k;
    if (got) *got = static_cast<Steinberg::int32>(k);
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 p, Steinberg::int32 mode, Steinberg::int64* result) override {
    pos = (mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? pos : total()) + p;
    if (result) *result = pos;
    return Steinberg::kResultOk;
  }
  int64_t total() const { return static_cast<int64_t>(head.size() + tail.size()) + gap; }
  std::vector<uint8_t> head;
  int64_t gap;
  std::vector<uint8_t> tail;
  int64_t handed = 0;
};

// A bank, a program file and a host state that carry a 200 MB name (or claim one far past their
// end) are refused before the name is read: nothing changes, next to nothing is read, and the
// memory the refusal needs stays small.
TEST_F(UntrustedFiles, HugeNamesAreRefusedBeforeTheyAreRead) {
  Velkaris v;
  v.changePreset(3);
  const std::string name3 = v.Presets().Name(3);
  const std::vector<uint8_t> state = stateOf(v);  // magic, program, name length at 18, name
  const size_t nameAt = 22 + name3.size();
  const std::vector<uint8_t> afterName(state.begin() + static_cast<long>(nameAt), state.end());
  auto le32 = [](std::vector<uint8_t>& b, size_t at, int64_t x) {
    const auto u = static_cast<uint32_t>(x);
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(u >> (8 * k));
  };
  auto be32 = [](std::vector<uint8_t>& b, size_t at, int64_t x) {
    const auto u = static_cast<uint32_t>(x);
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(u >> (8 * (3 - k)));
  };
  // The state up to its name, with the name length given.
  auto stateHead = [&](int64_t nameLength) {
    std::vector<uint8_t> h(state.begin(), state.begin() + 22);
    le32(h, 18, nameLength);
    return h;
  };

  // A bank whose first program's name is `gap` bytes long (zeros: the name reads as ""), the rest
  // of the bank behind it; and a program file whose state's name is as long.
  auto writeFiles = [&](int64_t gap) {
    std::vector<uint8_t> bankHead(172, 0);
    std::memcpy(bankHead.data(), "CcnK", 4);
    std::memcpy(bankHead.data() + 8, "FBCh", 4);
    be32(bankHead, 12, 2);
    std::memcpy(bankHead.data() + 16, "vlkr", 4);
    be32(bankHead, 24, 64);
    std::memcpy(bankHead.data() + 160, "tffp", 4);
    bankHead[166] = 1;
    le32(bankHead, 168, gap);
    std::vector<uint8_t> bankTail{1};
    bankTail.insert(bankTail.end(), state.begin(), state.end());
    for (int i = 1; i < 64; ++i) {
      const uint8_t empty[6] = {1, 0, 0, 0, 'p', 0};  // a name of one letter, not initialised
      bankTail.insert(bankTail.end(), empty, empty + 6);
    }
    be32(bankHead, 156, static_cast<int64_t>(bankHead.size() - 160 + bankTail.size()) + gap);
    writeWithGap(dir + "/name.fxb", bankHead, gap, bankTail);

    std::vector<uint8_t> fxpHead(68, 0);
    std::memcpy(fxpHead.data(), "CcnK", 4);
    std::memcpy(fxpHead.data() + 8, "FPCh", 4);
    be32(fxpHead, 12, 1);
    std::memcpy(fxpHead.data() + 16, "vlkr", 4);
    be32(fxpHead, 24, 153);
    std::memcpy(fxpHead.data() + 60, "tffp", 4);
    fxpHead[66] = 1;
    const auto head = stateHead(gap);
    fxpHead.insert(fxpHead.end(), head.begin(), head.end());
    be32(fxpHead, 56, static_cast<int64_t>(fxpHead.size() - 60 + afterName.size()) + gap);
    writeWithGap(dir + "/name.fxp", fxpHead, gap, afterName);
  };
  {
    // With a name of ordinary length both load.
    writeFiles(8);
    Velkaris fine;
    EXPECT_TRUE(fine.LoadBankFromFXB((dir + "/name.fxb").c_str()));
    EXPECT_EQ(fine.Presets().Name(1), "p");
    EXPECT_TRUE(fine.LoadPresetFromFXP((dir + "/name.fxp").c_str()));
  }
  writeFiles(kHugeName);

  Velkaris other;
  other.changePreset(5);
  const auto before = stateOf(other);
  const std::string names5 = other.Presets().Name(5);
  const bool peaks = testsupport::resetPeakMemory();
  const int64_t rss = testsupport::residentBytes(false);
  const int64_t read0 = bytesReadSoFar();
  EXPECT_FALSE(other.LoadBankFromFXB((dir + "/name.fxb").c_str()));
  EXPECT_FALSE(other.LoadPresetFromFXP((dir + "/name.fxp").c_str()));
  const int64_t read = bytesReadSoFar() - read0;
  if (read0 >= 0) {
    EXPECT_LT(read, int64_t{1} << 20) << "bytes read for two refusals";
  }

  // Host states: one whose stream really carries the 200 MB name, and one that claims 0x7ffffff0
  // bytes where only the rest of the state follows.
  auto* c = new iplug::vst3::Component(iplug::MakePlug(iplug::InstanceInfo()));
  ASSERT_EQ(c->initialize(nullptr), Steinberg::kResultOk);
  auto& hosted = dynamic_cast<Velkaris&>(c->plug());
  const auto hostedBefore = stateOf(hosted);
  std::vector<uint8_t> tail = afterName;
  tail.insert(tail.end(), 4, 0);  // the bypass word
  for (const int64_t claimed : {kHugeName, int64_t{0x7ffffff0}}) {
    SCOPED_TRACE(claimed);
    GeneratedStream s(stateHead(claimed), claimed == kHugeName ? kHugeName : 0, tail);
    EXPECT_NE(c->setState(&s), Steinberg::kResultOk);
    EXPECT_LT(s.handed, int64_t{1} << 20);
  }
  if (peaks && rss > 0) {
    EXPECT_LT(testsupport::residentBytes(true) - rss, int64_t{64} << 20) << "memory for four refusals";
  }
  EXPECT_EQ(stateOf(other), before);
  EXPECT_EQ(other.GetCurrentPresetIdx(), 5);
  EXPECT_EQ(other.Presets().Name(5), names5);
  EXPECT_EQ(stateOf(hosted), hostedBefore);
  // A name of ordinary length in the same places loads.
  GeneratedStream ok(stateHead(static_cast<int64_t>(name3.size())), 0, {});
  ok.head.insert(ok.head.end(), name3.begin(), name3.end());
  ok.tail = tail;
  EXPECT_EQ(c->setState(&ok), Steinberg::kResultOk);
  c->terminate();
  c->release();
}

// An allocation that fails anywhere inside the host's state calls (a host state of a user wave,
// a save) never throws into the host: the call answers, and a later call works again.
TEST_F(UntrustedFiles, AFailedAllocationNeverLeavesAHostsStateCall) {
  using namespace Steinberg;
  using vst3host::MemoryStream;
  auto make = [] {
    auto* c = new iplug::vst3::Component(iplug::MakePlug(iplug::InstanceInfo()));
    EXPECT_EQ(c->initialize(nullptr), kResultOk);
    return std::unique_ptr<iplug::vst3::Component, void (*)(iplug::vst3::Component*)>(
        c, [](iplug::vst3::Component* p) {
          p->terminate();
          p->release();
        });
  };
  auto source = make();
  Velkaris& v = dynamic_cast<Velkaris&>(source->plug());
  v.GetParam(param::kOsc1WaveTable)->Set(65531);
  std::vector<double> wave(2048);
  for (int i = 0; i < 2048; ++i) wave[i] = std::sin(6.283185307179586 * i / 2048.0) * 0.5;
  v.waves[0].putFrom(wave.data(), 2048, "wave");
  MemoryStream saved;
  ASSERT_EQ(source->getState(&saved), kResultOk);
  const std::vector<uint8_t> whole = saved.data;
  auto c = make();
  // The streams are made before the failures are armed: only the component's own allocations fail.
  for (const bool restoring : {true, false}) {
    SCOPED_TRACE(restoring ? "setState" : "getState");
    auto call = [&](MemoryStream& s) { return restoring ? c->setState(&s) : c->getState(&s); };
    auto stream = [&] {
      auto s = std::make_unique<MemoryStream>();
      if (restoring) s->data = whole;
      s->data.reserve(whole.size() + 64);
      return s;
    };
    auto first = stream();
    const long n = testsupport::alloc::during([&] { call(*first); });
    ASSERT_GT(n, 0);
    int threw = 0;
    // Every failure point of the first hundred, then spread over the rest.
    for (long k = 0; k < n; k += k < 100 ? 1 : std::max<long>(1, n / 50)) {
      auto s = stream();
      auto& w = testsupport::alloc::thisThread();
      w.failAfter = k;
      w.armed = true;
      try {
        call(*s);
      } catch (...) {
        ++threw;
      }
      w.armed = false;
      w.failAfter = -1;
    }
    EXPECT_EQ(threw, 0);
    auto last = stream();
    EXPECT_EQ(call(*last), kResultOk);
  }
}

// ---- settings writes ----

class Settings : public UntrustedFiles {
 protected:
  void SetUp() override {
    UntrustedFiles::SetUp();
    folder = makeTempDir("settings");
    ini = folder + "/velkaris.ini";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
    UntrustedFiles::TearDown();
  }
  std::string get(const char* section, const char* key, const std::string& file) const {
    char buf[256];
    GetPrivateProfileString(section, key, "missing", buf, sizeof buf, file.c_str());
    return buf;
  }
  std::string folder, ini;
};

const char kOldSettings[] = "[Startup Bank]\nFile=/banks/mine.fxb\n\n[MIDI Control]\nCC7=12\n\n";

// Every settings write a user can make, each through a shell whose INI file is `file`.
struct Write {
  const char* name;
  std::function<bool(Synth&)> run;  // true when it reports success
};
const Write kWrites[] = {
    {"save configuration", [](Synth& s) { return s.saveConfig(-1) == Synth::kResultOK; }},
    {"save window size", [](Synth& s) { return s.saveConfig(Synth::kSaveWindowSize) == Synth::kResultOK; }},
    {"MIDI Thru", [](Synth& s) { return s.saveConfig(Synth::kMidiThru) == Synth::kResultOK; }},
    {"startup bank", [](Synth& s) { return s.setStartupFxb("/banks/other.fxb") == Synth::kResultOK; }},
    {"no startup bank", [](Synth& s) { return s.unsetStartupFxb() == Synth::kResultOK; }},
    {"program folder", [](Synth& s) { return s.storeProgramPath(nullptr); }},
    {"one key", [](Synth& s) { return WritePrivateProfileString("Editor", "Scale", "1.0", s.iniPath.Get()); }},
};

// Root reads every file whatever its permissions; a thread whose file-system user is someone else
// does not. The unreadable file is the real case: an INI file the user cannot read (0000, or
// owned by another user) in a folder the user can write.
template <class F>
bool asUnprivilegedUser(F f, bool& dropped) {
  bool result = false;
  std::thread t([&] {
    if (geteuid() == 0) setfsuid(65534);
    dropped = setfsuid(static_cast<uid_t>(-1)) != 0 || geteuid() != 0;
    result = f();
    if (geteuid() == 0) setfsuid(0);
  });
  t.join();
  return result;
}

TEST_F(Settings, AWriteThatCannotReadTheFileFailsAndChangesNothing) {
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  for (const Write& w : kWrites) {
    SCOPED_TRACE(w.name);
    std::ofstream(ini) << kOldSettings;
    ASSERT_EQ(chmod(ini.c_str(), 0000), 0);
    Synth s;
    s.iniPath.Set(ini.c_str());
    s.midiThru = true;
    s.programPath.Set("/progs");
    bool dropped = false;
    const bool ok = asUnprivilegedUser(
        [&] {
          // The check of the setup: this thread really cannot read the file.
          const int fd = ::open(ini.c_str(), O_RDONLY | O_CLOEXEC);
          if (fd >= 0) {
            ::close(fd);
            return true;
          }
          return w.run(s);
        },
        dropped);
    ASSERT_TRUE(dropped) << "cannot give up root's file access here";
    EXPECT_FALSE(ok);
    ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
    EXPECT_EQ(readFile(ini), kOldSettings);
    EXPECT_FALSE(fs::exists(folder + "/.velkaris.ini.new"));
  }
  // A folder where the file belongs is no file to rewrite either.
  const std::string taken = folder + "/taken.ini";
  ASSERT_EQ(mkdir(taken.c_str(), 0755), 0);
  EXPECT_FALSE(WritePrivateProfileString("A", "x", "1", taken.c_str()));
  EXPECT_TRUE(fs::is_directory(taken));
}

TEST_F(Settings, OwnFilesAreNeverFollowedThroughPlantedLinks) {
  std::ofstream(ini) << kOldSettings;
  const std::string victim = folder + "/victim.txt";
  std::ofstream(victim) << "precious";
  // A link where the new file is written, and one where the lock file belongs, leading nowhere.
  ASSERT_EQ(symlink(victim.c_str(), (folder + "/.velkaris.ini.new").c_str()), 0);
  const std::string nowhere = folder + "/made-by-the-lock";
  ASSERT_EQ(symlink(nowhere.c_str(), (folder + "/.velkaris.ini.lock").c_str()), 0);
  EXPECT_TRUE(WritePrivateProfileString("MIDI Global", "MIDI Thru", "true", ini.c_str()));
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
  EXPECT_EQ(get("MIDI Global", "MIDI Thru", ini), "true");
  EXPECT_EQ(get("MIDI Control", "CC7", ini), "12");
  EXPECT_FALSE(fs::is_symlink(ini));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/.velkaris.ini.new")));
  // The same through a batch (a full save).
  ASSERT_EQ(symlink(victim.c_str(), (folder + "/.velkaris.ini.new").c_str()), 0);
  Synth s;
  s.iniPath.Set(ini.c_str());
  s.controllerMap.set(9, 3);
  EXPECT_EQ(s.saveConfig(-1), Synth::kResultOK);
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_EQ(get("MIDI Control", "CC9", ini), "3");
}

TEST_F(Settings, ALinkedIniFileIsWrittenThroughToItsTarget) {
  const std::string dotfiles = makeTempDir("dotfiles");
  const std::string target = dotfiles + "/velkaris.ini";
  std::ofstream(target) << kOldSettings;
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(symlink(target.c_str(), ini.c_str()), 0);
  for (const Write& w : kWrites) {
    SCOPED_TRACE(w.name);
    Synth s;
    s.iniPath.Set(ini.c_str());
    s.startupFxb.Set("/banks/mine.fxb");
    s.controllerMap.set(7, 12);
    EXPECT_TRUE(w.run(s));
    EXPECT_TRUE(fs::is_symlink(ini));
    EXPECT_EQ(fs::read_symlink(ini), target);
    EXPECT_EQ(get("MIDI Control", "CC7", target), "12");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(get("Editor", "Scale", target), "1.0");
  EXPECT_EQ(get("Startup Bank", "File", ini), "missing");  // the last write emptied the section
  // A link that leads nowhere is not written through, and nothing is made at its end.
  const std::string dangling = folder + "/dangling.ini", nowhere = dotfiles + "/nowhere.ini";
  ASSERT_EQ(symlink(nowhere.c_str(), dangling.c_str()), 0);
  EXPECT_FALSE(WritePrivateProfileString("A", "x", "1", dangling.c_str()));
  EXPECT_FALSE(fs::exists(nowhere));
  fs::remove_all(dotfiles);
}

TEST_F(Settings, FirstStartCreatesNothingAtTheEndOfALink) {
  const std::string music = makeTempDir("music");
  fs::create_directories(music + "/QuorvelMusic");
  const std::string nowhere = folder + "/made-at-first-start.ini";
  ASSERT_EQ(symlink(nowhere.c_str(), (music + "/QuorvelMusic/velkaris.ini").c_str()), 0);
  Synth s;
  s.openConfig(music.c_str(), home.c_str());
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_TRUE(fs::is_symlink(music + "/QuorvelMusic/velkaris.ini"));
  fs::remove_all(music);
}

TEST_F(Settings, ReadsSeeWritesFromOutsideTheProcess) {
  std::ofstream(ini) << "[MIDI Control]\nCC7=12\n";
  EXPECT_EQ(get("MIDI Control", "CC7", ini), "12");
  // Another process rewrites the file (a new file renamed into place, as our writer does).
  std::ofstream(ini + ".other") << "[MIDI Control]\nCC7=13\n";
  ASSERT_EQ(rename((ini + ".other").c_str(), ini.c_str()), 0);
  EXPECT_EQ(get("MIDI Control", "CC7", ini), "13");
  // Or edits it in place, to a text of another length.
  std::ofstream(ini) << "[MIDI Control]\nCC7=140\n";
  EXPECT_EQ(get("MIDI Control", "CC7", ini), "140");
  remove(ini.c_str());
  EXPECT_EQ(get("MIDI Control", "CC7", ini), "missing");
}

// ---- names ----

// A name of exactly `bytes` bytes: ASCII to fill up, then characters of `width` bytes, so that
// every cut below the whole length falls inside a character for some width.
std::string nameOf(size_t bytes, int width) {
  static const char* const kChars[] = {"", "a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
  std::string s(bytes % width, 'a');
  while (s.size() < bytes) s += kChars[width];
  return s;
}

// The longest prefix of whole characters of at most max bytes.
std::string longestFit(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

TEST_F(UntrustedFiles, NamesAreCutBetweenCharactersWhereverTheyAreStored) {
  Velkaris v, other;
  for (size_t bytes : {26, 27, 28, 29, 31, 32, 33, 254, 255, 256, 300})
    for (int width : {2, 3, 4}) {
      const std::string name = nameOf(bytes, width);
      SCOPED_TRACE(std::to_string(bytes) + " bytes in characters of " + std::to_string(width));
      // The program list holds 255 bytes.
      v.ModifyCurrentPreset(name.c_str());
      const std::string stored = v.Presets().Name(v.GetCurrentPresetIdx());
      EXPECT_EQ(stored, longestFit(name, 255));
      EXPECT_TRUE(validUTF8(stored));
      // A program file's name field holds 27 bytes and its zero.
      const std::string fxp = dir + "/p.fxp";
      ASSERT_TRUE(v.SavePresetAsFXP(fxp.c_str()));
      ASSERT_TRUE(other.LoadPresetFromFXP(fxp.c_str()));
      EXPECT_EQ(other.Presets().Name(other.GetCurrentPresetIdx()), longestFit(name, 27));
      // A bank keeps the whole stored name.
      const std::string fxb = dir + "/b.fxb";
      ASSERT_TRUE(v.SaveBankAsFXB(fxb.c_str()));
      ASSERT_TRUE(other.LoadBankFromFXB(fxb.c_str()));
      EXPECT_EQ(other.Presets().Name(v.GetCurrentPresetIdx()), stored);
      // A bank and a host's state written elsewhere with the whole long name.
      IByteChunk chunk;
      iplug::PutChunkHeader(chunk);
      const auto state = stateOf(v);
      for (int i = 0; i < 64; ++i) {
        chunk.PutStr(name.c_str());
        const uint8_t init = 1;
        chunk.Put(&init);
        chunk.PutBytes(state.data(), static_cast<int>(state.size()));
      }
      const IByteChunk bank = iplug::BuildFXB(iplug::FourCC("vlkr"), 10105, 64, 0, chunk);
      ASSERT_TRUE(iplug::WriteFileAtomically(fxb.c_str(), bank.GetData(), bank.Size()));
      ASSERT_TRUE(other.LoadBankFromFXB(fxb.c_str()));
      EXPECT_EQ(other.Presets().Name(9), longestFit(name, 255));
      IByteChunk hostState;
      const char magic[] = "Velkaris_1.1.3";
      hostState.PutBytes(magic, 14);
      const int32_t program = 9;
      hostState.Put(&program);
      hostState.PutStr(name.c_str());
      hostState.PutBytes(state.data() + 22 + stored.size(), static_cast<int>(state.size() - 22 - stored.size()));
      EXPECT_EQ(other.RestoreHostState(hostState, 0), hostState.Size());
      EXPECT_EQ(other.Presets().Name(9), longestFit(name, 255));
      // The user tuning's name field in a state, filled to its end.
      if (bytes >= 256) {
        auto tuned = state;
        const size_t field = 22 + stored.size() + 8 * 153 + 4;
        std::memcpy(tuned.data() + field, name.data(), 256);
        ASSERT_GE(other.UnserializeState(testsupport::chunkOf(tuned), 0), 0);
        EXPECT_EQ(std::string(other.userTuningName), longestFit(name, 255));
      }
    }
}

TEST_F(UntrustedFiles, FileNamesUpToTheLimitCanBeSaved) {
  Velkaris v;
  for (size_t bytes : {240, 250, 254, 255})
    for (int width : {1, 3}) {
      const std::string file = nameOf(bytes - 4, width) + ".fxp";
      SCOPED_TRACE(std::to_string(file.size()) + "-byte file name");
      const std::string path = dir + "/" + file;
      EXPECT_TRUE(v.SavePresetAsFXP(path.c_str()));
      EXPECT_TRUE(v.LoadPresetFromFXP(path.c_str()));
      // Saved again over itself, and nothing else is left in the folder.
      EXPECT_TRUE(v.SavePresetAsFXP(path.c_str()));
      int entries = 0;
      for (const auto& e : fs::directory_iterator(dir)) entries += e.is_regular_file() ? 1 : 100;
      EXPECT_EQ(entries, 1);
      fs::remove(path);
    }
}

}  // namespace
