/*
 * A Cairo-backed editor graphics context. It owns an ARGB image surface sized in window pixels,
 * draws the controls in design units scaled by mDrawScale, routes mouse input to them with host
 * gestures around edits, and shows dialogs one at a time from a queue. Decoded pictures, FreeType
 * faces and system fallback faces are cached for the whole process under a single mutex. Text is
 * cut into runs so that characters missing from the bundled font are drawn in a system face that
 * has them. Draw repaints only the dirty areas, then hands their union to the platform.
 */
#include "graphics/IGraphics.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <mutex>

#include "graphics/IGraphicsEditorDelegate.h"
#include "graphics/fonts.h"
#include "graphics/imagefile.h"
#include "graphics/utf8.h"
#include "iplug/IPlugParameter.h"
#include "os/openurl.h"
#include "wdl/safefile.h"
#include "wdl/wdlstring.h"

namespace iplug {
namespace igraphics {

// ---- pictures and fonts, cached for the process ----

APIBitmap::APIBitmap(cairo_surface_t* surface, int w, int h, float scale)
    : mSurface(surface), mW(w), mH(h), mScale(scale) {}

// The bitmap owns its surface and destroys it exactly once.
APIBitmap::~APIBitmap() {
  if (mSurface) cairo_surface_destroy(mSurface);
}

namespace {

std::mutex gCacheLock;
std::map<std::string, std::shared_ptr<APIBitmap>>& bitmapCache() {
  // Allocated and never freed, so the cache stays usable while other static objects are destroyed
  // at exit.
  static auto* m = new std::map<std::string, std::shared_ptr<APIBitmap>>();
  return *m;
}
struct FontEntry {
  FT_Face face = nullptr;
  cairo_font_face_t* cairoFace = nullptr;
  std::vector<uint32_t> chars;  // sorted: the code points the face has a glyph for
};
std::map<std::string, FontEntry>& fontFiles() {  // by path
  static auto* m = new std::map<std::string, FontEntry>();
  return *m;
}
FT_Library ftLibrary() {
  // Initialized once, on first use, in a thread-safe way; if FreeType fails, the library is null
  // and every font lookup yields no face.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

bool fileExists(const std::string& p) {
  struct stat st;
  // Only regular files count; a directory with that name fails.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Only s is lowercased, so ext must be given in lowercase; "A.PNG" matches ".png".
bool endsWithNoCase(const std::string& s, const char* ext) {
  const size_t n = std::strlen(ext);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != ext[i]) return false;
  return true;
}

// A surface of the file's pixels (premultiplied ARGB), or nullptr.
cairo_surface_t* readPicture(const std::string& path) {
  // Cairo returns an error surface rather than null when a PNG cannot be read, so the status is
  // checked and the surface is destroyed.
  if (endsWithNoCase(path, ".png")) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
    cairo_surface_destroy(s);
    return nullptr;
  }
  // Other formats go through ReadImageRGBA, whose rows are read as tightly packed w * 4 bytes.
  int w = 0, h = 0;
  unsigned char* px = ReadImageRGBA(path.c_str(), &w, &h);
  if (!px) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    FreeImage(px);
    cairo_surface_destroy(s);
    return nullptr;
  }
  // Cairo requires a flush before its pixel data is written directly and mark_dirty afterwards.
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  // The stride can exceed w * 4, so destination rows are addressed by stride.
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * stride);
    const unsigned char* src = px + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      const uint32_t a = src[4 * x + 3];
      // Premultiplies by alpha with integer division: r 200 with a 128 gives 200 * 128 / 255 =
      // 100.
      const uint32_t r = src[4 * x] * a / 255, g = src[4 * x + 1] * a / 255, b = src[4 * x + 2] * a / 255;
      // Packed as a native 32-bit word with alpha in the top byte, the layout of
      // CAIRO_FORMAT_ARGB32.
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  FreeImage(px);
  return s;
}

// Keyed by path alone; the scale given on the first load is the one kept.
std::shared_ptr<APIBitmap> loadCached(const std::string& path, float scale) {
  std::lock_guard<std::mutex> lock(gCacheLock);
  auto& cache = bitmapCache();
  auto it = cache.find(path);
  if (it != cache.end()) return it->second;
  cairo_surface_t* s = readPicture(path);
  std::shared_ptr<APIBitmap> b;
  if (s) b = std::make_shared<APIBitmap>(s, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), scale);
  cache[path] = b;  // a missing file is remembered too: no disk access on every draw
  return b;
}

}  // namespace

