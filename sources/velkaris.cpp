#include "velkaris.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "eg_exp.h"

#include "iplug/IPlugPresets.h"
#include "mipmap.helper.h"
#include "numeric.h"
#include "velkaris.param.h"

Velkaris::Velkaris(const iplug::InstanceInfo& info) : Synth(info, makeConfig()) {
  // The shell read the INI file before the members existed; read it again for them.
  loadConfig();
  // No tick before the first reset.
  samplesPerTick = 0;
  for (Voice& v : voices) {
    v.setVelkaris(this);
    for (int k = 0; k < 3; ++k) v.setMipMap(k, &mipMaps[k]);
  }
  renderer.attach(voices, kMaxVoices);
  for (MG& m : mgs) m.setVelkaris(&clock, &samplesPerTick);
  mgs[2].type = MG::kSine;  // the vibrato is always a sine; no parameter changes it
  // The built-in tables read their wave data from the bundle's resources.
  resourceFolder = resources::moduleResourceFolder();
  for (MipMap& m : mipMaps) resources::setResourceFolder(m, resourceFolder);
  resources::preloadWaveData(resourceFolder);
  MipMap::prepareRecipes();
  tableDefs.setVelkaris(this);
  initParameters();
  createGraphics();
  initPresets();
  RestorePreset(0);
  constructing = false;
}

Velkaris::~Velkaris() {}

// ---- the worker ----

bool Velkaris::workerHasWork() const {
  if (pendingProgram_.load(std::memory_order_acquire) >= 0) return true;
  for (const auto& t : tablePending_)
    if (t.load(std::memory_order_acquire)) return true;
  return false;
}

