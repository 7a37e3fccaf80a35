#pragma once
// Bytes built in a test, as the chunk a reader is given.
#include <cstdint>
#include <vector>

#include "iplug/IPlugStructs.h"

namespace testsupport {

inline iplug::IByteChunk chunkOf(const std::vector<uint8_t>& b) {
  iplug::IByteChunk c;
  c.PutBytes(b.data(), static_cast<int>(b.size()));
  return c;
}

}  // namespace testsupport
