#pragma once
// One oscillator slot's wave table in playable form: 1..64 waves of 2048 samples, each stored at
// ten octave levels, band-limited so the oscillator can read it at any pitch without aliasing.
//
// Threads. One thread at a time builds a table (createMipMap, createFromWave, createFromFFT,
// cleanup): the instrument's main thread or its worker, serialised by the state lock; never the
// audio thread. Any number of readers on other threads (voices on the audio thread, the editor's
// wave display) call getSample, getNumWaves, getTableId and isReady meanwhile; they never read the
// writer-side fields below. The levels are immutable snapshots published through an atomic
// pointer: a build fills a buffer no reader can see while the readers go on playing the previous
// levels, then publishes the new buffer in their place and retires the old one. A retired buffer
// is refilled by a later build only when no reader can still hold it: readers on other threads
// bracket their reads with a publish::ReadEpoch (see publish.h; the process call enters it around
// rendering a block, the editor around drawing). Buffers are recycled, so steady-state builds do
// not allocate; fresh memory is taken only when every spare buffer is still held by a reader.
// Only cleanup (and markNotReady) takes the levels out of sight: readers then get 0.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tabledefinitions.h"

class Wave;

class MipMap {
 public:
  static constexpr int kLevels = 10;
  static constexpr int kWaveSize = 2048;
  static constexpr int kMaxWaves = 64;

  MipMap();
  ~MipMap();
  MipMap(const MipMap&) = delete;
  MipMap& operator=(const MipMap&) = delete;

  void cleanup();

  // 0 while not ready, for a level not built, index > 2047 or wave >= numWaves; level outside
  // 0..9 also gives 0. Otherwise the stored sample / 32767. Inline below: one atomic load (seq_cst,
  // which is a plain load on x86), the checks, one 16-bit load and one conversion.
  inline float getSample(unsigned int level, unsigned int wave, unsigned int index) const;
  // A stored sample as a float: the same value as (float)s / 32767.0f for every int16 s (checked
  // exhaustively by the tests), without a division per sample.
  static inline float sampleValue(int16_t s) {
    return static_cast<float>(static_cast<double>(s) * (1.0 / 32767.0));
  }
  // A wave of zeros, for readers that stand a missing wave in by silence.
  static constexpr int16_t kZeroWave[kWaveSize] = {};
  // Number of waves of the table readers currently see (at least 1). Inline: the oscillators ask
  // for the table id once per sample.
  // What getSample reads, for readers that fetch many samples at once: the published samples
  // (null while not ready; level L, wave w, sample i at (L * kMaxWaves + w) * kWaveSize + i) and
  // their number of waves. Valid inside the reader's read section, like getSample.
  // pairs (null for a one-wave table): at the same place as a sample, the samples of wave w and
  // of wave min(w + 1, numWaves - 1) at that index, w's in the low 16 bits, so that one read
  // gives both waves an interpolating oscillator mixes.
  struct View {
    const int16_t* samples = nullptr;
    unsigned int numWaves = 0;
    const int32_t* pairs = nullptr;
  };
  View view() const {
    const Levels* s = published_.load(std::memory_order_seq_cst);
    return s ? View{s->samples.get(), s->numWaves, s->numWaves > 1 ? s->pairs.get() : nullptr}
             : View{};
  }
  int getNumWaves() const { return shownNumWaves_.load(std::memory_order_relaxed); }
  int getTableId() const { return shownTableId_.load(std::memory_order_relaxed); }
  bool isReady() const { return ready_.load(std::memory_order_acquire); }

  // Every build returns whether it published; false only when it gave up (see giveUp).
  bool createMipMap(unsigned int id);
  // Builds from a user wave. A wave shorter than 2048 samples is zero-filled to one wave; samples
  // past numWaves * 2048 are ignored; an invalid or null wave gives a silent one-wave table. The
  // wave's contents are read in one consistent view, so another thread may replace them meanwhile.
  bool createMipMap(Wave* wave);
  // Both build from numWaves (clamped to 1..64) waves and publish the result (ready at the end).
  bool createFromWave(const double* waves);  // numWaves waves of 2048 doubles
  bool createFromFFT(const float* spectra);  // numWaves spectra of 2048 floats

  // Writer side: asked before every wave a build works on; once it answers true, the build gives
  // up and publishes nothing, so readers keep the levels, table id and wave count they had. The
  // instrument's worker sets it to its stop request around its builds, so that a teardown never
  // waits for a whole build. Empty: builds always finish.
  std::function<bool()> giveUp;

  // Writer side: take the levels out of readers' sight (they read silence) / show them (and the
  // table id) again. Builds call markReady when they publish.
  void markNotReady();
  void markReady();

  // Built-in recipes and their helpers (mipmap.helper.cpp).
  // False only when the build gave up.
  bool createFromROM(eROMTable id);
  // Computes once per process what the recipes keep for good (the Phased Saw's waves, tens of
  // milliseconds), so that no later build pays for it. Thread-safe; the instrument calls it when
  // it is constructed, before its first block.
  static void prepareRecipes();
  static void createSaw(double* w);
  static void createTri(double* w);
  static void createRect(double* w);
  static void createSine(double* w);
  static void createCosine(double* w);
  // Returns numWaves*2048 doubles read from the resource folder (caller frees with delete[]), or
  // nullptr when the file cannot be read; sets numWaves/numSamples on success.
  double* loadWaveFromResources(const char* key, const char* type);

  // Writer-side build parameters, as the recipes set them before calling the builders. Readers on
  // other threads use getNumWaves()/getTableId() instead.
  int numWaves = 1;
  uint32_t numSamples = kWaveSize;
  int tableId = -1;
  char resourceFolder[1024] = {0};

  // (implementation detail below: owned by the wave-table foundation)
 private:
  // One immutable snapshot of the ten levels. Level L, wave w, sample i is at
  // (L * kMaxWaves + w) * kWaveSize + i: every buffer has room for the largest table, so any spare
  // buffer can take any build.
  struct Levels {
    unsigned int numWaves = 1;
    std::unique_ptr<int16_t[]> samples;
    std::unique_ptr<int32_t[]> pairs;  // taken at the buffer's first table of several waves
  };
  struct Slot {
    std::unique_ptr<Levels> levels;
    enum class State { Spare, Live, Retired } state = State::Spare;
    uint64_t retiredTag = 0;
  };

  int takeSpareSlot();  // index of a buffer no reader can see, allocating one if none is left
  void retire(int slot);  // a slot out of readers' sight: refilled once no reader can hold it
  bool transformWaves(int nw);  // forward FFT of spectra_'s nw waves in place, scaled; false: gave up
  bool givingUp() const { return giveUp && giveUp(); }

  std::atomic<const Levels*> published_{nullptr};
  std::atomic<bool> ready_{false};
  std::atomic<int> shownNumWaves_{1};
  std::atomic<int> shownTableId_{-1};

  // Writer side only.
  std::vector<Slot> slots_;
  int live_ = -1;  // the slot holding the levels "as they are" (published when ready)
  std::unique_ptr<float[]> spectra_;  // kMaxWaves spectra, for builds from waves
};

inline float MipMap::getSample(unsigned int level, unsigned int wave, unsigned int index) const {
  const Levels* s = published_.load(std::memory_order_seq_cst);
  if (!s || level >= kLevels || wave >= s->numWaves || index >= kWaveSize) return 0.0f;
  return sampleValue(s->samples[(level * kMaxWaves + wave) * kWaveSize + index]);
}