bool Velkaris::workerMayGoOn() {
  const auto since = std::chrono::steady_clock::now();
  auto held = [&] {
    const auto delay = std::chrono::microseconds(workerDelayUsForTests.load(std::memory_order_relaxed));
    return std::chrono::steady_clock::now() - since < delay;
  };
  while (!worker_.stopRequested() && held()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return !worker_.stopRequested();
}

void Velkaris::runWorkerJobs() {
  // One writer at a time: each recall and each build holds the state lock, and lets the main
  // thread's waiting state changes have their turn between them. A stop is looked at before each
  // recall and each build, and inside builds: what is given up stays asked for.
  for (;;) {
    if (worker_.stopRequested()) return;
    if (pendingProgram_.load(std::memory_order_acquire) >= 0 && !workerMayGoOn()) return;
    {
      const auto lock = LockState();
      // Only the latest program asked for: the ones it superseded were never started.
      const int program = pendingProgram_.exchange(-1, std::memory_order_acq_rel);
      // The recall leaves its parameter changes for the audio thread and its table builds for
      // below; the editor and the host hear of it later, from other threads.
      if (program >= 0 && !RecallPreset(program)) {
        // Nothing changed: the instance stays where it is, and says so.
        programTarget_.store(GetCurrentPresetIdx(), std::memory_order_release);
      } else if (program >= 0) {
        NoteValuesChanged();
        // Requests only: the editor's idle timer redraws and brings its controls to the new
        // values; the adapter reports the values with the next block and restarts the host's
        // view of them from the idle timer.
        OnPresetsModified();
        InformHostOfPresetChange();
      }
    }
    // Tables one at a time; a program change that comes meanwhile goes first (its recall asks for
    // the tables again, and each build reads the latest value). One pass takes every build the
    // recall asked for; what automation asks for meanwhile is the next job's, so a stream of it
    // never holds up the messages behind the program change.
    for (int k = 0; k < 3; ++k) {
      if (pendingProgram_.load(std::memory_order_acquire) >= 0) break;
      if (!tablePending_[k].load(std::memory_order_acquire)) continue;
      if (!workerMayGoOn()) return;
      if (tablePending_[k].exchange(false, std::memory_order_acq_rel)) {
        const auto lock = LockState();
        // Given up half way: nothing of it was published, and it is asked for again.
        if (!buildTable(k)) {
          tablePending_[k].store(true, std::memory_order_release);
          return;
        }
      }
    }
    if (pendingProgram_.load(std::memory_order_acquire) >= 0) continue;
    {
      // The recalled values and the tables they name are in place: the audio thread lets the
      // messages behind the program change go on from here. The postings counted before the
      // look at the pending program were all taken (their program was set before their count),
      // so none of them is let go early; under the lock, as the main thread drops postings.
      const auto lock = LockState();
      const uint32_t posted = programPosted_.load(std::memory_order_acquire);
      if (pendingProgram_.load(std::memory_order_acquire) >= 0) continue;
      programDone_.store(posted, std::memory_order_release);
    }
    return;
  }
}

void Velkaris::dropEarlierProgramChanges() {
  // Under the state lock: no recall runs meanwhile. A posting that races with this is either
  // dropped here or carried out by the worker before the next state change.
  pendingProgram_.store(-1, std::memory_order_release);
  programDone_.store(programPosted_.load(std::memory_order_acquire), std::memory_order_release);
  statesApplied_.fetch_add(1, std::memory_order_acq_rel);
  // The dropped changes are no longer on their way: the host is told the program that plays.
  programTarget_.store(GetCurrentPresetIdx(), std::memory_order_release);
}

std::string Velkaris::getUserWaveName(int slot) const {
  if (slot < 0 || slot >= 3) return std::string();
  return waves[slot].getName();
}

// ---- construction, reset and activation ----

void Velkaris::OnReset() {
  // Processing has stopped (or not begun). The worker may go on meanwhile (a host may stop
  // processing from its audio thread, which never waits for a build): it touches nothing that a
  // reset changes. What it recalls waits in the pending changes for the next block, and its
  // tables are snapshots that the voices pick up when they are published.
  Synth::OnReset();
  resetProcessing();
  const double rate = GetSampleRate();
  if (rate == lastSampleRate) return;
  lastSampleRate = rate;
  resetEngine(rate);
}

void Velkaris::OnActivate(bool active) {
  if (active)
    worker_.start();
  else
    worker_.stop();
  Synth::OnActivate(active);
}

int Velkaris::GetTailSize() const {
  const double rate = GetSampleRate();
  if (!(rate > 0.0)) return 0;
  // A released voice sounds until its amplifier envelope reaches 0: from full level the
  // exponential release covers the distance to its target (-1/9) by a factor (1 - c) per sample
  // and crosses 0 where a tenth of that distance is left.
  ExpEG eg;
  eg.setSampleRate(rate);
  const double c = eg.coefFor(GetParam(param::kAmpEGRelease)->Value());
  double seconds = c >= 1.0 ? 0.0 : std::log(0.1) / std::log1p(-c) / rate;
  if (GetParam(param::kChorus)->Value() >= 0.5) {
    // The chorus line holds up to 20 ms, and its feedback repeats that until it fades below
    // -60 dB (bounded: full feedback is clipped, not endless, but we stop counting at 10 s).
    constexpr double kMostRepeats = 500.0;
    const double fb = std::fabs(GetParam(param::kChorusFeedback)->Value());
    const double repeats = !(fb > 0.0) ? 0.0
                           : fb >= 1.0 ? kMostRepeats
                                       : std::min(std::log(1e-3) / std::log(fb), kMostRepeats);
    seconds += 0.02 * (1.0 + std::ceil(repeats));
  }
  return num::toIntClamped(std::ceil(seconds * rate), 0, INT32_MAX);
}

namespace iplug {

IPlugVST3* MakePlug(const InstanceInfo& info) {
  // Instances are built one at a time: they share the INI file and the MTS-ESP library. A
  // constructor that throws releases its memory, and the guard unlocks, before the throw leaves.
  std::lock_guard<CreationLock> lock(GetCreationLock());
  return new Velkaris(info);
}

}  // namespace iplug

// ---- saved state, programs and banks ----
//
// The state chunk, little-endian without padding:
//   "Velkaris_1.1.3" | int32 program | int32 L, L name bytes | 153 x float64 real values |
//   tuning block (516 bytes) | uint8 slot count (3) | per slot: uint8 flag [, Wave record] |
//   int32 4 | int32 1105
// Older states begin directly with the values. A state is read whole and checked before any of it
// is applied, so a chunk that is cut short or malformed never leaves half a sound behind.

namespace {
constexpr int32_t kTrailer1 = 4;
constexpr int32_t kTrailer2 = 1105;
constexpr int kNumSlots = 3;
constexpr int kMaxStoredName = iplug::IPreset::kNameSize - 1;

// Oscillator 1's rows of the copy table and the same rows of oscillators 2 and 3 (Start Phase
// and Restart Mode swap places between oscillator 1 and the others).
constexpr int kOsc1Rows[15] = {
    param::kOsc1On, param::kOsc1WaveTable, param::kOsc1WaveShape, param::kOsc1WaveMode,
    param::kOsc1WaveShapeMod, param::kOsc1WaveShapeModSource, param::kOsc1StartPhase, param::kOsc1RestartMode,
    param::kOsc1Octave, param::kOsc1Pitch, param::kOsc1Tune, param::kOsc1FrequencyMod,
    param::kOsc1FrequencyModSource, param::kOsc1AmplitudeMod, param::kOsc1AmplitudeModSource};
constexpr int kOsc2Rows[15] = {
    param::kOsc2On, param::kOsc2WaveTable, param::kOsc2WaveShape, param::kOsc2WaveMode,
    param::kOsc2WaveShapeMod, param::kOsc2WaveShapeModSource, param::kOsc2StartPhase, param::kOsc2RestartMode,
    param::kOsc2Octave, param::kOsc2Pitch, param::kOsc2Tune, param::kOsc2FrequencyMod,
    param::kOsc2FrequencyModSource, param::kOsc2AmplitudeMod, param::kOsc2AmplitudeModSource};
constexpr int kOsc3Rows[15] = {
    param::kOsc3On, param::kOsc3WaveTable, param::kOsc3WaveShape, param::kOsc3WaveMode,
    param::kOsc3WaveShapeMod, param::kOsc3WaveShapeModSource, param::kOsc3StartPhase, param::kOsc3RestartMode,
    param::kOsc3Octave, param::kOsc3Pitch, param::kOsc3Tune, param::kOsc3FrequencyMod,
    param::kOsc3FrequencyModSource, param::kOsc3AmplitudeMod, param::kOsc3AmplitudeModSource};

// Skips a Wave record at pos: int32 N >= 0, N samples, int32 L >= 0, L bytes. Its end, or -1.
int64_t skipWaveRecord(const iplug::IByteChunk& c, int64_t pos) {
  int32_t n = 0;
  if (!c.InRange(pos, 4)) return -1;
  std::memcpy(&n, c.GetData() + pos, 4);
  pos += 4;
  // More samples than the instrument ever stores in a slot mark a damaged record.
  if (n < 0 || static_cast<uint32_t>(n) > Wave::kMaxSamples || !c.InRange(pos, int64_t{2} * n)) return -1;
  pos += int64_t{2} * n;
  int32_t len = 0;
  if (!c.InRange(pos, 4)) return -1;
  std::memcpy(&len, c.GetData() + pos, 4);
  pos += 4;
  // A name longer than any we store marks a damaged record: refused before its bytes are read.
  if (len < 0 || len > iplug::kMaxStoredNameBytes || !c.InRange(pos, len)) return -1;
  return pos + len;
}
}  // namespace

struct Velkaris::StateImage {
  bool newForm = false;
  int32_t program = 0;
  std::string name;
  double values[kNumParams] = {};
  int tuningPos = -1;
  int slotCount = 0;
  bool slotFlag[kNumSlots] = {};
  int slotPos[kNumSlots] = {};
};

bool Velkaris::isNewVersion_1_1_3(const iplug::IByteChunk& chunk, int pos) {
  return chunk.InRange(pos, kVersionMagicSize) &&
         std::memcmp(chunk.GetData() + pos, versionMagic, kVersionMagicSize) == 0;
}

bool Velkaris::isWaveUsed(int k) const {
  if (k < 0 || k >= kNumSlots) return false;
  for (int p : kWaveTableParams)
    if (GetParam(p)->Int() == static_cast<int>(eUserTable1) + k) return true;
  return false;
}

bool Velkaris::SerializeState(iplug::IByteChunk& chunk) const {
  // One sound, whole: no recall or load changes it while it is written.
  const auto lock = LockState();
  chunk.PutBytes(versionMagic, kVersionMagicSize);
  const int32_t program = GetCurrentPresetIdx();
  chunk.Put(&program);
  chunk.PutStr(GetPresetName(program));
  // The placeholders are only ever stored as 0, and left so.
  auto* self = const_cast<Velkaris*>(this);
  for (int i = param::kFirstReserved; i < kNumParams; ++i) self->GetParam(i)->Set(0.0);
  for (int i = 0; i < kNumParams; ++i) {
    const double v = GetParam(i)->Value();
    chunk.Put(&v);
  }
  serializeTuning(&chunk);
  const uint8_t slots = kNumSlots;
  chunk.Put(&slots);
  for (int k = 0; k < kNumSlots; ++k) {
    const uint8_t flag = waves[k].isValid() && isWaveUsed(k) ? 1 : 0;
    chunk.Put(&flag);
    if (flag) waves[k].serialize(&chunk);
  }
  chunk.Put(&kTrailer1);
  chunk.Put(&kTrailer2);
  return chunk.Size() > 0;
}

int Velkaris::readState(const iplug::IByteChunk& c, int startPos, StateImage& s) const {
  if (startPos < 0) return -1;
  int64_t pos = startPos;
  s.newForm = isNewVersion_1_1_3(c, startPos);
  if (s.newForm) {
    pos += kVersionMagicSize;
    int32_t len = 0;
    if (!c.InRange(pos, 8)) return -1;
    std::memcpy(&s.program, c.GetData() + pos, 4);
    std::memcpy(&len, c.GetData() + pos + 4, 4);
    pos += 8;
    // A program number the list does not have, or a name length below 0 or above any name we
    // store, marks a damaged state: refused before the name's bytes are read.
    if (!iplug::PresetList::Valid(s.program) || len < 0 || len > iplug::kMaxStoredNameBytes ||
        !c.InRange(pos, len))
      return -1;
    const char* name = reinterpret_cast<const char*>(c.GetData() + pos);
    s.name.assign(name, iplug::CutNameLength(name, strnlen(name, static_cast<size_t>(len)), kMaxStoredName));
    pos += len;
  }
  if (!c.InRange(pos, int64_t{8} * kNumParams)) return -1;
  std::memcpy(s.values, c.GetData() + pos, sizeof s.values);
  pos += int64_t{8} * kNumParams;
  // No writer stores a value that is no number: NaN or an infinity marks a damaged state, in
  // either form, and it is refused whole rather than read as some parameter's end.
  for (const double v : s.values)
    if (!std::isfinite(v)) return -1;
  if (!c.InRange(pos, kTuningBlockSize)) return -1;
  s.tuningPos = static_cast<int>(pos);
  pos += kTuningBlockSize;
  if (!c.InRange(pos, 1)) return -1;
  const int count = c.GetData()[pos++];
  if (count > kNumSlots || (!s.newForm && count != kNumSlots)) return -1;
  s.slotCount = count;
  for (int k = 0; k < count; ++k) {
    if (!c.InRange(pos, 1)) return -1;
    const uint8_t flag = c.GetData()[pos++];
    if (!s.newForm && flag > 1) return -1;
    s.slotFlag[k] = flag != 0;
    if (s.slotFlag[k]) {
      s.slotPos[k] = static_cast<int>(pos);
      pos = skipWaveRecord(c, pos);
      if (pos < 0) return -1;
    }
  }
  // The trailer: a first word above 0 is followed by a second, whose value says nothing; a first
  // word of 0 or less stands alone (older writers ended so). Both forms, with and without the mark.
  // Without the mark nothing says where a state begins: a current state whose mark was damaged
  // would read from the wrong offsets. The older form is therefore taken only in its exact layout
  // (three slots at their place, flags of 0 or 1, finite values, every length within the chunk).
  int32_t w = 0;
  if (!c.InRange(pos, 4)) return -1;
  std::memcpy(&w, c.GetData() + pos, 4);
  pos += 4;
  if (w > 0) {
    if (!c.InRange(pos, 4)) return -1;
    pos += 4;
  }
  return static_cast<int>(pos);
}

int Velkaris::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
  const auto lock = LockState();
  StateImage s;
  const int end = readState(chunk, startPos, s);
  if (end < 0) return -1;
  // The worker's own recall is the program change being carried out; anyone else's state comes
  // after every program change that is still on its way, and stays.
  if (!onWorkerThread()) dropEarlierProgramChanges();
  const bool hostRestore = IsHostRestoring() && s.newForm;
  if (hostRestore) mPresetList.SetName(s.program, s.name.c_str());
  for (int i = 0; i < kNumParams; ++i) GetParam(i)->Set(s.values[i]);
  for (int k = 0; k < s.slotCount; ++k) {
    if (s.slotFlag[k])
      waves[k].unserialize(&chunk, s.slotPos[k]);  // checked above: it reads whole
    else
      waves[k].clear();
  }
  unserializeTuning(&chunk, s.tuningPos);
  // Waves and tuning are in place first, so each oscillator builds its table once, from the new
  // wave.
  OnParamReset(iplug::kPresetRecall);
  if (hostRestore) programTarget_.store(s.program, std::memory_order_release);
  if (hostRestore && s.program != GetCurrentPresetIdx()) {
    mPresetList.SetCurrent(s.program);
    iplug::IPreset p;
    p.mInitialized = true;
    p.SetName(s.name.c_str());
    SerializeState(p.mChunk);
    mPresetList.Replace(s.program, std::move(p));
  }
  return end;
}