namespace {

// The entry of the font file at path (face index index), loaded once; gCacheLock held.
const FontEntry& fontEntryLocked(const std::string& path, int index = 0) {
  auto& fonts = fontFiles();
  // A face index other than 0 gets its own key, so several faces of one collection file are cached
  // separately; index 0 shares the bare path with FontFaceFor.
  const std::string key = index ? path + "#" + std::to_string(index) : path;
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second;
  FontEntry e;
  // If any step fails, an empty entry is stored, so a missing or broken file is not tried again.
  if (FT_Library lib = ftLibrary(); lib && fileExists(path) && FT_New_Face(lib, path.c_str(), index, &e.face) == 0) {
    // The Cairo face wraps the FreeType face; both stay alive as long as the entry does.
    e.cairoFace = cairo_ft_font_face_create_for_ft_face(e.face, 0);
    if (cairo_font_face_status(e.cairoFace) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(e.cairoFace);
      FT_Done_Face(e.face);
      e = FontEntry();
    } else {
      FT_UInt glyph = 0;
      // FreeType reports glyph 0 once there are no more characters, which ends the loop.
      for (FT_ULong c = FT_Get_First_Char(e.face, &glyph); glyph != 0; c = FT_Get_Next_Char(e.face, c, &glyph))
        e.chars.push_back(static_cast<uint32_t>(c));
      std::sort(e.chars.begin(), e.chars.end());
    }
  }
  // References into a std::map stay valid after later inserts, so callers can keep the returned
  // entry.
  return fonts[key] = std::move(e);
}

// The system's face for a character the bundled font lacks, by code point (nullptr: none has it).
// Names come from files, so the table is bounded: past it, characters keep the bundled face.
constexpr size_t kMaxFallbackLookups = 4096;
// Misses are stored as nullptr, so a code point is looked up only once.
std::map<uint32_t, cairo_font_face_t*>& fallbackFaces() {
  static auto* m = new std::map<uint32_t, cairo_font_face_t*>();
  return *m;
}

// gCacheLock held.
cairo_font_face_t* systemFaceForLocked(uint32_t cp) {
  auto& cache = fallbackFaces();
  if (auto it = cache.find(cp); it != cache.end()) return it->second;
  // Once the table is full, new code points get no fallback and are not recorded.
  if (cache.size() >= kMaxFallbackLookups) return nullptr;
  cairo_font_face_t* found = nullptr;
  // A sans-serif pattern restricted to a character set that holds only cp.
  FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcCharSet* chars = FcCharSetCreate();
  if (want && chars && FcCharSetAddChar(chars, cp) && FcPatternAddCharSet(want, FC_CHARSET, chars) &&
      FcConfigSubstitute(nullptr, want, FcMatchPattern)) {
    // Fontconfig needs the config and default substitutions before FcFontMatch.
    FcDefaultSubstitute(want);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, want, &result)) {
      FcChar8* file = nullptr;
      FcCharSet* has = nullptr;
      int index = 0;
      // If the match gives no index, 0 is used.
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      // The best match need not have the character: only a face that has it is taken.
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
          FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, cp))
        found = fontEntryLocked(reinterpret_cast<const char*>(file), index).cairoFace;
      FcPatternDestroy(match);
    }
  }
  if (chars) FcCharSetDestroy(chars);
  if (want) FcPatternDestroy(want);
  // Hits and misses are both recorded.
  cache[cp] = found;
  return found;
}

// The code point at s[i] (valid UTF-8), i moved past it.
uint32_t nextCodePoint(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[k])); };
  const uint32_t c = b(i);
  // The lead byte gives the length. Example: "é" is C3 A9; 0xC3 < 0xE0 gives n = 2, and cp = (0x03
  // << 6) | 0x29 = 0xE9.
  size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of s is consumed as one byte, so i never passes s.size().
  if (i + n > s.size()) n = 1;
  uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  i += n;
  return cp;
}

struct TextRun {
  cairo_font_face_t* face;  // nullptr: the face set on the context
  std::string_view text;
};

// s cut where the face that draws it changes.
std::vector<TextRun> textRuns(const std::string& path, std::string_view s) {
  std::vector<TextRun> runs;
  // Held for the whole scan, since both font helpers below require it.
  std::lock_guard<std::mutex> lock(gCacheLock);
  const FontEntry& own = fontEntryLocked(path);
  // Without the bundled face there is a single run with no face: it is drawn in whatever face the
  // context has.
  if (!own.cairoFace) {
    runs.push_back({nullptr, s});
    return runs;
  }
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const uint32_t cp = nextCodePoint(s, i);
    cairo_font_face_t* face = own.cairoFace;
    // A character in the bundled font keeps that face; otherwise a system face is used when one
    // was found, and the bundled face when none was.
    if (!std::binary_search(own.chars.begin(), own.chars.end(), cp))
      if (cairo_font_face_t* other = systemFaceForLocked(cp)) face = other;
    // The runs are contiguous slices of s, so a character whose face matches the last run's face
    // lengthens that run in place.
    if (!runs.empty() && runs.back().face == face)
      runs.back().text = std::string_view(runs.back().text.data(), runs.back().text.size() + (i - start));
    else
      runs.push_back({face, s.substr(start, i - start)});
  }
  return runs;
}

// Runs over a context: each run's face set, f called with its text; the file's face afterwards.
template <typename F>
void forEachRun(cairo_t* cr, const std::string& path, std::string_view utf8, F f) {
  // The runs view into utf8, which must outlive the loop; each run is copied because Cairo takes
  // NUL-terminated strings.
  for (const TextRun& r : textRuns(path, utf8)) {
    if (r.face) cairo_set_font_face(cr, r.face);
    f(std::string(r.text));
  }
  // The bundled face is set again so the next measure or draw starts from it; textRuns has already
  // released the lock that FontFaceFor takes.
  if (cairo_font_face_t* own = FontFaceFor(path)) cairo_set_font_face(cr, own);
}

}  // namespace

cairo_font_face_t* FontFaceFor(const std::string& path) {
  std::lock_guard<std::mutex> lock(gCacheLock);
  return fontEntryLocked(path).cairoFace;
}

cairo_font_face_t* FaceForCharacter(const std::string& path, uint32_t cp) {
  std::lock_guard<std::mutex> lock(gCacheLock);
  const FontEntry& own = fontEntryLocked(path);
  // The bundled face is returned when it is missing or has the character.
  if (!own.cairoFace || std::binary_search(own.chars.begin(), own.chars.end(), cp)) return own.cairoFace;
  cairo_font_face_t* other = systemFaceForLocked(cp);
  return other ? other : own.cairoFace;
}

// The run advances are summed; as a side effect, faces are set on cr and the bundled one is
// restored.
double TextAdvance(cairo_t* cr, const std::string& path, std::string_view utf8) {
  double advance = 0;
  forEachRun(cr, path, utf8, [&](const std::string& t) {
    cairo_text_extents_t te;
    cairo_text_extents(cr, t.c_str(), &te);
    advance += te.x_advance;
  });
  return advance;
}

void ShowText(cairo_t* cr, const std::string& path, std::string_view utf8) {
  forEachRun(cr, path, utf8, [&](const std::string& t) { cairo_show_text(cr, t.c_str()); });
}

