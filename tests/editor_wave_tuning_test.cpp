// The oscillators' wave displays (curve, number, colour, table menu, copy menu, file check, load)
// and the tuning field (menu, exact-tuning question, MTS-ESP master), in an offscreen editor.
#include <gtest/gtest.h>

#include <cairo.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mts/libMTSClient.h"
#include "support/editor.h"
#include "support/files.h"
#include "velkaris.controls.h"
#include "velkaris.layout.h"

using iplug::igraphics::COLOR_BLACK;
using iplug::igraphics::IColor;
using iplug::igraphics::IPopupMenu;
using iplug::igraphics::kNO;
using iplug::igraphics::kYES;
using testsupport::EditorFixture;

namespace {

constexpr int kWaveRows[3] = {20, 42, 65};  // layout rows of the three wave displays
constexpr int kTuningRow = 12;

IQVWaveTableControl& display(EditorFixture& e, int osc) {
  auto* c = dynamic_cast<IQVWaveTableControl*>(e.control(kWaveRows[osc]));
  EXPECT_NE(c, nullptr);
  return *c;
}

IQVTuningControl& tuningField(EditorFixture& e) {
  auto* c = dynamic_cast<IQVTuningControl*>(e.control(kTuningRow));
  EXPECT_NE(c, nullptr);
  return *c;
}

void setValue(Velkaris& p, int idx, double v) { p.GetParam(idx)->Set(v); }

// A mono 16-bit WAV of frames samples (a ramp, so every wave differs).
std::vector<uint8_t> wav16(uint32_t frames) {
  std::vector<uint8_t> b;
  const auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  tag("RIFF");
  put(4 + 8 + 16 + 8 + 2 * frames, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(44100, 4);
  put(88200, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(2 * frames, 4);
  for (uint32_t i = 0; i < frames; ++i) put(static_cast<uint16_t>(static_cast<int16_t>((i % 2048) * 16 - 16384)), 2);
  return b;
}

std::vector<uint8_t> syx(size_t size, bool validHeader = true) {
  std::vector<uint8_t> b(size, 0);
  if (validHeader && size >= 5) {
    b[0] = 0xF0;
    b[1] = 0x3E;
    b[2] = 0x13;
    b[3] = 0x00;
    b[4] = 0x12;
  }
  return b;
}

// Sixty-four waves, each a sine at level 0.1 * (1 + w % 8) so neighbours differ.
void fillSixtyFourWaves(Velkaris& p, int slot) {
  std::vector<double> v(64 * 2048);
  for (int w = 0; w < 64; ++w)
    for (int i = 0; i < 2048; ++i) v[w * 2048 + i] = 0.1 * (1 + w % 8) * std::sin(2 * M_PI * i / 2048.0);
  p.waves[slot].putFrom(v.data(), static_cast<int>(v.size()), "sixty-four");
}

}  // namespace

// ---- the curve ----

TEST(WaveDisplay, SawShapeMovesTheSecondReadingByAQuarterAndAHalfCycle) {
  EditorFixture e;
  e.plug.mipMaps[0].createMipMap(eROMTable_Saw);
  IQVWaveTableControl& d = display(e, 0);
  setValue(e.plug, 16, 0.0);  // start phase

  setValue(e.plug, 12, 0.0);
  const auto plain = d.computeCurve();
  float lo = 1, hi = -1;
  for (float s : plain.s) lo = std::min(lo, s), hi = std::max(hi, s);
  EXPECT_GT(hi - lo, 1.6f) << "shape 0 draws the plain saw";

  // 97 points span 1024 samples (97 * 2048 / 194): with the second reading half a cycle later
  // the curve repeats after half a cycle; with a quarter it does not.
  const auto halfPeriodic = [](const IQVWaveTableControl::Curve& c) {
    double worst = 0;
    for (int j = 0; j + 97 < IQVWaveTableControl::kNumPoints; ++j) worst = std::max(worst, std::fabs(double(c.s[j] - c.s[j + 97])));
    return worst;
  };
  setValue(e.plug, 12, 1.0);
  EXPECT_LT(halfPeriodic(d.computeCurve()), 0.05);
  setValue(e.plug, 12, 0.5);
  const auto quarter = d.computeCurve();
  EXPECT_GT(halfPeriodic(quarter), 0.3);
  // Two saw readings a quarter cycle apart, averaged, swing three quarters of one saw.
  float qlo = 1, qhi = -1;
  for (float s : quarter.s) qlo = std::min(qlo, s), qhi = std::max(qhi, s);
  EXPECT_NEAR((qhi - qlo) / (hi - lo), 0.75, 0.05);
}


TEST(WaveDisplay, WaveNumberAndInterpolatedMixOnASixtyFourWaveTable) {
  EditorFixture e;
  fillSixtyFourWaves(e.plug, 0);
  e.plug.mipMaps[0].createMipMap(&e.plug.waves[0]);
  ASSERT_EQ(e.plug.mipMaps[0].getNumWaves(), 64);
  IQVWaveTableControl& d = display(e, 0);
  struct Case { double shape, mode; int number; };
  for (Case c : {Case{1.0, 0, 64}, Case{1.0, 1, 64}, Case{0.5, 0, 33}, Case{0.5, 1, 33}, Case{0.0, 0, 1}}) {
    setValue(e.plug, 12, c.shape);
    setValue(e.plug, 13, c.mode);
    EXPECT_EQ(d.computeCurve().waveNumber, c.number) << "shape " << c.shape << " mode " << c.mode;
  }
  // Interpolate at shape 0.5 mixes waves 31 and 32 equally; Raw shows wave 32 alone.
  setValue(e.plug, 12, 0.5);
  setValue(e.plug, 16, 0.0);
  const MipMap& m = e.plug.mipMaps[0];
  setValue(e.plug, 13, 0);
  const auto mixed = d.computeCurve();
  setValue(e.plug, 13, 1);
  const auto raw = d.computeCurve();
  for (int j : {10, 40, 150}) {
    const int i = static_cast<int>(std::floor(j * 10.5567007f)) & 2047;
    EXPECT_NEAR(mixed.s[j], 0.5 * (m.getSample(0, 31, i) + m.getSample(0, 32, i)), 1e-6) << j;
    EXPECT_NEAR(raw.s[j], m.getSample(0, 32, i), 1e-6) << j;
  }
}

TEST(WaveDisplay, OffColourAndFlatLineWhileNotReady) {
  EditorFixture e;
  e.plug.mipMaps[1].createMipMap(eROMTable_Sine);
  IQVWaveTableControl& d = display(e, 1);
  setValue(e.plug, 29, 1.0);
  EXPECT_EQ(d.computeCurve().color, IColor(192, 64, 212, 255));
  setValue(e.plug, 29, 0.0);
  EXPECT_EQ(d.computeCurve().color, IColor(192, 144, 128, 112));
  // The drawn curve takes that colour (blended over the dark background at alpha 192): probe the
  // sine's crest near x = L + 4 + 48, y = T + 24 for the warm grey, and for the blue when on.
  const auto crest = [&] {
    e.g->SetAllControlsDirty();
    e.draw();
    const auto& r = d.GetRECT();
    IColor best;
    for (float dy = -2; dy <= 2; dy += 1) {
      const IColor px = e.pixel(r.L + 4 + 48, r.T + 24 + dy);
      if (px.R + px.G + px.B > best.R + best.G + best.B) best = px;
    }
    return best;
  };
  const IColor off = crest();
  EXPECT_GT(off.R, 60);
  EXPECT_GT(off.R, off.B + 10);
  setValue(e.plug, 29, 1.0);
  const IColor on = crest();
  EXPECT_GT(on.B, on.R + 60);

  e.plug.mipMaps[1].cleanup();
  for (float s : d.computeCurve().s) ASSERT_EQ(s, 0.f);
}

TEST(WaveDisplay, ShapeAndPhaseOutsideTheirRangeDrawWithoutFault) {
  EditorFixture e;
  e.plug.mipMaps[0].createMipMap(eROMTable_FullPWM);
  IQVWaveTableControl& d = display(e, 0);
  for (double v : {double(NAN), -1e300, 1e300, double(INFINITY)}) {
    setValue(e.plug, 12, v);
    setValue(e.plug, 16, v);
    const auto c = d.computeCurve();
    for (float s : c.s) ASSERT_TRUE(std::isfinite(s));
    EXPECT_GE(c.waveNumber, 1);
  }
}

// ---- the menus ----

TEST(WaveDisplay, TableMenuHasCategoriesTicksUndefinedSlotsAndLoadItems) {
  EditorFixture e;
  setValue(e.plug, 30, eROMTable_Odd);
  e.click(display(e, 1).GetRECT().MW(), display(e, 1).GetRECT().MH());
  ASSERT_EQ(e.dialogs.menus.size(), 1u);
  const IPopupMenu& top = *e.dialogs.menus[0].menu;
  ASSERT_EQ(top.NItems(), 4);
  EXPECT_STREQ(top.GetItemText(0), "Standard Waveforms");
  EXPECT_STREQ(top.GetItemText(3), "User-Defined");
  // "Odd" is the second additive table; it alone is ticked.
  int ticked = 0;
  for (int c = 0; c < 4; ++c) {
    const IPopupMenu* sub = top.GetItem(c)->GetSubmenu();
    ASSERT_NE(sub, nullptr);
    for (int i = 0; i < sub->NItems(); ++i)
      if (sub->IsItemChecked(i)) {
        ++ticked;
        EXPECT_STREQ(sub->GetItemText(i), "Odd");
      }
  }
  EXPECT_EQ(ticked, 1);
  const IPopupMenu* user = top.GetItem(3)->GetSubmenu();
  ASSERT_EQ(user->NItems(), 7);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(user->GetItemText(i), "[not defined]");
    EXPECT_FALSE(user->IsChoosable(i));
  }
  EXPECT_TRUE(user->GetItem(3)->GetIsSeparator());
  EXPECT_STREQ(user->GetItemText(4), "Load Wave Table 1...");
  EXPECT_STREQ(user->GetItemText(6), "Load Wave Table 3...");
}

TEST(WaveDisplay, ChoosingATableSetsItsIdByCatalogueOrder) {
  EditorFixture e;
  // item 2 of "Additive Synthesis" is sort position 13 + 2 = 15, the table "Even".
  e.dialogs.menuChoices.push_back({1, 2});
  e.click(display(e, 0).GetRECT().MW(), display(e, 0).GetRECT().MH());
  EXPECT_EQ(e.plug.GetParam(11)->Int(), eROMTable_Even);
  EXPECT_STREQ(e.plug.getWaveTableName(11), "Even");
  // "DW-6000" sorts with the standard waveforms though its id is 37.
  e.dialogs.menuChoices.push_back({0, 11});
  e.click(display(e, 0).GetRECT().MW(), display(e, 0).GetRECT().MH());
  EXPECT_EQ(e.plug.GetParam(11)->Int(), eROMTable_DW6000);
}

TEST(WaveDisplay, CopyMenuDisablesItsOwnOscillatorAndCopies) {
  EditorFixture e;
  setValue(e.plug, 30, eROMTable_Primes);
  e.dialogs.menuChoices.push_back({2});
  e.rightClick(display(e, 1).GetRECT().MW(), display(e, 1).GetRECT().MH());
  ASSERT_EQ(e.dialogs.menus.size(), 1u);
  const IPopupMenu& m = *e.dialogs.menus[0].menu;
  ASSERT_EQ(m.NItems(), 3);
  EXPECT_STREQ(m.GetItemText(1), "Copy Settings to Oscillator 2");
  EXPECT_FALSE(m.IsChoosable(1));
  EXPECT_TRUE(m.IsChoosable(0));
  EXPECT_TRUE(m.IsChoosable(2));
  EXPECT_EQ(e.plug.GetParam(50)->Int(), eROMTable_Primes) << "oscillator 2's settings reached oscillator 3";
  // A right click reaches the display, not the host's parameter menu.
  EXPECT_EQ(e.dialogs.menus.size(), 1u);
}

// ---- the file check ----

TEST(WaveDisplay, CheckSelectedFileTellsWhatTheFileIs) {
  EditorFixture e;
  IQVWaveTableControl& d = display(e, 0);
  const std::string dir = testsupport::makeTempDir("wavecheck");
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    bool ok;
    std::string box;  // "-" for no box
  };
  const std::vector<Case> cases = {
      {"single.wav", wav16(2048), true, "This is a single cycle waveform file\nwith 2048 samples."},
      {"two.wav", wav16(4096), true, "This is assumed to be a wave table file\nwith 2 waves of 2048 samples."},
      {"many.WAV", wav16(262144), true, "This is assumed to be a wave table file\nwith 64 waves of 2048 samples."},
      {"odd.wav", wav16(5000), true,
       "This file does not have the correct Velkaris wave table format.\nHowever, it is treated as a wave table "
       "with 2 waves of 2048 samples."},
      {"broken.wav", {'R', 'I', 'F', 'F'}, false, "-"},
      {"two.syx", syx(820), true, "This is assumed to be a Blofield\nwave table file with 64 waves."},
      {"extra.syx", syx(821), false, "Invalid file format! Cannot load\n\"extra.syx\"."},
      {"empty.syx", syx(0), false, "Invalid file format! Cannot load\n\"empty.syx\"."},
      {"header.syx", syx(820, false), false, "Invalid file format! Cannot load\n\"header.syx\"."},
      {"ctl\x01.syx", syx(10), false, "Invalid file format! Cannot load\n\"ctl\xEF\xBF\xBD.syx\"."},
      {"notes.txt", {'x'}, true, ""},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    testsupport::writeBytes(path, c.bytes);
    e.dialogs.boxes.clear();
    EXPECT_EQ(d.checkSelectedFile(path.c_str()), c.ok) << c.name;
    if (c.box == "-") {
      EXPECT_TRUE(e.dialogs.boxes.empty()) << c.name;
    } else {
      ASSERT_EQ(e.dialogs.boxes.size(), 1u) << c.name;
      EXPECT_EQ(e.dialogs.boxes[0].text, c.box) << c.name;
      EXPECT_EQ(e.dialogs.boxes[0].caption, "Load Wave Table");
    }
  }
  EXPECT_FALSE(d.checkSelectedFile(""));
}