int Velkaris::StateEnd(const iplug::IByteChunk& chunk, int startPos) const {
  StateImage s;
  return readState(chunk, startPos, s);
}

int Velkaris::NormalizeState(const iplug::IByteChunk& in, int startPos,
                             iplug::IByteChunk& out) const {
  StateImage s;
  const int end = readState(in, startPos, s);
  if (end < 0) return -1;
  out.PutBytes(versionMagic, kVersionMagicSize);
  const int32_t program = s.newForm ? s.program : GetCurrentPresetIdx();
  out.Put(&program);
  out.PutStr(s.newForm ? s.name.c_str() : GetPresetName(program));
  for (int i = 0; i < kNumParams; ++i) {
    const double v = i >= param::kFirstReserved ? 0.0 : GetParam(i)->Constrain(s.values[i]);
    out.Put(&v);
  }
  // The tuning block as the tuning reader would take it and the writer store it again.
  uint8_t block[kTuningBlockSize];
  std::memcpy(block, in.GetData() + s.tuningPos, kTuningBlockSize);
  int32_t t = 0;
  std::memcpy(&t, block, 4);
  if (t < 0 || t >= kNumMicroTunings) t = kTuningEqual;
  std::memcpy(block, &t, 4);
  block[4 + 255] = 0;
  out.PutBytes(block, kTuningBlockSize);
  // Only the waves that this sound's oscillators select.
  const uint8_t count = static_cast<uint8_t>(s.slotCount);
  out.Put(&count);
  for (int k = 0; k < s.slotCount; ++k) {
    bool used = false;
    for (int p : kWaveTableParams)
      if (num::nearestInt(GetParam(p)->Constrain(s.values[p])) == static_cast<int>(eUserTable1) + k)
        used = true;
    int32_t n = 0;
    if (s.slotFlag[k]) std::memcpy(&n, in.GetData() + s.slotPos[k], 4);
    const uint8_t flag = s.slotFlag[k] && used && n > 0 ? 1 : 0;
    out.Put(&flag);
    if (flag) {
      const int64_t recEnd = skipWaveRecord(in, s.slotPos[k]);
      out.PutBytes(in.GetData() + s.slotPos[k], static_cast<int>(recEnd - s.slotPos[k]));
    }
  }
  out.Put(&kTrailer1);
  out.Put(&kTrailer2);
  return end;
}

