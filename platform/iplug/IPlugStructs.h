#pragma once
// Our stand-in for the framework's byte chunk: a growable byte buffer written with little-endian
// puts and read with gets that return the next position, or -1 when the value does not lie wholly
// inside the chunk. All bounds arithmetic is 64-bit, so no count or position can wrap.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "wdl/wdlstring.h"

namespace iplug {

class IByteChunk {
 public:
  IByteChunk() = default;

  int Size() const { return static_cast<int>(mBytes.size()); }
  const uint8_t* GetData() const { return mBytes.data(); }
  uint8_t* GetData() { return mBytes.data(); }
  void Clear() { mBytes.clear(); }
  void Resize(int n) { mBytes.resize(n < 0 ? 0 : static_cast<size_t>(n)); }

  // Appends n raw bytes; returns the new size.
  int PutBytes(const void* src, int n) {
    if (n <= 0) return Size();
    // resize + memcpy rather than a range insert: GCC 12 warns falsely on the inlined insert.
    const size_t at = mBytes.size();
    mBytes.resize(at + static_cast<size_t>(n));
    std::memcpy(mBytes.data() + at, src, static_cast<size_t>(n));
    return Size();
  }

  // Reads n raw bytes at pos; returns pos + n, or -1 when they are not all inside the chunk.
  int GetBytes(void* dst, int n, int pos) const {
    if (!InRange(pos, n)) return -1;
    if (n > 0) std::memcpy(dst, mBytes.data() + pos, static_cast<size_t>(n));
    return pos + n;
  }

  // Values are stored little-endian, which is also this machine's order.
  template <class T>
  int Put(const T* value) {
    return PutBytes(value, static_cast<int>(sizeof(T)));
  }
  template <class T>
  int Get(T* value, int pos) const {
    return GetBytes(value, static_cast<int>(sizeof(T)), pos);
  }

  // int32 length, then the bytes without terminator.
  int PutStr(const char* str) {
    int32_t n = static_cast<int32_t>(std::strlen(str));
    Put(&n);
    return PutBytes(str, n);
  }

  // Reads an int32 length and that many bytes; a NUL among them ends the string early and a length
  // of 0 or less gives "". Returns the position after the bytes, or -1 (str is then "").
  int GetStr(WDL_String& str, int pos) const {
    str.Set("");
    int32_t n = 0;
    pos = Get(&n, pos);
    if (pos < 0) return -1;
    if (n <= 0) return pos;
    if (!InRange(pos, n)) return -1;
    const char* p = reinterpret_cast<const char*>(mBytes.data() + pos);
    str.Set(p, static_cast<int>(strnlen(p, static_cast<size_t>(n))));
    return pos + n;
  }

  // Whether n bytes starting at pos lie wholly inside the chunk (64-bit arithmetic).
  bool InRange(int64_t pos, int64_t n) const {
    return pos >= 0 && n >= 0 && pos + n <= static_cast<int64_t>(mBytes.size());
  }

 private:
  std::vector<uint8_t> mBytes;
};

}  // namespace iplug
