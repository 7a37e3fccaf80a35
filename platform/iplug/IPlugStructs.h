#pragma once
// Our stand-in for the framework's byte chunk: a growable byte buffer written with little-endian
// puts and read with gets that return the next position, or -1 when the value does not lie wholly
// inside the chunk. All bounds arithmetic is 64-bit, so no count or position can wrap.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "wdl/wdlstring.h"

namespace iplug {

class IByteChunk {
 public:
  IByteChunk() = default;

  // A chunk that a reader fills from a file or a stream only as far as it reaches: every range
  // check (and so every get) first takes the bytes it asks about from the source, so a reader that
  // refuses a length field does so before the data behind it is read. The source gives up to n
  // bytes at dst and answers how many (0 at its end, negative on error); at most maxBytes are taken
  // in all. Size() counts the bytes taken so far. A filling chunk belongs to one thread, and a
  // pointer from GetData() holds only until the next range check.
  using Source = std::function<int64_t(uint8_t* dst, int64_t n)>;
  void FillFrom(Source source, int64_t maxBytes) {
    mSource = std::move(source);
    mMaxBytes = maxBytes < 0 ? 0 : maxBytes > INT32_MAX ? INT32_MAX : maxBytes;
  }
  // Takes nothing more from the source: the chunk holds what was read so far.
  void EndFill() { mSource = nullptr; }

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
    if (pos < 0 || n < 0 || n > INT64_MAX / 2 || pos > INT64_MAX / 2) return false;
    if (pos + n > static_cast<int64_t>(mBytes.size()) && mSource) Fill(pos + n);
    return pos + n <= static_cast<int64_t>(mBytes.size());
  }

 private:
  // Takes bytes from the source until `want` are there (ahead by half of what is there, at least
  // 64 KiB, so a reader walking the file reads it in few steps), the source ends or the limit
  // is reached.
  void Fill(int64_t want) const {
    if (want > mMaxBytes) want = mMaxBytes;
    const int64_t have = static_cast<int64_t>(mBytes.size());
    if (want <= have) return;
    const int64_t ahead = std::max<int64_t>(int64_t{64} << 10, have / 2);
    const int64_t target = std::min<int64_t>(mMaxBytes, std::max(want, have + ahead));
    mBytes.resize(static_cast<size_t>(target));
    int64_t got = have;
    while (got < target) {
      const int64_t n = mSource(mBytes.data() + got, target - got);
      if (n <= 0 || n > target - got) {
        mSource = nullptr;  // the end, or a source that failed: nothing more comes
        break;
      }
      got += n;
    }
    mBytes.resize(static_cast<size_t>(got));
  }

  mutable std::vector<uint8_t> mBytes;
  mutable Source mSource;
  int64_t mMaxBytes = 0;
};

}  // namespace iplug
