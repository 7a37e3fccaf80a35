#pragma once
// Our stand-in for WDL's real FFT, computed by FFTW in double precision.
//
// Layout and scaling (what the wave tables rely on):
//   - WDL_real_fft(buf, 2048, 0) transforms 2048 real samples in place into 1024 complex values
//     (real part, then imaginary part). Harmonic k (0..1023) sits at complex position
//     p = WDL_fft_permute(1024, k), i.e. at floats 2p and 2p + 1. Position 0 holds the DC value in
//     its real slot and the Nyquist value (harmonic 1024) in its imaginary slot.
//     Forward: X[k] = sum over n of x[n] * exp(-2*pi*i*k*n/2048), unscaled.
//   - WDL_real_fft(buf, 2048, 1) is the inverse of that layout, unscaled:
//     x[n] = X[0] + X[1024]*(-1)^n + 2 * sum over k = 1..1023 of Re(X[k] * exp(2*pi*i*k*n/2048)),
//     so a harmonic k of value (0, -a) gives 2a*sin(2*pi*k*n/2048) and (a, 0) gives 2a*cos(...).
//     Forward then inverse multiplies the signal by 2048.
//   - Only the length 2048 is supported (the only one the instrument uses); other lengths leave the
//     buffer unchanged.
// Plans are made once per process (WDL_fft_init, idempotent and thread-safe); transforms then run
// from any thread without locks or allocation.

void WDL_fft_init();
void WDL_real_fft(float* buf, int len, int isInverse);
// Position of harmonic idx in a spectrum of fftsize complex values: the identity here.
int WDL_fft_permute(int fftsize, int idx);
