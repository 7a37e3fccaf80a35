#pragma once
// The host's time information for one block, as the framework hands it to the plug-in. A host that
// reports nothing leaves the defaults: 120 beats per minute, both positions 0, transport stopped.

namespace iplug {

struct ITimeInfo {
  double mTempo = 120.0;             // beats (quarter notes) per minute
  double mSamplePos = 0.0;           // position of the block's first sample, in samples
  double mPPQPos = 0.0;              // musical position of the block's first sample, in quarter notes
  bool mTransportIsRunning = false;  // the host's transport is playing
};

}  // namespace iplug
