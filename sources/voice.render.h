#pragma once
// Drives the voices in use of one instrument: the control-rate update at each tick start and the
// audio of a run of samples. Only sounding voices are visited: the renderer keeps a record of them
// (a voice enters it at note-on, through its activity hook, and leaves it when it is seen silent),
// so an idle instrument costs nothing per voice.
//
// Three paths give the same output bit for bit:
// - kReference: every voice in use, sample by sample, in voice order (the plain loop; kept as the
//   reference the others are tested against);
// - kScalar: the sounding voices only, sample by sample, in voice order;
// - kLanes: the sounding voices side by side in vector lanes (voice.lanes.cpp), the widest the
//   processor offers, each lane computing what the scalar voice computes in the same order.
//   Noise draws keep the scalar order (sample by sample, voice by voice) and each sample's sum
//   adds the voices in voice order.
//
// Everything here runs on the audio thread (or on any thread while processing is stopped) and
// never allocates.
#include <cstdint>

#include "isa.h"

class Voice;

class VoiceRenderer {
 public:
  static constexpr int kMaxVoices = 64;
  enum class Path { kReference, kScalar, kLanes };

  VoiceRenderer() = default;
  VoiceRenderer(const VoiceRenderer&) = delete;
  VoiceRenderer& operator=(const VoiceRenderer&) = delete;

  // The voices this renderer drives (at most kMaxVoices); hooks each into the record.
  void attach(Voice* voices, int count);
  void setPath(Path p) { path_ = p; }
  Path path() const { return path_; }

  // Tick start: update(false) of the voices in use (0 .. n-1) that sound.
  void update(int n);
  // Adds the output of the voices in use over frames samples into left[0 .. frames) and
  // right[0 .. frames).
  void render(double* left, double* right, int frames, int n);

  // The sounding voices in use as last seen (bit k: voice k), for tests.
  uint64_t activeMask() const { return active_; }

  // Vector instruction sets of the lanes path. target 0 lets the processor decide (the default);
  // otherwise one of laneTargets() (for benchmarks and tests: the others are then not used).
  struct Target {
    int64_t bits;
    const char* name;
  };
  // The sets compiled in that this processor runs, best first; n receives their number.
  static const Target* laneTargets(int* n);
  static void forceLaneTarget(int64_t bits);
  // Settles the choice (attach does it), so that the audio thread's first block does not.
  static void prepareDispatch();
  static const char* laneTargetName();  // the set the lanes path uses now
  static int laneWidth();              // doubles per vector in that set
  // The build of the scalar loops (a voice alone, the chorus) that goes with that set.
  static isa::Set laneInstructionSet();

 private:
  uint64_t inUse(int n) const;
  // Moves voices of the record that stopped sounding to the stale set.
  void collectStopped();

  Voice* voices_ = nullptr;
  int count_ = 0;
  Path path_ = Path::kLanes;
  uint64_t active_ = 0;  // voices that sound (set by their note-on hook)
  uint64_t stale_ = 0;   // voices that stopped sounding and have not rendered silence since
};

struct ParkMiller;

namespace voicelanes {
// Renders voices[0 .. count) (ascending voice order, all sounding) over frames samples into
// left/right, taking the count * frames noise draws from noise at once and handing them out as the
// scalar voices would draw them. False (nothing rendered, nothing drawn) when a voice has a
// configuration the lanes do not take (a sync master outside the voice).
bool render(Voice* const* voices, int count, double* left, double* right, int frames,
            ParkMiller* noise);
}  // namespace voicelanes