// ---- the load flow ----

TEST(WaveDisplay, LoadingFillsTheSlotSelectsItAndRebuildsEveryOscillatorThatPlaysIt) {
  EditorFixture e;
  e.plug.constructing = false;
  // Oscillator 3 already plays user slot 1; oscillator 1 loads into it.
  setValue(e.plug, 50, eUserTable1);
  e.idle();  // the displays follow their parameters
  const std::string dir = testsupport::makeTempDir("waveload");
  const std::string path = dir + "/Two Waves.wav";
  testsupport::writeBytes(path, wav16(4096));
  e.dialogs.menuChoices.push_back({3, 4});
  e.dialogs.files.push_back(path);
  e.click(display(e, 0).GetRECT().MW(), display(e, 0).GetRECT().MH());

  ASSERT_EQ(e.dialogs.filePrompts.size(), 1u);
  EXPECT_EQ(e.dialogs.filePrompts[0].extensions, "wav syx");
  EXPECT_EQ(e.plug.getUserWaveName(0), "Two Waves.wav");
  EXPECT_EQ(e.plug.GetParam(11)->Int(), eUserTable1);
  for (int k : {0, 2}) {
    EXPECT_EQ(e.plug.mipMaps[k].getNumWaves(), 2) << k;
  }
  ASSERT_EQ(e.dialogs.boxes.size(), 1u);
  EXPECT_EQ(e.dialogs.boxes[0].caption, "Load Wave Table");

  // A refused file: "Cannot load file!" and nothing changes.
  const std::string bad = dir + "/bad.syx";
  testsupport::writeBytes(bad, syx(821));
  e.dialogs.boxes.clear();
  e.dialogs.menuChoices.push_back({3, 5});
  e.dialogs.files.push_back(bad);
  e.click(display(e, 0).GetRECT().MW(), display(e, 0).GetRECT().MH());
  ASSERT_EQ(e.dialogs.boxes.size(), 2u);
  EXPECT_EQ(e.dialogs.boxes[1].text, "Cannot load file!");
  EXPECT_EQ(e.dialogs.boxes[1].caption, "Error");
  EXPECT_EQ(e.plug.getUserWaveName(1), "");
  EXPECT_EQ(e.plug.GetParam(11)->Int(), eUserTable1);

  // A cancelled dialog does nothing at all.
  e.dialogs.boxes.clear();
  e.dialogs.menuChoices.push_back({3, 6});
  e.click(display(e, 0).GetRECT().MW(), display(e, 0).GetRECT().MH());
  EXPECT_TRUE(e.dialogs.boxes.empty());
}

