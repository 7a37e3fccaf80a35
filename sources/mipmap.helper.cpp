// The built-in wave tables: time-domain and spectral recipes, and the wave data files read from
// the bundle's resource folder.
#include "mipmap.helper.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mipmap.h"
#include "wdl/fft.h"

namespace {

constexpr int kN = MipMap::kWaveSize;

// Harmonics written by the spectral recipes: amplitude a at harmonic k is the value (0, -a),
// which the inverse transform turns into a*sin(k*x).
void putHarmonic(float* spectrum, int k, double a) {
  const int p = WDL_fft_permute(kN / 2, k);
  spectrum[2 * p] = 0.0f;
  spectrum[2 * p + 1] = static_cast<float>(-a);
}

// Even to Odd: the harmonics of each wave, the even ones giving way to odd ones from the top.
const std::vector<int> kEvenToOdd[9] = {
    {1, 2, 4, 6, 8, 10, 12, 14, 16},     {1, 2, 4, 6, 8, 10, 12, 14, 15, 17},
    {1, 2, 4, 6, 8, 10, 12, 13, 15, 17}, {1, 2, 4, 6, 8, 10, 11, 13, 15, 17},
    {1, 2, 4, 6, 8, 9, 11, 13, 15, 17},  {1, 2, 4, 6, 7, 9, 11, 13, 15, 17},
    {1, 2, 4, 5, 7, 9, 11, 13, 15, 17},  {1, 2, 3, 5, 7, 9, 11, 13, 15, 17},
    {1, 3, 5, 7, 9, 11, 13, 15, 17},
};

// Phased Saw: a band-limited saw of 32 harmonics; wave i shifts harmonic j by (j-1)*i*pi/64.
// Its 4.2 million sines take tens of milliseconds and the result never changes, so it is computed
// once per process, when the first instance is built (MipMap::prepareRecipes); a rebuild then
// only copies it.
const std::vector<double>& phasedSawWaves() {
  static const std::vector<double> waves = [] {
    std::vector<double> buffer(64 * kN, 0.0);
    for (int i = 0; i < 64; ++i) {
      double* w = buffer.data() + i * kN;
      for (int j = 1; j <= 32; ++j) {
        const double shift = i * 3.141592653589793 * 0.015625 * (j - 1);
        for (int n = 0; n < kN; ++n) {
          w[n] += std::sin(j * 6.283185307179586 * 0.00048828125 * n + shift) / j;
        }
      }
    }
    return buffer;
  }();
  return waves;
}

const int kPrimes[12] = {1, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31};

// Drawbar registrations, one row per wave: 0 in, 1 drawn, 2 full.
const int kDrawbarHarmonics[9] = {1, 2, 3, 4, 6, 8, 10, 12, 16};
const unsigned char kDrawbars[16][9] = {
    {2, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 1, 0, 0, 0, 0, 0, 0, 0}, {2, 2, 0, 1, 0, 0, 0, 0, 0},
    {2, 2, 1, 1, 0, 0, 0, 0, 0}, {2, 2, 1, 1, 1, 0, 0, 0, 0}, {2, 2, 1, 0, 1, 0, 0, 0, 0},
    {2, 2, 1, 0, 1, 1, 0, 0, 0}, {2, 2, 1, 0, 0, 1, 0, 0, 0}, {2, 2, 1, 0, 0, 1, 1, 0, 0},
    {2, 2, 1, 0, 0, 0, 1, 0, 0}, {2, 2, 1, 0, 0, 0, 1, 1, 0}, {2, 2, 1, 0, 0, 0, 1, 1, 1},
    {2, 2, 0, 0, 0, 0, 1, 1, 1}, {2, 0, 0, 0, 0, 0, 1, 1, 1}, {2, 0, 0, 0, 0, 0, 0, 1, 1},
    {2, 0, 0, 0, 0, 0, 0, 0, 1},
};

// The resynthesis tables' keys, by id - 22.
const char* const kResourceKeys[15] = {
    "WAVE_APIANO",   "WAVE_PIANET",   "WAVE_SLAP_LOW", "WAVE_SLAP_HI",  "WAVE_RE_PWM",
    "WAVE_RESONANCE", "WAVE_RECTRESO", "WAVE_FM_MP4",  "WAVE_FMTSHIFT", "WAVE_A_O_E",
    "WAVE_GEESH",    "WAVE_TD_TEH",   "WAVE_TEXTURE1", "WAVE_TEXTURE2", "WAVE_LADIES",
};

struct ResourceFile {
  const char* key;
  const char* file;
};
const ResourceFile kResourceFiles[17] = {
    {"WAVE_APIANO", "apiano.bin"},     {"WAVE_PIANET", "pianet.bin"},
    {"WAVE_SLAP_LOW", "slap_low.bin"}, {"WAVE_SLAP_HI", "slap_hi.bin"},
    {"WAVE_RE_PWM", "repwm.bin"},      {"WAVE_RESONANCE", "resonance.bin"},
    {"WAVE_RECTRESO", "rectreso.bin"}, {"WAVE_FM_MP4", "fm_mp4.bin"},
    {"WAVE_FMTSHIFT", "fmtshift.bin"}, {"WAVE_A_O_E", "a_o_e.bin"},
    {"WAVE_GEESH", "geesh.bin"},       {"WAVE_TD_TEH", "td_teh.bin"},
    {"WAVE_TEXTURE1", "texture1.bin"}, {"WAVE_TEXTURE2", "texture2.bin"},
    {"WAVE_LADIES", "ladies.bin"},     {"WAVE_DW6000", "dw6000.bin"},
    {"WAVE_DW8000", "dw8000.bin"},
};

const char* fileForKey(const char* key) {
  if (!key) return nullptr;
  for (const auto& r : kResourceFiles) {
    if (std::strcmp(r.key, key) == 0) return r.file;
  }
  return nullptr;
}

}  // namespace

