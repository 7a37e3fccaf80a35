/*
 * Computes a 2048-point real FFT in double precision with FFTW and packs the half spectrum in
 * place into the caller's float buffer. WDL_fft_init builds one forward plan and one inverse plan
 * on first use. WDL_real_fft then runs those plans on stack arrays through FFTW's new-array
 * execute calls, so no scratch memory is shared between callers.
 */
#include "wdl/fft.h"

#include <fftw3.h>

#include <mutex>

namespace {
constexpr int kLen = 2048;

struct Plans {
  fftw_plan forward = nullptr;
  fftw_plan inverse = nullptr;
};

std::once_flag gOnce;
Plans gPlans;

// The FFTW planner is not thread-safe; this runs once, under call_once. Plans are made for 64-byte
// aligned arrays, and every transform below uses arrays with that same alignment.
void makePlans() {
  double* in = fftw_alloc_real(kLen);
  fftw_complex* out = fftw_alloc_complex(kLen / 2 + 1);
  gPlans.forward = fftw_plan_dft_r2c_1d(kLen, in, out, FFTW_ESTIMATE);
  gPlans.inverse = fftw_plan_dft_c2r_1d(kLen, out, in, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  fftw_free(in);
  fftw_free(out);
}
}  // namespace

void WDL_fft_init() { std::call_once(gOnce, makePlans); }

// Harmonics are stored in natural order, so the position of idx is idx itself for any size.
int WDL_fft_permute(int /*fftsize*/, int idx) { return idx; }

void WDL_real_fft(float* buf, int len, int isInverse) {
  // Any other length, or a null buffer, leaves the buffer as it was.
  if (len != kLen || !buf) return;
  WDL_fft_init();
  alignas(64) double real[kLen];
  alignas(64) fftw_complex spec[kLen / 2 + 1];
  if (!isInverse) {
    for (int i = 0; i < kLen; ++i) real[i] = buf[i];
    fftw_execute_dft_r2c(gPlans.forward, real, spec);
    buf[0] = static_cast<float>(spec[0][0]);
    // DC and Nyquist have no imaginary part for real input, so Nyquist's real part takes the slot
    // that DC's zero imaginary part would use. Harmonic 5, for example, lands in floats 10 and 11.
    buf[1] = static_cast<float>(spec[kLen / 2][0]);
    for (int k = 1; k < kLen / 2; ++k) {
      buf[2 * k] = static_cast<float>(spec[k][0]);
      buf[2 * k + 1] = static_cast<float>(spec[k][1]);
    }
  } else {
    spec[0][0] = buf[0];
    // The packed layout carries no imaginary parts for DC and Nyquist, so both are set to zero
    // before the inverse.
    spec[0][1] = 0.0;
    spec[kLen / 2][0] = buf[1];
    spec[kLen / 2][1] = 0.0;
    for (int k = 1; k < kLen / 2; ++k) {
      spec[k][0] = buf[2 * k];
      spec[k][1] = buf[2 * k + 1];
    }
    fftw_execute_dft_c2r(gPlans.inverse, spec, real);
    for (int i = 0; i < kLen; ++i) buf[i] = static_cast<float>(real[i]);
  }
}
