// The tuning library: Scala .scl/.kbm and AnaMark .tun readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tuning/tuning.h"
#include "support/files.h"

namespace {

double etHz(int note) { return 440.0 * std::exp2((note - 69) / 12.0); }

bool readScl(TUN::CSCL_Import& imp, const std::string& text) {
  TUN::CStringParser p(text);
  return imp.ReadSCL(p);
}

bool readKbm(TUN::CSCL_Import& imp, const std::string& text) {
  TUN::CStringParser p(text);
  return imp.ReadKBM(p);
}

using testsupport::writeTemp;

TEST(StringParser, SplitsOnEveryLineEnd) {
  TUN::CStringParser p("a\nb\r\nc\rd\n\ne");
  std::string_view l;
  std::string got;
  while (p.GetLine(l)) got += std::string(l) + "|";
  EXPECT_EQ(got, "a|b|c|d||e|");
}

TEST(SclImport, DefaultsAreEqualTemperament) {
  TUN::CSCL_Import imp;
  EXPECT_STREQ(imp.GetDescription(), "Equal tempered (Default)");
  EXPECT_EQ(imp.GetNumDegrees(), 128);
  EXPECT_DOUBLE_EQ(imp.GetDegreeCents(12), 1200.0);
  TUN::CSingleScale s;
  imp.SetSingleScale(s);
  for (int n = 0; n < 128; ++n) EXPECT_NEAR(s.GetMIDINoteFreqHz(n), etHz(n), 1e-9 * etHz(n)) << n;
}

struct SclCase {
  const char* name;
  const char* text;
  const char* description;
  int count;
  int degree;    // a degree to look at
  double cents;  // its value
};

TEST(SclImport, ReadsValidScales) {
  const SclCase cases[] = {
      {"cents", "! comment\n!\nTwelve\n 12\n!\n 100.0\n 200.\n 300.0\n 400.0\n 500.0\n 600.0\n 700.0\n"
                " 800.0\n 900.0\n 1000.0\n 1100.0\n 1200.0\n",
       "Twelve", 12, 2, 200.0},
      {"ratios", "Just\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1", "Just", 7, 4, 1200.0 * std::log2(1.5)},
      {"whole number is a ratio", "Octave\n1\n2", "Octave", 1, 1, 1200.0},
      {"text after the value", "x\n2\n 150.5 cents, a quarter tone\n 3/2 fifth\n", "x", 2, 1, 150.5},
      {"crlf and blank end", "CR LF\r\n2\r\n-50.0\r\n2/1\r\n\r\n   \r\n! done\r\n", "CR LF", 2, 1, -50.0},
      {"empty description", "\n1\n1200.0\n", "", 1, 1, 1200.0},
      {"leading sign", "s\n1\n+700.0\n", "s", 1, 1, 700.0},
  };
  for (const auto& c : cases) {
    TUN::CSCL_Import imp;
    ASSERT_TRUE(readScl(imp, c.text)) << c.name;
    EXPECT_STREQ(imp.GetDescription(), c.description) << c.name;
    EXPECT_EQ(imp.GetNumDegrees(), c.count) << c.name;
    EXPECT_NEAR(imp.GetDegreeCents(c.degree), c.cents, 1e-9) << c.name;
  }
}

TEST(SclImport, RefusesMalformedScalesAndKeepsThePreviousOne) {
  const char* bad[] = {
      "",                                  // nothing
      "! only comments\n!\n",              // no description
      "desc\n",                            // no count
      "desc\n3\n100.0\n200.0\n",           // fewer pitches than counted
      "desc\n1\n100.0\n200.0\n",           // more pitches than counted
      "desc\n0\n",                         // no degrees
      "desc\n-1\n100.0\n",                 // negative count
      "desc\nmany\n100.0\n",               // count not a number
      "desc\n1025\n",                      // more degrees than we hold
      "desc\n99999999999999999999\n1.0\n", // count beyond any integer
      "desc\n1\nabc\n",                    // not a pitch
      "desc\n1\n3/0\n",                    // zero denominator
      "desc\n1\n-3/2\n",                   // negative ratio
      "desc\n1\n0\n",                      // zero ratio
      "desc\n1\n1.2.3\n",                  // two points
      "desc\n1\n1e5.0\n",                  // exponent
      "desc\n1\n.\n",                      // a point only
      "desc\n1\n\n",                       // blank pitch line
      "desc\n1\n2000000.0\n",              // beyond a sane range
      "desc\n1\n3/\n",                     // ratio without denominator
  };
  for (const char* text : bad) {
    TUN::CSCL_Import imp;
    ASSERT_TRUE(readScl(imp, "Before\n2\n100.0\n2/1\n"));
    EXPECT_FALSE(readScl(imp, text)) << text;
    EXPECT_STREQ(imp.GetDescription(), "Before") << text;
    EXPECT_EQ(imp.GetNumDegrees(), 2) << text;
    EXPECT_DOUBLE_EQ(imp.GetDegreeCents(1), 100.0) << text;
  }
}

TEST(SclImport, FileWithoutDescriptionTakesItsName) {
  TUN::CSCL_Import imp;
  const std::string path = writeTemp("nameless.scl", "! no description\n\n1\n2/1\n");
  ASSERT_TRUE(imp.ReadSCL(path.c_str()));
  EXPECT_STREQ(imp.GetDescription(), "nameless.scl");
  EXPECT_FALSE(imp.ReadSCL((testing::TempDir() + "does-not-exist.scl").c_str()));
  EXPECT_STREQ(imp.GetDescription(), "nameless.scl");
}

TEST(SclImport, DefaultMappingKeepsPureOctavesAndNote69) {
  // A 12-degree scale whose last degree is not an octave: the default mapping still repeats every
  // 12 keys at 1200 cents, degree 0 on note 0, and note 69 sounds at 440 Hz.
  TUN::CSCL_Import imp;
  ASSERT_TRUE(readScl(imp, "h\n12\n129.0\n129.0\n300.0\n300.0\n472.0\n643.0\n643.0\n814.0\n814.0\n"
                           "986.0\n1157.0\n1157.0"));
  TUN::CSingleScale s;
  imp.SetSingleScale(s);
  EXPECT_NEAR(s.GetMIDINoteFreqHz(69), 440.0, 1e-9);
  EXPECT_NEAR(s.GetMIDINoteFreqHz(72) / s.GetMIDINoteFreqHz(60), 2.0, 1e-12);
  EXPECT_NEAR(s.GetMIDINoteFreqHz(71) / s.GetMIDINoteFreqHz(60), std::exp2(1157.0 / 1200), 1e-12);
}

TEST(SclImport, KeyboardMappingWithUnmappedKeys) {
  // A 7-degree scale laid on the white keys from middle C; the black keys are unmapped and keep
  // equal temperament, keys outside 48 .. 84 are not retuned.
  TUN::CSCL_Import imp;
  ASSERT_TRUE(readScl(imp, "major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n"));
  ASSERT_TRUE(readKbm(imp,
                      "! white keys\n12\n48\n84\n60\n69\n440.0\n7\n"
                      "0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n"));
  TUN::CSingleScale s;
  imp.SetSingleScale(s);
  const double c = 440.0 / (5.0 / 3.0);  // note 69 is degree 5 (5/3) above middle C
  struct {
    int note;
    double hz;
  } expect[] = {
      {60, c},           {62, c * 9 / 8},     {64, c * 5 / 4},     {65, c * 4 / 3},
      {67, c * 3 / 2},   {69, 440.0},         {71, c * 15 / 8},    {72, 2 * c},
      {48, c / 2},       {84, 4 * c},         {61, etHz(61)},      {70, etHz(70)},
      {47, etHz(47)},    {85, etHz(85)},      {0, etHz(0)},        {127, etHz(127)},
  };
  for (const auto& e : expect) EXPECT_NEAR(s.GetMIDINoteFreqHz(e.note), e.hz, 1e-9 * e.hz) << e.note;
}

TEST(SclImport, LinearMappingAndOctaveDegreeZero) {
  TUN::CSCL_Import imp;
  ASSERT_TRUE(readScl(imp, "bp\n3\n300.0\n700.0\n1900.0\n"));
  // Size 0: every key is one degree above the one below it; the period is the last degree.
  ASSERT_TRUE(readKbm(imp, "0\n0\n127\n60\n60\n261.0\n0\n"));
  TUN::CSingleScale s;
  imp.SetSingleScale(s);
  EXPECT_NEAR(s.GetMIDINoteFreqHz(60), 261.0, 1e-9);
  EXPECT_NEAR(s.GetMIDINoteFreqHz(62), 261.0 * std::exp2(700.0 / 1200), 1e-9);
  EXPECT_NEAR(s.GetMIDINoteFreqHz(63), 261.0 * std::exp2(1900.0 / 1200), 1e-9);
  EXPECT_NEAR(s.GetMIDINoteFreqHz(59), 261.0 * std::exp2(-1200.0 / 1200), 1e-9);
  // A pattern with formal octave degree 0 repeats at the scale's period.
  ASSERT_TRUE(readKbm(imp, "2\n0\n127\n60\n60\n100.0\n0\n0\n1\n"));
  imp.SetSingleScale(s);
  EXPECT_NEAR(s.GetMIDINoteFreqHz(62), 100.0 * std::exp2(1900.0 / 1200), 1e-9);
  EXPECT_NEAR(s.GetMIDINoteFreqHz(63), 100.0 * std::exp2(2200.0 / 1200), 1e-9);
}

TEST(SclImport, RefusesMalformedMappingsAndKeepsThePreviousOne) {
  const char* bad[] = {
      "",                                        // nothing
      "12\n0\n127\n60\n69\n440.0\n",             // no octave degree
      "12\n0\n128\n60\n69\n440.0\n12\n",         // last note out of range
      "12\n-1\n127\n60\n69\n440.0\n12\n",        // first note out of range
      "12\n100\n50\n60\n69\n440.0\n12\n",        // first above last
      "12\n0\n127\n200\n69\n440.0\n12\n",        // middle note out of range
      "12\n0\n127\n60\n69\n0.0\n12\n",           // no frequency
      "12\n0\n127\n60\n69\n-440.0\n12\n",        // negative frequency
      "12\n0\n127\n60\n69\nfast\n12\n",          // not a frequency
      "12\n0\n127\n60\n69\n440.0\n-12\n",        // negative octave degree
      "-1\n0\n127\n60\n69\n440.0\n12\n",         // negative size
      "2000\n0\n127\n60\n69\n440.0\n12\n",       // size beyond what we hold
      "1\n0\n127\n60\n60\n440.0\n1\n0\n1\n",     // more entries than the size
      "2\n0\n127\n60\n60\n440.0\n1\n0\ny\n",     // entry neither number nor x
      "2\n0\n127\n60\n60\n440.0\n1\n0\n-1\n",    // negative entry
      "2\n0\n127\n60\n61\n440.0\n1\n0\nx\n",     // reference key unmapped
      "2\n0\n127\n60\n61\n440.0\n1\n0\n",        // reference key beyond the entries given
  };
  for (const char* text : bad) {
    TUN::CSCL_Import imp;
    ASSERT_TRUE(readKbm(imp, "1\n0\n127\n60\n60\n300.0\n1\n0\n"));
    EXPECT_FALSE(readKbm(imp, text)) << text;
    TUN::CSingleScale s;
    imp.SetSingleScale(s);
    EXPECT_NEAR(s.GetMIDINoteFreqHz(60), 300.0, 1e-9) << text;
    EXPECT_NEAR(s.GetMIDINoteFreqHz(61), 300.0 * std::exp2(100.0 / 1200), 1e-9) << text;
  }
}

TEST(SclImport, ExtremeValuesGiveNoNaN) {
  TUN::CSCL_Import imp;
  ASSERT_TRUE(readScl(imp, "wide\n2\n999999.0\n-999999.0\n"));
  ASSERT_TRUE(readKbm(imp, "3\n0\n127\n0\n126\n999999.0\n1000000\n1000000\nx\n1000000\n"));
  TUN::CSingleScale s;
  imp.SetSingleScale(s);
  for (int n = 0; n < 128; ++n) EXPECT_FALSE(std::isnan(s.GetMIDINoteFreqHz(n))) << n;
}

TEST(SingleScale, FreshScaleIsEqualTemperament) {
  TUN::CSingleScale s;
  for (int n = 0; n < 128; ++n) {
    EXPECT_EQ(s.MapMIDI2Scale(n), n);
    EXPECT_NEAR(s.GetMIDINoteFreqHz(n), etHz(n), 1e-9);
  }
  EXPECT_EQ(s.MapMIDI2Scale(-5), 0);
  EXPECT_EQ(s.MapMIDI2Scale(500), 127);
  EXPECT_EQ(s.preferExactTuning, 0);
  EXPECT_EQ(s.GetDescription(), "");
}

TEST(SingleScale, ReadsEachSection) {
  const std::string text =
      "; AnaMark tuning\n"
      "[Scale Begin]\n"
      "Format = \"AnaMark-TUN\"\n"
      "[info]\n"
      "DESCRIPTION = \"Quarter; tones\"  ; a comment\n"
      "[Tuning]\n"
      "note 0 = 0\n"
      "Note 69 = 6950\n"
      "[Exact Tuning]\n"
      "basefreq = 10.0\n"
      "note 1 = 1200.0\n"
      "[Functional Tuning]\n"
      "note 2 = \"#=1 % 1200.0\"\n"
      "note 3 = \"#>-1 % -600.0 ~999\"\n"
      "note 4 = \"!123.5\"\n"
      "note 6 = \"#>-1 % 100.0\"\n"
      "note 5 = \"#=69 % 0.0\"\n"
      "[Mapping]\n"
      "Keyboard 10 = 69\n"
      "[Editor Specifics]\n"
      "whatever it is\n"
      "[Scale End]\n";
  {
    TUN::CSingleScale s;  // functional wins over exact by default
    ASSERT_GT(s.ReadFromText(text), 0);
    EXPECT_EQ(s.GetDescription(), "Quarter; tones");
    EXPECT_NEAR(s.GetMIDINoteFreqHz(0), TUN::kNote0Hz, 1e-12);
    EXPECT_NEAR(s.GetMIDINoteFreqHz(69), TUN::kNote0Hz * std::exp2(6950.0 / 1200), 1e-9);
    EXPECT_NEAR(s.GetMIDINoteFreqHz(1), etHz(1), 1e-12);  // the exact section is not used
    EXPECT_NEAR(s.GetMIDINoteFreqHz(2), 2 * etHz(1), 1e-12);
    EXPECT_NEAR(s.GetMIDINoteFreqHz(3), std::sqrt(0.5) * 2 * etHz(1), 1e-12);
    EXPECT_NEAR(s.GetMIDINoteFreqHz(4), 123.5, 1e-12);
    EXPECT_NEAR(s.GetMIDINoteFreqHz(5), s.GetMIDINoteFreqHz(69), 1e-12);
    EXPECT_NEAR(s.GetMIDINoteFreqHz(6), s.GetMIDINoteFreqHz(5) * std::exp2(100.0 / 1200), 1e-12);
    EXPECT_NEAR(s.GetMIDINoteFreqHz(7), etHz(7), 1e-12);  // listed nowhere
    EXPECT_EQ(s.MapMIDI2Scale(10), 69);
    EXPECT_EQ(s.MapMIDI2Scale(11), 11);
  }
  {
    TUN::CSingleScale s;
    s.preferExactTuning = 1;
    ASSERT_GT(s.ReadFromText(text), 0);
    EXPECT_NEAR(s.GetMIDINoteFreqHz(1), 20.0, 1e-12);
    EXPECT_NEAR(s.GetMIDINoteFreqHz(2), etHz(2), 1e-12);  // functional not used
    EXPECT_NEAR(s.GetMIDINoteFreqHz(69), TUN::kNote0Hz * std::exp2(6950.0 / 1200), 1e-9);
  }
  {
    // With only one of the two, the flag does not matter.
    TUN::CSingleScale s;
    ASSERT_GT(s.ReadFromText("[Exact Tuning]\nnote 69 = 6900.0\n"), 0);
    EXPECT_NEAR(s.GetMIDINoteFreqHz(69), TUN::kNote0Hz * std::exp2(6900.0 / 1200), 1e-9);
    EXPECT_EQ(s.GetDescription(), "");
  }
}

TEST(SingleScale, ReadsFromAFile) {
  const std::string path = writeTemp("t.tun", "[Tuning]\r\nnote 60 = 6000\r\n[Info]\r\nDescription=C\r\n");
  TUN::CSingleScale s;
  EXPECT_GT(s.Read(path.c_str()), 0);
  EXPECT_EQ(s.GetDescription(), "C");
  EXPECT_EQ(s.Read((testing::TempDir() + "missing.tun").c_str()), 0);
  EXPECT_EQ(s.Read(nullptr), 0);
  EXPECT_EQ(s.GetDescription(), "C");
}

TEST(SingleScale, RefusesMalformedFilesAndKeepsItsTuning) {
  const char* bad[] = {
      "",                                                  // nothing
      "[Info]\nDescription = no tuning\n",                 // no tuning section
      "note 1 = 100\n",                                    // outside any section
      "[Tuning\nnote 1 = 100\n",                           // header not closed
      "[Tuning]\nnote 128 = 100\n",                        // note out of range
      "[Tuning]\nnote -1 = 100\n",                         // note out of range
      "[Tuning]\nnote 1 100\n",                            // no '='
      "[Tuning]\nnote 1 = loud\n",                         // not a number
      "[Tuning]\nkey 1 = 100\n",                           // unknown key
      "[Tuning]\nnote1 = 100\n",                           // note without its number
      "[Exact Tuning]\nBaseFreq = 0\n",                    // no base
      "[Exact Tuning]\nBaseFreq = -5.0\n",                 // negative base
      "[Functional Tuning]\nnote 1 = \"#>1 % 100\"\nnote 2 = \"#>-1 % 100\"\n",  // cycle
      "[Functional Tuning]\nnote 1 = \"#=1 % 100\"\n",     // refers to itself
      "[Functional Tuning]\nnote 127 = \"#>1 % 100\"\n",   // refers beyond the keyboard
      "[Functional Tuning]\nnote 1 = \"#=0 100\"\n",       // no '%'
      "[Functional Tuning]\nnote 1 = \"!0\"\n",            // zero Hz
      "[Functional Tuning]\nnote 1 = \"@5\"\n",            // unknown formula
      "[Functional Tuning]\nnote 1 = \"#=0 % 100 ~x\"\n",  // repeat count not a number
      "[Mapping]\nKeyboard 1 = 128\n[Tuning]\n",           // mapping beyond the notes
      "[Mapping]\nKeyboard 1 = -1\n[Tuning]\n",            // negative mapping
      "[Tuning]\nnote 1 = 2000000\n",                      // beyond a sane range
  };
  for (const char* text : bad) {
    TUN::CSingleScale s;
    ASSERT_GT(s.ReadFromText("[Info]\nDescription=Before\n[Tuning]\nnote 60 = 6050\n"
                             "[Mapping]\nKeyboard 5 = 7\n"),
              0);
    EXPECT_EQ(s.ReadFromText(text), 0) << text;
    EXPECT_EQ(s.GetDescription(), "Before") << text;
    EXPECT_NEAR(s.GetMIDINoteFreqHz(60), TUN::kNote0Hz * std::exp2(6050.0 / 1200), 1e-9) << text;
    EXPECT_EQ(s.MapMIDI2Scale(5), 7) << text;
  }
}

}  // namespace