namespace {
cairo_font_face_t* fontFace(const std::string& path) { return FontFaceFor(path); }
}  // namespace

// Bitmaps already handed out stay alive through their shared pointers; the next LoadBitmap reads
// the file again.
void IGraphics::ClearResourceCaches() {
  std::lock_guard<std::mutex> lock(gCacheLock);
  bitmapCache().clear();
  // Font faces stay: Cairo may still hold glyphs of them; a font file is never rewritten.
}

// ---- the context ----

IGraphics::IGraphics(IGEditorDelegate& dlg, int w, int h, int fps, float scale)
    : mDelegate(dlg), mWidth(std::max(1, w)), mHeight(std::max(1, h)), mFPS(fps),
      mDrawScale(scale > 0 ? scale : 1.f) {
  // Width, height and scale are made valid before the surface is built.
  makeSurface();
}

IGraphics::~IGraphics() {
  // endDialogs runs first, so pending dialog answers are dropped before the controls they refer to
  // are destroyed.
  endDialogs();
  // The raw pointers into the control list are cleared before the controls are destroyed.
  mMouseCapture = mMouseOver = nullptr;
  mControls.clear();
  if (mCR) cairo_destroy(mCR);
  if (mSurface) cairo_surface_destroy(mSurface);
}

// Design size times draw scale, truncated: 400 at 1.5 gives 600 pixels. It is never below 1.
int IGraphics::WindowWidth() const { return std::max(1, static_cast<int>(mWidth * static_cast<double>(mDrawScale))); }
int IGraphics::WindowHeight() const { return std::max(1, static_cast<int>(mHeight * static_cast<double>(mDrawScale))); }

void IGraphics::makeSurface() {
  // The context refers to the surface, so it is destroyed first.
  if (mCR) cairo_destroy(mCR);
  if (mSurface) cairo_surface_destroy(mSurface);
  mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, WindowWidth(), WindowHeight());
  mCR = cairo_create(mSurface);
  // Glyphs at their exact positions: advances rounded to whole pixels tear words apart at small
  // scales ("S aw").
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(mCR, fo);
  cairo_font_options_destroy(fo);
  // The new surface has no content yet, so everything is repainted.
  mAllDirty = true;
}

void IGraphics::SetScaleConstraints(float lo, float hi) {
  // The bounds may be passed in either order.
  mMinScale = std::min(lo, hi);
  mMaxScale = std::max(lo, hi);
}

void IGraphics::SetSizeConstraints(int wLo, int wHi, int hLo, int hHi) {
  mMinWidth = std::min(wLo, wHi);
  mMaxWidth = std::max(wLo, wHi);
  mMinHeight = std::min(hLo, hHi);
  mMaxHeight = std::max(hLo, hHi);
}

void IGraphics::Resize(int w, int h, float scale, bool needsPlatformResize) {
  w = std::clamp(w, mMinWidth, mMaxWidth);
  h = std::clamp(h, mMinHeight, mMaxHeight);
  // A non-positive, NaN or infinite scale rejects the whole call, including the size change.
  if (!(scale > 0) || !std::isfinite(scale)) return;
  scale = std::clamp(scale, mMinScale, mMaxScale);
  // Compared after clamping, so drag events that change nothing do not rebuild the surface.
  if (w == mWidth && h == mHeight && scale == mDrawScale) return;
  mWidth = w;
  mHeight = h;
  mDrawScale = scale;
  makeSurface();
  // Controls reload their pictures for the new scale before the full repaint.
  for (auto& c : mControls) c->OnRescale();
  // The background is reloaded by name, so the choice of 1x or 2x file follows the new scale.
  if (!mBackground.GetResourceName().empty()) mBackground = LoadBitmap(mBackground.GetResourceName().c_str());
  SetAllControlsDirty();
  if (needsPlatformResize) PlatformResize();
}

// ---- resources ----

IBitmap IGraphics::LoadBitmap(const char* name, int nStates, bool framesAreHorizontal, int targetScale) {
  // An empty name gives an invalid IBitmap.
  if (!name || !*name) return IBitmap();
  const std::string base = mResourcePath + name;
  // targetScale 2 forces the 2x file, 0 decides by the draw scale, and any other value never uses
  // it.
  const bool want2x = targetScale == 2 || (targetScale == 0 && mDrawScale > 1.f);
  if (want2x) {
    std::string p2 = base;
    const size_t dot = p2.rfind('.');
    p2.insert(dot == std::string::npos ? p2.size() : dot, "@2x");
    // When no 2x file exists, loadCached returns null and the 1x file is used.
    if (auto b = loadCached(p2, 2.f)) return IBitmap(b, nStates, framesAreHorizontal, name);
  }
  // May hold no pixels if the file is missing; DrawBitmap then draws nothing.
  return IBitmap(loadCached(base, 1.f), nStates, framesAreHorizontal, name);
}

bool IGraphics::LoadFont(const char* fontID, const char* fileName) {
  if (!fontID || !fileName) return false;
  // fontID is not used; fonts are keyed by file path, and the result is true only when a face
  // loaded.
  return fontFace(mResourcePath + fileName) != nullptr;
}

// ---- controls ----

void IGraphics::AttachBackground(const char* fileName) {
  mBackground = LoadBitmap(fileName);
  mAllDirty = true;
}

IControl* IGraphics::AttachControl(IControl* control, int ctrlTag, const char* group) {
  if (!control) return nullptr;
  mControls.emplace_back(control);
  control->SetDelegate(mDelegate);
  control->SetGraphics(this);
  control->SetTag(ctrlTag);
  control->SetGroup(group);
  // The value comes from the parameter before OnInit, so OnInit sees the current value.
  if (const IParam* p = control->GetParam()) control->SetValue(p->GetNormalized());
  // Seeding the last shown value keeps UpdateControlsFromParams from redrawing the control at
  // once.
  if (const IParam* p = mDelegate.GetParam(control->GetShownParamIdx())) control->mLastShownValue = p->Value();
  control->OnInit();
  // Redraws without sending the value back to the instrument.
  control->SetDirty(false);
  return control;
}

