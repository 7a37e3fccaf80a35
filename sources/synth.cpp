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
    if (safefile::readRegular(legacy.Get(), text, kMaxLegacyBytes)) {
      for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    }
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

// ---- microtuning ----

#include <cstring>
#include <string_view>

const char* const Synth::labelMicroTuning[Synth::kNumMicroTunings] = {
    "Equal",      "Just",       "Kirnberger", "Pythagorean",
    "Valotti + Young", "Werckmeister III", "Meantone 1/4 comma", "Meantone 1/5 comma",
    "Bagpipe",    "Chinese Lu", "W. Carlos Super Just", "W. Carlos Harmonic",
    "Pentatonic", "Heptatonic", "[User]",
};

namespace {

// Built-in scales as Scala texts: the label, " 12", then twelve degrees in cents.
const char* const kBuiltInScales[Synth::kNumMicroTunings] = {
    nullptr,
    "Just\n"
    " 12\n"
    " 111.7313\n"
    " 203.9100\n"
    " 315.6414\n"
    " 386.3139\n"
    " 498.0452\n"
    " 582.5125\n"
    " 701.9553\n"
    " 813.6866\n"
    " 884.3591\n"
    " 1015.96\n"
    " 1088.269\n"
    " 1200.0",
    "Kirnberger\n"
    " 12\n"
    " 90.225\n"
    " 193.849\n"
    " 294.135\n"
    " 386.314\n"
    " 498.045\n"
    " 590.224\n"
    " 696.663\n"
    " 792.180\n"
    " 889.650\n"
    " 996.091\n"
    " 1088.269\n"
    " 1200.0",
    "Pythagorean\n"
    " 12\n"
    " 113.685\n"
    " 203.91\n"
    " 294.1351\n"
    " 407.8201\n"
    " 498.0452\n"
    " 611.7302\n"
    " 701.9553\n"
    " 815.6403\n"
    " 905.8654\n"
    " 996.0905\n"
    " 1109.775\n"
    " 1200.0",
    "Valotti + Young\n"
    " 12\n"
    " 94.135\n"
    " 196.090\n"
    " 298.045\n"
    " 392.180\n"
    " 501.955\n"
    " 592.180\n"
    " 698.045\n"
    " 796.090\n"
    " 894.135\n"
    " 1000.0\n"
    " 1090.225\n"
    " 1200.0",
    "Werckmeister III\n"
    " 12\n"
    " 90.225\n"
    " 192.180\n"
    " 294.135\n"
    " 390.225\n"
    " 498.045\n"
    " 588.270\n"
    " 696.090\n"
    " 792.180\n"
    " 888.270\n"
    " 996.09\n"
    " 1092.180\n"
    " 1200.0",
    "Meantone 1/4 comma\n"
    " 12\n"
    " 85.720\n"
    " 194.940\n"
    " 305.672\n"
    " 390.837\n"
    " 502.067\n"
    " 587.593\n"
    " 696.578\n"
    " 782.559\n"
    " 892.091\n"
    " 1003.122\n"
    " 1088.503\n"
    " 1200.0",
    "Meantone 1/5 comma\n"
    " 12\n"
    " 83.576\n"
    " 195.307\n"
    " 307.039\n"
    " 390.615\n"
    " 502.346\n"
    " 585.922\n"
    " 697.654\n"
    " 781.230\n"
    " 892.961\n"
    " 1004.693\n"
    " 1088.269\n"
    " 1200.0",
    "Bagpipe\n"
    " 12\n"
    " 29.850\n"
    " 187.682\n"
    " 256.597\n"
    " 343.091\n"
    " 493.957\n"
    " 548.649\n"
    " 684.729\n"
    " 729.879\n"
    " 871.949\n"
    " 985.799\n"
    " 1049.363\n"
    " 1200.0",
    "Chinese Lu\n"
    " 12\n"
    " 98.955\n"
    " 203.910\n"
    " 315.641\n"
    " 394.347\n"
    " 498.045\n"
    " 608.352\n"
    " 701.955\n"
    " 800.910\n"
    " 905.865\n"
    " 1017.596\n"
    " 1106.397\n"
    " 1200.0",
    "W. Carlos Super Just\n"
    " 12\n"
    " 104.9554\n"
    " 203.9100\n"
    " 315.6414\n"
    " 386.3139\n"
    " 498.0452\n"
    " 551.3181\n"
    " 701.9553\n"
    " 840.5280\n"
    " 884.3591\n"
    " 968.8264\n"
    " 1088.269\n"
    " 1200.0",
    "W. Carlos Harmonic\n"
    " 12\n"
    " 104.9554\n"
    " 203.9100\n"
    " 297.5131\n"
    " 386.3139\n"
    " 470.7811\n"
    " 551.3181\n"
    " 701.9553\n"
    " 840.5280\n"
    " 905.8654\n"
    " 968.8264\n"
    " 1088.269\n"
    " 1200.0",
    "Pentatonic\n"
    " 12\n"
    " 0.0\n"
    " 200.0\n"
    " 200.0\n"
    " 500.0\n"
    " 500.0\n"
    " 500.0\n"
    " 700.0\n"
    " 700.0\n"
    " 900.0\n"
    " 900.0\n"
    " 1200.0\n"
    " 1200.0",
    "Heptatonic\n"
    " 12\n"
    " 129.0\n"
    " 129.0\n"
    " 300.0\n"
    " 300.0\n"
    " 472.0\n"
    " 643.0\n"
    " 643.0\n"
    " 814.0\n"
    " 814.0\n"
    " 986.0\n"
    " 1157.0\n"
    " 1157.0",
    nullptr,
};

// Copies a name into the 256-byte field: at most 255 bytes, cut before a partial UTF-8 character.
// Bytes after the terminator stay as they were, as the saved field shows them.
void setNameField(char (&field)[256], std::string_view name) {
  size_t n = name.size() < 255 ? name.size() : 255;
  if (n < name.size())
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  std::memcpy(field, name.data(), n);
  field[n] = 0;
}

// The last three characters of the path without regard to case; a shorter path has none.
bool hasExtension(const char* path, const char* ext3) {
  const size_t len = std::strlen(path);
  if (len < 3) return false;
  for (int i = 0; i < 3; ++i) {
    char c = path[len - 3 + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ext3[i]) return false;
  }
  return true;
}

// Highest pitch index of the per-pitch tables.
constexpr int kMaxPitchIndex = 17280;

// Resets the importer and fills the table with built-in tuning t (not the user tuning).
void selectBuiltIn(TUN::CSCL_Import& importer, int t, TuningTable& active) {
  importer.ResetMapping();
  importer.ResetTuning();
  if (t == Synth::kTuningEqual) {
    active.setEqual();
    return;
  }
  // The built-in texts are well formed; reading them cannot fail, and does not allocate.
  TUN::CStringParser parser(kBuiltInScales[t]);
  importer.ReadSCL(parser);
  TUN::CSingleScale scale;
  importer.SetSingleScale(scale);
  int32_t table[128];
  Synth::importTuning(scale, table);
  for (int n = 0; n < 128; ++n) active.set(n, table[n]);
}

}  // namespace

