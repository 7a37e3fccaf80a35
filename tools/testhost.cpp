// A headless VST 3 host for the built module: loads it as a host does, checks the factory and the
// class, creates and sets up an instance, plays a note through it, saves and restores its state,
// and unloads it. Exits with 0 when every check passes.
//
//   velkaris_testhost <path of Velkaris.so>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "velkaris.param.ids.h"
#include "vst3host.h"

using namespace Steinberg;
using namespace vst3host;

namespace {

int gFailures = 0;

#define CHECK(cond)                                                          \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++gFailures;                                                           \
    }                                                                        \
  } while (0)

std::string narrow(const Vst::TChar* s) {
  std::string out;
  for (int i = 0; s[i] && i < 128; ++i) out += s[i] < 0x80 ? static_cast<char>(s[i]) : '?';
  return out;
}


struct Render {
  std::vector<double> left;  // the whole left channel
  bool finite = true;
  double sumSquares = 0;
  size_t samples = 0;
  double rms() const { return samples ? std::sqrt(sumSquares / static_cast<double>(samples)) : 0; }
};

// Plays blocks with a note-on at `noteBlock` and its note-off four blocks later.
template <class T>
Render play(Vst::IAudioProcessor* proc, int32 sampleSize, int blocks, int blockSize, int noteBlock) {
  Render r;
  std::vector<T> left(static_cast<size_t>(blockSize)), right(static_cast<size_t>(blockSize));
  T* channels[2] = {left.data(), right.data()};
  Vst::AudioBusBuffers out;
  out.numChannels = 2;
  if constexpr (sizeof(T) == 4)
    out.channelBuffers32 = reinterpret_cast<Vst::Sample32**>(channels);
  else
    out.channelBuffers64 = reinterpret_cast<Vst::Sample64**>(channels);
  Vst::ProcessContext ctx{};
  ctx.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kPlaying |
              Vst::ProcessContext::kProjectTimeMusicValid;
  ctx.sampleRate = 48000;
  ctx.tempo = 120;
  for (int b = 0; b < blocks; ++b) {
    EventList in, outEvents;
    ParamChanges inParams, outParams;
    if (b == noteBlock || b == noteBlock + 4) {
      Vst::Event e{};
      e.busIndex = 0;
      e.sampleOffset = 10;
      if (b == noteBlock) {
        e.type = Vst::Event::kNoteOnEvent;
        e.noteOn = {0, 69, 0.f, 0.8f, 0, -1};
      } else {
        e.type = Vst::Event::kNoteOffEvent;
        e.noteOff = {0, 69, 0.f, -1, 0.f};
      }
      in.events.push_back(e);
    }
    std::fill(left.begin(), left.end(), T(1234));  // the plug-in must overwrite every sample
    std::fill(right.begin(), right.end(), T(1234));
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = sampleSize;
    data.numSamples = blockSize;
    data.numOutputs = 1;
    data.outputs = &out;
    data.inputEvents = &in;
    data.outputEvents = &outEvents;
    data.inputParameterChanges = &inParams;
    data.outputParameterChanges = &outParams;
    data.processContext = &ctx;
    CHECK(proc->process(data) == kResultOk);
    for (int s = 0; s < blockSize; ++s) r.left.push_back(static_cast<double>(left[static_cast<size_t>(s)]));
    for (int s = 0; s < blockSize; ++s)
      for (T* c : channels) {
        const double v = static_cast<double>(c[s]);
        if (!std::isfinite(v) || std::fabs(v) > 100.0) r.finite = false;
        r.sumSquares += v * v;
        ++r.samples;
      }
    ctx.projectTimeSamples += blockSize;
    ctx.projectTimeMusic += blockSize / 24000.0;
  }
  return r;
}

