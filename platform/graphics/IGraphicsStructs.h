#pragma once
// The editor's value types: rectangles in design units, colours, text styles, pictures, mouse
// modifiers, cursors and the answers of the modal dialogs.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace iplug {

constexpr int kNoParameter = -1;
constexpr int kNoValIdx = -1;
constexpr int kNoTag = -1;

namespace igraphics {

// A rectangle: left, top, right, bottom. Contains() takes the left and top edges, not the right
// and bottom ones, so neighbouring rectangles never both claim a point.
struct IRECT {
  float L = 0, T = 0, R = 0, B = 0;
  IRECT() = default;
  IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}
  static IRECT MakeXYWH(float x, float y, float w, float h) { return IRECT(x, y, x + w, y + h); }
  float W() const { return R - L; }
  float H() const { return B - T; }
  float MW() const { return 0.5f * (L + R); }
  float MH() const { return 0.5f * (T + B); }
  bool Empty() const { return W() <= 0 || H() <= 0; }
  bool Contains(float x, float y) const { return !Empty() && x >= L && x < R && y >= T && y < B; }
  bool Intersects(const IRECT& o) const {
    return !Empty() && !o.Empty() && L < o.R && o.L < R && T < o.B && o.T < B;
  }
  // The smallest rectangle holding both; an empty one contributes nothing.
  IRECT Union(const IRECT& o) const {
    if (Empty()) return o;
    if (o.Empty()) return *this;
    return IRECT(std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B));
  }
  IRECT Intersect(const IRECT& o) const {
    IRECT r(std::max(L, o.L), std::max(T, o.T), std::min(R, o.R), std::min(B, o.B));
    return r.Empty() ? IRECT() : r;
  }
  IRECT GetPadded(float p) const { return IRECT(L - p, T - p, R + p, B + p); }
  IRECT GetPadded(float l, float t, float r, float b) const { return IRECT(L + l, T + t, R + r, B + b); }
  IRECT GetTranslated(float x, float y) const { return IRECT(L + x, T + y, R + x, B + y); }
  IRECT GetScaled(float s) const { return IRECT(L * s, T * s, R * s, B * s); }
  // A w x h rectangle in the bottom right corner.
  IRECT GetFromBRHC(float w, float h) const { return IRECT(R - w, B - h, R, B); }
  // The rectangle grown outward to whole numbers.
  IRECT GetPixelAligned() const { return IRECT(std::floor(L), std::floor(T), std::ceil(R), std::ceil(B)); }
  bool operator==(const IRECT& o) const { return L == o.L && T == o.T && R == o.R && B == o.B; }
  bool operator!=(const IRECT& o) const { return !(*this == o); }
};

// Alpha, red, green, blue, each 0..255.
struct IColor {
  int A = 255, R = 0, G = 0, B = 0;
  IColor() = default;
  IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
  bool operator==(const IColor& o) const { return A == o.A && R == o.R && G == o.G && B == o.B; }
  bool operator!=(const IColor& o) const { return !(*this == o); }
};

const IColor COLOR_TRANSPARENT(0, 0, 0, 0);
const IColor COLOR_BLACK(255, 0, 0, 0);
const IColor COLOR_WHITE(255, 255, 255, 255);
const IColor COLOR_GRAY(255, 127, 127, 127);
const IColor DEFAULT_TEXTENTRY_FGCOLOR = COLOR_BLACK;
// The editor's ground: under the background picture, and wherever the window the host gives is
// larger than the panel.
const IColor COLOR_GROUND(255, 20, 20, 23);
const IColor DEFAULT_TEXTENTRY_BGCOLOR = COLOR_WHITE;

enum class EAlign { Near, Center, Far };
enum class EVAlign { Top, Middle, Bottom };

