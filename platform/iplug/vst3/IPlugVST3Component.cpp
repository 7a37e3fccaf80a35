#include "iplug/vst3/IPlugVST3Component.h"

#include "iplug/vst3/IPlugVST3View.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "numeric.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace iplug::vst3 {

namespace {

// UTF-8 (as our texts are) to the host's UTF-16, cut to fit with a terminator.
void toString128(const char* src, Vst::String128 dst) {
  int n = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src ? src : "");
  while (*s && n < 127) {
    char32_t c = *s++;
    int extra = 0;
    if (c >= 0xF0) {
      c &= 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      c &= 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      c &= 0x1F;
      extra = 1;
    }
    for (; extra > 0 && (*s & 0xC0) == 0x80; --extra) c = (c << 6) | (*s++ & 0x3F);
    if (c > 0xFFFF) c = u'?';  // outside the basic plane: not worth a surrogate pair here
    dst[n++] = static_cast<Vst::TChar>(c);
  }
  dst[n] = 0;
}

std::string fromTChar(const Vst::TChar* src) {
  std::string out;
  for (int i = 0; src && src[i] && i < 4096; ++i) {
    const char16_t c = src[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void copyName(Vst::String128 dst, const char* src) { toString128(src, dst); }

const char* midiParamName(int k, char* buf, size_t size) {
  if (k == Vst::kAfterTouch) return "Channel Aftertouch";
  if (k == Vst::kPitchBend) return "Pitch Bend";
  std::snprintf(buf, size, "MIDI CC %d", k);
  return buf;
}

int to7Bit(double v) { return IMidiMsg::Byte7FromNormalized(v); }

// Microseconds of the steady clock (also on the audio thread: no lock, no allocation).
int64_t steadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// Counts that only grow, compared across their wrap.
bool before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace

Component::Component(IPlugVST3* plug) : mPlug(plug) {
  std::vector<std::atomic<double>> values(static_cast<size_t>(std::max(plug->NParams(), 0)));
  mHostValues.swap(values);
  mPlug->SetHostBridge(this);
  resetMidiParams();
  mProgramListRevisionSeen = mPlug->PresetListRevision();
  // The instance plays its first program from here on: those are the values to declare.
  for (int i = 0; i < mPlug->NParams(); ++i) {
    mDeclaredDefaults.push_back(mPlug->GetParam(i)->GetNormalized());
    hostHas(i, mDeclaredDefaults.back());
  }
}

void Component::resetMidiParams() {
  for (auto& v : mMidiParamValues) v.store(0.0, std::memory_order_relaxed);
  mMidiParamValues[Vst::kPitchBend].store(0.5, std::memory_order_relaxed);
}

Component::~Component() {
  // Nothing of the plug-in's may reach the bridge once it goes. The stop also ends a process call
  // that waits for the plug-in's worker; such a call then finishes its block before we go on.
  stopNotifier();
  dropRunLoop();
  mPlug->StopBackgroundThreads();
  while (!mPlug->IsProcessThread() && mProcessCalls.load(std::memory_order_acquire) > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  mPlug->SetHostBridge(nullptr);
  if (mHandler) mHandler->release();
  if (mHostContext) mHostContext->release();
}

// ---- FUnknown ----

tresult PLUGIN_API Component::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  void* p = nullptr;
  if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) ||
      FUnknownPrivate::iidEqual(iid, IPluginBase::iid) ||
      FUnknownPrivate::iidEqual(iid, Vst::IComponent::iid))
    p = static_cast<Vst::IComponent*>(this);
  else if (FUnknownPrivate::iidEqual(iid, Vst::IAudioProcessor::iid))
    p = static_cast<Vst::IAudioProcessor*>(this);
  else if (FUnknownPrivate::iidEqual(iid, Vst::IEditController::iid))
    p = static_cast<Vst::IEditController*>(this);
  else if (FUnknownPrivate::iidEqual(iid, Vst::IMidiMapping::iid))
    p = static_cast<Vst::IMidiMapping*>(this);
  else if (FUnknownPrivate::iidEqual(iid, Vst::IUnitInfo::iid))
    p = static_cast<Vst::IUnitInfo*>(this);
  else if (FUnknownPrivate::iidEqual(iid, Vst::IProcessContextRequirements::iid))
    p = static_cast<Vst::IProcessContextRequirements*>(this);
  *obj = p;
  if (!p) return kNoInterface;
  addRef();
  return kResultOk;
}

uint32 PLUGIN_API Component::addRef() { return ++mRefCount; }

uint32 PLUGIN_API Component::release() {
  const int32 n = --mRefCount;
  if (n == 0) delete this;
  return static_cast<uint32>(n);
}

// ---- IPluginBase ----

tresult PLUGIN_API Component::initialize(FUnknown* context) {
  if (mHostContext) return kResultFalse;  // already initialised
  if (context) {
    mHostContext = context;
    mHostContext->addRef();
    Vst::IHostApplication* app = nullptr;
    if (context->queryInterface(Vst::IHostApplication::iid, reinterpret_cast<void**>(&app)) ==
            kResultOk &&
        app) {
      Vst::String128 name = {};
      if (app->getName(name) == kResultOk) {
        std::string host = fromTChar(name);
        for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        mWaveLab = host.find("wavelab") != std::string::npos &&
                   host.find("wavelab elements") == std::string::npos;
      }
      app->release();
    }
    // A host that hands out its run loop with its context lets us tell it of values from its main
    // thread without an editor open: our timer there passes the kept notices on.
    Linux::IRunLoop* loop = nullptr;
    if (context->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) == kResultOk && loop) {
      if (loop->registerTimer(&mDrainTimer, 10) == kResultOk)
        mRunLoop = loop;
      else
        loop->release();
    }
  }
  {
    // Without one, the notice thread passes them on (started at the first notice).
    std::lock_guard<std::mutex> g(mNoticeLock);
    mNotifierWanted = mRunLoop == nullptr;
    mNotifierStop = false;
  }
  // The parameters are defined; apply each once so that the instrument matches them.
  try {
    mPlug->OnParamReset(kReset);
  } catch (...) {
    return kInternalError;  // nothing thrown reaches the host
  }
  return kResultOk;
}