void Velkaris::initPresets() {
  if (startupFxb.GetLength() > 0 && LoadBankFromFXB(startupFxb.Get())) return;
  // Forgotten until the INI file is read again; the file itself is not rewritten here.
  startupFxb.Set("");
  LoadBankFromFXB(factoryBankPath().c_str());
}

std::string Velkaris::factoryBankPath() const {
  return resourceFolder.empty() ? std::string() : resourceFolder + "init.fxb";
}

void Velkaris::setParameterFromEditor(int idx, double normalized) {
  if (!(normalized >= 0.0)) normalized = 0.0;  // also NaN
  if (normalized > 1.0) normalized = 1.0;
  SetParameterValue(idx, normalized);
}

void Velkaris::initPreset() {
  const auto lock = LockState();
  for (int i = 0; i < kNumParams; ++i) setParameterFromEditor(i, GetParam(i)->GetDefault(true));
  setTuning(kTuningEqual);
  // The catalogue reads the user entries' names from the waves, so they empty with them.
  for (Wave& w : waves) w.clear();
  tableDefs.updateUserTables();
  ModifyCurrentPreset("Init");
  InformHostOfPresetChange();
}

const char* Velkaris::getWaveTableName(int param) {
  const iplug::IParam* p = GetParam(param);
  if (!p) return "";
  const int id = p->Int();
  if (id < 0 || id > 65535) return "";
  return tableDefs.getTableName(static_cast<unsigned short>(id));
}