// ---- drawing while another thread rebuilds ----

TEST(WaveDisplayThreads, DrawingWhileTheTableIsRebuilt) {
  EditorFixture e;
  e.plug.mipMaps[0].createMipMap(eROMTable_Saw);
  IQVWaveTableControl& d = display(e, 0);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const unsigned ids[] = {eROMTable_Saw, eROMTable_Sine, eROMTable_SawSquare, eROMTable_Pulse};
    for (int i = 0; !stop.load(); ++i) e.plug.mipMaps[0].createMipMap(ids[i % 4]);
  });
  for (int i = 0; i < 300; ++i) {
    const auto c = d.computeCurve();
    for (float s : c.s) ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.5f);
  }
  stop = true;
  writer.join();
}

// ---- the tuning field ----

class TuningField : public ::testing::Test {
 protected:
  void SetUp() override {
    IQVTuningControl::bAskForPrioritizingExactTuning = true;
    IQVTuningControl::bPrioritizeExactTuning = false;
  }
  void TearDown() override {
    mts::setMaster({});
    SetUp();
  }
  void open() {
    const auto& r = tuningField(e).GetRECT();
    e.click(r.MW(), r.MH());
  }
  const IPopupMenu& lastMenu() { return *e.dialogs.menus.back().menu; }
  EditorFixture e;
};