tresult PLUGIN_API Component::terminate() {
  // First: nothing of ours calls the host once terminate has returned.
  stopNotifier();
  dropRunLoop();
  mPlug->StopBackgroundThreads();
  Vst::IComponentHandler* handler = nullptr;
  {
    std::lock_guard<std::mutex> g(mNoticeLock);
    std::swap(handler, mHandler);
  }
  if (handler) handler->release();
  if (mHostContext) {
    mHostContext->release();
    mHostContext = nullptr;
  }
  return kResultOk;
}

// ---- IComponent ----

tresult PLUGIN_API Component::getControllerClassId(TUID) {
  return kResultFalse;  // the component is its own controller
}

tresult PLUGIN_API Component::setIoMode(Vst::IoMode) { return kResultOk; }

int32 PLUGIN_API Component::getBusCount(Vst::MediaType type, Vst::BusDirection dir) {
  if (type == Vst::kAudio) return dir == Vst::kOutput ? 1 : 0;
  if (type == Vst::kEvent) {
    if (dir == Vst::kInput) return mPlug->GetConfig().plugDoesMidiIn ? 1 : 0;
    return mPlug->GetConfig().plugDoesMidiOut ? 1 : 0;
  }
  return 0;
}

tresult PLUGIN_API Component::getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index,
                                         Vst::BusInfo& bus) {
  if (index != 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
  std::memset(&bus, 0, sizeof bus);
  bus.mediaType = type;
  bus.direction = dir;
  bus.busType = Vst::kMain;
  bus.flags = Vst::BusInfo::kDefaultActive;
  if (type == Vst::kAudio) {
    bus.channelCount = 2;
    copyName(bus.name, "Output");
  } else {
    bus.channelCount = 16;
    copyName(bus.name, dir == Vst::kInput ? "MIDI Input" : "MIDI Output");
  }
  return kResultOk;
}

tresult PLUGIN_API Component::getRoutingInfo(Vst::RoutingInfo&, Vst::RoutingInfo&) {
  return kNotImplemented;
}

tresult PLUGIN_API Component::activateBus(Vst::MediaType type, Vst::BusDirection dir, int32 index,
                                          TBool state) {
  if (index != 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
  const int slot = type == Vst::kAudio ? 0 : dir == Vst::kInput ? 1 : 2;
  mBusActive[slot] = state != 0;
  return kResultOk;
}

tresult PLUGIN_API Component::setActive(TBool state) {
  const HostCall call(*this);
  mActive = state != 0;
  try {
    mPlug->OnActivate(mActive);
  } catch (...) {
    return kInternalError;  // nothing thrown reaches the host
  }
  return kResultOk;
}

namespace {

// Writes all n bytes; a stream that refuses or takes fewer is a failed save.
bool writeAll(IBStream* stream, const void* data, int32 n) {
  int32 written = 0;
  return stream->write(const_cast<void*>(data), n, &written) == kResultOk && written == n;
}

// Largest state we take from a host: three full user waves fit many times over.
constexpr int64 kMaxStateBytes = int64{256} << 20;

}  // namespace

// Nothing thrown (a failed allocation, a thread that cannot start) may reach the host: a call that
// throws answers kInternalError.
template <class F>
tresult noThrow(F f) noexcept {
  try {
    return f();
  } catch (...) {
    return kInternalError;
  }
}

tresult PLUGIN_API Component::getState(IBStream* state) {
  return noThrow([&] { return storeState(state); });
}

tresult PLUGIN_API Component::setState(IBStream* state) {
  const HostCall call(*this);
  return noThrow([&] { return restoreState(state); });
}

tresult Component::storeState(IBStream* state) {
  if (!state) return kInvalidArgument;
  IByteChunk chunk;
  if (!mPlug->SerializeState(chunk)) return kResultFalse;
  const int32 bypass = mPlug->GetBypassed() ? 1 : 0;
  if (chunk.Size() > 0 && !writeAll(state, chunk.GetData(), chunk.Size())) return kResultFalse;
  if (!writeAll(state, &bypass, sizeof bypass)) return kResultFalse;
  return kResultOk;
}

tresult Component::restoreState(IBStream* state) {
  if (!state) return kInvalidArgument;
  // Positions count from where the stream stands now: a host may hand over a stream that holds
  // other data in front of ours.
  int64 entry = 0;
  if (state->tell(&entry) != kResultOk || entry < 0) return kResultFalse;
  // What the stream holds behind us, when it can tell: room is set aside for that much and no more.
  // A stream that cannot tell (or answers an end at or before where it stands) gets the largest.
  int64 limit = kMaxStateBytes;
  int64 end = 0, back = 0;
  if (state->seek(0, IBStream::kIBSeekEnd, &end) == kResultOk && end > entry)
    limit = std::min(limit, end - entry);
  if (state->seek(entry, IBStream::kIBSeekSet, &back) != kResultOk || back != entry) return kResultFalse;
  // The stream is read only as far as the state reader reaches: a damaged length field is refused
  // before the bytes it claims are taken from the host.
  IByteChunk chunk;
  bool misreported = false;
  const bool waveLab = isWaveLab();
  chunk.FillFrom(
      [state, waveLab, &misreported](uint8* dst, int64 n) -> int64 {
        int32 got = 0;
        const int32 ask = static_cast<int32>(std::min<int64>(n, int64{1} << 20));
        const tresult r = state->read(dst, ask, &got);
        if (got < 0 || got > ask) {
          misreported = true;  // a host that misreports
          return -1;
        }
        // WaveLab reports an error with the last, short read; its bytes are good.
        if (r != kResultOk && !waveLab) return 0;
        return got;
      },
      limit);
  // The whole state and the bypass word behind it must be there before anything is applied.
  const int stateEnd = mPlug->StateEnd(chunk, 0);
  if (stateEnd < 0 || !chunk.InRange(stateEnd, 4) || misreported) return kResultFalse;
  chunk.EndFill();
  int64 at = 0;
  if (state->seek(entry + stateEnd, IBStream::kIBSeekSet, &at) != kResultOk || at != entry + stateEnd)
    return kResultFalse;
  int32 bypass = 0;
  int32 got = 0;
  if (state->read(&bypass, sizeof bypass, &got) != kResultOk || got != sizeof bypass)
    return kResultFalse;
  if (mPlug->RestoreHostState(chunk, 0) != stateEnd) return kResultFalse;  // checked above
  mPlug->SetBypassed(bypass != 0);
  // A restored project starts with the controllers at rest until the host sends them again.
  resetMidiParams();
  InformHostOfParamValuesChanged();
  return kResultOk;
}

// ---- IAudioProcessor ----

tresult PLUGIN_API Component::setBusArrangements(Vst::SpeakerArrangement*, int32 numIns,
                                                 Vst::SpeakerArrangement* outputs, int32 numOuts) {
  if (numIns == 0 && numOuts == 1 && outputs && outputs[0] == Vst::SpeakerArr::kStereo)
    return kResultTrue;
  return kResultFalse;
}

tresult PLUGIN_API Component::getBusArrangement(Vst::BusDirection dir, int32 index,
                                                Vst::SpeakerArrangement& arr) {
  if (dir != Vst::kOutput || index != 0) return kInvalidArgument;
  arr = Vst::SpeakerArr::kStereo;
  return kResultOk;
}

tresult PLUGIN_API Component::canProcessSampleSize(int32 size) {
  return size == Vst::kSample32 || size == Vst::kSample64 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API Component::getLatencySamples() {
  return static_cast<uint32>(mPlug->GetConfig().latency);
}

tresult PLUGIN_API Component::setupProcessing(Vst::ProcessSetup& setup) {
  if (!(setup.sampleRate >= 1000.0 && setup.sampleRate <= 4.0e6)) return kResultFalse;
  if (setup.maxSamplesPerBlock <= 0 || setup.maxSamplesPerBlock > (1 << 20)) return kResultFalse;
  if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
  mSampleSize = setup.symbolicSampleSize;
  try {
    // Both made before either is swapped in: a failure leaves the buffers and their size as they were.
    std::vector<double> l(static_cast<size_t>(setup.maxSamplesPerBlock)), r(l.size());
    mRenderBuf[0].swap(l);
    mRenderBuf[1].swap(r);
  } catch (...) {
    return kInternalError;  // nothing thrown reaches the host
  }
  mMaxBlock = setup.maxSamplesPerBlock;
  mPlug->SetSampleRate(setup.sampleRate);
  mPlug->SetBlockSize(mMaxBlock);
  mPlug->SetOfflineProcessing(setup.processMode == Vst::kOffline);
  mPlug->OnReset();
  return kResultOk;
}

tresult PLUGIN_API Component::setProcessing(TBool state) {
  if (state)
    mPlug->OnProcessingStarted();
  else
    mPlug->OnReset();
  return kResultOk;
}

void Component::processParameterChanges(Vst::IParameterChanges* changes) {
  // A choice on the controller side is echoed in the next process call at the latest.
  const int fromController = mProgramFromController.exchange(-1, std::memory_order_acq_rel);
  if (!changes) return;
  const int32 n = changes->getParameterCount();
  for (int32 i = 0; i < n; ++i) {
    Vst::IParamValueQueue* q = changes->getParameterData(i);
    if (!q) continue;
    const int32 points = q->getPointCount();
    if (points <= 0) continue;
    int32 offset = 0;
    Vst::ParamValue v = 0;
    if (q->getPoint(points - 1, offset, v) != kResultOk) continue;
    if (!std::isfinite(v)) continue;
    const Vst::ParamID id = q->getParameterId();
    if (id < static_cast<Vst::ParamID>(mPlug->NParams())) {
      IParam* p = mPlug->GetParam(static_cast<int>(id));
      p->SetNormalized(v);
      hostHas(static_cast<int>(id), p->GetNormalized());
      mPlug->OnParamChange(static_cast<int>(id));
    } else if (id == kBypassParam) {
      mPlug->SetBypassed(v >= 0.5);
    } else if (id == kProgramParam) {
      // VST 3 has no program-change event: a host hands an instrument its MIDI program changes
      // as this parameter, so they take the instrument's MIDI path (with its ignore setting).
      const int n = mPlug->NPresets();
      const int program = num::nearestIntClamped(v * (n - 1), 0, n > 0 ? n - 1 : 0);
      // The copy of a choice the controller side already carried out.
      if (program == fromController) continue;
      IMidiMsg msg;
      msg.MakeProgramChange(program, offset);
      mPlug->ProcessMidiMsg(msg);
    } else if (id >= kMidiParamStart && id < kMidiParamStart + kNumMidiParams) {
      const int k = static_cast<int>(id - kMidiParamStart);
      mMidiParamValues[k].store(v, std::memory_order_relaxed);
      IMidiMsg msg;
      if (k == Vst::kAfterTouch) {
        msg.MakeChannelATMsg(to7Bit(v), offset);
      } else if (k == Vst::kPitchBend) {
        const int bend = num::toIntClamped((v * 2.0 - 1.0) * 8192.0, -8192, 8191);
        msg.MakePitchWheelMsg14(bend + 8192, offset);
      } else {
        msg.MakeControlChangeMsg(k, to7Bit(v), offset);
      }
      mPlug->ProcessMidiMsg(msg);
    }
  }
}

void Component::processEvents(Vst::IEventList* events) {
  if (!events || !mBusActive[1]) return;
  const int32 n = events->getEventCount();
  for (int32 i = 0; i < n; ++i) {
    Vst::Event e{};
    if (events->getEvent(i, e) != kResultOk) continue;
    IMidiMsg msg;
    switch (e.type) {
      case Vst::Event::kNoteOnEvent:
        msg.MakeNoteOnMsg(e.noteOn.pitch, IMidiMsg::NoteOnVelocity(e.noteOn.velocity),
                          e.sampleOffset, e.noteOn.channel);
        break;
      case Vst::Event::kNoteOffEvent:
        msg.MakeNoteOffMsg(e.noteOff.pitch, e.sampleOffset, e.noteOff.channel);
        break;
      case Vst::Event::kPolyPressureEvent:
        msg.MakePolyATMsg(e.polyPressure.pitch, to7Bit(e.polyPressure.pressure), e.sampleOffset,
                          e.polyPressure.channel);
        break;
      case Vst::Event::kLegacyMIDICCOutEvent:
        // Some hosts (JUCE's) pass a MIDI program change this way, the program as the value.
        if (e.midiCCOut.controlNumber != Vst::kCtrlProgramChange || e.midiCCOut.value < 0) continue;
        msg.MakeProgramChange(e.midiCCOut.value, e.sampleOffset, e.midiCCOut.channel);
        break;
      default:
        continue;
    }
    mPlug->ProcessMidiMsg(msg);
  }
}

void Component::processTimeInfo(const Vst::ProcessContext* ctx) {
  ITimeInfo info;
  if (ctx) {
    if (ctx->state & Vst::ProcessContext::kTempoValid) info.mTempo = ctx->tempo;
    info.mSamplePos = static_cast<double>(ctx->projectTimeSamples);
    if (ctx->state & Vst::ProcessContext::kProjectTimeMusicValid)
      info.mPPQPos = ctx->projectTimeMusic;
    info.mTransportIsRunning = (ctx->state & Vst::ProcessContext::kPlaying) != 0;
  }
  mPlug->SetTimeInfo(info);
}

void Component::sendMidiOut(Vst::IEventList* events) {
  const int n = mPlug->NMidiOut();
  for (int i = 0; events && mBusActive[2] && i < n; ++i) {
    const IMidiMsg& m = mPlug->GetMidiOut(i);
    Vst::Event e{};
    e.busIndex = 0;
    e.sampleOffset = m.mOffset;
    const int16 ch = static_cast<int16>(m.Channel());
    switch (m.StatusMsg()) {
      case IMidiMsg::kNoteOn:
        e.type = Vst::Event::kNoteOnEvent;
        e.noteOn = {ch, static_cast<int16>(m.mData1), 0.f, m.mData2 / 127.f, 0, -1};
        break;
      case IMidiMsg::kNoteOff:
        e.type = Vst::Event::kNoteOffEvent;
        e.noteOff = {ch, static_cast<int16>(m.mData1), m.mData2 / 127.f, -1, 0.f};
        break;
      case IMidiMsg::kPolyAftertouch:
        e.type = Vst::Event::kPolyPressureEvent;
        e.polyPressure = {ch, static_cast<int16>(m.mData1), m.mData2 / 127.f, -1};
        break;
      case IMidiMsg::kControlChange:
        e.type = Vst::Event::kLegacyMIDICCOutEvent;
        e.midiCCOut = {m.mData1, static_cast<int8>(ch), static_cast<int8>(m.mData2), 0};
        break;
      case IMidiMsg::kChannelAftertouch:
        e.type = Vst::Event::kLegacyMIDICCOutEvent;
        e.midiCCOut = {Vst::kAfterTouch, static_cast<int8>(ch), static_cast<int8>(m.mData1), 0};
        break;
      case IMidiMsg::kPitchWheel:
        e.type = Vst::Event::kLegacyMIDICCOutEvent;
        e.midiCCOut = {Vst::kPitchBend, static_cast<int8>(ch), static_cast<int8>(m.mData1),
                       static_cast<int8>(m.mData2)};
        break;
      case IMidiMsg::kProgramChange:
        e.type = Vst::Event::kLegacyMIDICCOutEvent;
        e.midiCCOut = {Vst::kCtrlProgramChange, static_cast<int8>(ch),
                       static_cast<int8>(m.mData1), 0};
        break;
      default:
        continue;
    }
    events->addEvent(e);
  }
  mPlug->ClearMidiOut();
}

void Component::render(Vst::ProcessData& data) {
  const int n = data.numSamples;
  if (n <= 0) return;
  const bool is64 = data.symbolicSampleSize == Vst::kSample64;
  // A channel the host passed, or null.
  auto channel = [&](int bus, int c) -> void* {
    if (!data.outputs || bus >= data.numOutputs) return nullptr;
    const Vst::AudioBusBuffers& b = data.outputs[bus];
    if (c >= b.numChannels) return nullptr;
    if (is64) return b.channelBuffers64 ? static_cast<void*>(b.channelBuffers64[c]) : nullptr;
    return b.channelBuffers32 ? static_cast<void*>(b.channelBuffers32[c]) : nullptr;
  };
  auto write = [&](void* dst, int at, const double* src, int count) {
    if (!dst) return;
    if (is64) {
      double* d = static_cast<double*>(dst) + at;
      if (src)
        std::copy(src, src + count, d);
      else
        std::fill(d, d + count, 0.0);
    } else {
      float* d = static_cast<float*>(dst) + at;
      for (int s = 0; s < count; ++s) d[s] = src ? static_cast<float>(src[s]) : 0.f;
    }
  };
  const bool bypassed = mPlug->GetBypassed();
  void* main[2] = {channel(0, 0), channel(0, 1)};
  // Render in pieces of the prepared size into our own buffers: a host that sends a longer block
  // than it announced, or fewer channels than two, still has every sample of its block rendered
  // (so notes and ticks keep their time) and every channel it passed written.
  const int piece = mMaxBlock > 0 ? mMaxBlock : 0;
  int done = 0;
  while (piece > 0 && done < n) {
    const int m = std::min(piece, n - done);
    sample* ch[2] = {mRenderBuf[0].data(), mRenderBuf[1].data()};
    for (sample* c : ch) std::fill(c, c + m, 0.0);
    mPlug->ProcessBlock(nullptr, ch, m);
    for (int c = 0; c < 2; ++c) write(main[c], done, bypassed ? nullptr : ch[c], m);
    done += m;
  }
  for (int c = 0; c < 2; ++c)
    if (done < n) write(main[c], done, nullptr, n - done);
  // Channels beyond our two, and any other bus, have nothing to play.
  for (int bus = 0; data.outputs && bus < data.numOutputs; ++bus) {
    data.outputs[bus].silenceFlags = 0;
    for (int c = bus == 0 ? 2 : 0; c < data.outputs[bus].numChannels; ++c)
      write(channel(bus, c), 0, nullptr, n);
  }
}

tresult PLUGIN_API Component::process(Vst::ProcessData& data) {
  // Counted out last, once the call touches nothing of ours any more.
  struct Counted {
    std::atomic<int>& n;
    explicit Counted(std::atomic<int>& calls) : n(calls) { n.fetch_add(1, std::memory_order_acq_rel); }
    ~Counted() { n.fetch_sub(1, std::memory_order_acq_rel); }
  } counted(mProcessCalls);
  // This thread is the plug-in's audio thread until the call returns, and no longer; parameter
  // changes made meanwhile reach the host through this block's output changes (processData).
  const IPlugVST3::ProcessScope audioThread(*mPlug, &data);
  num::ScopedFlushDenormals ftz;
  const int64_t now = steadyUs();
  const int64_t last = mLastBlockAt.exchange(now, std::memory_order_acq_rel);
  mBlockPeriod.store(std::clamp<int64_t>(now - last, 0, kMaxBlockPeriodUs), std::memory_order_release);
  processParameterChanges(data.inputParameterChanges);
  processEvents(data.inputEvents);
  processTimeInfo(data.processContext);
  render(data);
  sendMidiOut(data.outputEvents);
  reportValues(data.outputParameterChanges);
  return kResultOk;
}

uint32 PLUGIN_API Component::getTailSamples() {
  const int tail = mPlug->GetTailSize();
  return tail > 0 ? static_cast<uint32>(tail) : Vst::kNoTail;
}

// ---- IEditController ----

tresult PLUGIN_API Component::setComponentState(IBStream*) {
  return kResultOk;  // the component's own setState has already applied it
}

int32 PLUGIN_API Component::getParameterCount() {
  return mPlug->NParams() + 2 + kNumMidiParams;
}

tresult PLUGIN_API Component::getParameterInfo(int32 index, Vst::ParameterInfo& info) {
  std::memset(&info, 0, sizeof info);
  const int nParams = mPlug->NParams();
  info.unitId = Vst::kRootUnitId;
  if (index >= 0 && index < nParams) {
    const IParam* p = mPlug->GetParam(index);
    info.id = static_cast<Vst::ParamID>(index);
    copyName(info.title, p->GetName());
    copyName(info.shortTitle, p->GetName());
    copyName(info.units, p->GetLabel());
    info.stepCount = p->GetStepCount();
    info.defaultNormalizedValue = mDeclaredDefaults[static_cast<size_t>(index)];
    info.flags = p->GetCanAutomate() ? Vst::ParameterInfo::kCanAutomate : 0;
    if (p->Type() == IParam::kTypeEnum) info.flags |= Vst::ParameterInfo::kIsList;
    return kResultOk;
  }
  if (index == nParams) {
    info.id = kBypassParam;
    copyName(info.title, "Bypass");
    copyName(info.shortTitle, "Bypass");
    info.stepCount = 1;
    info.flags = Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass;
    return kResultOk;
  }
  if (index == nParams + 1) {
    info.id = kProgramParam;
    copyName(info.title, "Program");
    copyName(info.shortTitle, "Program");
    info.stepCount = mPlug->NPresets() > 1 ? mPlug->NPresets() - 1 : 0;
    info.flags = Vst::ParameterInfo::kIsProgramChange | Vst::ParameterInfo::kIsList;
    return kResultOk;
  }
  const int k = index - nParams - 2;
  if (k >= 0 && k < kNumMidiParams) {
    char buf[32];
    info.id = kMidiParamStart + static_cast<Vst::ParamID>(k);
    copyName(info.title, midiParamName(k, buf, sizeof buf));
    copyName(info.shortTitle, midiParamName(k, buf, sizeof buf));
    info.defaultNormalizedValue = k == Vst::kPitchBend ? 0.5 : 0.0;
    info.flags = Vst::ParameterInfo::kIsReadOnly | Vst::ParameterInfo::kIsHidden;
    return kResultOk;
  }
  return kInvalidArgument;
}

tresult PLUGIN_API Component::getParamStringByValue(Vst::ParamID id, Vst::ParamValue v,
                                                    Vst::String128 string) {
  if (id < static_cast<Vst::ParamID>(mPlug->NParams())) {
    WDL_String s;
    mPlug->GetParam(static_cast<int>(id))->GetDisplay(v, true, s);
    toString128(s.Get(), string);
    return kResultOk;
  }
  if (id == kProgramParam) {
    const int i = num::nearestIntClamped(v * (mPlug->NPresets() - 1), 0, mPlug->NPresets() - 1);
    toString128(mPlug->GetPresetName(i), string);
    return kResultOk;
  }
  if (id == kBypassParam) {
    toString128(v >= 0.5 ? "on" : "off", string);
    return kResultOk;
  }
  if (id >= kMidiParamStart && id < kMidiParamStart + kNumMidiParams) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", to7Bit(v));
    toString128(buf, string);
    return kResultOk;
  }
  return kInvalidArgument;
}

tresult PLUGIN_API Component::getParamValueByString(Vst::ParamID id, Vst::TChar* string,
                                                    Vst::ParamValue& valueNormalized) {
  if (id >= static_cast<Vst::ParamID>(mPlug->NParams()) || !string) return kResultFalse;
  const IParam* p = mPlug->GetParam(static_cast<int>(id));
  const std::string text = fromTChar(string);
  // A display text names its value exactly; otherwise the text is a number.
  for (int i = 0; i < p->NDisplayTexts(); ++i) {
    double value = 0;
    const char* t = p->GetDisplayTextAtIdx(i, &value);
    if (t && text == t) {
      valueNormalized = p->ToNormalized(value);
      return kResultOk;
    }
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(value)) return kResultFalse;
  valueNormalized = p->ToNormalized(value);
  return kResultOk;
}

Vst::ParamValue PLUGIN_API Component::normalizedParamToPlain(Vst::ParamID id, Vst::ParamValue v) {
  if (id < static_cast<Vst::ParamID>(mPlug->NParams()))
    return mPlug->GetParam(static_cast<int>(id))->FromNormalized(v);
  if (id == kProgramParam) return num::nearestInt(v * (mPlug->NPresets() - 1));
  return v;
}

Vst::ParamValue PLUGIN_API Component::plainParamToNormalized(Vst::ParamID id, Vst::ParamValue v) {
  if (id < static_cast<Vst::ParamID>(mPlug->NParams()))
    return mPlug->GetParam(static_cast<int>(id))->ToNormalized(v);
  if (id == kProgramParam) return mPlug->NPresets() > 1 ? v / (mPlug->NPresets() - 1) : 0.0;
  return v;
}

Vst::ParamValue PLUGIN_API Component::getParamNormalized(Vst::ParamID id) {
  if (id < static_cast<Vst::ParamID>(mPlug->NParams()))
    return mPlug->GetParam(static_cast<int>(id))->GetNormalized();
  if (id == kBypassParam) return mPlug->GetBypassed() ? 1.0 : 0.0;
  // Where a program change is taking the instance: a host that reads this back sends it on to
  // the processor (Ardour does after a restart), and the old number would undo the change.
  if (id == kProgramParam) return plainParamToNormalized(kProgramParam, mPlug->TargetPresetIdx());
  if (id >= kMidiParamStart && id < kMidiParamStart + kNumMidiParams)
    return mMidiParamValues[id - kMidiParamStart].load(std::memory_order_relaxed);
  return 0.0;
}

tresult PLUGIN_API Component::setParamNormalized(Vst::ParamID id, Vst::ParamValue v) {
  const HostCall call(*this);
  if (!std::isfinite(v)) return kInvalidArgument;
  if (id < static_cast<Vst::ParamID>(mPlug->NParams())) {
    // The controller side only moves the parameter (the editor's controls follow it at their next
    // idle tick); the processor side applies it.
    IParam* p = mPlug->GetParam(static_cast<int>(id));
    p->SetNormalized(v);
    hostHas(static_cast<int>(id), p->GetNormalized());
    return kResultOk;
  }
  if (id == kBypassParam) {
    mPlug->SetBypassed(v >= 0.5);
    return kResultOk;
  }
  if (id == kProgramParam) {
    // Off the main thread this is a host's copy of a MIDI program change that it also queues for
    // the processor (Ardour does so from the thread that processes): that copy takes the MIDI
    // path with its ignore setting, and nothing is recalled here.
    if (!onMainThread()) return kResultOk;
    const int n = mPlug->NPresets();
    const int i = num::nearestIntClamped(v * (n - 1), 0, n > 0 ? n - 1 : 0);
    // A choice from the host's program list. The host may hold a lock of its own around this
    // call that its restartComponent takes too: the notice is only kept.
    mProgramFromController.store(i, std::memory_order_release);
    try {
      if (i != mPlug->GetCurrentPresetIdx() && mPlug->RestorePreset(i)) InformHostOfParamValuesChanged();
    } catch (...) {
      // A recall that ran out of memory part way: the host is told of whatever it changed.
      InformHostOfParamValuesChanged();
      return kInternalError;
    }
    return kResultOk;
  }
  if (id >= kMidiParamStart && id < kMidiParamStart + kNumMidiParams) {
    mMidiParamValues[id - kMidiParamStart].store(v, std::memory_order_relaxed);
    return kResultOk;
  }
  return kInvalidArgument;
}

tresult PLUGIN_API Component::setComponentHandler(Vst::IComponentHandler* handler) {
  if (handler == mHandler) return kResultOk;
  // The notice thread reads the handler under the lock; the host's counts are kept outside it.
  if (handler) handler->addRef();
  Vst::IComponentHandler* old = handler;
  {
    std::lock_guard<std::mutex> g(mNoticeLock);
    std::swap(old, mHandler);
    // A new handler has heard nothing yet; it reads the list when it needs it.
    mProgramListRevisionSeen = mPlug->PresetListRevision();
  }
  if (old) old->release();
  return kResultOk;
}

IPlugView* PLUGIN_API Component::createView(FIDString name) {
  if (!name || std::strcmp(name, Vst::ViewType::kEditor) != 0) return nullptr;
  try {
    return createEditorView(*mPlug, static_cast<Vst::IComponent*>(this), [this] { return mHandler; },
                            &mViewsWithTimers);
  } catch (...) {
    return nullptr;  // nothing thrown reaches the host
  }
}

// ---- IMidiMapping ----

tresult PLUGIN_API Component::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                          Vst::CtrlNumber cc, Vst::ParamID& id) {
  // The instrument ignores the channel, so every channel maps to the same parameters.
  if (busIndex != 0 || channel < 0 || channel > 15) return kResultFalse;
  if (cc < 0 || cc >= kNumMidiParams) return kResultFalse;
  id = kMidiParamStart + static_cast<Vst::ParamID>(cc);
  return kResultTrue;
}

// ---- IUnitInfo ----

int32 PLUGIN_API Component::getUnitCount() { return 1; }

tresult PLUGIN_API Component::getUnitInfo(int32 unitIndex, Vst::UnitInfo& info) {
  if (unitIndex != 0) return kInvalidArgument;
  std::memset(&info, 0, sizeof info);
  info.id = Vst::kRootUnitId;
  info.parentUnitId = Vst::kNoParentUnitId;
  copyName(info.name, mPlug->GetConfig().pluginName);
  info.programListId = mPlug->NPresets() > 0 ? kProgramListId : Vst::kNoProgramListId;
  return kResultOk;
}

int32 PLUGIN_API Component::getProgramListCount() { return mPlug->NPresets() > 0 ? 1 : 0; }

tresult PLUGIN_API Component::getProgramListInfo(int32 listIndex, Vst::ProgramListInfo& info) {
  if (listIndex != 0 || mPlug->NPresets() <= 0) return kInvalidArgument;
  std::memset(&info, 0, sizeof info);
  info.id = kProgramListId;
  copyName(info.name, "Programs");
  info.programCount = mPlug->NPresets();
  return kResultOk;
}

tresult PLUGIN_API Component::getProgramName(Vst::ProgramListID listId, int32 programIndex,
                                             Vst::String128 name) {
  if (listId != kProgramListId || programIndex < 0 || programIndex >= mPlug->NPresets())
    return kInvalidArgument;
  toString128(mPlug->GetPresetName(programIndex), name);
  return kResultOk;
}

tresult PLUGIN_API Component::getProgramInfo(Vst::ProgramListID, int32, Vst::CString,
                                             Vst::String128) {
  return kResultFalse;  // no attributes beyond the name
}

tresult PLUGIN_API Component::hasProgramPitchNames(Vst::ProgramListID, int32) {
  return kResultFalse;
}

tresult PLUGIN_API Component::getProgramPitchName(Vst::ProgramListID, int32, int16,
                                                  Vst::String128) {
  return kResultFalse;
}

Vst::UnitID PLUGIN_API Component::getSelectedUnit() { return Vst::kRootUnitId; }

tresult PLUGIN_API Component::selectUnit(Vst::UnitID unitId) {
  return unitId == Vst::kRootUnitId ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Component::getUnitByBus(Vst::MediaType, Vst::BusDirection, int32, int32,
                                           Vst::UnitID& unitId) {
  unitId = Vst::kRootUnitId;
  return kResultOk;
}

tresult PLUGIN_API Component::setUnitProgramData(int32, int32, IBStream*) {
  return kNotImplemented;  // programs come from banks and program files
}

// ---- IProcessContextRequirements ----

uint32 PLUGIN_API Component::getProcessContextRequirements() {
  // The tempo clock reads the tempo, the musical position and whether the transport plays.
  using R = Vst::IProcessContextRequirements;
  return R::kNeedTempo | R::kNeedProjectTimeMusic | R::kNeedTransportState;
}

// ---- IHostBridge ----

void Component::InformHostOfParamValuesChanged() {
  mValuesNotices.fetch_add(1, std::memory_order_acq_rel);
  // The audio thread takes no lock: its block reports the values, or the next notice wakes.
  if (mPlug->GetThreadRole() != ThreadRole::Process) wakeNotifier();
}

void Component::DrainNotices() {
  // Only from the main thread's timers (the host's run loop), never from inside a host's call.
  if (mPlug->GetThreadRole() != ThreadRole::Main) return;
  Notice n;
  {
    std::lock_guard<std::mutex> g(mNoticeLock);
    const uint32_t notices = mValuesNotices.load(std::memory_order_acquire);
    n = takeNotice(notices != mValuesRestarted && restartDue(notices), true);
  }
  sendNotice(n);
}

bool Component::hostProcessing(int64_t now) const {
  constexpr int64_t kSlackUs = 10000;
  return now < mLastBlockAt.load(std::memory_order_acquire) + 4 * mBlockPeriod.load(std::memory_order_acquire) + kSlackUs;
}

bool Component::restartDue(uint32_t notices) {
  const int64_t now = steadyUs();
  if (notices != mValuesSeen) {
    mValuesSeen = notices;
    mValuesSeenAt = now;
  }
  // A host reads the values back at once: not while a program change is half way (a few
  // milliseconds). One that never settles (its request lost) is not waited for forever.
  constexpr int kMostUnsettledDrains = 100;
  if (!mPlug->ProgramSettled() && ++mUnsettledDrains < kMostUnsettledDrains) return false;
  // While the host processes, its next block carries the values first, as output changes: a
  // host that takes them from there (Ardour) then finds nothing changed when it reads them back
  // at the restart, and takes the program it chose as unmodified. The host counts as processing
  // while its next block is due (a few of its block periods since the last one); a host that
  // stops, or whose blocks do not carry the values within a quarter of a second, is restarted all
  // the same (a JUCE host takes the values only from the restart).
  constexpr int64_t kBlockWaitUs = 250000;
  const bool reported = !before(mValuesReported.load(std::memory_order_acquire), notices);
  // A host held in our own call (a slow recall) could not process meanwhile: one that processed
  // shortly before it counts as processing from the moment these notices were first seen.
  constexpr int64_t kHeldCallUs = 1000000;
  const int64_t lastBlock = mLastBlockAt.load(std::memory_order_acquire);
  const bool processing =
      hostProcessing(now) || (lastBlock > 0 && mValuesSeenAt - lastBlock < kHeldCallUs &&
                              hostProcessing(now - (mValuesSeenAt - lastBlock)));
  if (processing && !reported && now - mValuesSeenAt < kBlockWaitUs) return false;
  mUnsettledDrains = 0;
  mValuesRestarted = notices;
  // The host reads every value back now.
  if (mHandler)
    for (int i = 0; i < mPlug->NParams(); ++i) hostHas(i, mPlug->GetParam(i)->GetNormalized());
  return true;
}

tresult PLUGIN_API Component::DrainTimer::queryInterface(const TUID iid, void** obj) {
  if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
    *obj = static_cast<Linux::ITimerHandler*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

void Component::dropRunLoop() {
  if (!mRunLoop) return;
  mRunLoop->unregisterTimer(&mDrainTimer);
  mRunLoop->release();
  mRunLoop = nullptr;
}

void Component::reportValues(Vst::IParameterChanges* out) {
  const uint32_t notices = mValuesNotices.load(std::memory_order_acquire);
  if (!out || notices == mValuesReported.load(std::memory_order_relaxed) || !mPlug->ProgramSettled()) return;
  bool all = true;
  for (int i = 0; i < mPlug->NParams(); ++i) {
    const double v = mPlug->GetParam(i)->GetNormalized();
    if (v == mHostValues[static_cast<size_t>(i)].load(std::memory_order_relaxed)) continue;
    int32 at = 0, point = 0;
    Vst::IParamValueQueue* q = out->addParameterData(static_cast<Vst::ParamID>(i), at);
    if (!q || q->addPoint(0, v, point) != kResultOk) {
      all = false;  // the host's list is full: the rest in the next block
      continue;
    }
    hostHas(i, v);
  }
  if (all) mValuesReported.store(notices, std::memory_order_release);
}

Component::Notice Component::takeNotice(bool paramValuesChanged, bool withList) {
  Notice n;
  if (withList) {
    const uint64_t revision = mPlug->PresetListRevision();
    n.list = revision != mProgramListRevisionSeen;
    // One change since the host last heard (a rename): that program; more (a bank): all of them.
    n.program = revision - mProgramListRevisionSeen == 1 ? mPlug->LastChangedPresetIdx() : -1;
    if (mPlug->PresetListRevision() != revision) n.program = -1;  // another change came meanwhile
    mProgramListRevisionSeen = revision;
  }
  n.restart = paramValuesChanged;
  if (!mHandler || (!n.restart && !n.list)) return Notice();
  // Counting a reference is no call into the host's work; the calls come after the lock.
  n.handler = mHandler;
  n.handler->addRef();
  return n;
}

void Component::sendNotice(const Notice& n) {
  if (!n.handler) return;
  if (n.restart) n.handler->restartComponent(Vst::kParamValuesChanged);
  Vst::IUnitHandler* units = nullptr;
  if (n.list &&
      n.handler->queryInterface(Vst::IUnitHandler::iid, reinterpret_cast<void**>(&units)) == kResultOk &&
      units) {
    units->notifyProgramListChange(kProgramListId, n.program >= 0 ? n.program : Vst::kAllProgramInvalid);
    units->release();
  }
  n.handler->release();
}

void Component::wakeNotifier() {
  std::lock_guard<std::mutex> g(mNoticeLock);
  if (!mNotifierWanted || mNotifierStop) return;
  if (!mNotifier.joinable()) {
    try {
      mNotifier = std::thread([this] { notifierLoop(); });
    } catch (...) {
      mNotifierWanted = false;  // no thread to be had: the notices wait for an editor or a block
      return;
    }
  }
  mNoticeWake.notify_one();
}

void Component::stopNotifier() {
  std::thread t;
  {
    std::lock_guard<std::mutex> g(mNoticeLock);
    mNotifierStop = true;
    t.swap(mNotifier);
  }
  mNoticeWake.notify_all();
  if (t.joinable()) t.join();
}

void Component::notifierLoop() {
  // JUCE 7 hosts give no moment on their main thread without an open editor (their run loop comes
  // only with a view), and pluginval sets the program with nothing processing, then compares its
  // copy of the values with the state it saved: the restart has to come from a thread of ours.
  // JUCE carries a restart from another thread out later on its message thread, where it reads
  // the values back.
  std::unique_lock<std::mutex> lock(mNoticeLock);
  while (!mNotifierStop) {
    const uint32_t notices = mValuesNotices.load(std::memory_order_acquire);
    // Kept notices the host has heard of neither through a restart nor through a block. Those a
    // block carried wait for a main-thread moment: Ardour, which always processes, takes the
    // values from its blocks and is never called from here.
    const bool pending = notices != mValuesRestarted &&
                         before(mValuesReported.load(std::memory_order_acquire), notices);
    if (!pending) {
      mNoticeWake.wait(lock);
      continue;
    }
    // An editor's timers pass it on from the main thread. The host's own call has to return
    // first. A host that processes takes the values with its next block; one that stops before
    // any block carried them hears the restart. Looked at again at a run loop timer's pace.
    const int64_t now = steadyUs();
    const bool processing = hostProcessing(now);
    const bool forTheHost = processing || mHostCalls.load(std::memory_order_acquire) > 0;
    if (forTheHost) mHeldForTheHost.fetch_add(1, std::memory_order_acq_rel);
    if (forTheHost || mViewsWithTimers.load(std::memory_order_acquire) > 0 || !restartDue(notices)) {
      mNoticeWake.wait_for(lock, std::chrono::milliseconds(processing ? 50 : 10));
      continue;
    }
    const Notice n = takeNotice(true, false);
    lock.unlock();
    sendNotice(n);
    lock.lock();
  }
}

void Component::InformHostOfParamChange(int idx, double normalized) {
  const Vst::ParamID id = static_cast<Vst::ParamID>(idx);
  if (Vst::ProcessData* data = processData()) {
    // Inside the process call: the host takes the change with the block.
    if (!data->outputParameterChanges) return;
    int32 at = 0;
    if (Vst::IParamValueQueue* q = data->outputParameterChanges->addParameterData(id, at)) {
      int32 point = 0;
      if (q->addPoint(0, normalized, point) == kResultOk) hostHas(idx, normalized);
    }
    return;
  }
  if (!mHandler) return;
  hostHas(idx, normalized);
  if (idx == mGestureParam) {
    mHandler->performEdit(id, normalized);
    return;
  }
  mHandler->beginEdit(id);
  mHandler->performEdit(id, normalized);
  mHandler->endEdit(id);
}

void Component::InformHostOfProgramChange(int program) {
  // The host hands the edit on to the processor: that copy is of a choice already carried out.
  mProgramFromController.store(program, std::memory_order_release);
  InformHostOfParamChange(static_cast<int>(kProgramParam), plainParamToNormalized(kProgramParam, program));
}

void Component::BeginInformHostOfParamChange(int idx) {
  mGestureParam = idx;
  if (mHandler) mHandler->beginEdit(static_cast<Vst::ParamID>(idx));
}

void Component::EndInformHostOfParamChange(int idx) {
  if (mHandler) mHandler->endEdit(static_cast<Vst::ParamID>(idx));
  if (idx == mGestureParam) mGestureParam = -1;
}

}  // namespace iplug::vst3