void Velkaris::incrementWaveTable(int param, bool down) {
  iplug::IParam* p = GetParam(param);
  if (!p) return;
  const int id = p->Int();
  if (id < 0 || id > 65535) return;
  const TableDef* def = tableDefs.getTable(static_cast<unsigned short>(id));
  if (!def) return;
  const int count = tableDefs.getNumTables();
  int n = def->sortId;
  // At most one round: a catalogue without any named entry leaves the parameter alone.
  for (int tries = 0; tries < count; ++tries) {
    if (down) {
      if (n < 1) n = count;
      --n;
    } else {
      n = n + 1 >= count ? 0 : n + 1;
    }
    const char* name = tableDefs.getTableNameBySortId(static_cast<unsigned short>(n));
    if (name && *name) {
      const TableDef* next = tableDefs.getTableBySortId(static_cast<unsigned short>(n));
      if (!next) return;
      const double normalized = p->ToNormalized(next->id);
      setParameterFromEditor(param, normalized);
      return;
    }
  }
}

void Velkaris::copyOsc(int src, int dst) {
  if (src == dst || src < 0 || src > 2 || dst < 0 || dst > 2) return;
  const int* rows[3] = {kOsc1Rows, kOsc2Rows, kOsc3Rows};
  auto copy = [this](int from, int to) {
    setParameterFromEditor(to, GetParam(from)->GetNormalized());
  };
  if (src == 0 || dst == 0) {
    // The 15 rows oscillator 1 has, in the order of the destination's oscillator-1 indices.
    for (int r = 0; r < 15; ++r) copy(rows[src][r], rows[dst][r]);
  } else {
    // Oscillators 2 and 3 share all 20 rows, in index order.
    const int from = src == 1 ? 29 : 49;
    const int to = dst == 1 ? 29 : 49;
    for (int r = 0; r < 20; ++r) copy(from + r, to + r);
  }
}
// ---- end saved state ----