// ---- basic shapes ----

void MipMap::createSaw(double* w) {
  w[0] = 1.0;
  for (int n = 1; n < kN; ++n) w[n] = w[n - 1] - 2.0 / 2047.0;
}

void MipMap::createTri(double* w) {
  for (int i = 0; i < 512; ++i) {
    w[i] = w[1023 - i] = i / 512.0;
    w[1024 + i] = w[2047 - i] = -i / 512.0;
  }
}

void MipMap::createRect(double* w) {
  for (int n = 0; n < kN; ++n) w[n] = n < 1024 ? 1.0 : -1.0;
}

void MipMap::createSine(double* w) {
  for (int n = 0; n < kN; ++n) w[n] = std::sin(n * 6.283185307179586 * 0.00048828125);
}

void MipMap::createCosine(double* w) {
  for (int n = 0; n < kN; ++n) w[n] = std::cos(n * 6.283185307179586 * 0.00048828125);
}

// ---- the recipes ----

void MipMap::prepareRecipes() { (void)phasedSawWaves(); }

bool MipMap::createFromROM(eROMTable id) {
  bool built = true;  // false once a builder gave up
  // Time-domain recipe: fill(buffer of waves * 2048) then the mip-map builder.
  auto timeDomain = [this, &built](int waves, auto&& fill) {
    numWaves = waves;
    numSamples = static_cast<uint32_t>(waves) * kN;
    std::vector<double> buffer(numSamples, 0.0);
    fill(buffer.data());
    built = createFromWave(buffer.data());
  };
  // Spectral recipe: fill(zeroed spectra, one of 2048 floats per wave).
  auto spectral = [this, &built](int waves, auto&& fill) {
    numWaves = waves;
    numSamples = static_cast<uint32_t>(waves) * kN;
    std::vector<float> spectra(numSamples, 0.0f);
    fill(spectra.data());
    built = createFromFFT(spectra.data());
  };
  auto fromFile = [this, &built](const char* key) {
    double* waves = loadWaveFromResources(key, "WAV");
    if (!waves) return;  // missing file: the table keeps what it held
    built = createFromWave(waves);
    delete[] waves;
  };

  switch (id) {
    case eROMTable_Saw:
    case eROMTable_Pulse:
    case eROMTable_FullPWM:  // the oscillator forms the pulses from two readings of the saw
      timeDomain(1, [](double* w) { createSaw(w); });
      break;
    case eROMTable_Tri:
      timeDomain(2, [](double* w) {
        createTri(w);
        createSine(w + kN);
      });
      break;
    case eROMTable_Sine:
      timeDomain(2, [](double* w) {
        createSine(w);
        std::vector<double> c(kN);
        createCosine(c.data());
        for (int n = 0; n < kN; ++n) w[kN + n] = w[n] * c[n];
      });
      break;
    case eROMTable_SineTriSquareSaw:
      timeDomain(4, [](double* w) {
        createSine(w);
        createTri(w + kN);
        createRect(w + 2 * kN);
        createSaw(w + 3 * kN);
      });
      break;
    case eROMTable_SawSquare:
      timeDomain(2, [](double* w) {
        createSaw(w);
        createRect(w + kN);
      });
      break;
    case eROMTable_SawSine:
      timeDomain(2, [](double* w) {
        createSaw(w);
        createSine(w + kN);
      });
      break;
    case eROMTable_SawTri:
      // The peak moves from sample 0 (a falling saw) to sample 512 (a triangle).
      timeDomain(64, [](double* buffer) {
        for (int i = 0; i < 64; ++i) {
          double* w = buffer + i * kN;
          const double d = (i * 512) / 63.0;
          for (int j = 0; j < 1024; ++j) {
            const double e = d > static_cast<double>(j) ? j / d : 1.0 - (j - d) / (1024.0 - d);
            w[j] = e;
            w[2047 - j] = -e;
          }
        }
      });
      break;
    case eROMTable_SquareTri:
      // The square's edges slope more and more until it is a triangle.
      timeDomain(64, [](double* buffer) {
        for (int i = 0; i < 64; ++i) {
          double* w = buffer + i * kN;
          const double d = (i * 512) / 63.0;
          for (int j = 0; j < 512; ++j) {
            const double e = d > static_cast<double>(j) ? j / d : 1.0;
            w[j] = w[1023 - j] = e;
            w[1024 + j] = w[2047 - j] = -e;
          }
        }
      });
      break;
    case eROMTable_SquareSine:
      timeDomain(2, [](double* w) {
        createRect(w);
        createSine(w + kN);
      });
      break;
    case eROMTable_DW8000:
      fromFile("WAVE_DW8000");
      break;
    case eROMTable_DiracMeltdown:
      spectral(64, [](float* s) {
        for (int i = 0; i < 64; ++i) {
          const int top = 64 - i;
          for (int k = 1; k <= top; ++k) putHarmonic(s + i * kN, k, 1.0 / top);
        }
      });
      break;
    case eROMTable_Odd:
      spectral(16, [](float* s) {
        for (int i = 0; i < 16; ++i) {
          putHarmonic(s + i * kN, 1, 1.0);
          for (int k = 3; k <= 2 * i - 1; k += 2) putHarmonic(s + i * kN, k, 1.0);
        }
      });
      break;
    case eROMTable_Even:
      spectral(16, [](float* s) {
        for (int i = 0; i < 16; ++i) {
          putHarmonic(s + i * kN, 1, 1.0);
          for (int k = 2; k <= 2 * i; k += 2) putHarmonic(s + i * kN, k, 1.0);
        }
      });
      break;
    case eROMTable_EvenToOdd:
      spectral(9, [](float* s) {
        for (int i = 0; i < 9; ++i) {
          for (int k : kEvenToOdd[i]) putHarmonic(s + i * kN, k, 1.0);
        }
      });
      break;
    case eROMTable_Primes:
      spectral(12, [](float* s) {
        for (int i = 0; i < 12; ++i) {
          for (int j = 0; j <= i; ++j) putHarmonic(s + i * kN, kPrimes[j], 1.0);
        }
      });
      break;
    case eROMTable_Octaves:
      spectral(8, [](float* s) {
        for (int i = 0; i < 8; ++i) {
          for (int k = 1; k <= (1 << i); k *= 2) putHarmonic(s + i * kN, k, 1.0);
        }
      });
      break;
    case eROMTable_FrequencyUp:
      timeDomain(16, [](double* buffer) {
        for (int i = 0; i < 16; ++i) {
          for (int n = 0; n < kN; ++n) {
            const double x = 2.0 * 3.141592653589793 * n / kN;
            buffer[i * kN + n] = std::sin((i + 1) * x);
          }
        }
      });
      break;
    case eROMTable_PhasedSaw:
      timeDomain(64, [](double* buffer) {
        const std::vector<double>& waves = phasedSawWaves();
        std::copy(waves.begin(), waves.end(), buffer);
      });
      break;
    case eROMTable_DrawbarFull:
    case eROMTable_DrawbarMixed: {
      const double drawn = id == eROMTable_DrawbarFull ? 1.0 : 0.5;
      spectral(16, [drawn](float* s) {
        for (int i = 0; i < 16; ++i) {
          for (int c = 0; c < 9; ++c) {
            const int cell = kDrawbars[i][c];
            if (cell) putHarmonic(s + i * kN, kDrawbarHarmonics[c], cell == 2 ? 1.0 : drawn);
          }
        }
      });
      break;
    }
    case eROMTable_DW6000:
      fromFile("WAVE_DW6000");
      break;
    default:
      if (id >= eROMTable_AcousticPiano && id <= eROMTable_LadiesAndGentlemen) {
        fromFile(kResourceKeys[id - eROMTable_AcousticPiano]);
      }
      // Ids past the built-in tables build nothing.
      break;
  }
  return built;
}