TEST_F(TuningField, MenuTicksTheCurrentTuningAndOffersNoUserTuningBeforeALoad) {
  e.plug.setTuning(Synth::kTuningPythagorean);
  open();
  const IPopupMenu& m = lastMenu();
  ASSERT_EQ(m.NItems(), 18);
  EXPECT_STREQ(m.GetItemText(0), "Equal");
  EXPECT_STREQ(m.GetItemText(13), "Heptatonic");
  EXPECT_TRUE(m.GetItem(14)->GetIsSeparator());
  EXPECT_STREQ(m.GetItemText(15), "[not available]");
  EXPECT_FALSE(m.IsChoosable(15));
  EXPECT_STREQ(m.GetItemText(17), "Load Tuning...");
  for (int i = 0; i < 18; ++i) EXPECT_EQ(m.IsItemChecked(i), i == 3) << i;

  e.dialogs.menuChoices.push_back({1});
  open();
  EXPECT_EQ(e.plug.tuning.load(), Synth::kTuningJust);
}

TEST_F(TuningField, LoadsAScaleShowsItsNameAndAsksAboutExactTuningOnceForTunFiles) {
  const std::string dir = testsupport::makeTempDir("tuningload");
  const std::string scl = dir + "/quarter.scl";
  testsupport::writeBytes(scl, std::vector<uint8_t>{});
  {
    const std::string text = "! quarter.scl\nQuarter \x01tones\n2\n!\n150.0\n2/1\n";
    testsupport::writeBytes(scl, std::vector<uint8_t>(text.begin(), text.end()));
  }
  e.dialogs.menuChoices.push_back({17});
  e.dialogs.files.push_back(scl);
  open();
  EXPECT_TRUE(e.dialogs.boxes.empty()) << "a .scl file asks nothing";
  EXPECT_TRUE(IQVTuningControl::bAskForPrioritizingExactTuning);
  EXPECT_EQ(e.plug.tuning.load(), Synth::kTuningUser);
  EXPECT_EQ(tuningField(e).shownName(), "Quarter \xEF\xBF\xBDtones") << "the control character is not drawn";
  open();
  EXPECT_STREQ(lastMenu().GetItemText(15), "Quarter \xEF\xBF\xBDtones");
  EXPECT_TRUE(lastMenu().IsItemChecked(15));

  // The first .Tun file asks (the extension in any case); No keeps the preference off.
  const std::string tun = dir + "/exact.Tun";
  const std::string tunText = "[Tuning]\nNote 69=6900\n";
  testsupport::writeBytes(tun, std::vector<uint8_t>(tunText.begin(), tunText.end()));
  e.dialogs.boxes.clear();
  e.dialogs.menuChoices.push_back({17});
  e.dialogs.files.push_back(tun);
  e.dialogs.boxAnswers.push_back(kNO);
  open();
  ASSERT_GE(e.dialogs.boxes.size(), 1u);
  EXPECT_EQ(e.dialogs.boxes[0].caption, "Use Exact Tuning instead of Functional Tuning");
  EXPECT_FALSE(IQVTuningControl::bAskForPrioritizingExactTuning);
  EXPECT_FALSE(IQVTuningControl::bPrioritizeExactTuning);

  // The next .tun file, in this or any other editor, does not ask again.
  e.dialogs.boxes.clear();
  e.dialogs.menuChoices.push_back({17});
  e.dialogs.files.push_back(dir + "/exact.tun");
  open();
  for (const auto& b : e.dialogs.boxes) EXPECT_NE(b.caption, "Use Exact Tuning instead of Functional Tuning");
}

