#pragma once
// One user wave-table slot: 1..64 (or more) single-cycle waves of 2048 samples back to back, as
// imported from a user's file, with a display name. Serialised into the saved state.
#include <cstdint>
#include <string>

namespace iplug {
class IByteChunk;
}

class Wave {
 public:
  Wave();
  ~Wave();
  Wave(const Wave&) = delete;
  Wave& operator=(const Wave&) = delete;

  bool isValid() const;
  uint32_t getSize() const;
  std::string getName() const;  // "" when not valid
  void clear();
  // Stores n samples, each (int16) truncate(clamp(v, -1, 1) * 32767); NaN and infinities become 0.
  void putFrom(const double* values, int n, const std::string& name);
  // Writes getSize() samples as v / 32767.0; out has room for getSize() values.
  void putInto(double* out) const;
  void serialize(iplug::IByteChunk* chunk) const;
  // Reads the record at pos; returns the position after it, or -1 (the wave is then unchanged).
  int unserialize(const iplug::IByteChunk* chunk, int pos);

  // (implementation detail below: owned by the wave-table foundation)
};
