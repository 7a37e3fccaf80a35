// The hand-over under load: one thread rebuilds tables (and the main thread replaces the user wave
// they are built from) while readers on other threads read with getSample. Run under TSan and ASan
// by ./build.sh test: a reader touching a buffer that a build fills or frees is reported there.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "mipmap.h"
#include "publish.h"
#include "wave.h"
#include "wdl/fft.h"

namespace {
constexpr int N = MipMap::kWaveSize;

struct ReadStats {
  double sum = 0;
  long nonZero = 0;
  long outOfRange = 0;
  long badCount = 0;
};

// One "block": every level of every wave the reader believes exists, a few samples each.
void readBlock(const MipMap& m, ReadStats& st, unsigned& phase) {
  const int waves = m.getNumWaves();
  if (waves < 1 || waves > MipMap::kMaxWaves) ++st.badCount;
  const int id = m.getTableId();
  (void)id;
  for (unsigned level = 0; level < MipMap::kLevels; ++level) {
    for (int w = 0; w < waves; w += 7) {
      for (int j = 0; j < 16; ++j) {
        phase = phase * 1664525u + 1013904223u;
        const float s = m.getSample(level, static_cast<unsigned>(w), phase >> 21);
        if (!(std::fabs(s) <= 1.0f)) ++st.outOfRange;
        if (s != 0.0f) ++st.nonZero;
        st.sum += s;
      }
    }
  }
}

TEST(MipMapThreads, RebuildsWhileVoicesRead) {
  MipMap m;
  Wave user;
  std::vector<double> big(64 * N), small(1500);
  for (size_t i = 0; i < big.size(); ++i) big[i] = std::sin(i * 0.01) * 0.8;
  for (size_t i = 0; i < small.size(); ++i) small[i] = (i % 100) / 100.0 - 0.5;
  user.putFrom(big.data(), static_cast<int>(big.size()), "big");
  std::vector<double> saw(N);
  for (int n = 0; n < N; ++n) saw[n] = 1.0 - n * (2.0 / 2047);
  std::vector<float> spectra(8 * N, 0.0f);
  for (int w = 0; w < 8; ++w)
    for (int k = 1; k <= w + 1; ++k) spectra[w * N + 2 * WDL_fft_permute(1024, k) + 1] = -1.0f / k;

  std::atomic<bool> done{false};
  ReadStats fast, slow;
  // The audio thread: short read sections, one per block.
  std::thread audio([&] {
    publish::ReadEpoch epoch;
    unsigned phase = 1;
    while (!done.load(std::memory_order_acquire)) {
      publish::ReadEpoch::Scope block(epoch);
      readBlock(m, fast, phase);
    }
  });
  // A slow reader (an editor drawing) that stays inside its section across several builds.
  std::thread editor([&] {
    publish::ReadEpoch epoch;
    unsigned phase = 2;
    while (!done.load(std::memory_order_acquire)) {
      publish::ReadEpoch::Scope draw(epoch);
      for (int i = 0; i < 40 && !done.load(std::memory_order_relaxed); ++i) readBlock(m, slow, phase);
    }
  });
  // The main thread replaces the user wave while the builder reads it.
  std::thread importer([&] {
    for (int i = 0; i < 200 && !done.load(std::memory_order_acquire); ++i) {
      if (i % 2)
        user.putFrom(small.data(), static_cast<int>(small.size()), "small");
      else
        user.putFrom(big.data(), 3 * N + 17, "three");
      if (user.getName().empty()) ADD_FAILURE() << "a valid wave lost its name";
      std::this_thread::yield();
    }
  });

  // The builder (automation on the audio thread or the editor on the main thread).
  for (int i = 0; i < 120; ++i) {
    switch (i % 5) {
      case 0:
        m.numWaves = 1;
        m.numSamples = N;
        m.createFromWave(saw.data());
        break;
      case 1:
        m.createMipMap(&user);
        break;
      case 2:
        m.numWaves = 8;
        m.numSamples = 8 * N;
        m.createFromFFT(spectra.data());
        break;
      case 3:
        m.cleanup();
        m.createMipMap(static_cast<unsigned>(eUserTable2));
        break;
      case 4:
        m.createMipMap(&user);
        break;
    }
  }
  done.store(true, std::memory_order_release);
  audio.join();
  editor.join();
  importer.join();

  for (const ReadStats* st : {&fast, &slow}) {
    EXPECT_EQ(st->outOfRange, 0);
    EXPECT_EQ(st->badCount, 0);
    EXPECT_TRUE(std::isfinite(st->sum));
  }
  EXPECT_GT(fast.nonZero + slow.nonZero, 0) << "the readers never saw a table";
}

// A rebuild never takes the table away from its readers: they play the previous levels until the
// new ones are published, never silence (a program change or automation would otherwise drop
// out for as long as the build takes).
TEST(MipMapThreads, ReadersKeepTheOldTableWhileANewOneIsBuilt) {
  std::vector<double> saw(N), sine(N);
  for (int n = 0; n < N; ++n) {
    saw[n] = 1.0 - n * (2.0 / 2047);
    sine[n] = std::sin(n * 6.283185307179586 / N);
  }
  MipMap m;
  m.numWaves = 1;
  m.createFromWave(saw.data());
  std::atomic<bool> done{false};
  std::atomic<long> reads{0}, silent{0};
  std::thread voice([&] {
    publish::ReadEpoch epoch;
    while (!done.load(std::memory_order_acquire)) {
      publish::ReadEpoch::Scope block(epoch);
      // Sample 256 of every level is far from 0 in both tables.
      for (unsigned level = 0; level < MipMap::kLevels; ++level) {
        if (m.getSample(level, 0, 256) == 0.0f) silent.fetch_add(1, std::memory_order_relaxed);
        reads.fetch_add(1, std::memory_order_relaxed);
      }
    }
  });
  while (reads.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 60; ++i) {
    m.numWaves = 1;
    m.createFromWave(i % 2 ? saw.data() : sine.data());
  }
  done.store(true, std::memory_order_release);
  voice.join();
  EXPECT_EQ(silent.load(), 0);
}

// Builds from several threads at once (different tables) share the FFT plans.
TEST(MipMapThreads, ParallelBuildsOfDifferentTables) {
  std::vector<double> wave(4 * N);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = std::sin(i * 0.02) + 0.3 * std::sin(i * 0.2);
  MipMap ref;
  ref.numWaves = 4;
  ref.createFromWave(wave.data());
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      MipMap m;
      for (int i = 0; i < 5; ++i) {
        m.numWaves = 4;
        m.createFromWave(wave.data());
        for (unsigned level = 0; level < MipMap::kLevels; ++level)
          for (unsigned w = 0; w < 4; ++w)
            for (unsigned n = 0; n < N; n += 61)
              if (m.getSample(level, w, n) != ref.getSample(level, w, n)) ++mismatches;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
