// The renderer's spectrogram picture. The one place that compiles stb_image_write (Debian's
// libstb-dev), with its functions kept private to this file.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <fftw3.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "iplug/IPlugPresets.h"
#include "render.h"

namespace render {

namespace {

// Level 0..1 to a colour running black, blue, red, yellow, white.
void heat(double t, unsigned char* rgb) {
  // The five stops sit at t = 0, 0.25, 0.5, 0.75 and 1.
  static const double stops[5][3] = {
      {0, 0, 0}, {0.1, 0.1, 0.6}, {0.8, 0.1, 0.2}, {1, 0.85, 0.1}, {1, 1, 1}};
  t = std::clamp(t, 0.0, 1.0) * 4.0;
  // The min keeps t = 1 in the last segment with f = 1, so i + 1 never passes the fifth stop. For
  // t = 0.6, t becomes 2.4, giving segment 2 and f = 0.4: red moving toward yellow.
  const int i = std::min(3, static_cast<int>(t));
  const double f = t - i;
  for (int c = 0; c < 3; ++c)
    rgb[c] = static_cast<unsigned char>(
        std::lround(255.0 * (stops[i][c] + (stops[i + 1][c] - stops[i][c]) * f)));
}

}  // namespace

bool writeSpectrogram(const std::string& path, const Audio& audio, int width, int height,
                      std::string& error) {
  if (width < 16 || height < 16 || width > 8192 || height > 8192)
    return error = "picture size out of range", false;
  const double fs = audio.sampleRate;
  // Doubling the length above 60 kHz keeps frames near 90 ms: 4096 at 44.1 kHz is about 93 ms, and
  // 8192 at 96 kHz is about 85 ms.
  const int n = fs > 60000 ? 8192 : 4096;
  const size_t frames = audio.frames();
  std::vector<double> in(static_cast<size_t>(n));
  std::vector<fftw_complex> out(static_cast<size_t>(n / 2 + 1));
  // The plan is bound to in and out, so each fftw_execute transforms whatever in holds at that
  // moment.
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
  std::vector<double> window(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    window[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
  // The Hann window halves a sine's bin magnitude to A·n/4, and this scale restores A. A
  // full-scale sine therefore reads about 0 dB.
  const double scale = 2.0 / (0.5 * n);

  std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  const double lo = std::log(20.0), hi = std::log(fs / 2);
  for (int x = 0; x < width; ++x) {
    // The frame centred on this column's time.
    const double centre = (x + 0.5) / width * static_cast<double>(frames);
    const long start = static_cast<long>(centre) - n / 2;
    for (int i = 0; i < n; ++i) {
      // Frames outside the audio read as zero, padding the edge columns with silence. Both
      // channels are averaged.
      const long k = start + i;
      const double v =
          k >= 0 && static_cast<size_t>(k) < frames
              ? 0.5 * (audio.left[static_cast<size_t>(k)] + audio.right[static_cast<size_t>(k)])
              : 0.0;
      in[static_cast<size_t>(i)] = v * window[static_cast<size_t>(i)];
    }
    fftw_execute(plan);
    for (int y = 0; y < height; ++y) {
      // The bins this row spans on the logarithmic axis; the strongest one shows.
      const double f0 = std::exp(lo + (hi - lo) * (height - 1 - y) / height);
      const double f1 = std::exp(lo + (hi - lo) * (height - y) / height);
      int b0 = static_cast<int>(f0 * n / fs), b1 = static_cast<int>(f1 * n / fs);
      b0 = std::clamp(b0, 0, n / 2);
      // b1 is kept at or above b0, so a narrow low row still reads one bin. Both are clamped to
      // the last bin, n/2.
      b1 = std::clamp(std::max(b1, b0), 0, n / 2);
      double p = 0.0;
      for (int b = b0; b <= b1; ++b) {
        const double re = out[static_cast<size_t>(b)][0] * scale,
                     im = out[static_cast<size_t>(b)][1] * scale;
        p = std::max(p, re * re + im * im);
      }
      // A silent bin gives -300 dB, which heat clamps to black.
      const double db = p > 0.0 ? 10.0 * std::log10(p) : -300.0;
      // -100 dB maps to black and 0 dB to white; for example, -40 dB maps to 0.6.
      heat((db + 100.0) / 100.0,
           &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3]);
    }
  }
  fftw_destroy_plan(plan);
  std::vector<unsigned char> png;
  // stb calls this with each chunk of the encoded PNG, building the file in memory before it is
  // written.
  auto append = [](void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(context);
    bytes->insert(bytes->end(), static_cast<unsigned char*>(data),
                  static_cast<unsigned char*>(data) + size);
  };
  // An encoding failure and a write failure report the same message.
  if (!stbi_write_png_to_func(append, &png, width, height, 3, pixels.data(), width * 3) ||
      !iplug::WriteFileAtomically(path.c_str(), png.data(), static_cast<int64_t>(png.size())))
    return error = "cannot write " + path, false;
  return true;
}

}  // namespace render
