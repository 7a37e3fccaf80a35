#pragma once
// The instrument's VST 3 component driven as a host drives it, for tests: one process call.
#include <vector>

#include "iplug/vst3/IPlugVST3Component.h"
#include "vst3host.h"

namespace testsupport {

// One 64-bit stereo process call of n samples into ch[0] (left) and ch[1] (right), with the
// host's parameter changes and events (either may be null), in the given process mode.
inline Steinberg::tresult process(iplug::vst3::Component& c, int n, double** ch,
                                  Steinberg::Vst::IParameterChanges* params,
                                  Steinberg::Vst::IEventList* events,
                                  Steinberg::int32 mode = Steinberg::Vst::kRealtime) {
  using namespace Steinberg;
  Vst::AudioBusBuffers out;
  out.numChannels = 2;
  out.channelBuffers64 = ch;
  Vst::ProcessData data;
  data.processMode = mode;
  data.symbolicSampleSize = Vst::kSample64;
  data.numSamples = n;
  data.numOutputs = 1;
  data.outputs = &out;
  data.inputParameterChanges = params;
  data.inputEvents = events;
  return c.process(data);
}

// One process call of n samples; a program change (the program parameter, as VST 3 hosts send
// MIDI program changes) at the given offset when program >= 0. The process call's result.
inline Steinberg::tresult processProgramChange(iplug::vst3::Component& c, int n, int program,
                                               int offset = 0) {
  using namespace Steinberg;
  std::vector<double> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
  double* ch[2] = {left.data(), right.data()};
  vst3host::ParamChanges params;
  if (program >= 0) {
    int32 at = 0, point = 0;
    params.addParameterData(iplug::vst3::kProgramParam, at)->addPoint(offset, program / 63.0, point);
  }
  return process(c, n, ch, &params, nullptr);
}

}  // namespace testsupport