// One block without audio that carries the host's automation of parameter id to value.
void automate(Vst::IAudioProcessor* proc, Vst::ParamID id, double value) {
  ParamChanges changes;
  int32 at = 0, point = 0;
  changes.addParameterData(id, at)->addPoint(0, value, point);
  Vst::AudioBusBuffers out;
  Vst::ProcessData data;
  data.symbolicSampleSize = Vst::kSample64;
  data.numSamples = 0;  // a parameter flush
  data.numOutputs = 0;
  data.outputs = &out;
  data.inputParameterChanges = &changes;
  CHECK(proc->process(data) == kResultOk);
  // A wave-table change from the audio thread is built by the instrument's worker thread; the
  // voices keep the old table until the new one is published. Give the worker time to finish.
  if (id == param::kOsc1WaveTable || id == param::kOsc2WaveTable || id == param::kOsc3WaveTable)
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Amplitude at frequency hz in samples [from, to), by a single DFT bin (Hann window).
double amplitudeAt(const std::vector<double>& x, size_t from, size_t to, double hz, double rate) {
  double re = 0, im = 0, wsum = 0;
  const double n = static_cast<double>(to - from);
  for (size_t i = from; i < to && i < x.size(); ++i) {
    const double k = static_cast<double>(i - from);
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * k / n);
    const double ph = 2 * M_PI * hz * k / rate;
    re += w * x[i] * std::cos(ph);
    im += w * x[i] * std::sin(ph);
    wsum += w;
  }
  return 2 * std::sqrt(re * re + im * im) / wsum;
}

