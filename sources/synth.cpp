#include "synth.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/IGraphics.h"
#include "identity.h"
#include "iplug/IPlugPaths.h"
#include "mts/libMTSClient.h"
#include "velkaris.layout.h"
#include "velkaris.param.h"
#include "wdl/privateprofile.h"
#include "wdl/safefile.h"

TuningTable::TuningTable() { setEqual(); }

void TuningTable::setEqual() {
  for (int n = 0; n < 128; ++n) set(n, n * 128);
}

void TuningTable::copyFrom(const TuningTable& other) {
  for (int n = 0; n < 128; ++n) set(n, other.get(n));
}

// Frequencies of MIDI notes 0..135, rounded to three decimals (124..127 carry two).
const double Synth::MIDI2Hz[136] = {
    8.176, 8.662, 9.177, 9.723, 10.301, 10.913, 11.562, 12.25,
    12.978, 13.75, 14.568, 15.434, 16.352, 17.324, 18.354, 19.445,
    20.602, 21.827, 23.125, 24.5, 25.957, 27.5, 29.135, 30.868,
    32.703, 34.648, 36.708, 38.891, 41.203, 43.654, 46.249, 48.999,
    51.913, 55.0, 58.27, 61.735, 65.406, 69.296, 73.416, 77.782,
    82.407, 87.307, 92.499, 97.999, 103.826, 110.0, 116.541, 123.471,
    130.813, 138.591, 146.832, 155.563, 164.814, 174.614, 184.997, 195.998,
    207.652, 220.0, 233.082, 246.942, 261.626, 277.183, 293.665, 311.127,
    329.628, 349.228, 369.994, 391.995, 415.305, 440.0, 466.164, 493.883,
    523.251, 554.365, 587.33, 622.254, 659.255, 698.456, 739.989, 783.991,
    830.609, 880.0, 932.328, 987.767, 1046.502, 1108.731, 1174.659, 1244.508,
    1318.51, 1396.913, 1479.978, 1567.982, 1661.219, 1760.0, 1864.655, 1975.533,
    2093.005, 2217.461, 2349.318, 2489.016, 2637.02, 2793.826, 2959.955, 3135.963,
    3322.438, 3520.0, 3729.31, 3951.066, 4186.009, 4434.922, 4698.636, 4978.032,
    5274.041, 5587.652, 5919.911, 6271.927, 6644.875, 7040.0, 7458.62, 7902.133,
    8372.018, 8869.844, 9397.273, 9956.063, 10548.08, 11175.3, 11839.82, 12543.85,
    13289.75, 14080.0, 14917.24, 15804.266, 16744.036, 17739.688, 18794.545, 19912.127,
};

