/*
 * Each test builds its own IParam through one of the Init calls before setting or reading it, so
 * no state is shared between tests. Together they check how values are clamped, stepped and mapped
 * between the normalized 0 .. 1 range and the real range, how they become display text, and how
 * they are read while another thread sets them. The last tests cover a Plugin holding a fixed
 * count of parameters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "iplug/IPlugAPIBase.h"
#include "iplug/IPlugParameter.h"

namespace {

using iplug::IParam;

// NaN and both infinities serve as the non-finite inputs in the tests below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns the text GetDisplay writes for value. With normalized set, value is read as 0 .. 1; with
// withTexts false, registered display texts are skipped and the number is shown.
std::string display(const IParam& p, double value, bool normalized = false,
                    bool withTexts = true) {
  WDL_String s;
  p.GetDisplay(value, normalized, s, withTexts);
  return s.Get();
}

// The same three bad inputs go through Set, SetNormalized and ToNormalized on a continuous, an
// integer and an enum parameter, and each lands on the minimum, or on 0 when normalized.
TEST(IParam, NonFiniteValuesBecomeTheMinimum) {
  IParam cont, whole, list;
  cont.InitDouble("c", 0.5, -1, 1, 0.01);
  whole.InitInt("i", 2, -12, 12);
  list.InitEnum("e", 3, 7);
  for (IParam* p : {&cont, &whole, &list}) {
    for (double bad : {kNaN, kInf, -kInf}) {
      p->Set(0.3);
      p->Set(bad);
      EXPECT_EQ(p->Value(), p->GetMin()) << p->GetName() << " Set " << bad;
      p->Set(0.3);
      p->SetNormalized(bad);
      EXPECT_EQ(p->Value(), p->GetMin()) << p->GetName() << " SetNormalized " << bad;
      EXPECT_EQ(p->ToNormalized(bad), 0.0);
    }
  }
}

// 0.257 comes back unchanged because a continuous parameter is clamped but not stepped;
// out-of-range normalized inputs clamp to the ends of the range.
TEST(IParam, ClampsToTheRange) {
  IParam p;
  p.InitDouble("c", 0, -1, 1, 0.01);
  const struct {
    double in, out;
  } cases[] = {{-3, -1}, {7, 1}, {1e300, 1}, {0.257, 0.257}};
  for (const auto& c : cases) {
    p.Set(c.in);
    EXPECT_EQ(p.Value(), c.out) << c.in;
  }
  for (const auto& c : {std::pair{-0.5, -1.0}, std::pair{1.5, 1.0}}) {
    p.SetNormalized(c.first);
    EXPECT_EQ(p.Value(), c.second);
  }
}

// Halves go away from zero on both sides, so -0.5 becomes -1, not 0.
TEST(IParam, SteppedValuesRoundHalvesAwayFromZero) {
  IParam p;
  p.InitInt("i", 0, -12, 12);
  const struct {
    double in, out;
  } cases[] = {{0.5, 1}, {-0.5, -1}, {2.49, 2}, {-2.51, -3}, {11.6, 12}, {-12.4, -12}};
  for (const auto& c : cases) {
    p.Set(c.in);
    EXPECT_EQ(p.Value(), c.out) << c.in;
    EXPECT_EQ(p.Int(), int(c.out)) << c.in;
  }
  // Normalized: -12 + 24 n, then rounded.
  EXPECT_EQ(p.FromNormalized(0.53), 1);
  // -12 + 24 × 0.52 = 0.48 rounds to 0, while 0.53 above gives 0.72 and so 1.
  EXPECT_EQ(p.FromNormalized(0.52), 0);
  EXPECT_EQ(p.FromNormalized(0.5 - 0.5 / 24), -1);  // -0.5 exactly
}

TEST(IParam, ContinuousValuesAreNotStepped) {
  IParam p;
  p.InitDouble("c", 0, 0, 360, 1);
  p.Set(90.4);
  EXPECT_EQ(p.Value(), 90.4);
  // A step of 1 gives zero decimals, so the display rounds while the stored 90.4 stays.
  EXPECT_EQ(display(p, p.Value()), "90");
  EXPECT_FALSE(p.GetStepped());
  EXPECT_EQ(p.GetStepCount(), 0);
}

// A pow curve with exponent e maps n to min + (max - min) × n^e; each shape must invert within
// 1e-12 at 17 points from 0 to 1.
TEST(IParam, ShapesRoundTrip) {
  IParam lin, pow2, pow4, root;
  lin.InitDouble("lin", 0, -1, 1, 0.01);
  pow2.InitDouble("pow2", 0, 0, 1, 0.01, "", 0, "", IParam::ShapePowCurve(2));
  pow4.InitDouble("pow4", 0.3, 0.01, 25, 0.01, "", 0, "", IParam::ShapePowCurve(4));
  root.InitDouble("root", 1, 0, 1, 0.001, "", 0, "", IParam::ShapePowCurve(0.5));
  EXPECT_DOUBLE_EQ(lin.FromNormalized(0.25), -0.5);
  EXPECT_DOUBLE_EQ(pow2.FromNormalized(0.5), 0.25);
  // 0.01 + 24.99 × 0.5^4 = 0.01 + 1.561875 = 1.571875.
  EXPECT_DOUBLE_EQ(pow4.FromNormalized(0.5), 1.571875);
  EXPECT_DOUBLE_EQ(root.FromNormalized(0.25), 0.5);
  for (const IParam* p : {&lin, &pow2, &pow4, &root}) {
    // 0.0625 is exact in binary, so the loop reaches 1.0 itself.
    for (double n = 0; n <= 1.0; n += 0.0625)
      EXPECT_NEAR(p->ToNormalized(p->FromNormalized(n)), n, 1e-12) << p->GetName() << " " << n;
    EXPECT_EQ(p->ToNormalized(p->GetMin() - 5), 0.0);
    EXPECT_EQ(p->ToNormalized(p->GetMax() + 5), 1.0);
  }
  // A nonsensical exponent falls back to a straight line instead of dividing by zero.
  IParam bad;
  bad.InitDouble("bad", 0, 0, 1, 0.01, "", 0, "", IParam::ShapePowCurve(0));
  EXPECT_EQ(bad.GetShape().GetKind(), IParam::Shape::kLinear);
  EXPECT_DOUBLE_EQ(bad.FromNormalized(0.3), 0.3);
}

// The step's decimal digits set the precision: 0.3 gives 1 and 0.005 gives 3, but 1e-9 stops at 6.
TEST(IParam, PrecisionFollowsTheStep) {
  const struct {
    double step;
    int precision;
  } cases[] = {{1, 0}, {5, 0}, {0.5, 1}, {0.3, 1}, {0.01, 2}, {0.005, 3}, {0.001, 3},
               {0.00001, 5}, {0.000001, 6}, {1e-9, 6}};
  for (const auto& c : cases) EXPECT_EQ(IParam::PrecisionForStep(c.step), c.precision) << c.step;
}

TEST(IParam, NumberDisplay) {
  IParam two, three, whole;
  two.InitDouble("two", 0, -1, 1, 0.01);
  three.InitDouble("three", 0, -1, 1, 0.005);
  whole.InitInt("whole", 0, -12, 12);
  const struct {
    const IParam* p;
    double v;
    const char* text;
  } cases[] = {
      {&two, 0.126, "0.13"},   {&two, -0.5, "-0.50"},  {&two, -0.0, "0.00"},
      {&two, -0.004, "0.00"},  {&three, 0.0625, "0.062"}, {&three, -1, "-1.000"},
      {&whole, -0.0, "0"},     {&whole, -3, "-3"},     {&whole, 2.5, "3"},
      {&whole, -2.5, "-3"},    {&whole, -0.4, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(display(*c.p, c.v), c.text) << c.p->GetName() << " " << c.v;
  // A normalized value handed in is stepped and clamped first.
  EXPECT_EQ(display(whole, 0.53, true), "1");
  EXPECT_EQ(display(two, 1.7, true), "1.00");
}

TEST(IParam, DisplayTextsAndFunctions) {
  IParam e;
  // Three texts make a range 0 .. 2.
  e.InitEnum("e", 1, 3, "", 0, "", {"zero", "one", "two"});
  EXPECT_EQ(e.Type(), IParam::kTypeEnum);
  EXPECT_EQ(e.GetMax(), 2);
  EXPECT_EQ(display(e, 1), "one");
  EXPECT_EQ(display(e, 1, false, false), "1");  // without display texts: the number
  // Normalized 1.0 is the top index, 2.
  EXPECT_EQ(display(e, 1.0, true), "two");
  e.SetDisplayText(1, "uno");  // replaces, does not add
  EXPECT_EQ(e.NDisplayTexts(), 3);
  EXPECT_EQ(display(e, 1), "uno");
  double v = -1;
  EXPECT_STREQ(e.GetDisplayTextAtIdx(2, &v), "two");
  EXPECT_EQ(v, 2);
  EXPECT_EQ(e.GetDisplayTextAtIdx(3), nullptr);
  // A text is found only at a whole index; 1.5 matches none.
  EXPECT_EQ(e.GetDisplayText(1.5), nullptr);

  // A display function wins over a registered text and gets the real value.
  IParam f;
  f.InitDouble("f", 0, 0, 10, 0.1, "", 0, "", IParam::ShapeLinear(), IParam::kUnitCustom,
               [](double x, WDL_String& s) { s.SetFormatted(16, "<%.3f>", x); });
  f.SetDisplayText(5, "five");
  EXPECT_EQ(display(f, 5), "<5.000>");
  // Normalized 0.25 on 0 .. 10 reaches the function as 2.5.
  EXPECT_EQ(display(f, 0.25, true), "<2.500>");
}

TEST(IParam, DefinitionFields) {
  IParam p;
  const std::string longName(40, 'x');
  p.InitDouble(longName.c_str(), 0.7, 0, 1, 0.01, "dB", IParam::kFlagCannotAutomate, "grp");
  // Names longer than 31 characters are cut to 31.
  EXPECT_EQ(std::string(p.GetName()), std::string(31, 'x'));
  EXPECT_STREQ(p.GetLabel(), "dB");
  EXPECT_STREQ(p.GetGroup(), "grp");
  EXPECT_FALSE(p.GetCanAutomate());
  EXPECT_EQ(p.Value(), 0.7);
  EXPECT_EQ(p.Unit(), IParam::kUnitCustom);

  IParam q;
  q.InitDouble(nullptr, 5, 2, 1, 0.5);  // max below min + step is raised to it
  EXPECT_STREQ(q.GetName(), "");
  // min 2 + step 0.5 = 2.5.
  EXPECT_EQ(q.GetMax(), 2.5);
  EXPECT_EQ(q.Value(), 2.5);  // the default, clamped

  IParam i;
  i.InitInt("i", 3, 0, 65535);
  EXPECT_TRUE(i.GetStepped());
  // One step per whole number over 0 .. 65535.
  EXPECT_EQ(i.GetStepCount(), 65535);
  EXPECT_EQ(i.Unit(), IParam::kUnitCustom);
  i.Set(17);
  i.SetToDefault();
  EXPECT_EQ(i.Value(), 3);
}

// Plugin(n) holds n distinct parameters at indices 0 .. n - 1; other indices give nullptr, and a
// negative count gives none.
TEST(IPlugPlugin, OwnsItsParameters) {
  iplug::Plugin plugin(5);
  EXPECT_EQ(plugin.NParams(), 5);
  EXPECT_NE(plugin.GetParam(0), nullptr);
  EXPECT_NE(plugin.GetParam(4), nullptr);
  EXPECT_EQ(plugin.GetParam(5), nullptr);
  EXPECT_EQ(plugin.GetParam(-1), nullptr);
  EXPECT_NE(plugin.GetParam(0), plugin.GetParam(1));
  iplug::Plugin none(-3);
  EXPECT_EQ(none.NParams(), 0);
  EXPECT_EQ(none.GetParam(0), nullptr);
}

// The host automates on its audio thread while the editor sets and reads on the main thread: every
// value read is one that was set, never a torn one.
TEST(IParamThreads, ConcurrentSetAndRead) {
  IParam p;
  p.InitDouble("c", 0, 0, 1, 0.01);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // On the linear 0 .. 1 range these normalized values equal the real values 0.25 and 0.75.
    for (int k = 0; k < 200000; ++k) p.SetNormalized((k & 1) ? 0.25 : 0.75);
    stop = true;
  });
  int bad = 0;
  while (!stop) {
    const double v = p.Value();
    // 0 is the default and the other two are the values the writer sets; anything else counts as a
    // torn read.
    if (v != 0 && v != 0.25 && v != 0.75) ++bad;
    WDL_String s;
    // The display is built during the writes as well; its text is not checked.
    p.GetDisplay(s);
  }
  writer.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