void IGraphics::AttachCornerResizer(ICornerResizerControl* control, EUIResizerMode mode, bool layoutOnResize) {
  if (!control) return;
  AttachControl(control);
  // The resizer is also in the control list; the extra pointer lets it be hit-tested first and
  // drawn last.
  mCornerResizer = control;
  mResizerMode = mode;
  mLayoutOnResize = layoutOnResize;
}

IControl* IGraphics::GetControlWithTag(int tag) const {
  // When tags repeat, the first attached control wins.
  for (auto& c : mControls)
    if (c->GetTag() == tag) return c.get();
  return nullptr;
}

void IGraphics::ForAllControls(const std::function<void(IControl&)>& f) {
  for (auto& c : mControls) f(*c);
}

void IGraphics::RemoveAllControls() {
  endDialogs();
  mMouseCapture = mMouseOver = nullptr;
  mCornerResizer = nullptr;
  mControls.clear();
  mBackground = IBitmap();
  mAllDirty = true;
}

void IGraphics::SetAllControlsDirty() {
  for (auto& c : mControls) c->SetDirty(false);
  mAllDirty = true;
}

IControl* IGraphics::GetMouseControl(float x, float y) const {
  // The resizer takes the point even if other controls overlap it.
  if (mCornerResizer && !mCornerResizer->IsHidden() && mCornerResizer->IsHit(x, y)) return mCornerResizer;
  // Reverse attach order: the control drawn on top gets the event.
  for (auto it = mControls.rbegin(); it != mControls.rend(); ++it) {
    IControl* c = it->get();
    if (c->IsHidden() || c->IsDisabled() || c->GetIgnoreMouse()) continue;
    if (c->IsHit(x, y)) return c;
  }
  return nullptr;
}

void IGraphics::UpdatePeers(IControl* caller, int) {
  // Unbound callers have no peers. Peers take the value by the delegate path, so nothing is sent
  // again.
  const int idx = caller->GetParamIdx();
  if (idx < 0) return;
  for (auto& c : mControls)
    if (c.get() != caller && c->GetParamIdx() == idx) c->SetValueFromDelegate(caller->GetValue());
}

void IGraphics::UpdateControlsFromParams() {
  for (auto& c : mControls) {
    // The control under the mouse is skipped, so parameter updates do not fight its drag.
    if (c.get() == mMouseCapture) continue;
    if (const IParam* p = c->GetParam()) {
      const double v = p->GetNormalized();
      if (c->GetValue() != v) c->SetValueFromDelegate(v);
    }
    const int shown = c->GetShownParamIdx();
    // A control that shows another parameter is compared on that parameter's plain Value and only
    // redrawn.
    if (shown >= 0 && shown != c->GetParamIdx()) {
      if (const IParam* p = mDelegate.GetParam(shown)) {
        const double v = p->Value();
        if (v != c->mLastShownValue) {
          c->mLastShownValue = v;
          c->SetDirty(false);
        }
      }
    }
  }
}

// ---- input ----

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (mDialogOpen) return;  // the dialog is modal to the editor
  IControl* c = GetMouseControl(x, y);
  if (!c) return;
  const int idx = c->GetParamIdx();
  // A right click on a bound control goes to the host's parameter menu unless the control claims
  // it; onHostParamMenu, when set, takes the place of the delegate.
  if (mod.R && idx >= 0 && !c->OwnsRightClick()) {
    if (onHostParamMenu)
      onHostParamMenu(idx, x, y);
    else
      mDelegate.PromptHostParamContextMenu(idx, x, y);
    return;
  }
  // A press whose release never came (another window took it) ends before the next one begins,
  // so that every host gesture is closed.
  if (mMouseCapture) OnMouseUp(x, y, mod);
  mMouseCapture = c;
  // A gesture covers only a left press on a bound control that does not open a menu.
  mCaptureGesture = mod.L && idx >= 0 && !c->OpensMenuOnPress();
  mPressX = x;
  mPressY = y;
  mPressMod = mod;
  mPressEnded = false;
  if (mCaptureGesture) mDelegate.BeginInformHostOfParamChangeFromUI(idx);
  // mInPress tells endHeldPress that the control's OnMouseDown is still on the stack, so the end
  // of the press is deferred.
  mInPress = true;
  c->OnMouseDown(x, y, mod);
  mInPress = false;
  // A menu or text entry that the press opened answered at once: the press ends with it.
  if (mPressEnded && mMouseCapture == c) OnMouseUp(x, y, mod);
  mPressEnded = false;
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod) {
  IControl* c = mMouseCapture;
  // While a dialog holds the press, the real release is ignored; endHeldPress ends the press
  // later.
  if (!c || mDialogHoldsPress) return;
  c->OnMouseUp(x, y, mod);
  // The control may have been removed or the editor resized meanwhile; the capture is ours.
  if (mCaptureGesture && mMouseCapture) mDelegate.EndInformHostOfParamChangeFromUI(mMouseCapture->GetParamIdx());
  mMouseCapture = nullptr;
  mCaptureGesture = false;
}

void IGraphics::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
  if (mDialogOpen) return;
  if (mResizing) {
    // Design units are converted to pixels, the units StartDragResize recorded.
    dragResize(x * mDrawScale, y * mDrawScale);
    return;
  }
  if (mMouseCapture) mMouseCapture->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  if (mDialogOpen) return;
  IControl* c = GetMouseControl(x, y);
  if (!c) return;
  // The first click of a right double click already went to the host menu, so the second is
  // ignored.
  if (mod.R && c->GetParamIdx() >= 0) return;
  if (c->GetMouseDblAsSingleClick()) {
    OnMouseDown(x, y, mod);
    return;
  }
  c->OnMouseDblClick(x, y, mod);
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
  if (mDialogOpen) return;
  IControl* c = GetMouseControl(x, y);
  if (!c) return;
  const int idx = c->GetParamIdx();
  // Each wheel event is a gesture of its own.
  if (idx >= 0) mDelegate.BeginInformHostOfParamChangeFromUI(idx);
  c->OnMouseWheel(x, y, mod, d);
  if (idx >= 0) mDelegate.EndInformHostOfParamChangeFromUI(idx);
}

void IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod) {
  if (!mEnableMouseOver || mDialogOpen) return;
  IControl* c = GetMouseControl(x, y);
  if (c != mMouseOver) {
    // The old control gets OnMouseOut before the new one gets OnMouseOver.
    if (mMouseOver) mMouseOver->OnMouseOut();
    mMouseOver = c;
  }
  if (c) c->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseOut() {
  if (mMouseOver) mMouseOver->OnMouseOut();
  mMouseOver = nullptr;
}

const char* IGraphics::GetTooltipText() const {
  return mEnableTooltips && mMouseOver ? mMouseOver->GetTooltip() : "";
}

void IGraphics::StartDragResize(float pixelX, float pixelY) {
  mResizing = true;
  // The start is at least 1 pixel because dragResize divides by it.
  mResizeStartX = std::max(1.f, pixelX);
  mResizeStartY = std::max(1.f, pixelY);
  mResizeStartScale = mDrawScale;
}

void IGraphics::EndDragResize() { mResizing = false; }

void IGraphics::dragResize(float pixelX, float pixelY) {
  if (mResizerMode == EUIResizerMode::Scale) {
    // The larger ratio wins. Example: start (300, 200) at scale 1, pointer at (450, 260) gives
    // max(1.5, 1.3) = 1.5; Resize clamps it to the limits.
    const float f = std::max(pixelX / mResizeStartX, pixelY / mResizeStartY);
    Resize(mWidth, mHeight, mResizeStartScale * f, true);
  } else {
    // In size mode the pointer's pixel position, at the current scale, becomes the new design
    // size.
    Resize(static_cast<int>(pixelX / mDrawScale), static_cast<int>(pixelY / mDrawScale), mDrawScale, true);
  }
}

// ---- dialogue ----

void IGraphics::SetDialogs(IPlatformDialogs* dialogs) {
  endDialogs();
  // Null selects the built-in mNoDialogs.
  mDialogs = dialogs ? dialogs : &mNoDialogs;
}

void IGraphics::endDialogs() {
  // A new token expires the weak pointers held by pending answers, so late answers are ignored.
  mAlive = std::make_shared<int>(0);
  mDialogQueue.clear();
  // Cancel is sent only when a dialog is on screen.
  if (mDialogOpen) mDialogs->Cancel();
  mDialogOpen = false;
  mDialogHoldsPress = false;
}

void IGraphics::openDialog(std::function<void()> start) {
  mDialogQueue.push_back(std::move(start));
  showNextDialog();
}

void IGraphics::showNextDialog() {
  // One dialog at a time. The loop goes on when next() was answered at once, since the answer
  // clears mDialogOpen.
  while (!mDialogOpen && !mDialogQueue.empty()) {
    std::function<void()> next = std::move(mDialogQueue.front());
    mDialogQueue.pop_front();
    mDialogOpen = true;
    SetAllControlsDirty();
    next();
  }
}

// The completion runs only while this editor lives; then the next dialog waiting is shown.
template <typename F>
auto IGraphics::answered(F completion) {
  return [this, alive = std::weak_ptr<int>(mAlive), completion = std::move(completion)](auto&&... answer) {
    if (alive.expired()) return;
    // Cleared before the completion runs, so the completion can open another dialog.
    mDialogOpen = false;
    SetAllControlsDirty();
    completion(answer...);
    // The completion may have destroyed the editor or called endDialogs, so the token is checked
    // again.
    if (!alive.expired()) showNextDialog();
  };
}

void IGraphics::holdPress() {
  if (!mMouseCapture) return;
  // No host gesture stays open while the user reads a menu: the editor may close meanwhile, and
  // nothing may call the host from inside its closing. The choice is an edit of its own.
  if (mCaptureGesture) mDelegate.EndInformHostOfParamChangeFromUI(mMouseCapture->GetParamIdx());
  mCaptureGesture = false;
  mDialogHoldsPress = true;
}

void IGraphics::endHeldPress() {
  if (!mDialogHoldsPress) return;
  mDialogHoldsPress = false;
  if (mInPress)
    mPressEnded = true;  // OnMouseDown ends it once the control has returned
  else if (mMouseCapture)
    OnMouseUp(mPressX, mPressY, mPressMod);
}

void IGraphics::CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx) {
  // The press is held before the menu opens, so a release while the menu is up does not end it.
  holdPress();
  // control and menu are captured by reference, so both must outlive the answer.
  openDialog([this, &control, &menu, bounds, valIdx] {
    mDialogs->ShowPopupMenu(*this, menu, bounds, answered([this, &control, valIdx](IPopupMenu* chosen) {
                              control.OnPopupMenuSelection(chosen, valIdx);
                              endHeldPress();
                            }));
  });
}

void IGraphics::CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str, int valIdx) {
  holdPress();
  // The text is copied because the dialog may be shown after the caller's string is gone.
  openDialog([this, &control, text, bounds, start = std::string(str ? str : ""), valIdx] {
    mDialogs->ShowTextEntry(*this, text, bounds, start.c_str(), control.GetTextEntryLength(),
                            answered([this, &control, valIdx](std::optional<std::string> result) {
                              if (result) {
                                // The limit is in bytes; a character is never cut in two.
                                const std::string cut =
                                    CutUTF8(*result, static_cast<size_t>(std::max(0, control.GetTextEntryLength())));
                                control.OnTextEntryCompletion(cut.c_str(), valIdx);
                              }
                              endHeldPress();
                            }));
  });
}

