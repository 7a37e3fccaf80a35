// The pictures the build draws from the layout table: sizes and frame counts as the layout
// expects, frames that differ, transparent corners where the background must show, and captions
// that cover no control.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/imagefile.h"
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
