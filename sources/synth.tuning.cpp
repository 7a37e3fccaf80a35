// The synth's microtuning: the built-in scales, the Scala importer, the tuning tables and the
// MTS-ESP client's tuning.
#include <cstring>
#include <string_view>

#include "iplug/IPlugPresets.h"
#include "mts/libMTSClient.h"
#include "synth.h"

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