void IGraphics::ShowMessageBox(const char* str, const char* caption, EMsgBoxType type,
                               std::function<void(EMsgBoxResult)> completion) {
  openDialog([this, text = std::string(str ? str : ""), title = std::string(caption ? caption : ""), type,
              completion = std::move(completion)]() mutable {
    mDialogs->ShowMessageBox(*this, text.c_str(), title.c_str(), type, answered([completion](EMsgBoxResult r) {
                               if (completion) completion(r);
                             }));
  });
}

void IGraphics::PromptForFile(const WDL_String& fileName, const WDL_String& path, EFileAction action, const char* ext,
                              std::function<void(const WDL_String&, const WDL_String&)> completion) {
  openDialog([this, name = std::string(fileName.Get()), start = std::string(path.Get()), action,
              ext = std::string(ext ? ext : ""), completion = std::move(completion)]() mutable {
    mDialogs->PromptForFile(*this, name, start, action, ext.c_str(), answered([start, completion](const std::string& chosen) {
                              const WDL_String file(chosen.c_str()),
                                  folder(chosen.empty() ? start.c_str() : safefile::folderOf(chosen).c_str());
                              if (completion) completion(file, folder);
                            }));
  });
}

void IGraphics::PromptForDirectory(const WDL_String& dir, std::function<void(const WDL_String&)> completion) {
  openDialog([this, start = std::string(dir.Get()), completion = std::move(completion)]() mutable {
    mDialogs->PromptForDirectory(*this, start, answered([completion](const std::string& chosen) {
                                   if (completion) completion(WDL_String(chosen.c_str()));
                                 }));
  });
}

bool IGraphics::OpenURL(const char* url) { return os::OpenURL(url); }

// ---- drawing ----

void IGraphics::applyBlend(const IBlend* blend) {
  // Clobber replaces, Add adds, and anything else (or no blend) composites over.
  cairo_set_operator(mCR, blend && blend->mMethod == EBlend::Clobber ? CAIRO_OPERATOR_SOURCE
                          : blend && blend->mMethod == EBlend::Add   ? CAIRO_OPERATOR_ADD
                                                                     : CAIRO_OPERATOR_OVER);
}

void IGraphics::setColor(const IColor& c, const IBlend* blend) {
  // The blend weight scales the colour's alpha.
  const double w = blend ? std::clamp(blend->mWeight, 0.f, 1.f) : 1.0;
  cairo_set_source_rgba(mCR, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0 * w);
  applyBlend(blend);
}

void IGraphics::selectFont(const IText& text, const std::string& s, cairo_text_extents_t& te,
                           cairo_font_extents_t& fe) const {
  // With no font, or a font file that fails to load, the sans-serif face is used.
  cairo_font_face_t* face = text.mFont.empty() ? nullptr : fontFace(mResourcePath + text.mFont);
  if (face)
    cairo_set_font_face(mCR, face);
  else
    cairo_select_font_face(mCR, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(mCR, text.mSize);
  // Characters the font lacks are drawn in a face of the system's that has them: the advance is
  // theirs too (the only measure the callers use).
  if (face) {
    // Only x_advance is filled in; the other extents stay zero.
    te = cairo_text_extents_t{};
    te.x_advance = TextAdvance(mCR, mResourcePath + text.mFont, s);
  } else {
    cairo_text_extents(mCR, s.c_str(), &te);
  }
  // Taken after TextAdvance has restored the bundled face, so these are that face's metrics.
  cairo_font_extents(mCR, &fe);
}

void IGraphics::DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend) {
  if (!str || !*str) return;
  const std::string s = SanitizeUTF8(str);
  cairo_save(mCR);
  cairo_text_extents_t te;
  cairo_font_extents_t fe;
  selectFont(text, s, te, fe);
  // A width scale of zero or less counts as 1.
  const double ws = text.mWidthScale > 0.f ? text.mWidthScale : 1.0, advance = te.x_advance * ws;
  double x = bounds.L, y;
  switch (text.mAlign) {
    case EAlign::Near: x = bounds.L; break;
    // Example: bounds L 10, R 110, advance 40; the middle is 60, so x is 40.
    case EAlign::Center: x = bounds.MW() - advance / 2; break;
    case EAlign::Far: x = bounds.R - advance; break;
  }
  switch (text.mVAlign) {
    case EVAlign::Top: y = bounds.T + fe.ascent; break;
    // Centres the ascent-descent box: ascent 10, descent 3 and middle 50 give a baseline at 53.5.
    case EVAlign::Middle: y = bounds.MH() + (fe.ascent - fe.descent) / 2; break;
    default: y = bounds.B - fe.descent; break;
  }
  // Rotated about the centre of bounds.
  if (text.mAngle != 0.f) {
    cairo_translate(mCR, bounds.MW(), bounds.MH());
    cairo_rotate(mCR, text.mAngle * M_PI / 180.0);
    cairo_translate(mCR, -bounds.MW(), -bounds.MH());
  }
  setColor(text.mFGColor, blend);
  // The translation comes before the scale, so the width scaling runs from the text's start point.
  cairo_translate(mCR, x, y);
  if (ws != 1.0) cairo_scale(mCR, ws, 1.0);
  cairo_move_to(mCR, 0, 0);
  if (!text.mFont.empty() && fontFace(mResourcePath + text.mFont))
    ShowText(mCR, mResourcePath + text.mFont, s);
  else
    cairo_show_text(mCR, s.c_str());
  cairo_restore(mCR);
}

