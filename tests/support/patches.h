#pragma once
// The heavy patch: three oscillators on 64-wave tables in Interpolate mode with the shape moved by
// MG 1, noise on, the 24 dB low-pass with its envelope moving, all four envelopes running,
// oscillator 2 hard-synced to and phase-modulated by oscillator 1, oscillator 3's pitch from EG 1,
// cutoff FM from EG 2, a little vibrato. The voice benchmarks measure it and the renderer's tests
// render it through every path.
#include <cmath>
#include <numbers>

#include "../render_driver.h"

namespace testsupport {

inline void heavyPatch(RenderDriver& d) {
  const double pi = std::numbers::pi;
  buildTable(d.mipMaps[0], 64, [&](int w, int i) {
    return std::sin(2 * pi * i / 2048.0) + (w / 63.0) * std::sin(6 * pi * i / 2048.0) / 3;
  });
  buildTable(d.mipMaps[1], 64, [&](int w, int i) {
    const double t = i / 2048.0;
    return (1.0 - 2.0 * t) * (1.0 - w / 126.0) + (w / 126.0) * std::sin(2 * pi * t * (1 + w % 7));
  });
  buildTable(d.mipMaps[2], 64, [&](int w, int i) { return i < 256 + 24 * w ? 0.8 : -0.8; });

  for (int p : {10, 29, 49}) d.setParam(p, 1, 1);              // all three on
  for (int p : {13, 32, 52}) d.setParam(p, 0, 0);              // Interpolate
  for (int p : {12, 31, 51}) d.setParam(p, 0.3, 0.3);          // shape
  for (int p : {14, 33, 53}) d.setParam(p, 0.6, 0.8);          // shape mod amount
  for (int p : {15, 34, 54}) d.setParam(p, 14, 0.7);           // ... from MG1+
  d.setParam(43, 7, 0.8);                                      // osc 2 a fifth up
  d.setParam(37, 1, 0.5);                                      // osc 2 hard-synced to osc 1
  d.setParam(38, 0.4, 0.4);                                    // and phase-modulated by it
  d.setParam(64, 0.1, 0.55);                                   // osc 3 detuned
  d.setParam(66, 19, 0.95);                                    // osc 3 pitch from EG 1
  d.setParam(65, 300, 0.2);
  for (int k = 0; k < 4; ++k) d.setParam(69 + k, 1.0, 0.5);    // levels, noise on
  for (int k = 0; k < 4; ++k) d.setParam(73 + k, 0, 0.3 + 0.1 * k);
  d.setParam(77, 0, 0);                                        // 24 dB low-pass
  d.setParam(78, 5000, 5000 / 17281.0);
  d.setParam(79, 0.6, 0.6);
  d.setParam(80, 64, 0.5);                                     // half key tracking
  d.setParam(81, 9000, 0.77);                                  // filter envelope
  d.setParam(82, 2000, 0.4);                                   // cutoff FM from EG 2
  d.setParam(83, 20, 1.0);
  d.setParam(84, 0.5, 0.5);
  for (int g : {93, 100, 107, 114}) {
    d.setParam(g + 1, 1.0, 1.0);
    d.setParam(g + 2, 1, 0.05);
    d.setParam(g + 3, 0.5, 0.5);   // slow enough that every envelope keeps moving
    d.setParam(g + 4, 0.6, 0.6);
    d.setParam(g + 5, 0.3, 0.3);
    d.setParam(g + 6, 0.5, 0.5);
  }
  d.setParam(125, 1.0, 1.0);
  d.setParam(126, 1, 0.05);
  d.synth().mgs[0].setPeriod(700);
  d.setParam(136, 0.05, 0.6);  // a little vibrato
  d.setParam(137, 1, 0.05);
  d.synth().mgs[2].setPeriod(180);
}

}  // namespace testsupport