TEST_F(TuningField, AFileThatCannotLoadSaysSoAndKeepsTheTuning) {
  e.plug.setTuning(Synth::kTuningKirnberger);
  const std::string dir = testsupport::makeTempDir("tuningbad");
  const std::string bad = dir + "/bad.scl";
  testsupport::writeBytes(bad, std::vector<uint8_t>{'x'});
  e.dialogs.menuChoices.push_back({17});
  e.dialogs.files.push_back(bad);
  open();
  ASSERT_EQ(e.dialogs.boxes.size(), 1u);
  EXPECT_EQ(e.dialogs.boxes[0].text, "Cannot load file!");
  EXPECT_EQ(e.dialogs.boxes[0].caption, "Error");
  EXPECT_EQ(e.plug.tuning.load(), Synth::kTuningKirnberger);
}

TEST_F(TuningField, AnMtsEspMasterShowsItsNameAndOneInertLine) {
  mts::Master m;
  m.hasMaster = [] { return true; };
  m.noteToFrequency = [](char note, char) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); };
  m.scaleName = [] { return "Master \xff scale"; };
  mts::setMaster(m);
  e.plug.setTuning(Synth::kTuningJust);
  EXPECT_EQ(tuningField(e).shownName(), "Master \xEF\xBF\xBD scale");
  e.dialogs.menuChoices.push_back({0});
  open();
  ASSERT_EQ(lastMenu().NItems(), 1);
  EXPECT_STREQ(lastMenu().GetItemText(0), "Tuning is controlled by MTS-ESP Master");
  EXPECT_EQ(e.plug.tuning.load(), Synth::kTuningJust);
}

