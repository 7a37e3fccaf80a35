#pragma once
// Shared by the state, program-file and bank-file fuzzers: one instrument per process with HOME in
// a throw-away folder, and a fingerprint of everything a refused input must leave unchanged.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "velkaris.h"

namespace fuzzing {

inline Velkaris& instrument() {
  static std::unique_ptr<Velkaris> plug = [] {
    char home[] = "/tmp/velkaris-fuzz-XXXXXX";
    if (mkdtemp(home)) setenv("HOME", home, 1);
    unsetenv("XDG_CONFIG_HOME");
    return std::make_unique<Velkaris>();
  }();
  return *plug;
}

inline void mix(uint64_t& h, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
}

inline uint64_t fingerprint(Velkaris& v) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (int i = 0; i < v.NParams(); ++i) {
    const double x = v.GetParam(i)->Value();
    mix(h, &x, sizeof x);
  }
  for (auto& w : v.waves) {
    const std::string name = w.getName();
    const uint32_t n = w.getSize();
    mix(h, name.data(), name.size());
    mix(h, &n, sizeof n);
  }
  const int32_t t = v.tuning.load();
  mix(h, &t, sizeof t);
  for (int n = 0; n < 128; ++n) {
    const int32_t e = v.activeTuning.get(n);
    mix(h, &e, sizeof e);
  }
  const int cur = v.GetCurrentPresetIdx();
  mix(h, &cur, sizeof cur);
  for (int i = 0; i < iplug::PresetList::kNumPresets; ++i) {
    const iplug::PresetList::Ref r(v.Presets(), i);
    mix(h, r->mName, std::strlen(r->mName));
    mix(h, &r->mInitialized, 1);
    mix(h, r->mChunk.GetData(), static_cast<size_t>(r->mChunk.Size()));
  }
  return h;
}

// A valid state of the instrument as it is, for seeding a chosen valid head.
inline iplug::IByteChunk currentState() {
  iplug::IByteChunk c;
  instrument().SerializeState(c);
  return c;
}

}  // namespace fuzzing