void Synth::setTuning(int t) {
  // The importer, the tables and the name have one writer at a time (the main thread, or the
  // worker recalling a program).
  const auto lock = LockState();
  if (static_cast<unsigned>(t) >= static_cast<unsigned>(kNumMicroTunings)) t = kTuningEqual;
  tuning.store(t, std::memory_order_relaxed);
  if (t == kTuningUser) {
    activeTuning.copyFrom(userTuning);
    return;
  }
  selectBuiltIn(sclImport, t, activeTuning);
}

void Synth::importTuning(TUN::CSingleScale& scale, int32_t* table) {
  const double lo = convert2Hz(0);
  const double hi = convert2Hz(kMaxPitchIndex);
  for (int n = 0; n < 128; ++n) {
    const double ref = convert2Hz(n * 128);
    double target = scale.GetMIDINoteFreqHz(scale.MapMIDI2Scale(n));
    if (!(target > lo)) target = lo;  // also NaN
    if (target > hi) target = hi;
    int m;
    if (ref > target) {
      m = n * 128 - 1;
      while (m > 0 && convert2Hz(m) > target) --m;
      if ((target - convert2Hz(m)) > (convert2Hz(m + 1) - target)) ++m;
    } else {
      m = n * 128 + 1;
      while (m < kMaxPitchIndex && convert2Hz(m) < target) ++m;
      if ((convert2Hz(m) - target) > (target - convert2Hz(m - 1))) --m;
    }
    table[n] = m;
  }
}