// 8.176 Hz * 2^(-k/12): semitones below note 0, rounded to ten decimals.
const double Synth::AntiMIDI2Hz[136] = {
    8.176, 7.7171163805, 7.2839879195, 6.8751690911, 6.4892955004, 6.1250793303, 5.781305043, 5.4568253238,
    5.150557252, 4.8614786861, 4.5886248535, 4.3310851297, 4.088, 3.8585581902, 3.6419939598, 3.4375845456,
    3.2446477502, 3.0625396651, 2.8906525215, 2.7284126619, 2.575278626, 2.4307393431, 2.2943124267, 2.1655425649,
    2.044, 1.9292790951, 1.8209969799, 1.7187922728, 1.6223238751, 1.5312698326, 1.4453262607, 1.364206331,
    1.287639313, 1.2153696715, 1.1471562134, 1.0827712824, 1.022, 0.9646395476, 0.9104984899, 0.8593961364,
    0.8111619376, 0.7656349163, 0.7226631304, 0.6821031655, 0.6438196565, 0.6076848358, 0.5735781067, 0.5413856412,
    0.511, 0.4823197738, 0.455249245, 0.4296980682, 0.4055809688, 0.3828174581, 0.3613315652, 0.3410515827,
    0.3219098282, 0.3038424179, 0.2867890533, 0.2706928206, 0.2555, 0.2411598869, 0.2276246225, 0.2148490341,
    0.2027904844, 0.1914087291, 0.1806657826, 0.1705257914, 0.1609549141, 0.1519212089, 0.1433945267, 0.1353464103,
    0.12775, 0.1205799434, 0.1138123112, 0.107424517, 0.1013952422, 0.0957043645, 0.0903328913, 0.0852628957,
    0.0804774571, 0.0759606045, 0.0716972633, 0.0676732052, 0.063875, 0.0602899717, 0.0569061556, 0.0537122585,
    0.0506976211, 0.0478521823, 0.0451664456, 0.0426314478, 0.0402387285, 0.0379803022, 0.0358486317, 0.0338366026,
    0.0319375, 0.0301449859, 0.0284530778, 0.0268561293, 0.0253488105, 0.0239260911, 0.0225832228, 0.0213157239,
    0.0201193643, 0.0189901511, 0.0179243158, 0.0169183013, 0.01596875, 0.0150724929, 0.0142265389, 0.0134280646,
    0.0126744053, 0.0119630456, 0.0112916114, 0.010657862, 0.0100596821, 0.0094950756, 0.0089621579, 0.0084591506,
    0.007984375, 0.0075362465, 0.0071132695, 0.0067140323, 0.0063372026, 0.0059815228, 0.0056458057, 0.005328931,
    0.0050298411, 0.0047475378, 0.004481079, 0.0042295753, 0.0039921875, 0.0037681232, 0.0035566347, 0.0033570162,
};

Synth::Synth()
    : iplug::IPluginPresets(iplug::InstanceInfo(), makeConfig()), mtsClient(MTS_RegisterClient()) {
  clearHeldKeys();
}

Synth::~Synth() { MTS_DeregisterClient(mtsClient); }

double Synth::convert2Hz(int i) {
  if (i == 0) return 8.176;
  if (i > 17279) return MIDI2Hz[135];
  if (i < -17279) return AntiMIDI2Hz[135];
  const int a = i < 0 ? -i : i;
  const int k = a >> 7;
  const int f = a & 127;
  const double* t = i > 0 ? MIDI2Hz : AntiMIDI2Hz;
  return f * (t[k + 1] - t[k]) * 0.0078125 + t[k];
}

bool Synth::hasMTSMaster() const { return MTS_HasMaster(mtsClient); }

int Synth::getFrequency(int note) const {
  if (!hasMTSMaster()) {
    if (static_cast<unsigned>(note) > 127u) return 0;
    return activeTuning.get(note);
  }
  const double f = MTS_NoteToFrequency(mtsClient, static_cast<char>(note), -1);
  // Bisection over pitch indices; the result is where the search ends (4 .. 17276).
  int r = 8640;
  int step = 8640;
  for (;;) {
    const int d = step / 2;
    const double c = convert2Hz(r);
    if (c > f)
      r -= d;
    else if (c < f)
      r += d;
    else
      return r;  // equal, or either value NaN
    if (step >= -1 && step <= 1) return r;
    step = d;
  }
}

// ---- configuration (INI) ----

namespace {

constexpr const char* kIniFolderName = identity::kMakerFolder;
constexpr const char* kIniFileName = identity::kSettingsFileName;
// Room for reading a path back: at least the longest path the instrument writes (PATH_MAX).
constexpr int kPathRoom = 4096;
// A legacy settings file larger than this is no settings file.
constexpr int64_t kMaxLegacyBytes = int64_t{16} << 20;

bool fileExists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// Creates the folder and whatever of its parents is missing (a fresh Linux home often has no
// Music folder). Parents get the usual 0777, the folder itself `mode`; both less the process's
// file-creation mask, which is left as it is.
void makeFolders(const std::string& path, mode_t mode) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string parent = path.substr(0, at);
    if (!fileExists(parent.c_str())) ::mkdir(parent.c_str(), 0777);
  }
  if (!fileExists(path.c_str())) ::mkdir(path.c_str(), mode);
}