// A text style: size in design units, colour, font name (as given to LoadFont), alignment in
// its rectangle, angle, and the colours of a text entry made with this style.
struct IText {
  float mSize = 14.f;
  IColor mFGColor = COLOR_BLACK;
  std::string mFont;
  EAlign mAlign = EAlign::Center;
  EVAlign mVAlign = EVAlign::Middle;
  float mAngle = 0.f;
  float mWidthScale = 1.f;  // glyphs narrowed (below 1) to fit a width at a legible height
  IColor mTextEntryBGColor = DEFAULT_TEXTENTRY_BGCOLOR;
  IColor mTextEntryFGColor = DEFAULT_TEXTENTRY_FGCOLOR;
  IText() = default;
  IText(float size, const IColor& color = COLOR_BLACK, const char* font = nullptr,
        EAlign align = EAlign::Center, EVAlign valign = EVAlign::Middle, float angle = 0.f,
        const IColor& teBG = DEFAULT_TEXTENTRY_BGCOLOR, const IColor& teFG = DEFAULT_TEXTENTRY_FGCOLOR)
      : mSize(size), mFGColor(color), mFont(font ? font : ""), mAlign(align), mVAlign(valign),
        mAngle(angle), mTextEntryBGColor(teBG), mTextEntryFGColor(teFG) {}
};

enum class EBlend { Default, Clobber, Add };
struct IBlend {
  EBlend mMethod = EBlend::Default;
  float mWeight = 1.f;
  IBlend() = default;
  IBlend(EBlend m, float w = 1.f) : mMethod(m), mWeight(w) {}
};

// The pixels of one loaded picture file (all frames), shared by every IBitmap that shows it.
class APIBitmap {
 public:
  APIBitmap(cairo_surface_t* surface, int w, int h, float scale);
  ~APIBitmap();
  APIBitmap(const APIBitmap&) = delete;
  APIBitmap& operator=(const APIBitmap&) = delete;
  cairo_surface_t* GetSurface() const { return mSurface; }
  int Width() const { return mW; }   // pixels
  int Height() const { return mH; }  // pixels
  float GetScale() const { return mScale; }  // pixels per design unit (2 for an @2x file)

 private:
  cairo_surface_t* mSurface;
  int mW, mH;
  float mScale;
};

// A picture of N frames, stacked vertically (or side by side). Width and height are the whole
// picture's size in design units; FW/FH one frame's. An IBitmap without pixels (a picture that
// could not be loaded) is empty: IsValid() is false and it draws nothing.
class IBitmap {
 public:
  IBitmap() = default;
  IBitmap(std::shared_ptr<APIBitmap> api, int nFrames, bool framesAreHorizontal, const std::string& name)
      : mAPI(std::move(api)), mN(std::max(1, nFrames)), mHorizontal(framesAreHorizontal), mName(name) {}
  bool IsValid() const { return mAPI != nullptr; }
  APIBitmap* GetAPIBitmap() const { return mAPI.get(); }
  float Width() const { return mAPI ? mAPI->Width() / mAPI->GetScale() : 0.f; }
  float Height() const { return mAPI ? mAPI->Height() / mAPI->GetScale() : 0.f; }
  int N() const { return mN; }
  bool GetFramesAreHorizontal() const { return mHorizontal; }
  float FW() const { return mHorizontal ? Width() / mN : Width(); }
  float FH() const { return mHorizontal ? Height() : Height() / mN; }
  const std::string& GetResourceName() const { return mName; }
  bool operator==(const IBitmap& o) const { return mAPI == o.mAPI && mN == o.mN && mHorizontal == o.mHorizontal; }

 private:
  std::shared_ptr<APIBitmap> mAPI;
  int mN = 1;
  bool mHorizontal = false;
  std::string mName;
};

// Mouse buttons and modifier keys of one event.
struct IMouseMod {
  bool L = false, R = false, S = false, C = false, A = false;
  IMouseMod() = default;
  IMouseMod(bool l, bool r = false, bool s = false, bool c = false, bool a = false)
      : L(l), R(r), S(s), C(c), A(a) {}
};

enum class ECursor { ARROW, IBEAM, WAIT, CROSS, UPARROW, SIZENWSE, SIZENESW, SIZEWE, SIZENS, SIZEALL, INO, HAND, APPSTARTING, HELP };

// Message boxes: button sets and answers (the values hosts and callers rely on).
enum EMsgBoxType { kMB_OK = 0, kMB_OKCANCEL = 1, kMB_YESNOCANCEL = 3, kMB_YESNO = 4, kMB_RETRYCANCEL = 5 };
enum EMsgBoxResult { kNoResult = 0, kOK = 1, kCANCEL = 2, kABORT = 3, kRETRY = 4, kIGNORE = 5, kYES = 6, kNO = 7 };

enum class EFileAction { Open, Save };

// What a drag of the corner handle changes.
enum class EUIResizerMode { Scale = 0, Size = 1 };

}  // namespace igraphics
}  // namespace iplug