// ---- texts from data fitted to their fields ----

namespace {

// A rectangle of layout::Bounds as design-unit IRECT.
iplug::igraphics::IRECT rectOf(const layout::Bounds& b) { return iplug::igraphics::IRECT(b.L, b.T, b.R, b.B); }

// The whole picture as premultiplied pixels, rows of the window's width.
std::vector<uint32_t> picture(EditorFixture& e) {
  cairo_surface_t* s = e.g->GetSurface();
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* d = cairo_image_surface_get_data(s);
  std::vector<uint32_t> v(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) std::memcpy(&v[static_cast<size_t>(y) * w], d + static_cast<size_t>(y) * stride, 4u * w);
  return v;
}

struct TextCase {
  const char* what;
  // Shows a short text in the field, then the long one.
  std::function<void(EditorFixture&)> showShort, showLong;
  // The field the long text must stay in (design units).
  std::function<bool(float x, float y)> inField;
  iplug::igraphics::IRECT field;  // its bounding box
  float size;                     // the text style's size
};

// The widest of texts in a style (design units, measured at scale 0.5).
std::string widest(EditorFixture& e, const std::vector<std::string>& texts, float size) {
  const iplug::igraphics::IText style(size, COLOR_BLACK, layout::kFontFile);
  std::string best;
  float bestW = -1;
  for (const std::string& t : texts)
    if (const float w = e.g->MeasureText(style, t.c_str()).W(); w > bestW) bestW = w, best = t;
  return best;
}

}  // namespace

