#pragma once
// One oscillator slot's wave table in playable form: 1..64 waves of 2048 samples, each stored at
// ten octave levels, band-limited so the oscillator can read it at any pitch without aliasing.
#include <cstdint>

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
  // 0..9 also gives 0. Otherwise the stored sample / 32767.
  float getSample(unsigned int level, unsigned int wave, unsigned int index) const;
  // Number of waves of the table readers currently see (at least 1).
  int getNumWaves() const;
  int getTableId() const;
  bool isReady() const;

  void createMipMap(unsigned int id);
  void createMipMap(Wave* wave);
  void createFromWave(const double* waves);  // numWaves waves of 2048 doubles
  void createFromFFT(const float* spectra);  // numWaves spectra of 2048 floats

  // Built-in recipes and their helpers (mipmap.helper.cpp).
  void createFromROM(eROMTable id);
  static void createSaw(double* w);
  static void createTri(double* w);
  static void createRect(double* w);
  static void createSine(double* w);
  static void createCosine(double* w);
  // Returns numWaves*2048 doubles read from the resource folder (caller frees with delete[]), or
  // nullptr when the file cannot be read; sets numWaves/numSamples on success.
  double* loadWaveFromResources(const char* key, const char* type);

  // Writer-side build parameters, as the recipes set them before calling the builders.
  int numWaves = 1;
  uint32_t numSamples = kWaveSize;
  int tableId = -1;
  char resourceFolder[1024] = {0};

  // (implementation detail below: owned by the wave-table foundation)
};
