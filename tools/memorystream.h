/*
 * Keeps the bytes in data and one position, pos, that read, write, seek and tell all share, so
 * state written through write can be read back after seeking to 0. Writes grow the vector, reads
 * stop at its end, and a seek may leave pos past the end.
 */
#pragma once
// A VST 3 stream in memory, for the test hosts: state written by a component and read back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "pluginterfaces/base/ibstream.h"

class MemoryStream : public Steinberg::IBStream {
 public:
  using int32 = Steinberg::int32;
  using int64 = Steinberg::int64;
  using tresult = Steinberg::tresult;

  // Answers only for IBStream and FUnknown, handing out this without counting.
  tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::IBStream::iid) ||
        Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid)) {
      *obj = this;
      return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  // Lives on the host's stack: the count means nothing.
  Steinberg::uint32 PLUGIN_API addRef() override { return 1000; }
  Steinberg::uint32 PLUGIN_API release() override { return 1000; }

  tresult PLUGIN_API read(void* buffer, int32 n, int32* got) override {
    const int64 left = static_cast<int64>(data.size()) - pos;
    // Copies at most what lies between pos and the end, yet still returns kResultOk. With 10
    // bytes, pos 8 and n 5, got is 2. With pos past the end or n negative, got is 0.
    const int32 k = n < 0 ? 0 : left < n ? static_cast<int32>(left < 0 ? 0 : left) : n;
    if (k > 0) std::memcpy(buffer, data.data() + pos, static_cast<size_t>(k));
    pos += k;
    if (got) *got = k;
    return Steinberg::kResultOk;
  }
  tresult PLUGIN_API write(void* buffer, int32 n, int32* written) override {
    if (n < 0) return Steinberg::kInvalidArgument;
    // A write after a seek past the end resizes over the gap, which std::vector fills with zero
    // bytes.
    if (static_cast<size_t>(pos) + n > data.size()) data.resize(static_cast<size_t>(pos) + n);
    std::memcpy(data.data() + pos, buffer, static_cast<size_t>(n));
    pos += n;
    if (written) *written = n;
    return Steinberg::kResultOk;
  }
  tresult PLUGIN_API seek(int64 p, int32 mode, int64* result) override {
    // Any mode other than set or current counts from the end: seek(-4, kIBSeekEnd) on 10 bytes
    // gives pos 6.
    const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? pos : static_cast<int64>(data.size());
    if (base + p < 0) return Steinberg::kResultFalse;
    pos = base + p;
    if (result) *result = pos;
    return Steinberg::kResultOk;
  }
  tresult PLUGIN_API tell(int64* p) override {
    if (p) *p = pos;
    return Steinberg::kResultOk;
  }
  std::vector<uint8_t> data;
  int64 pos = 0;
};
