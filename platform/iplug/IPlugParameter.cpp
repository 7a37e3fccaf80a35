/*
 * Carries out IParam's definition, value mapping and display. The three Init functions share one
 * path: InitInt and InitEnum call down to InitDouble and then overwrite the type it wrote. Set,
 * ToNormalized and FromNormalized all pass through Constrain, so every stored or reported value is
 * stepped and clamped the same way. GetDisplay chooses a display function first, then an exact
 * registered text, then a formatted number.
 */
#include "iplug/IPlugParameter.h"

#include <cmath>
#include <cstring>

#include "numeric.h"

namespace iplug {

namespace {

double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

// Copies at most kNameLength - 1 bytes and always terminates the field; a null source gives an
// empty field.
void copyField(char (&dst)[IParam::kNameLength], const char* src) {
  if (!src) src = "";
  const size_t n = strnlen(src, IParam::kNameLength - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// "-0", "-0.00": a negative value that rounds to zero shows without its sign.
void dropNegativeZero(WDL_String& text) {
  const std::string& s = text.str();
  if (s.size() < 2 || s[0] != '-') return;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i] != '0' && s[i] != '.') return;
  const std::string positive = s.substr(1);
  text.Set(positive.c_str());
}

}  // namespace

double IParam::Shape::ValueFromNormalized(double n) const {
  return mKind == kPowCurve ? std::pow(n, mExponent) : n;
}

double IParam::Shape::NormalizedFromValue(double fraction) const {
  return mKind == kPowCurve ? std::pow(fraction, 1.0 / mExponent) : fraction;
}

IParam::IParam() = default;

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal,
                        double step, const char* label, int flags, const char* group,
                        const Shape& shape, int unit, DisplayFunc displayFunc) {
  copyField(mName, name);
  copyField(mLabel, label);
  copyField(mGroup, group);
  mType = kTypeDouble;
  mMin = minVal;
  // The range never comes out empty: min 0, max 0, step 1 gives max 1.
  mMax = maxVal < minVal + step ? minVal + step : maxVal;
  mStep = step;
  mFlags = flags;
  mUnit = unit;
  mShape = shape;
  mDisplayFunction = std::move(displayFunc);
  mDisplayTexts.clear();
  mDisplayPrecision = PrecisionForStep(step);
  // Constrain reads the flags, step, min and max, so it must run after they are stored; the
  // default is then stepped and clamped like any later value.
  mDefault = Constrain(defaultVal);
  Set(mDefault);
}

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label,
                     int flags, const char* group) {
  InitDouble(name, defaultVal, minVal, maxVal, 1.0, label, flags | kFlagStepped, group,
             ShapeLinear(), kUnitCustom);
  // Written after InitDouble, which sets kTypeDouble.
  mType = kTypeInt;
}

void IParam::InitEnum(const char* name, int defaultVal, int nEnums, const char* label, int flags,
                      const char* group, std::initializer_list<const char*> listItems) {
  InitInt(name, defaultVal, 0, nEnums - 1, label, flags, group);
  mType = kTypeEnum;
  int i = 0;
  // Item k becomes the text of value k.
  for (const char* item : listItems) SetDisplayText(i++, item);
}

void IParam::SetDisplayText(double value, const char* text) {
  if (!text) text = "";
  for (auto& entry : mDisplayTexts) {
    // Values are matched exactly. Stepped values hold whole numbers, so they meet the integers
    // that InitEnum registers.
    if (entry.first == value) {
      entry.second = text;
      return;
    }
  }
  mDisplayTexts.emplace_back(value, text);
}

int IParam::Int() const { return num::nearestInt(Value()); }

double IParam::Constrain(double value) const {
  if (!std::isfinite(value)) return mMin;
  // The nearest step, never a truncation: a host hands back -1 as -0.9999998.
  if ((mFlags & kFlagStepped) && mStep > 0.0) value = num::roundHalfAway(value / mStep) * mStep;
  // Clamping follows stepping, so a rounded step can never leave the range: step 0.5 takes 1.3 to
  // 2.6, then 3, then 1.5.
  if (value < mMin) return mMin;
  if (value > mMax) return mMax;
  return value;
}

double IParam::ToNormalized(double value) const {
  const double range = mMax - mMin;
  // A zero or NaN range gives 0 instead of a division by zero.
  if (!(range > 0.0)) return 0.0;
  // With a curve of exponent 2 on 0..10, the value 2.5 is fraction 0.25 and maps to sqrt(0.25) =
  // 0.5.
  return clamp01(mShape.NormalizedFromValue(clamp01((Constrain(value) - mMin) / range)));
}

double IParam::FromNormalized(double normalized) const {
  if (!std::isfinite(normalized)) return mMin;
  // The reverse path: 0.5 becomes 0.5^2 = 0.25, so the value is 2.5.
  return Constrain(mMin + (mMax - mMin) * mShape.ValueFromNormalized(clamp01(normalized)));
}

void IParam::GetDisplay(double value, bool normalized, WDL_String& display,
                        bool withDisplayText) const {
  if (normalized) value = FromNormalized(value);
  if (mDisplayFunction) {
    mDisplayFunction(value, display);
    return;
  }
  if (withDisplayText) {
    if (const char* text = GetDisplayText(value)) {
      display.Set(text);
      return;
    }
  }
  if (mDisplayPrecision == 0)
    display.SetFormatted(32, "%d", num::nearestInt(value));
  else
    display.SetFormatted(64, "%.*f", mDisplayPrecision, value);
  // With 2 decimals, -0.004 prints as "-0.00" and is shown as "0.00".
  dropNegativeZero(display);
}

const char* IParam::GetDisplayText(double value) const {
  for (const auto& entry : mDisplayTexts)
    if (entry.first == value) return entry.second.c_str();
  return nullptr;
}

const char* IParam::GetDisplayTextAtIdx(int idx, double* value) const {
  if (idx < 0 || idx >= NDisplayTexts()) return nullptr;
  const auto& entry = mDisplayTexts[static_cast<size_t>(idx)];
  if (value) *value = entry.first;
  return entry.second.c_str();
}

int IParam::GetStepCount() const {
  if (!(mFlags & kFlagStepped) || !(mStep > 0.0)) return 0;
  // Rounded rather than truncated: 0..1 with step 0.1 divides to 9.999…, which gives 10.
  return num::nearestInt((mMax - mMin) / mStep);
}

int IParam::PrecisionForStep(double step) {
  if (!std::isfinite(step) || step == 0.0) return 0;
  step = std::fabs(step);
  // A relative tolerance far below any step in use keeps 0.3 * 10 (3.0000000000000004) whole.
  auto whole = [](double x) {
    const double r = std::round(x);
    // r != 0 keeps a tiny step from counting as whole just because it rounds to zero. A step of
    // 0.25 is whole only after two multiplications, at 25, so it gets 2 decimals.
    return r != 0.0 && std::fabs(x - r) <= 1e-9 * x;
  };
  if (whole(step)) return 0;
  for (int p = 1; p <= 5; ++p) {
    step *= 10.0;
    if (whole(step)) return p;
  }
  return 6;
}

}  // namespace iplug