// Program, tuning and wave-table names from data stay inside their fields at every window size:
// the long text changes no pixel outside the field, it is drawn legibly, and the tuning field's
// tooltip keeps the whole text.
TEST(DataTexts, StayInsideTheirFieldsAtEverySize) {
  EditorFixture e;
  const std::string dir = testsupport::makeTempDir("datatexts");
  const auto scala = [&](const std::string& description) {
    const std::string path = dir + "/t.scl", text = "! t.scl\n" + description + "\n2\n!\n150.0\n2/1\n";
    testsupport::writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(e.plug.loadTuning(path.c_str(), false), 0);
    e.plug.setTuning(Synth::kTuningUser);
  };
  const std::string yasser = "19-tone equal temperament after Yasser, with a pure major third";
  const std::string scalaLong = (yasser + ", " + yasser).substr(0, 120);
  std::vector<std::string> tunings;
  for (int t = 0; t < Synth::kTuningUser; ++t) tunings.push_back(e.plug.getTuningName(t));
  const std::string longestTuning = widest(e, tunings, 24);
  std::vector<std::string> waves;
  int longestWaveId = 0;
  for (const auto& [sortPos, def] : e.plug.tableDefs.getAllTablesSorted())
    if (def.name && *def.name) waves.push_back(def.name);
  const std::string longestWave = widest(e, waves, 24);
  for (const auto& [sortPos, def] : e.plug.tableDefs.getAllTablesSorted())
    if (def.name && longestWave == def.name) longestWaveId = def.id;
  const std::string program32(32, 'W');  // the widest 32 characters

  const layout::Row& tuningRow = layout::kRows[kTuningRow - 1];
  const layout::Row& waveRow = layout::kRows[kWaveRows[0] - 1];
  const iplug::igraphics::IRECT nameField(layout::kPresetNameRect[0], layout::kPresetNameRect[1],
                                          layout::kPresetNameRect[2], layout::kPresetNameRect[3]);
  const iplug::igraphics::IRECT tuningFieldRect = rectOf(layout::tuningField(tuningRow));
  const iplug::igraphics::IRECT waveRect = rectOf(layout::rowBounds(waveRow)), waveName = rectOf(layout::waveNameBounds(waveRow));
  const auto inRect = [](const iplug::igraphics::IRECT& r) {
    return [r](float x, float y) { return x >= r.L && x < r.R && y >= r.T && y < r.B; };
  };
  const int waveParam = Velkaris::kWaveTableParams[0];
  const std::vector<TextCase> cases = {
      {"program name", [](EditorFixture& f) { f.plug.ModifyCurrentPreset(" "); },
       [&](EditorFixture& f) { f.plug.ModifyCurrentPreset(program32.c_str()); }, inRect(nameField), nameField, 32},
      {"built-in tuning name", [](EditorFixture& f) { f.plug.setTuning(Synth::kTuningEqual); },
       [&](EditorFixture& f) {
         for (int t = 0; t < Synth::kTuningUser; ++t)
           if (longestTuning == f.plug.getTuningName(t)) f.plug.setTuning(t);
       },
       inRect(tuningFieldRect), tuningFieldRect, 24},
      {"Scala description", [&](EditorFixture&) { scala("Short"); }, [&](EditorFixture&) { scala(scalaLong); },
       inRect(tuningFieldRect), tuningFieldRect, 24},
      // The curve may change anywhere in the display; the name only in its own strip.
      {"wave-table name", [&](EditorFixture& f) { setValue(f.plug, waveParam, 0); },
       [&](EditorFixture& f) { setValue(f.plug, waveParam, longestWaveId); },
       [waveRect, waveName](float x, float y) {
         return x >= waveRect.L && x < waveRect.R && y >= waveRect.T && y < waveRect.B &&
                (y < waveName.T || (x >= waveName.L && x < waveName.R));
       },
       waveRect, 24},
  };
  // The window sizes "50%", "100%", "200%", "400%" and "800%".
  for (float scale : {0.25f, 0.5f, 0.70710677f, 1.f, 2.f}) {
    e.g->Resize(layout::kDesignWidth, layout::kDesignHeight, scale);
    const int w = e.g->WindowWidth();
    for (const TextCase& c : cases) c.showShort(e);
    e.g->DrawAll();
    const std::vector<uint32_t> before = picture(e);
    for (const TextCase& c : cases) {
      c.showLong(e);
      e.g->DrawAll();
      const std::vector<uint32_t> after = picture(e);
      ASSERT_EQ(before.size(), after.size());
      int outside = 0, inside = 0, top = 1 << 20, bottom = -1;
      for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i]) continue;
        const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
        // A pixel belongs to the field when its centre lies in it, or it touches the edge.
        bool in = false;
        for (float dx : {0.f, 1.f})
          for (float dy : {0.f, 1.f}) in = in || c.inField((x + dx * 0.999f) / scale, (y + dy * 0.999f) / scale);
        if (in) {
          ++inside;
          top = std::min(top, y), bottom = std::max(bottom, y);
        } else {
          ++outside;
        }
      }
      c.showShort(e);
      EXPECT_EQ(outside, 0) << c.what << " at scale " << scale;
      EXPECT_GT(inside, 0) << c.what << " at scale " << scale;
      // Legible: never lower than the panel's small labels at this size (the height of their
      // capitals, 0.7 of the size), nor than 9 pixels' capitals; the usual size when smaller.
      const float least = std::min(c.size, std::max(layout::kSmallLabelSize, 9.f / scale));
      if (c.field.H() < 40)
        EXPECT_GE(bottom - top + 1, std::floor(0.7f * least * scale)) << c.what << " at scale " << scale;
    }
  }
  // The tuning field's tooltip holds the whole description.
  scala(scalaLong);
  const iplug::igraphics::IRECT r = tuningField(e).GetRECT();
  e.hover(r.MW(), r.MH());
  EXPECT_EQ(std::string(e.g->GetTooltipText()), scalaLong);
}