// Value of a controller binding: a decimal integer with optional sign, reading up to the first
// non-digit; text that reads as 0 binds parameter 0 only when it starts with '0'.
int32_t parseBinding(const char* v) {
  errno = 0;
  const long long n = std::strtoll(v, nullptr, 10);
  const int32_t kept = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(n)));
  if (kept != 0 || v[0] == '0') return kept;
  return -1;
}

}  // namespace

void Synth::openConfig(const char* musicFolder, const char* homeFolder) {
  if (homeFolder && *homeFolder) programPath.Set(homeFolder);
  WDL_String folder;
  folder.SetFormatted(1024, "%s/%s", musicFolder ? musicFolder : "", kIniFolderName);
  makeFolders(folder.Get(), 0774);
  iniPath.Set(folder.Get());
  iniPath.Append("/");
  iniPath.Append(kIniFileName);
  if (fileExists(iniPath.Get())) {
    loadConfig();
    return;
  }
  // A new file of our own: never created at the end of a link that leads nowhere.
  const int fd = ::open(iniPath.Get(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  if (homeFolder && *homeFolder) {
    // An older install kept the file in the application-support folder: carry it over once.
    WDL_String legacy;
    legacy.SetFormatted(2048, "%s/Library/Application Support/%s/%s", homeFolder, kIniFolderName,
                        kIniFileName);
    std::string text;
    // A copy that breaks off leaves what was written: the file is ours either way.
    if (safefile::readRegular(legacy.Get(), text, kMaxLegacyBytes)) safefile::writeAll(fd, text.data(), text.size());
  }
  ::close(fd);
  loadConfig();
}

int Synth::loadConfig() {
  const char* ini = iniPath.Get();
  if (!fileExists(ini)) {
    // Every key would read its default: the startup bank empty, every controller unbound, the
    // rest as it is. No need to look for the file once per key.
    startupFxb.Set("");
    controllerMap.clear();
    return kResultNoIniFile;
  }
  try {
    std::vector<char> buf(kPathRoom);
    startupFxb.Set("");
    GetPrivateProfileString("Startup Bank", "File", "", buf.data(), kPathRoom, ini);
    if (buf[0]) startupFxb.Set(buf.data());

    GetPrivateProfileString("Editor", "Scale", "", buf.data(), 1024, ini);
    if (buf[0]) {
      // Only a finite, positive scale is taken (clamped to the editor's sizes); anything else
      // would give the editor a window it cannot draw.
      const double v = std::strtod(buf.data(), nullptr);
      if (std::isfinite(v) && v > 0) resizeUI(static_cast<float>(std::clamp(v, 0.25, 2.0)));
    }

    GetPrivateProfileString("Global", "Path to Program Files", "", buf.data(), kPathRoom, ini);
    if (buf[0]) programPath.Set(buf.data());

    GetPrivateProfileString("MIDI Global", "MIDI Thru", midiThru ? "true" : "false", buf.data(), 64, ini);
    if (buf[0]) midiThru = std::strcmp(buf.data(), "true") == 0;
    GetPrivateProfileString("MIDI Global", "Ignore Program Change", ignoreProgramChange ? "true" : "false",
                            buf.data(), 64, ini);
    if (buf[0]) ignoreProgramChange = std::strcmp(buf.data(), "true") == 0;

    for (int cc = 0; cc < ControllerMap::kSize; ++cc) {
      char key[16];
      std::snprintf(key, sizeof key, "CC%i", cc);
      GetPrivateProfileString("MIDI Control", key, "-1", buf.data(), 64, ini);
      if (buf[0]) controllerMap.set(cc, parseBinding(buf.data()));
    }
  } catch (...) {
    return kResultOK;
  }
  return kResultOK;
}

int Synth::saveConfig(int which) {
  const char* ini = iniPath.Get();
  bool ok = true;
  try {
    // One rewrite of the file for the whole save.
    WDL_PrivateProfileBatch batch(ini);
    ok &= WritePrivateProfileSection("Startup Bank", "", ini);
    ok &= WritePrivateProfileString("Startup Bank", "File", startupFxb.Get(), ini);
    if (which == -1 || which == kSaveWindowSize) {
      // The scale in effect: a drag of the corner handle changes only the open editor's scale,
      // and the next opening must show what was saved.
      if (iplug::igraphics::IGraphics* g = GetUI(); g && g->WindowIsOpen()) editorScale = g->GetDrawScale();
      char v[64];
      std::snprintf(v, sizeof v, "%f", static_cast<double>(editorScale.load()));
      ok &= WritePrivateProfileString("Editor", "Scale", v, ini);
    }
    if (which == -1 || which == kMidiThru)
      ok &= WritePrivateProfileString("MIDI Global", "MIDI Thru", midiThru ? "true" : "false", ini);
    if (which == -1 || which == kIgnoreProgramChange)
      ok &= WritePrivateProfileString("MIDI Global", "Ignore Program Change",
                                      ignoreProgramChange ? "true" : "false", ini);
    if (which == -1) {
      ok &= WritePrivateProfileSection("MIDI Control", "", ini);
      for (int cc = 0; cc < ControllerMap::kSize; ++cc) {
        const int32_t index = controllerMap.get(cc);
        if (index < 0) continue;
        char key[16], v[16];
        std::snprintf(key, sizeof key, "CC%i", cc);
        std::snprintf(v, sizeof v, "%i", index);
        ok &= WritePrivateProfileString("MIDI Control", key, v, ini);
      }
    }
    ok &= batch.commit();
  } catch (...) {
    ok = false;
  }
  return ok ? kResultOK : kResultSaveFailed;
}

bool Synth::storeProgramPath(WDL_String* path) {
  if (path) programPath.Set(path->Get());
  try {
    return WritePrivateProfileString("Global", "Path to Program Files", programPath.Get(), iniPath.Get());
  } catch (...) {
    return false;
  }
}

int Synth::setStartupFxb(const char* path) {
  startupFxb.Set(path ? path : "");
  bool ok = true;
  try {
    WDL_PrivateProfileBatch batch(iniPath.Get());
    ok &= WritePrivateProfileSection("Startup Bank", "", iniPath.Get());
    ok &= WritePrivateProfileString("Startup Bank", "File", startupFxb.Get(), iniPath.Get());
    ok &= batch.commit();
  } catch (...) {
    ok = false;
  }
  return ok ? kResultOK : kResultSaveFailed;
}

int Synth::unsetStartupFxb() {
  startupFxb.Set("");
  try {
    return WritePrivateProfileSection("Startup Bank", "", iniPath.Get()) ? kResultOK : kResultSaveFailed;
  } catch (...) {
    return kResultSaveFailed;
  }
}

void Synth::resizeUI(float scale) {
  if (!(scale > 0)) return;
  editorScale = scale;
  iplug::igraphics::IGraphics* g = GetUI();
  if (g && g->WindowIsOpen()) g->Resize(layout::kDesignWidth, layout::kDesignHeight, scale, true);
}

void Synth::GetEditorSize(int& w, int& h) const {
  const double s = editorScale.load();
  w = static_cast<int>(layout::kDesignWidth * s);
  h = static_cast<int>(layout::kDesignHeight * s);
}

// ---- MIDI learn ----

void Synth::doMidiLearn(bool on) {
  unlearnMode = false;
  learnActive = on;
  learnController = -1;
  learnParameter = -1;
}

void Synth::doMidiUnlearn(bool on) {
  unlearnMode = true;
  learnActive = on;
  learnController = -1;
  learnParameter = -1;
}

void Synth::setMidiLearnCC(int controller) {
  // Checked before it is stored: a learn step only ever holds a controller the map has.
  if (controller < 0 || controller >= ControllerMap::kSize) return;
  learnController = controller;
  applyMidiLearn();
}

void Synth::OnParamChange(int index) {
  if (!learnActive) return;
  // Checked before it is stored: a learn step only ever binds a parameter that exists.
  if (index < 0 || index >= NParams()) return;
  learnParameter = index;
  applyMidiLearn();
}

bool Synth::applyMidiLearn() {
  if (!learnActive) return false;
  const int32_t cc = learnController;
  const int32_t param = learnParameter;
  const bool ccValid = cc >= 0 && cc < ControllerMap::kSize;
  if (unlearnMode) {
    if (cc != -1) {
      if (ccValid) controllerMap.set(cc, -1);
    } else if (param != -1) {
      for (int c = 0; c < ControllerMap::kSize; ++c)
        if (controllerMap.get(c) == param) controllerMap.set(c, -1);
    } else {
      return true;
    }
    learnActive = false;
    unlearnMode = false;
  } else {
    if (cc == -1 || param == -1) return true;
    for (int c = 0; c < ControllerMap::kSize; ++c)
      if (controllerMap.get(c) == param) controllerMap.set(c, -1);
    if (ccValid) controllerMap.set(cc, param);
    learnActive = false;
  }
  editorMail.post(EditorMailbox::kLearnButtonOff);
  return false;
}

// ---- lifecycle and hooks ----

iplug::Config Synth::makeConfig() {
  iplug::Config c;
  c.nParams = kNumParams;
  c.nPresets = 64;
  c.channelIOStr = "0-2";
  c.pluginName = identity::kName;
  c.productName = identity::kName;
  c.mfrName = identity::kMaker;
  c.vendorVersion = identity::kVendorVersion;
  c.uniqueID = iplug::FourCC(identity::kPluginCode);
  c.mfrID = iplug::FourCC(identity::kMakerCode);
  c.latency = 0;
  c.plugDoesMidiIn = true;
  c.plugDoesMidiOut = true;
  c.plugDoesMPE = true;
  c.plugDoesChunks = true;
  c.plugType = 1;
  c.plugHasUI = true;
  c.plugWidth = 1127;
  c.plugHeight = 776;
  c.plugMinWidth = 375;
  c.plugMaxWidth = 3381;
  c.plugMinHeight = 258;
  c.plugMaxHeight = 2328;
  c.plugHostResize = false;
  c.bundleID = identity::kBundleId;
  c.appGroupID = identity::kAppGroupId;
  return c;
}

Synth::Synth(const iplug::InstanceInfo& info, const iplug::Config& config)
    : iplug::IPluginPresets(info, config) {
  clearHeldKeys();
  setTuning(kTuningEqual);
  userTuning.copyFrom(activeTuning);
  controllerMap.clear();
  iplug::PluginPath(pluginPath);
  // The file dialogs start at $HOME as it is, "" when unset.
  const char* home = std::getenv("HOME");
  homePath.Set(home ? home : "");
  programPath.Set(homePath.Get());
  WDL_String music;
  iplug::SharedMusicPath(music);
  openConfig(music.Get(), homePath.Get());
  mtsClient = MTS_RegisterClient();
}

void Synth::OnReset() {
  midiQueue.Resize(midiQueueRoom());
  clearHeldKeys();
  learnActive = false;
  samplesLeftInTick = 0;
}

void Synth::OnActivate(bool active) {
  if (active) OnParamReset(iplug::kHost);
}

void Synth::OnPresetsModified() { editorMail.post(EditorMailbox::kRedraw); }

// ---- programs, banks and clipboard ----
void Synth::copyPreset() {
  const auto lock = LockState();
  copiedProgram = GetCurrentPresetIdx();
  programClipboard.Clear();
  SerializeState(programClipboard);
}

void Synth::pastePreset() {
  const auto lock = LockState();
  if (programClipboard.Size() == 0) return;
  // A clipboard that does not read back changes nothing, not even the name.
  if (UnserializeState(programClipboard, 0) < 0) return;
  // The name the copied program has now.
  const std::string name = GetPresetName(copiedProgram);
  ModifyCurrentPreset(name.c_str());
  InformHostOfPresetChange();
}

void Synth::changePreset(int i) {
  if (!iplug::PresetList::Valid(i)) return;
  {
    const auto lock = LockState();
    ModifyCurrentPreset();
    RestorePreset(i);
    InformHostOfPresetChange();
  }
  // Outside our lock and after the recall: a host may pass the edit straight back to us, or on a
  // thread of its own that waits for the lock.
  InformHostOfProgramChange(i);
}
// ---- end programs ----