IRECT IGraphics::MeasureText(const IText& text, const char* str) const {
  if (!str || !*str) return IRECT();
  const std::string s = SanitizeUTF8(str);
  cairo_save(mCR);
  // Measured as drawn: at the window's scale.
  cairo_identity_matrix(mCR);
  cairo_scale(mCR, mDrawScale, mDrawScale);
  cairo_text_extents_t te;
  cairo_font_extents_t fe;
  selectFont(text, s, te, fe);
  cairo_restore(mCR);
  const double ws = text.mWidthScale > 0.f ? text.mWidthScale : 1.0;
  // Height is ascent plus descent; width is the advance times the width scale.
  return IRECT(0, 0, static_cast<float>(te.x_advance * ws), static_cast<float>(fe.ascent + fe.descent));
}

IGraphics::FittedText IGraphics::FitText(const IText& text, const char* str, float width) const {
  FittedText f{text, SanitizeUTF8(str), true};
  const float wide = f.text.empty() ? 0.f : MeasureText(text, f.text.c_str()).W();
  if (wide <= width) return f;
  f.whole = false;
  // With no width or no text size, nothing fits and the text is cleared.
  if (!(width > 0.f) || !(text.mSize > 0.f)) {
    f.text.clear();
    return f;
  }
  const float ws = text.mWidthScale > 0.f ? text.mWidthScale : 1.f;
  // The smallest size allowed: kLegibleTextPixels over the draw scale, at least mSmallestTextSize,
  // and never above the original size.
  const float legible =
      std::min(text.mSize, std::max(mSmallestTextSize, kLegibleTextPixels / std::max(0.01f, mDrawScale)));
  // Shrunk in proportion, but not below the legible size. Example: size 12, width 80, measured 120
  // gives 8; with a legible floor of 9, it stays 9.
  f.style.mSize = std::max(legible, text.mSize * width / wide);
  // The width at that size with the glyphs as they were; narrower glyphs take up the rest.
  const float narrow = width / (wide * f.style.mSize / text.mSize);
  f.style.mWidthScale = ws * std::min(1.f, narrow);
  // Narrowing that little keeps the whole text.
  if (narrow >= kMinTextWidthScale) {
    f.whole = true;
    return f;
  }
  // Beyond that, the text is squeezed to the minimum width scale and then cut.
  f.style.mWidthScale = std::min(ws, kMinTextWidthScale);
  // The longest start (whole characters, blanks before the cut dropped) that fits with the
  // ellipsis; widths grow with the length, so a binary search over the character starts.
  static const char kEllipsis[] = "\xE2\x80\xA6";
  std::vector<size_t> starts;
  // Byte offsets where each character after the first begins; UTF-8 continuation bytes are
  // skipped.
  for (size_t i = 1; i < f.text.size(); ++i)
    if ((static_cast<unsigned char>(f.text[i]) & 0xC0) != 0x80) starts.push_back(i);
  const auto cutAt = [&](size_t n) {
    std::string t = f.text.substr(0, n);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t + kEllipsis;
  };
  const auto fits = [&](const std::string& t) { return MeasureText(f.style, t.c_str()).W() <= width; };
  size_t lo = 0, hi = starts.size();  // starts[0 .. lo) fit; from hi on they do not
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (fits(cutAt(starts[mid])))
      lo = mid + 1;
    else
      hi = mid;
  }
  // If no cut fits, the ellipsis is shown alone when it fits, and nothing otherwise.
  f.text = lo > 0 ? cutAt(starts[lo - 1]) : fits(kEllipsis) ? std::string(kEllipsis) : std::string();
  return f;
}

IGraphics::FittedText IGraphics::DrawFittedText(const IText& text, const char* str, const IRECT& bounds,
                                                const IBlend* blend) {
  FittedText f = FitText(text, str, bounds.W());
  DrawText(f.style, f.text.c_str(), bounds, blend);
  return f;
}

void IGraphics::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend, float thickness) {
  cairo_save(mCR);
  setColor(color, blend);
  cairo_set_line_width(mCR, thickness);
  cairo_set_line_cap(mCR, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(mCR, x1, y1);
  cairo_line_to(mCR, x2, y2);
  cairo_stroke(mCR);
  cairo_restore(mCR);
}

void IGraphics::FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3, const IBlend* blend) {
  cairo_save(mCR);
  setColor(color, blend);
  cairo_move_to(mCR, x1, y1);
  cairo_line_to(mCR, x2, y2);
  cairo_line_to(mCR, x3, y3);
  cairo_close_path(mCR);
  cairo_fill(mCR);
  cairo_restore(mCR);
}

void IGraphics::FillRect(const IColor& color, const IRECT& r, const IBlend* blend) {
  cairo_save(mCR);
  setColor(color, blend);
  cairo_rectangle(mCR, r.L, r.T, r.W(), r.H());
  cairo_fill(mCR);
  cairo_restore(mCR);
}

void IGraphics::DrawRect(const IColor& color, const IRECT& r, const IBlend* blend, float thickness) {
  cairo_save(mCR);
  setColor(color, blend);
  cairo_set_line_width(mCR, thickness);
  cairo_rectangle(mCR, r.L, r.T, r.W(), r.H());
  cairo_stroke(mCR);
  cairo_restore(mCR);
}

void IGraphics::FillRoundRect(const IColor& color, const IRECT& r, float cr, const IBlend* blend) {
  // The corner radius stays between 0 and half the shorter side.
  cr = std::max(0.f, std::min(cr, std::min(r.W(), r.H()) / 2));
  cairo_save(mCR);
  setColor(color, blend);
  cairo_new_sub_path(mCR);
  cairo_arc(mCR, r.R - cr, r.T + cr, cr, -M_PI / 2, 0);
  cairo_arc(mCR, r.R - cr, r.B - cr, cr, 0, M_PI / 2);
  cairo_arc(mCR, r.L + cr, r.B - cr, cr, M_PI / 2, M_PI);
  cairo_arc(mCR, r.L + cr, r.T + cr, cr, M_PI, 3 * M_PI / 2);
  cairo_close_path(mCR);
  cairo_fill(mCR);
  cairo_restore(mCR);
}

