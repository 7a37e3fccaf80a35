#pragma once
// Host-side objects that our test hosts hand to the plug-in: a state stream, and the event lists
// and parameter changes of a process call. Header-only; used by tools/testhost.cpp and the adapter's tests.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

// Host objects live on the stack: their reference counts are kept but never free them.
#define HOST_REFCOUNT                                       \
  uint32 PLUGIN_API addRef() override { return ++mRefs; }  \
  uint32 PLUGIN_API release() override { return --mRefs; } \
  std::atomic<uint32> mRefs{1};

namespace vst3host {

using namespace Steinberg;

// A host object answers for its one interface I and for FUnknown.
template <class I>
tresult queryOne(I* self, const TUID iid, void** obj) {
  if (FUnknownPrivate::iidEqual(iid, I::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
    *obj = self;
    self->addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

// The host's application object: its name, and no objects it can make for the plug-in.
class HostApp : public Vst::IHostApplication {
 public:
  explicit HostApp(const char* name) : mName(name) {}
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    return queryOne<Vst::IHostApplication>(this, iid, obj);
  }
  HOST_REFCOUNT
  tresult PLUGIN_API getName(Vst::String128 name) override {
    int i = 0;
    for (; mName[i] && i < 127; ++i) name[i] = static_cast<Vst::TChar>(mName[i]);
    name[i] = 0;
    return kResultOk;
  }
  tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
    *obj = nullptr;
    return kNotImplemented;
  }

 private:
  const char* mName;
};

// A stream that behaves like the SDK's MemoryStream: a seek may set any position, negative ones
// included, and a read there would touch memory in front of the buffer. We flag such a read
// instead (and fail it). Writes can be refused after `writeLimit` bytes.
class MemoryStream : public IBStream {
 public:
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    return queryOne<IBStream>(this, iid, obj);
  }
  HOST_REFCOUNT
  tresult PLUGIN_API read(void* buffer, int32 n, int32* got) override {
    if (got) *got = 0;
    if (pos < 0) {
      outOfBounds = true;
      return kResultFalse;
    }
    const int64 left = static_cast<int64>(data.size()) - pos;
    const int32 k = n <= 0 || left <= 0 ? 0 : left < n ? static_cast<int32>(left) : n;
    if (k > 0) std::memcpy(buffer, data.data() + pos, static_cast<size_t>(k));
    pos += k;
    if (got) *got = k;
    return kResultOk;
  }
  tresult PLUGIN_API write(void* buffer, int32 n, int32* written) override {
    if (written) *written = 0;
    if (n < 0) return kInvalidArgument;
    const int64 room = writeLimit - static_cast<int64>(data.size());
    const int32 k = room < n ? static_cast<int32>(room < 0 ? 0 : room) : n;
    if (k == 0 && n > 0) return kResultFalse;
    if (static_cast<size_t>(pos) + k > data.size()) data.resize(static_cast<size_t>(pos) + k);
    std::memcpy(data.data() + pos, buffer, static_cast<size_t>(k));
    pos += k;
    if (written) *written = k;
    return kResultOk;
  }
  tresult PLUGIN_API seek(int64 p, int32 mode, int64* result) override {
    const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? pos : static_cast<int64>(data.size());
    pos = base + p;  // the SDK's MemoryStream takes any position
    if (pos < 0) negativeSeek = true;
    if (result) *result = pos;
    return kResultOk;
  }
  tresult PLUGIN_API tell(int64* p) override {
    if (p) *p = pos;
    return kResultOk;
  }
  std::vector<uint8_t> data;
  int64 pos = 0;
  int64 writeLimit = INT64_MAX;
  bool outOfBounds = false;
  bool negativeSeek = false;
};

class EventList : public Vst::IEventList {
 public:
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  HOST_REFCOUNT
  int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events.size()); }
  tresult PLUGIN_API getEvent(int32 i, Vst::Event& e) override {
    if (i < 0 || i >= getEventCount()) return kInvalidArgument;
    e = events[static_cast<size_t>(i)];
    return kResultOk;
  }
  tresult PLUGIN_API addEvent(Vst::Event& e) override {
    events.push_back(e);
    return kResultOk;
  }
  std::vector<Vst::Event> events;
};

class ParamQueue : public Vst::IParamValueQueue {
 public:
  explicit ParamQueue(Vst::ParamID i) : id(i) {}
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  HOST_REFCOUNT
  Vst::ParamID PLUGIN_API getParameterId() override { return id; }
  int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
  tresult PLUGIN_API getPoint(int32 i, int32& offset, Vst::ParamValue& v) override {
    if (i < 0 || i >= getPointCount()) return kInvalidArgument;
    offset = points[static_cast<size_t>(i)].first;
    v = points[static_cast<size_t>(i)].second;
    return kResultOk;
  }
  tresult PLUGIN_API addPoint(int32 offset, Vst::ParamValue v, int32& index) override {
    index = getPointCount();
    points.emplace_back(offset, v);
    return kResultOk;
  }
  Vst::ParamID id;
  std::vector<std::pair<int32, Vst::ParamValue>> points;
};

class ParamChanges : public Vst::IParameterChanges {
 public:
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  HOST_REFCOUNT
  int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
  Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 i) override {
    return i >= 0 && i < getParameterCount() ? &queues[static_cast<size_t>(i)] : nullptr;
  }
  Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID& id, int32& index) override {
    for (size_t i = 0; i < queues.size(); ++i)
      if (queues[i].id == id) {
        index = static_cast<int32>(i);
        return &queues[i];
      }
    index = getParameterCount();
    queues.emplace_back(id);
    return &queues.back();
  }
  // One point at offset 0.
  void add(Vst::ParamID id, Vst::ParamValue v) {
    int32 at = 0, point = 0;
    addParameterData(id, at)->addPoint(0, v, point);
  }
  std::deque<ParamQueue> queues;  // a deque: queues never move once added
};

}  // namespace vst3host
