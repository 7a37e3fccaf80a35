/*
 * Derives the cookbook low-pass coefficients from w0 and q, divided by a0 = 1 + alpha.
 */
#include "filter.h"

#include <cmath>

void LowPass::calcCoeffs() {
  const double s = std::sin(w0);
  const double c = std::cos(w0);
  const double alpha = s / (2.0 * q);
  const double g = 1.0 / (1.0 + alpha);
  a1 = 2.0 * c * g;
  a2 = (alpha - 1.0) * g;
  b1 = (1.0 - c) * g;
  b0 = b1 * 0.5;
}
