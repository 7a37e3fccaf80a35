// Wave::unserialize on arbitrary bytes: never reads outside the chunk, a failed read leaves the wave
// as it was, and a record that reads back is written again byte for byte (names without NUL).
#include <cstdint>
#include <cstring>
#include <vector>

#include "iplug/IPlugStructs.h"
#include "wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int pos = data[0] % 8 - 1;  // -1 .. 6
  iplug::IByteChunk chunk;
  chunk.PutBytes(data + 1, static_cast<int>(size - 1));

  Wave w;
  const double before[3] = {0.5, -0.5, 0.25};
  w.putFrom(before, 3, "before");
  const int end = w.unserialize(&chunk, pos);
  if (end < 0) {
    if (w.getSize() != 3 || w.getName() != "before") __builtin_trap();
    return 0;
  }
  if (pos < 0 || end > chunk.Size() || end < pos + 8) __builtin_trap();
  int32_t n = 0, len = 0;
  std::memcpy(&n, chunk.GetData() + pos, 4);
  std::memcpy(&len, chunk.GetData() + pos + 4 + 2 * static_cast<int64_t>(n), 4);
  if (w.getSize() != static_cast<uint32_t>(n)) __builtin_trap();
  const uint8_t* name = chunk.GetData() + pos + 8 + 2 * static_cast<int64_t>(n);
  if (len > 0 && std::memchr(name, 0, static_cast<size_t>(len))) return 0;
  iplug::IByteChunk again;
  w.serialize(&again);
  if (again.Size() != end - pos || std::memcmp(again.GetData(), chunk.GetData() + pos, again.Size()) != 0)
    __builtin_trap();
  return 0;
}