// Level of samples [from, to) of the left channel.
double rms(const std::vector<double>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to && i < x.size(); ++i) sum += x[i] * x[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

// Frequency from the rising zero crossings of samples [from, to), interpolated between samples.
double pitch(const std::vector<double>& x, size_t from, size_t to, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to && i < x.size(); ++i)
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  return crossings > 1 ? rate * (crossings - 1) / (last - first) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  static const char kUsage[] =
      "usage: %s <path of Velkaris.so> [--curl-hidden]\n"
      "Loads the module as a host does, checks its factory, parameters, state and sound.\n"
      "  --curl-hidden  run where libcurl cannot be loaded (checks that it really cannot)\n";
  // An option where the module belongs is a request for help, never a file to load.
  if (argc >= 2 && argv[1][0] == '-') {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::fprintf(help ? stdout : stderr, kUsage, argv[0]);
    return help ? 0 : 2;
  }
  const bool curlHidden = argc == 3 && std::strcmp(argv[2], "--curl-hidden") == 0;
  if (argc != 2 && !curlHidden) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  // Run with the library made unavailable (a library path whose libcurl cannot load): make sure
  // it really is, or this run would prove nothing.
  if (curlHidden)
    for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4"})
      if (void* curl = dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
        std::fprintf(stderr, "%s is still available: nothing is hidden\n", name);
        dlclose(curl);
        return 1;
      }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  using EntryFn = bool (*)(void*);
  using ExitFn = bool (*)();
  using FactoryFn = IPluginFactory* (*)();
  auto entry = reinterpret_cast<EntryFn>(dlsym(module, "ModuleEntry"));
  auto exitFn = reinterpret_cast<ExitFn>(dlsym(module, "ModuleExit"));
  auto getFactory = reinterpret_cast<FactoryFn>(dlsym(module, "GetPluginFactory"));
  CHECK(entry && exitFn && getFactory);
  if (!entry || !exitFn || !getFactory) return 1;
  // Nothing of the instrument's own leaks out of the module.
  CHECK(dlsym(module, "_ZN8Velkaris7OnResetEv") == nullptr);
  CHECK(dlsym(module, "_ZN5iplug8MakePlugERKNS_12InstanceInfoE") == nullptr);

  CHECK(entry(module));

  // ---- the factory and its class ----
  IPluginFactory* factory = getFactory();
  CHECK(factory != nullptr);
  if (!factory) return 1;
  IPluginFactory* again = getFactory();
  CHECK(again == factory);
  CHECK(again->release() == 1);  // the second call only added a reference

  PFactoryInfo fi;
  CHECK(factory->getFactoryInfo(&fi) == kResultOk);
  CHECK(std::strcmp(fi.vendor, "Quorvel Music") == 0);
  CHECK(fi.flags == PFactoryInfo::kUnicode && fi.flags == 16);
  CHECK(factory->countClasses() == 1);

  IPluginFactory2* factory2 = nullptr;
  CHECK(factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)) == kResultOk);
  PClassInfo2 ci;
  CHECK(factory2 && factory2->getClassInfo2(0, &ci) == kResultOk);
  const uint8_t expectedCid[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                   'Q',  'u',  'V',  'o',  'v',  'l',  'k',  'r'};
  CHECK(std::memcmp(ci.cid, expectedCid, 16) == 0);
  CHECK(ci.cardinality == 0x7FFFFFFF);
  CHECK(std::strcmp(ci.category, "Audio Module Class") == 0);
  CHECK(std::strcmp(ci.name, "Velkaris") == 0);
  CHECK(ci.classFlags == 2);
  CHECK(std::strcmp(ci.subCategories, "Instrument|Synth") == 0);
  CHECK(ci.vendor[0] == 0);
  CHECK(std::strcmp(ci.version, "1.1.5") == 0);
  CHECK(std::strcmp(ci.sdkVersion, "VST 3.7.3") == 0);
  PClassInfo ci1;
  CHECK(factory->getClassInfo(1, &ci1) != kResultOk);
  if (factory2) factory2->release();

  // An unknown class id creates nothing.
  void* none = nullptr;
  TUID wrong = {};
  CHECK(factory->createInstance(wrong, Vst::IComponent::iid, &none) != kResultOk && none == nullptr);

  // ---- one instance ----
  Vst::IComponent* component = nullptr;
  CHECK(factory->createInstance(reinterpret_cast<const char*>(expectedCid), Vst::IComponent::iid,
                                reinterpret_cast<void**>(&component)) == kResultOk);
  if (!component) return 1;
  vst3host::HostApp host("Velkaris Test Host");
  CHECK(component->initialize(&host) == kResultOk);

  Vst::IAudioProcessor* proc = nullptr;
  Vst::IEditController* ctrl = nullptr;
  Vst::IMidiMapping* midiMap = nullptr;
  CHECK(component->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&proc)) == kResultOk);
  CHECK(component->queryInterface(Vst::IEditController::iid, reinterpret_cast<void**>(&ctrl)) == kResultOk);
  CHECK(component->queryInterface(Vst::IMidiMapping::iid, reinterpret_cast<void**>(&midiMap)) == kResultOk);
  if (!proc || !ctrl || !midiMap) return 1;

  CHECK(component->getBusCount(Vst::kAudio, Vst::kInput) == 0);
  CHECK(component->getBusCount(Vst::kAudio, Vst::kOutput) == 1);
  CHECK(component->getBusCount(Vst::kEvent, Vst::kInput) == 1);
  Vst::BusInfo bus;
  CHECK(component->getBusInfo(Vst::kAudio, Vst::kOutput, 0, bus) == kResultOk && bus.channelCount == 2);

  // Parameters: the instrument's first, by index, then the host-side extras. A host finds the
  // program parameter by its flag.
  const int32 nParams = ctrl->getParameterCount();
  CHECK(nParams >= kNumParams);
  int programParams = 0;
  Vst::ParamID programParam = 0;
  for (int32 i = 0; i < nParams; ++i) {
    Vst::ParameterInfo pi;
    CHECK(ctrl->getParameterInfo(i, pi) == kResultOk);
    if (i < kNumParams) {
      CHECK(pi.id == static_cast<Vst::ParamID>(i));
      CHECK(pi.title[0] != 0);
      if (i >= param::kFirstReserved) CHECK(narrow(pi.title) == "reserved");
    }
    if (pi.flags & Vst::ParameterInfo::kIsProgramChange) {
      ++programParams;
      programParam = pi.id;
      CHECK(pi.stepCount == 63);
    }
  }
  CHECK(programParams == 1);
  Vst::ParameterInfo p0;
  CHECK(ctrl->getParameterInfo(0, p0) == kResultOk && narrow(p0.title) == "Volume");
  Vst::ParameterInfo p11;
  CHECK(ctrl->getParameterInfo(param::kOsc1WaveTable, p11) == kResultOk && narrow(p11.title) == "Wave Table 1");
  Vst::ParamID ccParam = 0;
  CHECK(midiMap->getMidiControllerAssignment(0, 0, Vst::kPitchBend, ccParam) == kResultTrue);
  CHECK(midiMap->getMidiControllerAssignment(0, 0, 200, ccParam) != kResultTrue);

  // The host's program parameter recalls a program.
  CHECK(ctrl->setParamNormalized(programParam, 5 / 63.0) == kResultOk);
  CHECK(std::fabs(ctrl->getParamNormalized(programParam) - 5 / 63.0) < 1e-9);
  // Its display names the program as the program list does.
  Vst::String128 programName = {};
  CHECK(ctrl->getParamStringByValue(programParam, 5 / 63.0, programName) == kResultOk);
  Vst::IUnitInfo* units = nullptr;
  CHECK(component->queryInterface(Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)) == kResultOk);
  if (units) {
    Vst::UnitInfo unit;
    CHECK(units->getUnitInfo(0, unit) == kResultOk);
    Vst::ProgramListInfo list;
    CHECK(units->getProgramListInfo(0, list) == kResultOk && list.programCount == 64);
    CHECK(unit.programListId == list.id);
    Vst::String128 listName = {};
    CHECK(units->getProgramName(list.id, 5, listName) == kResultOk);
    CHECK(narrow(listName) == narrow(programName));
    units->release();
  }
  // The measurements below expect the default sound: the factory bank's last program, "Init".
  CHECK(ctrl->setParamNormalized(programParam, 1.0) == kResultOk);
  CHECK(ctrl->getParamNormalized(programParam) == 1.0);
  CHECK(ctrl->getParamStringByValue(programParam, 1.0, programName) == kResultOk && narrow(programName) == "Init");

  // ---- processing at 48 kHz ----
  Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
  CHECK(proc->setBusArrangements(nullptr, 0, &stereo, 1) == kResultTrue);
  Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono;
  CHECK(proc->setBusArrangements(nullptr, 0, &mono, 1) != kResultTrue);
  CHECK(proc->canProcessSampleSize(Vst::kSample32) == kResultTrue);
  CHECK(proc->canProcessSampleSize(Vst::kSample64) == kResultTrue);
  Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 256, 48000.0};
  CHECK(proc->setupProcessing(setup) == kResultOk);
  CHECK(component->activateBus(Vst::kAudio, Vst::kOutput, 0, true) == kResultOk);
  CHECK(component->activateBus(Vst::kEvent, Vst::kInput, 0, true) == kResultOk);
  CHECK(component->setActive(true) == kResultOk);
  CHECK(proc->setProcessing(true) == kResultOk);
  const Render r32 = play<float>(proc, Vst::kSample32, 40, 256, 2);
  CHECK(r32.finite);
  {
    // Silence before the note, an A (note 69) while it is held.
    const double before = rms(r32.left, 0, 2 * 256);
    const double held = rms(r32.left, 3 * 256, 6 * 256);
    const double hz = pitch(r32.left, 3 * 256, 6 * 256, 48000.0);
    std::printf("32-bit: rms before the note %.3g, while held %.4g, pitch %.2f Hz\n", before, held, hz);
    CHECK(before == 0.0);
    CHECK(held > 0.01);
    const double octave = std::log2(hz / 440.0);  // any octave of A, within 5 cents
    CHECK(hz > 0 && std::fabs(octave - std::round(octave)) < 5.0 / 1200.0);
  }
  CHECK(proc->setProcessing(false) == kResultOk);
  CHECK(component->setActive(false) == kResultOk);

  setup.symbolicSampleSize = Vst::kSample64;
  CHECK(proc->setupProcessing(setup) == kResultOk);
  CHECK(component->setActive(true) == kResultOk);
  CHECK(proc->setProcessing(true) == kResultOk);
  const Render r64 = play<double>(proc, Vst::kSample64, 40, 256, 2);
  CHECK(r64.finite);
  std::printf("64-bit: rms %.6g (32-bit %.6g)\n", r64.rms(), r32.rms());
  // The same notes at the same rate sound the same at either sample size.
  CHECK(std::fabs(r64.rms() - r32.rms()) < 1e-3 * r32.rms() + 1e-9);

  // A table read from the bundle's wave data (22: the first resynthesised one) sounds unlike the
  // default table: a missing file would leave the table as it was, so the module found its
  // resources.
  {
    // Harmonics 2..8 against the fundamental of a held A with Wave Table 1 set to id.
    auto measure = [&] {
      const Render r = play<double>(proc, Vst::kSample64, 12, 256, 2);
      CHECK(r.finite);
      const double f1 = amplitudeAt(r.left, 3 * 256, 9 * 256, 440.0, 48000.0);
      double upper = 0;
      for (int h = 2; h <= 8; ++h) upper += amplitudeAt(r.left, 3 * 256, 9 * 256, 440.0 * h, 48000.0);
      CHECK(f1 > 0.01);
      return f1 > 0 ? upper / f1 : 0.0;
    };
    auto differs = [](double a, double b) { return std::fabs(a - b) > 0.1 * b; };
    automate(proc, param::kOsc1WaveTable, 0.0);
    const double builtIn = measure();
    // The worker builds the new table while the voices keep the old one, and on a loaded machine
    // that takes a while: listen again until the new table sounds, for at most 30 s.
    automate(proc, param::kOsc1WaveTable, 22 / 65535.0);
    double fromFile = measure();
    for (int i = 0; i < 300 && !differs(fromFile, builtIn); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      fromFile = measure();
    }
    std::printf("harmonics 2..8 / fundamental: table 0 %.3g, table 22 (wave data) %.3g\n", builtIn,
                fromFile);
    CHECK(differs(fromFile, builtIn));
    automate(proc, param::kOsc1WaveTable, 0.0);
  }

  // A block without output buffers is still taken (and rendered where nobody hears it).
  {
    Vst::ProcessData data;
    data.symbolicSampleSize = Vst::kSample64;
    data.numSamples = 256;
    CHECK(proc->process(data) == kResultOk);
  }

  // Host automation of the volume reaches the parameter.
  automate(proc, param::kVolume, 0.25);
  CHECK(std::fabs(ctrl->getParamNormalized(param::kVolume) - 0.25) < 1e-9);
  CHECK(proc->setProcessing(false) == kResultOk);
  CHECK(component->setActive(false) == kResultOk);

  // ---- state: saved, changed, restored, saved again the same ----
  MemoryStream saved;
  CHECK(component->getState(&saved) == kResultOk);
  CHECK(saved.data.size() > 4);
  CHECK(component->setActive(true) == kResultOk);
  CHECK(proc->setProcessing(true) == kResultOk);
  automate(proc, param::kVolume, 0.75);
  CHECK(proc->setProcessing(false) == kResultOk);
  CHECK(component->setActive(false) == kResultOk);
  CHECK(std::fabs(ctrl->getParamNormalized(param::kVolume) - 0.75) < 1e-9);
  saved.pos = 0;
  CHECK(component->setState(&saved) == kResultOk);
  CHECK(saved.pos == static_cast<int64>(saved.data.size()));  // the bypass word read last
  CHECK(std::fabs(ctrl->getParamNormalized(param::kVolume) - 0.25) < 1e-9);
  MemoryStream again2;
  CHECK(component->getState(&again2) == kResultOk);
  CHECK(again2.data == saved.data);
  std::printf("state: %zu bytes, restored and saved again the same\n", saved.data.size());
  // A stream that ends inside the state restores what it holds and reports the failure.
  MemoryStream cut;
  cut.data.assign(saved.data.begin(), saved.data.begin() + static_cast<long>(saved.data.size() / 2));
  CHECK(component->setState(&cut) != kResultOk);
  CHECK(!cut.negativeSeek && !cut.outOfBounds);
  MemoryStream empty;
  CHECK(component->setState(&empty) != kResultOk);

  // Loading and playing never needed libcurl: it is opened only when an update check runs.
  CHECK(dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD) == nullptr);

  CHECK(component->terminate() == kResultOk);
  midiMap->release();
  ctrl->release();
  proc->release();
  CHECK(component->release() == 0);
  CHECK(factory->release() == 0);
  CHECK(exitFn());
  dlclose(module);

  if (gFailures) {
    std::fprintf(stderr, "%d check(s) failed\n", gFailures);
    return 1;
  }
  std::printf("all checks passed\n");
  return 0;
}
