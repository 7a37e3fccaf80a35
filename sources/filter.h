#pragma once
// Second-order filters in Direct Form I. The oscillator smooths its phase-modulation input with one
// and the chorus filters its inputs and feedback paths with four; both run it per sample, so the
// recursion is inline and non-virtual. Only the coefficient computation is virtual.

class Filter {
 public:
  Filter() = default;
  Filter(const Filter&) = default;
  Filter& operator=(const Filter&) = default;

  // Sets the rate and zeroes state and coefficients: the filter outputs 0 until setCutoff/setQ.
  void setSampleRate(double fs) {
    sampleRate = fs;
    a1 = a2 = b0 = b1 = 0.0;
    clear();
    q = 0.7071067811865476;
  }

  void setCutoff(double fc) {
    w0 = fc * 6.283185307179586 / sampleRate;
    calcCoeffs();
  }

  // x is a 0..1 control value mapped to a quality factor of 0.1..1.0.
  void setQ(double x) {
    q = 0.1 + 0.9 * x;
    calcCoeffs();
  }

  // One sample. NaN never enters the state: a NaN input counts as 0 and a NaN output becomes 0.
  inline double process(double x) {
    if (x != x) x = 0.0;
    double y = b1 * x1 + b0 * (x + x2) + a1 * y1 + a2 * y2;
    if (y != y) y = 0.0;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }

  void clear() { x1 = x2 = y1 = y2 = 0.0; }

  virtual void calcCoeffs() {}

  double w0 = 0.0;
  double q = 0.7071067811865476;
  double sampleRate = 44100.0;
  double a1 = 0.0, a2 = 0.0;  // already divided by a0, signed so that the recursion is a sum
  double b0 = 0.0, b1 = 0.0;  // b0 serves both the current and the twice-delayed input
  double x1 = 0.0, x2 = 0.0;
  double y1 = 0.0, y2 = 0.0;

 protected:
  ~Filter() = default;  // only the derived filters are constructed and owned
};

// Audio-EQ-cookbook low-pass, unity gain at DC.
class LowPass final : public Filter {
 public:
  LowPass() = default;
  virtual ~LowPass() = default;
  void calcCoeffs() override;
};