// ---- wave data files ----

namespace {

// The part of a wave data file the tables use: at most 64 waves, a file shorter than one wave
// padded with zeros.
struct WaveData {
  std::string path;
  int waves = 0;
  std::vector<unsigned char> raw;  // waves * 4096 bytes
};

// Reads path; false when it cannot be opened or read whole.
bool readWaveData(const std::string& path, WaveData& out) {
  FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> closer(fp, &std::fclose);
  if (fseeko(fp, 0, SEEK_END) != 0) return false;
  const int64_t size = ftello(fp);
  if (size < 0 || fseeko(fp, 0, SEEK_SET) != 0) return false;
  const int64_t whole = size / 4096;
  const int waves = whole <= 0 ? 1 : static_cast<int>(std::min<int64_t>(whole, MipMap::kMaxWaves));
  const int64_t samples = static_cast<int64_t>(waves) * kN;
  const int64_t bytes = std::min<int64_t>(size, samples * 2);
  out.raw.assign(static_cast<size_t>(samples * 2), 0);
  if (bytes > 0 && std::fread(out.raw.data(), 1, static_cast<size_t>(bytes), fp) != static_cast<size_t>(bytes))
    return false;
  out.path = path;
  out.waves = waves;
  return true;
}

// Preloaded wave data, one slot per file. A slot is published once and never replaced or freed
// while the process runs, so a reader on any thread can use what it loads without a lock.
constexpr int kNumResourceFiles = static_cast<int>(sizeof kResourceFiles / sizeof kResourceFiles[0]);
std::atomic<const WaveData*> gPreloaded[kNumResourceFiles];
std::mutex gPreloadMutex;  // writers only (construction, main thread)

const WaveData* preloaded(const std::string& path) {
  for (const auto& slot : gPreloaded) {
    const WaveData* d = slot.load(std::memory_order_acquire);
    if (d && d->path == path) return d;
  }
  return nullptr;
}

}  // namespace

