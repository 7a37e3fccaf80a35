// Program files (.fxp) from memory: a refused file changes nothing at all.
#include <cstdint>

#include "iplug/IPlugPresets.h"
#include "instrument_fingerprint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Velkaris& v = fuzzing::instrument();
  iplug::IByteChunk file;
  // The first byte may put a valid header (chunk form or parameter form) before the input.
  const uint8_t mode = data[0] % 3;
  if (mode > 0) {
    iplug::PutBE32(file, iplug::FourCC("CcnK"));
    iplug::PutBE32(file, 0);
    iplug::PutBE32(file, iplug::FourCC(mode == 1 ? "FPCh" : "FxCk"));
    iplug::PutBE32(file, 1);
    iplug::PutBE32(file, iplug::FourCC("vlkr"));
    iplug::PutBE32(file, 10105);
    iplug::PutBE32(file, 153);
  }
  file.PutBytes(data + 1, static_cast<int>(size - 1));
  const uint64_t before = fuzzing::fingerprint(v);
  if (!v.LoadPresetFromFXPData(file) && fuzzing::fingerprint(v) != before) __builtin_trap();
  return 0;
}