int Synth::loadTuning(const char* path, bool preferExact) {
  if (!path || !*path) return 8;
  TUN::CSingleScale scale;
  scale.preferExactTuning = preferExact ? 1 : 0;
  const char* name = nullptr;  // null: keep the user tuning name
  const auto lock = LockState();
  if (hasExtension(path, "scl")) {
    if (!sclImport.ReadSCL(path)) return 8;
    sclImport.SetSingleScale(scale);
    name = sclImport.GetDescription();
  } else if (hasExtension(path, "kbm")) {
    if (!sclImport.ReadKBM(path)) return 8;
    sclImport.SetSingleScale(scale);
  } else {
    if (scale.Read(path) <= 0) return 8;
    name = scale.GetDescription().c_str();
  }
  int32_t table[128];
  importTuning(scale, table);
  for (int n = 0; n < 128; ++n) userTuning.set(n, table[n]);
  if (name) setNameField(userTuningName, name);
  return 0;
}

const char* Synth::getTuningName(int i) const {
  if (hasMTSMaster()) {
    const char* s = MTS_GetScaleName(mtsClient);
    return s ? s : "";
  }
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(kNumMicroTunings))
    i = tuning.load(std::memory_order_relaxed);
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(kNumMicroTunings)) i = kTuningEqual;
  if (i != kTuningUser) return labelMicroTuning[i];
  // A copy per thread, taken whole: a recall on the worker may rename the user tuning meanwhile.
  thread_local char name[sizeof userTuningName];
  const auto lock = LockState();
  std::memcpy(name, userTuningName, sizeof name);
  return name;
}

bool Synth::noteShouldBeSkipped(int note) const {
  return hasMTSMaster() && MTS_ShouldFilterNote(mtsClient, static_cast<char>(note), -1);
}

bool Synth::serializeTuning(iplug::IByteChunk* chunk) const {
  if (!chunk) return false;
  const auto lock = LockState();
  const int32_t t = tuning.load(std::memory_order_relaxed);
  chunk->Put(&t);
  chunk->PutBytes(userTuningName, 256);
  uint8_t table[256];
  for (int n = 0; n < 128; ++n) {
    const int32_t e = userTuning.get(n);
    table[2 * n] = static_cast<uint8_t>((e >> 8) & 255);
    table[2 * n + 1] = static_cast<uint8_t>(e & 255);
  }
  chunk->PutBytes(table, 256);
  return chunk->Size() > 0;
}

int Synth::unserializeTuning(const iplug::IByteChunk* chunk, int pos) {
  const auto lock = LockState();
  int end = -1;
  int32_t t = 0;
  if (chunk && chunk->InRange(pos, 4)) {
    pos = chunk->Get(&t, pos);
    tuning.store(t, std::memory_order_relaxed);
    if (chunk->InRange(pos, 256)) {
      pos = chunk->GetBytes(userTuningName, 256, pos);
      // Whatever the chunk holds, the name ends inside its field, after a whole character.
      userTuningName[255] = 0;
      if (const size_t n = strnlen(userTuningName, 255); n == 255)
        userTuningName[iplug::WholeCharactersLength(userTuningName, n)] = 0;
      const uint8_t* data = chunk->GetData();
      for (int n = 0; n < 128 && chunk->InRange(pos, 2); ++n, pos += 2) {
        // Entries above the per-pitch tables stay as stored: the oscillators play such a note
        // silent rather than read outside their tables.
        userTuning.set(n, (data[pos] << 8) | data[pos + 1]);
        if (n == 127) end = pos + 2;
      }
    }
  }
  setTuning(tuning.load(std::memory_order_relaxed));
  return end;
}
// ---- end microtuning ----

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
  SendAllParametersToEditor();
  InformHostOfPresetChange();
}

void Synth::changePreset(int i) {
  if (!iplug::PresetList::Valid(i)) return;
  const auto lock = LockState();
  ModifyCurrentPreset();
  InformHostOfProgramChange(i);
  RestorePreset(i);
  InformHostOfPresetChange();
  SendAllParametersToEditor();
}
// ---- end programs ----