double* MipMap::loadWaveFromResources(const char* key, const char* /*type*/) {
  const char* file = fileForKey(key);
  if (!file) return nullptr;
  // The folder must be terminated inside its field; an empty folder counts as missing rather than
  // reading from whatever the current directory happens to be.
  const void* end = std::memchr(resourceFolder, '\0', sizeof resourceFolder);
  if (!end || resourceFolder[0] == '\0') return nullptr;
  std::string path(resourceFolder, static_cast<size_t>(static_cast<const char*>(end) - resourceFolder));
  path += file;

  // The bundle's own files come from memory, so a rebuild reads no disk.
  WaveData read;
  const WaveData* data = preloaded(path);
  if (!data) {
    if (!readWaveData(path, read)) return nullptr;
    data = &read;
  }

  const int64_t samples = static_cast<int64_t>(data->waves) * kN;
  numWaves = data->waves;
  numSamples = static_cast<uint32_t>(samples);
  const unsigned char* raw = data->raw.data();
  auto* out = new double[static_cast<size_t>(samples)];
  for (int64_t i = 0; i < samples; ++i) {
    const auto v = static_cast<int16_t>(static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8)));
    out[i] = v * 0.000030517578125;
  }
  return out;
}

// ---- the resource folder ----

namespace resources {

std::string moduleResourceFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&moduleResourceFolder), &info) == 0 || !info.dli_fname ||
      !info.dli_fname[0]) {
    return std::string();
  }
  std::string module = info.dli_fname;
  // Owned at once: the string's allocation may throw with the buffer still held.
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(info.dli_fname, nullptr),
                                                             &std::free);
  if (resolved) module = resolved.get();
  const auto slash = module.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : module.substr(0, slash);
  return dir + "/../Resources/";
}

void preloadWaveData(const std::string& folder) {
  if (folder.empty()) return;
  const std::string dir = folder.back() == '/' ? folder : folder + "/";
  std::lock_guard<std::mutex> lock(gPreloadMutex);
  for (int i = 0; i < kNumResourceFiles; ++i) {
    const std::string path = dir + kResourceFiles[i].file;
    const WaveData* held = gPreloaded[i].load(std::memory_order_acquire);
    if (held && held->path == path) continue;
    if (held) continue;  // one folder per process: the first instance's bundle
    auto data = std::make_unique<WaveData>();
    if (readWaveData(path, *data)) gPreloaded[i].store(data.release(), std::memory_order_release);
  }
}

bool setResourceFolder(MipMap& table, const std::string& folder) {
  std::string f = folder;
  if (!f.empty() && f.back() != '/') f += '/';
  if (f.empty() || f.size() >= sizeof table.resourceFolder || f.find('\0') != std::string::npos) {
    table.resourceFolder[0] = '\0';
    return false;
  }
  std::memcpy(table.resourceFolder, f.c_str(), f.size() + 1);
  return true;
}

}  // namespace resources
