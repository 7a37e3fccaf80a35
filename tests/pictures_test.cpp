// The pictures the build draws from the layout table: sizes and frame counts as the layout
// expects, frames that differ, transparent corners where the background must show, and captions
// that cover no control.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/IGraphics.h"
#include "graphics/imagefile.h"
#include "support/editor.h"
#include "velkaris.layout.h"

namespace {

struct Png {
  cairo_surface_t* s = nullptr;
  explicit Png(const std::string& path) : s(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Png() { cairo_surface_destroy(s); }
  bool ok() const { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
  int w() const { return cairo_image_surface_get_width(s); }
  int h() const { return cairo_image_surface_get_height(s); }
  uint32_t at(int x, int y) const {
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + static_cast<size_t>(y) * cairo_image_surface_get_stride(s))[x];
  }
  // The bytes of frame f (frames stacked vertically).
  std::vector<uint32_t> frame(int f, int fh) const {
    std::vector<uint32_t> v;
    for (int y = f * fh; y < (f + 1) * fh; ++y)
      for (int x = 0; x < w(); ++x) v.push_back(at(x, y));
    return v;
  }
};

std::string resource(const char* name) { return std::string(VELKARIS_BUNDLE_RESOURCES) + name; }

std::vector<layout::PictureSpec> allPictures() {
  std::vector<layout::PictureSpec> v(std::begin(layout::kPictures), std::end(layout::kPictures));
  v.push_back(layout::kUnlearnPicture);
  return v;
}

}  // namespace

TEST(Pictures, EveryPictureHasItsFrameSizeAndCountAtBothResolutions) {
  for (const layout::PictureSpec& p : allPictures()) {
    for (int scale : {1, 2}) {
      std::string name = p.file;
      if (scale == 2) name.insert(name.rfind('.'), "@2x");
      Png png(resource(name.c_str()));
      ASSERT_TRUE(png.ok()) << name;
      EXPECT_EQ(png.w(), p.frameW * scale) << name;
      EXPECT_EQ(png.h(), p.frameH * p.frames * scale) << name;
    }
  }
  int w = 0, h = 0;
  unsigned char* bg = iplug::igraphics::ReadImageRGBA(resource(layout::kBackground).c_str(), &w, &h);
  ASSERT_NE(bg, nullptr);
  iplug::igraphics::FreeImage(bg);
  EXPECT_EQ(w, layout::kDesignWidth);
  EXPECT_EQ(h, layout::kDesignHeight);
}

TEST(Pictures, FramesDifferFromEachOther) {
  for (const layout::PictureSpec& p : allPictures()) {
    Png png(resource(p.file));
    ASSERT_TRUE(png.ok()) << p.file;
    for (int a = 0; a < p.frames; ++a)
      for (int b = a + 1; b < p.frames; ++b)
        EXPECT_NE(png.frame(a, p.frameH), png.frame(b, p.frameH)) << p.file << " frames " << a + 1 << ", " << b + 1;
  }
}

TEST(Pictures, KnobAndLampCornersAreTransparent) {
  for (const char* name : {"knob.png", "knob_white.png", "switch4white.png", "switch6.png", "led.png"}) {
    for (const layout::PictureSpec& p : layout::kPictures) {
      if (std::strcmp(p.file, name) != 0) continue;
      Png png(resource(name));
      ASSERT_TRUE(png.ok()) << name;
      for (int f = 0; f < p.frames; ++f) {
        const int t = f * p.frameH, b = t + p.frameH - 1, r = p.frameW - 1;
        for (auto [x, y] : {std::pair{0, t}, std::pair{r, t}, std::pair{0, b}, std::pair{r, b}})
          EXPECT_EQ(png.at(x, y) >> 24, 0u) << name << " frame " << f + 1 << " at " << x << "," << y;
      }
    }
  }
}

TEST(Pictures, NoCaptionCoversAControlOrAnotherCaption) {
  using layout::kRows;
  for (int i = 0; i < layout::kNumRows; ++i) {
    if (!kRows[i].caption || !*kRows[i].caption) continue;
    const layout::Bounds c = layout::captionBounds(kRows[i]);
    EXPECT_GE(c.L, 0);
    EXPECT_GE(c.T, 0);
    for (int k = 2; k < layout::kNumRows; ++k) {  // rows 1 and 2 span the whole editor
      const layout::Bounds b = layout::rowBounds(kRows[k]);
      const bool overlap = c.L < b.R && b.L < c.R && c.T < b.B && b.T < c.B;
      EXPECT_FALSE(overlap) << "caption of row " << i + 1 << " \"" << kRows[i].caption << "\" covers row " << k + 1;
      if (k != i && kRows[k].caption && *kRows[k].caption) {
        const layout::Bounds d = layout::captionBounds(kRows[k]);
        EXPECT_FALSE(c.L < d.R && d.L < c.R && c.T < d.B && d.T < c.B) << "captions of rows " << i + 1 << " and " << k + 1;
      }
    }
  }
}

namespace {

// The background as drawn: one design unit per pixel.
struct Background {
  int w = 0, h = 0;
  unsigned char* px = nullptr;
  Background() { px = iplug::igraphics::ReadImageRGBA(resource(layout::kBackground).c_str(), &w, &h); }
  ~Background() { iplug::igraphics::FreeImage(px); }
  const unsigned char* at(int x, int y) const { return px + (static_cast<size_t>(y) * w + x) * 4; }
  // Caption text: light grey, every channel well up (titles are amber, panels and ticks dark).
  bool caption(int x, int y) const {
    const unsigned char* p = at(x, y);
    return p[0] > 120 && p[1] > 120 && p[2] > 120;
  }
};

bool light(uint32_t argb) {
  return ((argb >> 16) & 255) > 150 && ((argb >> 8) & 255) > 150 && (argb & 255) > 150;
}

}  // namespace

// The learn switch's names keep clear of the lamp (which ends at 20 of the 96 units) and of the
// button's right edge, in both frames and at both resolutions.
TEST(Pictures, TheLearnNamesStayBetweenTheLampAndTheEdge) {
  for (const char* name : {"unlearn.png", "unlearn@2x.png", "learn.png", "learn@2x.png"}) {
    Png p(resource(name));
    ASSERT_TRUE(p.ok()) << name;
    const int s = p.w() / 96;
    int first = p.w(), last = -1;
    for (int y = 0; y < p.h(); ++y)
      for (int x = 0; x < p.w(); ++x)
        if (light(p.at(x, y))) first = std::min(first, x), last = std::max(last, x);
    ASSERT_GE(last, 0) << name;
    EXPECT_GE(first, 23 * s) << name << ": the name touches the lamp";
    EXPECT_LE(last, 90 * s) << name << ": the name reaches the edge";
  }
}

// The tuning field's box lies inside the TUNING panel, clear of its frame and centred in it: from
// the field's middle the box ends, then the panel shows, then the frame line comes, alike on both
// sides.
TEST(Pictures, TheTuningBoxSitsInsideItsPanel) {
  Background bg;
  ASSERT_NE(bg.px, nullptr);
  const layout::Row* tuning = nullptr;
  for (const layout::Row& r : layout::kRows)
    if (r.kind == layout::Kind::Tuning) tuning = &r;
  ASSERT_NE(tuning, nullptr);
  const layout::Bounds b = layout::rowBounds(*tuning);
  const int cx = static_cast<int>((b.L + b.R) / 2), cy = static_cast<int>((b.T + b.B) / 2);
  const auto lum = [&](int x) {
    const unsigned char* p = bg.at(x, cy);
    return (p[0] + p[1] + p[2]) / 3;
  };
  const int screen = lum(cx);
  ASSERT_LT(screen, 25) << "the box is dark";
  int edge[2] = {0, 0}, frame[2] = {0, 0};
  for (int side = 0; side < 2; ++side) {
    const int dir = side ? 1 : -1;
    int x = cx;
    while (x > 0 && x < bg.w - 1 && lum(x) < screen + 8) x += dir;  // the box's inside
    while (x > 0 && x < bg.w - 1 && lum(x) > 40) x += dir;  // its edge line
    edge[side] = x;
    while (x > 0 && x < bg.w - 1 && lum(x) < 45) x += dir;  // the panel
    frame[side] = x;
    EXPECT_GE(std::abs(frame[side] - edge[side]), 6) << "no panel between the box and the frame on side " << side;
  }
  EXPECT_NEAR(cx - frame[0], frame[1] - cx, 3) << "the panel is centred on the field";
  EXPECT_NEAR(edge[0] - frame[0], frame[1] - edge[1], 3) << "the box is centred in the panel";
}

// Captions side by side keep apart as drawn: between the middles of two neighbours a dozen columns
// hold no caption ink at all.
TEST(Pictures, CaptionsSideBySideKeepAGap) {
  Background bg;
  ASSERT_NE(bg.px, nullptr);
  int pairs = 0;
  for (int i = 0; i < layout::kNumRows; ++i)
    for (int k = 0; k < layout::kNumRows; ++k) {
      const layout::Row &a = layout::kRows[i], &c = layout::kRows[k];
      if (!a.caption || !*a.caption || !c.caption || !*c.caption || layout::sharesPlace(i, k)) continue;
      const layout::Bounds ba = layout::captionBounds(a), bc = layout::captionBounds(c);
      const float ax = (ba.L + ba.R) / 2, cxm = (bc.L + bc.R) / 2;
      if (std::abs((ba.T + ba.B) / 2 - (bc.T + bc.B) / 2) > 1 || cxm <= ax || cxm - ax > 110) continue;
      int run = 0, best = 0;
      for (int x = static_cast<int>(ax); x < static_cast<int>(cxm); ++x) {
        bool ink = false;
        for (int y = static_cast<int>(ba.T); y < static_cast<int>(ba.B); ++y) ink = ink || bg.caption(x, y);
        run = ink ? 0 : run + 1;
        best = std::max(best, run);
      }
      EXPECT_GE(best, 12) << "\"" << a.caption << "\" and \"" << c.caption << "\" run together";
      ++pairs;
    }
  EXPECT_GT(pairs, 5);
}

// The resize handle's triangle lies on the bare ground, clear of every panel and its frame by a
// margin.
TEST(Pictures, TheResizeHandleCoversNoPanel) {
  Background bg;
  ASSERT_NE(bg.px, nullptr);
  testsupport::EditorFixture e(false);
  e.plug.editorScale = 1.f;
  e.open();
  const iplug::igraphics::IRECT r = e.g->GetCornerResizer()->GetRECT();
  int checked = 0;
  for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B) && y < bg.h; ++y)
    for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R) && x < bg.w; ++x) {
      if ((x - r.L) + (y - r.T) < r.W() - 16) continue;  // above the triangle's long side and its margin
      const unsigned char* p = bg.at(x, y);
      EXPECT_LT((p[0] + p[1] + p[2]) / 3, 32) << "panel under the handle at " << x << ", " << y;
      ++checked;
      if (::testing::Test::HasFailure()) return;
    }
  EXPECT_GT(checked, 500);
}
