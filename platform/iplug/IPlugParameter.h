#pragma once
// Our stand-in for the framework's parameter object: one automatable value with a kind (continuous,
// integer, enumerated), a range, a step, a default, a shape that ties the real value to the
// normalized 0..1 value that hosts and controls move, and the texts that display it.
//
// The value is one atomic double: the host may automate it on the audio thread while the editor
// or a state restore sets it on the main thread. The definition (name, range, shape, texts) is
// written once during construction, before any other thread can reach the object, and only read
// afterwards.
#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "wdl/wdlstring.h"

namespace iplug {

class IParam {
 public:
  enum EParamType { kTypeNone, kTypeInt, kTypeEnum, kTypeDouble };

  enum EFlags {
    kFlagsNone = 0,
    kFlagCannotAutomate = 0x1,
    kFlagStepped = 0x2,
  };

  // Unit codes reported to the host; the instrument uses only the custom unit.
  static constexpr int kUnitCustom = 21;

  // Names, labels and groups live in fixed fields of this many bytes (terminator included).
  static constexpr int kNameLength = 32;

  // Formats a real value into a display text.
  using DisplayFunc = std::function<void(double, WDL_String&)>;

  // The curve from normalized n (0..1) to the fraction of the range: linear, or n^exponent.
  // A plain value type, so a parameter keeps its own copy without allocating.
  class Shape {
   public:
    enum Kind { kLinear, kPowCurve };
    Kind GetKind() const { return mKind; }
    double GetExponent() const { return mExponent; }
    // n (0..1) -> fraction of the range (0..1)
    double ValueFromNormalized(double n) const;
    // fraction of the range (0..1) -> n (0..1)
    double NormalizedFromValue(double fraction) const;

   protected:
    Shape(Kind kind, double exponent) : mKind(kind), mExponent(exponent) {}

   private:
    Kind mKind;
    double mExponent;
  };

  struct ShapeLinear : Shape {
    ShapeLinear() : Shape(kLinear, 1.0) {}
  };

  // A curve with exponent s: s > 1 gives finer control at the low end, s < 1 at the high end.
  // A non-finite or non-positive exponent falls back to a straight line.
  struct ShapePowCurve : Shape {
    explicit ShapePowCurve(double exponent)
        : Shape(exponent > 0.0 && exponent < 1e300 ? kPowCurve : kLinear,
                exponent > 0.0 && exponent < 1e300 ? exponent : 1.0) {}
  };

  IParam();
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // ---- definition ----
  void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label = "", int flags = kFlagsNone, const char* group = "",
                  const Shape& shape = ShapeLinear(), int unit = kUnitCustom,
                  DisplayFunc displayFunc = nullptr);
  // Whole values in [minVal, maxVal], step 1, stepped.
  void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "",
               int flags = kFlagsNone, const char* group = "");
  // Whole values 0 .. nEnums - 1; each item given becomes the display text of its value.
  void InitEnum(const char* name, int defaultVal, int nEnums, const char* label = "",
                int flags = kFlagsNone, const char* group = "",
                std::initializer_list<const char*> listItems = {});

  // Adds the display text of one value (replaces an earlier text of the same value).
  void SetDisplayText(double value, const char* text);

  // ---- value ----
  // Sets the real value: stepped parameters take the nearest step (halves away from zero), every
  // value is clamped to [min, max], and a non-finite value becomes the minimum.
  void Set(double value) { mValue.store(Constrain(value), std::memory_order_relaxed); }
  // Sets from a normalized value (clamped to 0..1; non-finite becomes the minimum).
  void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
  void SetToDefault() { Set(mDefault); }

  double Value() const { return mValue.load(std::memory_order_relaxed); }
  bool Bool() const { return Value() >= 0.5; }
  // The value as a whole number: the nearest one (a stepped value holds it already).
  int Int() const;
  // The current value stepped, clamped and mapped through the shape, in 0..1.
  double GetNormalized() const { return ToNormalized(Value()); }

  // Real value -> normalized 0..1 (the value is stepped and clamped first).
  double ToNormalized(double value) const;
  // Normalized -> real value, stepped and clamped.
  double FromNormalized(double normalized) const;
  // Steps and clamps a real value as Set does.
  double Constrain(double value) const;

  // ---- display ----
  // The display text of the current value.
  void GetDisplay(WDL_String& display, bool withDisplayText = true) const {
    GetDisplay(Value(), false, display, withDisplayText);
  }
  // The display text of a value: the display function if there is one, else a display text
  // registered for exactly this value, else the number with the step's decimals.
  void GetDisplay(double value, bool normalized, WDL_String& display,
                  bool withDisplayText = true) const;
  // The text registered for exactly this value, or nullptr.
  const char* GetDisplayText(double value) const;
  int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
  // The text of the idx-th registered pair (nullptr when out of range); its value in *value.
  const char* GetDisplayTextAtIdx(int idx, double* value = nullptr) const;
  bool HasDisplayFunction() const { return static_cast<bool>(mDisplayFunction); }

  // ---- definition, read back ----
  const char* GetName() const { return mName; }
  const char* GetLabel() const { return mLabel; }
  const char* GetGroup() const { return mGroup; }
  EParamType Type() const { return mType; }
  int GetFlags() const { return mFlags; }
  bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
  bool GetCanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }
  int Unit() const { return mUnit; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetRange() const { return mMax - mMin; }
  double GetStep() const { return mStep; }
  double GetDefault(bool normalized = false) const {
    return normalized ? ToNormalized(mDefault) : mDefault;
  }
  // Decimals of the number display (and the precision reported to the host).
  int GetDisplayPrecision() const { return mDisplayPrecision; }
  const Shape& GetShape() const { return mShape; }
  // Step count for the host: max - min for stepped parameters, 0 for continuous ones.
  int GetStepCount() const;

  // Decimals for a step: 0 for a whole step, else the count of multiplications by 10 that make it
  // whole (at most 5; a step that needs more gives 6).
  static int PrecisionForStep(double step);

 private:
  std::atomic<double> mValue{0.0};
  EParamType mType = kTypeNone;
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  double mDefault = 0.0;
  int mFlags = kFlagsNone;
  int mUnit = kUnitCustom;
  int mDisplayPrecision = 0;
  Shape mShape = ShapeLinear();
  DisplayFunc mDisplayFunction;
  std::vector<std::pair<double, std::string>> mDisplayTexts;
  char mName[kNameLength] = {};
  char mLabel[kNameLength] = {};
  char mGroup[kNameLength] = {};
};

}  // namespace iplug