// However long a name from data, the editor draws it no lower than the panel's small labels at
// that window size (nor than 9 pixels): the program name, the tuning and the wave-table names, in
// their own styles and fields, at every size from "50%" to "800%" and the corner's 0.3 and 1.5.
TEST(DataTexts, NeverLowerThanThePanelsSmallLabels) {
  EditorFixture e;
  const std::string veryLong(200, 'W');
  const layout::Row& tuningRow = layout::kRows[kTuningRow - 1];
  const layout::Row& waveRow = layout::kRows[kWaveRows[0] - 1];
  const float pad = 2 * layout::kDataTextPad;
  struct Field {
    const char* what;
    const iplug::igraphics::IText& style;
    float width;
  };
  const Field fields[] = {
      {"program name", e.control(3)->GetText(), layout::kPresetNameRect[2] - layout::kPresetNameRect[0] - pad},
      {"tuning name", tuningField(e).GetText(), rectOf(layout::tuningField(tuningRow)).W() - pad},
      {"wave-table name", display(e, 0).GetText(), rectOf(layout::waveNameBounds(waveRow)).W() - pad},
  };
  for (const float scale : {0.25f, 0.3f, 0.375f, 0.5f, 0.70710677f, 1.f, 1.5f, 2.f}) {
    e.g->Resize(layout::kDesignWidth, layout::kDesignHeight, scale);
    for (const Field& f : fields) {
      const auto fitted = e.g->FitText(f.style, veryLong.c_str(), f.width);
      const float least = std::min(f.style.mSize, std::max(layout::kSmallLabelSize, 9.f / scale));
      EXPECT_GE(fitted.style.mSize, least - 1e-3f) << f.what << " at scale " << scale;
      EXPECT_FALSE(fitted.whole) << f.what << " at scale " << scale;
    }
  }
}
