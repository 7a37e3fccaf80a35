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

// The longest name any of our stored formats holds (program, tuning and wave names: file names and
// program names are far shorter). A length field above it marks damaged or hostile data, and is
// refused before anything is read or allocated for it.
constexpr int32_t kMaxStoredNameBytes = 4096;

class IByteChunk {
 public:
  IByteChunk() = default;

  // A chunk that a reader fills from a file or a stream only as far as it reaches: every range
  // check (and so every get) first takes the bytes it asks about from the source, so a reader that
  // refuses a length field does so before the data behind it is read. The source gives up to n
  // bytes at dst and answers how many (0 at its end, negative on error); at most maxBytes are taken
  // in all (give the source's own size when it is known). Size() counts the bytes taken so far.
  // Room for maxBytes is set aside at once, without being touched, so the buffer never moves while
  // it fills: a pointer from GetData() stays good across range checks, even though they are const.
  // Memory is used only for the bytes really taken. A filling chunk belongs to one thread.
  using Source = std::function<int64_t(uint8_t* dst, int64_t n)>;
  void FillFrom(Source source, int64_t maxBytes) {
    mMaxBytes = maxBytes < 0 ? 0 : maxBytes > INT32_MAX ? INT32_MAX : maxBytes;
    mBytes.reserve(static_cast<size_t>(mMaxBytes));
    mSource = std::move(source);
  }
  // Takes nothing more from the source: the chunk holds what was read so far.
  void EndFill() { mSource = nullptr; }

  IByteChunk(const IByteChunk& o) { *this = o; }
  IByteChunk& operator=(const IByteChunk& o) {
    if (this == &o) return *this;
    // A copy of a filling chunk fills on its own, with the same room set aside.
    std::vector<uint8_t> bytes;
    if (o.mSource) bytes.reserve(static_cast<size_t>(o.mMaxBytes));
    bytes.assign(o.mBytes.begin(), o.mBytes.end());
    mBytes.swap(bytes);
    mSource = o.mSource;
    mMaxBytes = o.mMaxBytes;
    return *this;
  }
  IByteChunk(IByteChunk&&) noexcept = default;
  IByteChunk& operator=(IByteChunk&&) noexcept = default;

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
  // of 0 or less gives "". A length above maxLen is refused before anything is read for it.
  // Returns the position after the bytes, or -1 (str is then "").
  int GetStr(WDL_String& str, int pos, int32_t maxLen = kMaxStoredNameBytes) const {
    str.Set("");
    int32_t n = 0;
    pos = Get(&n, pos);
    if (pos < 0) return -1;
    if (n <= 0) return pos;
    if (n > maxLen || !InRange(pos, n)) return -1;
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
  // Takes bytes from the source until `want` are there, the source ends or the limit is reached:
  // in steps of half of what is there (at least 64 KiB), each read into the room set aside before
  // the next is asked for, so a length field that claims more than the source holds costs no more
  // than what it really holds.
  void Fill(int64_t want) const {
    if (want > mMaxBytes) want = mMaxBytes;
    int64_t have = static_cast<int64_t>(mBytes.size());
    while (have < want && mSource) {
      const int64_t step = std::max<int64_t>(int64_t{64} << 10, have / 2);
      const int64_t target = std::min<int64_t>(mMaxBytes, have + step);
      // Inside the capacity set aside: no reallocation.
      mBytes.resize(static_cast<size_t>(target));
      while (have < target) {
        const int64_t n = mSource(mBytes.data() + have, target - have);
        if (n <= 0 || n > target - have) {
          mSource = nullptr;  // the end, or a source that failed: nothing more comes
          break;
        }
        have += n;
      }
      mBytes.resize(static_cast<size_t>(have));
    }
  }

  mutable std::vector<uint8_t> mBytes;
  mutable Source mSource;
  int64_t mMaxBytes = 0;
};

}  // namespace iplug
