// Bank files (.fxb) from memory: a refused bank changes nothing at all.
#include <cstdint>

#include "iplug/IPlugPresets.h"
#include "instrument_fingerprint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Velkaris& v = fuzzing::instrument();
  iplug::IByteChunk file;
  // The first byte may put a valid header (chunk form, with or without the chunk's version
  // header, or parameter form) before the input.
  const uint8_t mode = data[0] % 4;
  if (mode > 0) {
    iplug::PutBE32(file, iplug::FourCC("CcnK"));
    iplug::PutBE32(file, 0);
    iplug::PutBE32(file, iplug::FourCC(mode == 3 ? "FxBk" : "FBCh"));
    iplug::PutBE32(file, 2);
    iplug::PutBE32(file, iplug::FourCC("vlkr"));
    iplug::PutBE32(file, 10105);
    iplug::PutBE32(file, mode == 3 ? 1 : 64);
    iplug::PutBE32(file, 0);
    const uint8_t reserved[124] = {};
    file.PutBytes(reserved, sizeof reserved);
    if (mode != 3) {
      iplug::PutBE32(file, 0);
      if (mode == 2) iplug::PutChunkHeader(file);
    }
  }
  file.PutBytes(data + 1, static_cast<int>(size - 1));
  const uint64_t before = fuzzing::fingerprint(v);
  if (!v.LoadBankFromFXBData(file) && fuzzing::fingerprint(v) != before) __builtin_trap();
  return 0;
}