void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int frame, const IBlend* blend) {
  APIBitmap* api = bitmap.GetAPIBitmap();
  if (!api) return;
  // The frame index is kept within 1..N.
  frame = std::clamp(frame, 1, bitmap.N());
  const double fw = bitmap.FW(), fh = bitmap.FH();
  // Frames are laid out along x or along y.
  const double srcX = bitmap.GetFramesAreHorizontal() ? (frame - 1) * fw : 0.0;
  const double srcY = bitmap.GetFramesAreHorizontal() ? 0.0 : (frame - 1) * fh;
  // The frame is centred in bounds and its corner rounded to whole units.
  const double x = std::round(bounds.MW() - fw / 2), y = std::round(bounds.MH() - fh / 2);
  cairo_save(mCR);
  cairo_rectangle(mCR, x, y, fw, fh);
  // The clip shows only this frame of the strip.
  cairo_clip(mCR);
  cairo_translate(mCR, x - srcX, y - srcY);
  const double s = api->GetScale();
  // The surface is scaled by 1 / its scale, so a 2x surface covers the same area as a 1x one.
  cairo_scale(mCR, 1.0 / s, 1.0 / s);
  cairo_set_source_surface(mCR, api->GetSurface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(mCR), CAIRO_FILTER_GOOD);
  applyBlend(blend);
  if (blend && blend->mWeight < 1.f)
    cairo_paint_with_alpha(mCR, std::clamp(blend->mWeight, 0.f, 1.f));
  else
    cairo_paint(mCR);
  cairo_restore(mCR);
}

// ---- frame ----

IRECT IGraphics::Draw() {
  std::vector<IRECT> dirty;  // design units
  // Either the whole design area is repainted, or each dirty control's rectangle, clipped to the
  // bounds and padded by 1.
  if (mAllDirty) {
    dirty.push_back(GetBounds());
  } else {
    for (auto& c : mControls)
      if (c->IsDirty()) dirty.push_back(c->GetRECT().Intersect(GetBounds()).GetPadded(1));
  }
  // Every control's flag is cleared, including controls outside the repainted area.
  for (auto& c : mControls) c->ClearDirty();
  mAllDirty = false;
  dirty.erase(std::remove_if(dirty.begin(), dirty.end(), [](const IRECT& r) { return r.Empty(); }), dirty.end());
  if (dirty.empty()) return IRECT();

  cairo_save(mCR);
  cairo_identity_matrix(mCR);
  IRECT area;
  for (const IRECT& r : dirty) {
    // Design rectangles are scaled to pixels, aligned to the pixel grid, and clipped to the
    // window.
    const IRECT px = r.GetScaled(mDrawScale).GetPixelAligned().Intersect(
        IRECT(0, 0, static_cast<float>(WindowWidth()), static_cast<float>(WindowHeight())));
    if (px.Empty()) continue;
    cairo_rectangle(mCR, px.L, px.T, px.W(), px.H());
    // The union of these rectangles is what gets presented.
    area = area.Union(px);
  }
  // The clip is the union of every rectangle added above.
  cairo_clip(mCR);
  cairo_scale(mCR, mDrawScale, mDrawScale);

  // The background fills the design area; where there is none, a dark ground.
  cairo_set_operator(mCR, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgb(mCR, COLOR_GROUND.R / 255.0, COLOR_GROUND.G / 255.0, COLOR_GROUND.B / 255.0);
  cairo_paint(mCR);
  cairo_set_operator(mCR, CAIRO_OPERATOR_OVER);
  if (APIBitmap* bg = mBackground.GetAPIBitmap()) {
    cairo_save(mCR);
    // The background is stretched to the design area whatever its pixel size.
    cairo_scale(mCR, mWidth / static_cast<double>(bg->Width()), mHeight / static_cast<double>(bg->Height()));
    cairo_set_source_surface(mCR, bg->GetSurface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(mCR), CAIRO_FILTER_GOOD);
    cairo_paint(mCR);
    cairo_restore(mCR);
  }
  for (auto& c : mControls) {
    // The resizer is skipped here so that it is drawn last, on top.
    if (c->IsHidden() || c.get() == mCornerResizer) continue;
    const IRECT& b = c->GetRECT();
    bool hit = false;
    // A control with an empty rectangle is always drawn.
    for (const IRECT& r : dirty) hit = hit || r.Intersects(b) || b.Empty();
    if (hit) c->Draw(*this);
  }
  if (mCornerResizer && !mCornerResizer->IsHidden()) mCornerResizer->Draw(*this);
  cairo_restore(mCR);
  cairo_surface_flush(mSurface);
  PlatformPresent(area);
  return area;
}

void IGraphics::DrawAll() {
  mAllDirty = true;
  Draw();
}

bool IGraphics::WritePNG(const char* path) const {
  cairo_surface_flush(mSurface);
  return cairo_surface_write_to_png(mSurface, path) == CAIRO_STATUS_SUCCESS;
}

IColor IGraphics::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= WindowWidth() || y >= WindowHeight()) return COLOR_TRANSPARENT;
  cairo_surface_flush(mSurface);
  const unsigned char* d = cairo_image_surface_get_data(mSurface);
  const int stride = cairo_image_surface_get_stride(mSurface);
  const uint32_t p = *reinterpret_cast<const uint32_t*>(d + static_cast<size_t>(y) * stride + 4 * x);
  const int a = static_cast<int>(p >> 24);
  // Undoes the premultiplication: a 128 with channel 100 gives 100 * 255 / 128 = 199, capped at
  // 255; alpha 0 gives 0.
  auto un = [a](uint32_t v) { return a ? static_cast<int>(std::min<uint32_t>(255, v * 255 / a)) : 0; };
  return IColor(a, un((p >> 16) & 255), un((p >> 8) & 255), un(p & 255));
}

}  // namespace igraphics
}  // namespace iplug
