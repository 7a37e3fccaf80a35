// The state chunk reader on arbitrary bytes: never reads outside the chunk; a refused chunk changes
// nothing at all; an accepted one ends where the reader says, and its current form reads back to the
// same bytes.
#include <cstdint>
#include <cstring>

#include "instrument_fingerprint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Velkaris& v = fuzzing::instrument();
  iplug::IByteChunk chunk;
  // The first byte may put a valid head (mark, program, name) before the input, or a whole valid
  // state whose tail the input then replaces, so the search reaches the deeper sections.
  const uint8_t mode = data[0] % 3;
  if (mode == 1) {
    chunk.PutBytes("Velkaris_1.1.3", 14);
    const int32_t program = 1, len = 0;
    chunk.Put(&program);
    chunk.Put(&len);
  } else if (mode == 2) {
    const iplug::IByteChunk valid = fuzzing::currentState();
    const int keep = valid.Size() - static_cast<int>((size - 1) % 600);
    chunk.PutBytes(valid.GetData(), keep > 0 ? keep : 0);
  }
  chunk.PutBytes(data + 1, static_cast<int>(size - 1));

  iplug::IByteChunk normal;
  const int end = v.NormalizeState(chunk, 0, normal);
  const uint64_t before = fuzzing::fingerprint(v);
  const int read = v.UnserializeState(chunk, 0);
  if (read != end) __builtin_trap();
  if (end < 0) {
    if (normal.Size() != 0 || fuzzing::fingerprint(v) != before) __builtin_trap();
    return 0;
  }
  if (end > chunk.Size()) __builtin_trap();
  iplug::IByteChunk again;
  if (v.NormalizeState(normal, 0, again) != normal.Size()) __builtin_trap();
  if (again.Size() != normal.Size() || std::memcmp(again.GetData(), normal.GetData(), normal.Size()) != 0)
    __builtin_trap();
  return 0;
}
