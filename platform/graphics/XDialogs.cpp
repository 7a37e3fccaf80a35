/*
 * Draws popup menus and the inline text entry in their own X windows and routes X events and host
 * keys to whichever of the two is open; a new one is refused while either is open. Menu serves as
 * a MenuTracker's view: the tracker decides the levels and calls Opened, Closing and Changed, and
 * Menu keeps one override-redirect window per level, in the same order. Field wraps a TextField in
 * a child of the editor's window and measures text with cairo in window pixels. Each dialog grabs
 * pointer and keyboard while open, and finishMenu or finishField closes it, drops it and only then
 * calls its done callback.
 */
#include "graphics/XDialogs.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "graphics/IGraphicsX11.h"
#include "graphics/TextEdit.h"
#include "graphics/Zenity.h"
#include "graphics/fonts.h"
#include "graphics/utf8.h"

namespace iplug {
namespace igraphics {

namespace {

using Clock = std::chrono::steady_clock;

// Menu layout in pixels: row height, separator height, the text's left inset, which leaves room
// for the check mark, and the room kept on the right for a submenu arrow.
constexpr int kRowH = 24, kSepH = 9, kPadX = 28, kArrowW = 22;
constexpr double kMenuFont = 14;

// The bundled font for menus and the field; setFont falls back to the system sans-serif face when
// FontFaceFor gives none.
std::string fontPath(IGraphics& g) { return std::string(g.GetResourcePath()).append("Roboto-Regular.ttf"); }

void setFont(cairo_t* cr, IGraphics& g, double size) {
  if (cairo_font_face_t* f = FontFaceFor(fontPath(g)))
    cairo_set_font_face(cr, f);
  else
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

}  // namespace

// Measures on a 1x1 surface that serves only for measuring. Example: items A, a separator and B
// give rowY 4, 28, 37 and h = 61 + 4 = 65; w is the widest text, at least 60, plus 58.
void MeasureMenu(IGraphics& g, IPopupMenu& menu, int& w, int& h, std::vector<int>& rowY) {
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(probe);
  setFont(cr, g, kMenuFont);
  double textW = 60;
  int y = 4;
  rowY.clear();
  for (int i = 0; i < menu.NItems(); ++i) {
    rowY.push_back(y);
    IPopupMenu::Item* it = menu.GetItem(i);
    if (it->GetIsSeparator()) {
      y += kSepH;
      continue;
    }
    const std::string t = SanitizeUTF8(it->GetText());
    textW = std::max(textW, TextAdvance(cr, fontPath(g), t));
    y += kRowH;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(probe);
  w = static_cast<int>(textW) + kPadX + kArrowW + 8;
  h = y + 4;
}

// Paints the background, a one-pixel border and each item at its rowY top; the loop also stops at
// the end of rowY, so items without a measured row are not painted.
void PaintMenu(cairo_t* cr, IGraphics& g, IPopupMenu& menu, int w, int h, int hover, const std::vector<int>& rowY) {
  cairo_set_source_rgb(cr, 0.13, 0.14, 0.16);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.33, 0.36, 0.41);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  setFont(cr, g, kMenuFont);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  for (int i = 0; i < menu.NItems() && i < static_cast<int>(rowY.size()); ++i) {
    IPopupMenu::Item* it = menu.GetItem(i);
    const int top = rowY[i];
    if (it->GetIsSeparator()) {
      cairo_set_source_rgb(cr, 0.3, 0.32, 0.36);
      cairo_rectangle(cr, 6, top + kSepH / 2, w - 12, 1);
      cairo_fill(cr);
      continue;
    }
    const bool enabled = it->GetEnabled();
    // A hovered item is highlighted, and its text darkened, only when it is enabled.
    if (i == hover && enabled) {
      cairo_set_source_rgb(cr, 1.0, 0.6, 0.18);
      cairo_rectangle(cr, 2, top, w - 4, kRowH);
      cairo_fill(cr);
    }
    // Centres the text: the baseline lies half the difference of ascent and descent below the
    // row's middle.
    const double base = top + kRowH / 2.0 + (fe.ascent - fe.descent) / 2;
    if (i == hover && enabled)
      cairo_set_source_rgb(cr, 0.08, 0.08, 0.09);
    else if (enabled)
      cairo_set_source_rgb(cr, 0.9, 0.92, 0.95);
    else
      cairo_set_source_rgb(cr, 0.45, 0.47, 0.5);
    if (it->GetChecked()) {
      // The bundled font has no check mark character: the tick is drawn, a short and a long stroke.
      const double cy = top + kRowH / 2.0;
      cairo_save(cr);
      cairo_set_line_width(cr, 2);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_move_to(cr, 8, cy);
      cairo_line_to(cr, 12, cy + 4);
      cairo_line_to(cr, 19, cy - 5);
      cairo_stroke(cr);
      cairo_restore(cr);
    }
    const std::string t = SanitizeUTF8(it->GetText());
    cairo_move_to(cr, kPadX, base);
    ShowText(cr, fontPath(g), t);
    // A submenu gets a small filled triangle near the right edge, in the room kArrowW keeps.
    if (it->GetSubmenu()) {
      const double ax = w - 14, ay = top + kRowH / 2.0;
      cairo_move_to(cr, ax - 4, ay - 5);
      cairo_line_to(cr, ax + 2, ay);
      cairo_line_to(cr, ax - 4, ay + 5);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
  }
}

namespace {

// A release within this time of the Menu's creation reaches the tracker with its flag set; see
// menuEvent.
constexpr auto kOpeningClick = std::chrono::milliseconds(300);
// The pointer events the menu grab takes; key events come through the keyboard grab.
constexpr unsigned kGrabbedPointer = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

}  // namespace

// ---- menus ----

// An open menu: the tracker's levels, a window for each.
struct XDialogs::Menu final : MenuTracker::View {
  Menu(IGraphicsX11& g_, Display* d_)
      : g(g_), d(d_), tracker(*this, DisplayWidth(d_, DefaultScreen(d_)), DisplayHeight(d_, DefaultScreen(d_))) {}

  void Measure(IPopupMenu& menu, int& w, int& h, std::vector<int>& rowY) override { MeasureMenu(g, menu, w, h, rowY); }
  // Each new level gets an override-redirect window on the root, which the window manager leaves
  // alone, at the level's screen position; it is pushed so that windows[i] belongs to level i.
  void Opened(const MenuTracker::Level& m) override {
    XSetWindowAttributes a;
    a.override_redirect = True;
    a.save_under = True;
    a.background_pixel = BlackPixel(d, DefaultScreen(d));
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
    const Window w = XCreateWindow(d, RootWindow(d, DefaultScreen(d)), m.x, m.y, static_cast<unsigned>(m.w),
                                   static_cast<unsigned>(m.h), 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWEventMask, &a);
    XMapRaised(d, w);
    windows.push_back(w);
    paint(m, w);
  }
  void Closing(const MenuTracker::Level&) override {
    // Pops the last window, which keeps windows in step with the levels only when the innermost
    // level is the one closing.
    XDestroyWindow(d, windows.back());
    windows.pop_back();
    XFlush(d);
  }
  void Changed(const MenuTracker::Level& m) override {
    // The level's index is its offset in the tracker's levels vector, so m must be an element of
    // it; a level that has no window yet is skipped.
    const size_t i = static_cast<size_t>(&m - tracker.GetLevels().data());
    if (i < windows.size()) paint(m, windows[i]);
  }

  void paint(const MenuTracker::Level& m, Window w) {
    Visual* vis = DefaultVisual(d, DefaultScreen(d));
    // A new cairo surface for each paint; flushing it and then the display sends the drawing to
    // the server at once.
    cairo_surface_t* s = cairo_xlib_surface_create(d, w, vis, m.w, m.h);
    cairo_t* cr = cairo_create(s);
    PaintMenu(cr, g, *m.menu, m.w, m.h, m.hover, m.rowY);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    XFlush(d);
  }
  // The level whose window w is, -1 for none.
  int levelOf(unsigned long w) const {
    for (size_t i = 0; i < windows.size(); ++i)
      if (windows[i] == w) return static_cast<int>(i);
    return -1;
  }
  // Windows and grabs go.
  void close() {
    tracker.Close();
    XUngrabPointer(d, CurrentTime);
    XUngrabKeyboard(d, CurrentTime);
    XFlush(d);
  }

  IGraphicsX11& g;
  Display* d;
  MenuTracker tracker;
  std::vector<Window> windows;  // one for each level
  // Taken when the Menu is made, just before the tracker opens it.
  Clock::time_point opened = Clock::now();
  // Called by finishMenu with what the tracker chose.
  std::function<void(IPopupMenu*)> done;
};

XDialogs::XDialogs(IGraphicsX11& g) : mG(g) {}

// Cancel (the editor's closing) has taken the windows down while the connection was open.
XDialogs::~XDialogs() = default;

void XDialogs::ShowPopupMenu(IGraphics& g, IPopupMenu& menu, const IRECT& bounds, std::function<void(IPopupMenu*)> done) {
  Display* d = static_cast<Display*>(mG.GetDisplay());
  // Refuses at once with done(nullptr) when there is no display or a menu or field is already
  // open.
  if (!d || mMenu || mField) {
    done(nullptr);
    return;
  }
  const float s = g.GetDrawScale();
  // A zero-size rectangle is the click point; a control's bounds open the menu below them.
  const bool atPoint = bounds.W() <= 0 && bounds.H() <= 0;
  // Example: at scale 2, bounds 10, 20, 110, 40 open the menu at window pixel (20, 80), the
  // control's bottom-left.
  const int wx = static_cast<int>(bounds.L * s), wy = static_cast<int>((atPoint ? bounds.T : bounds.B) * s);
  int rx = 0, ry = 0;
  Window child;
  // Window pixels become root pixels, since the level windows are children of the root.
  XTranslateCoordinates(d, static_cast<Window>(mG.GetWindow()), RootWindow(d, DefaultScreen(d)), wx, wy, &rx, &ry, &child);
  auto m = std::make_unique<Menu>(mG, d);
  // When the tracker does not open, no window exists and done gets null.
  if (!m->tracker.Open(menu, rx + 1, ry + 1)) {
    done(nullptr);
    return;
  }
  // Both grabs go to the first level's window with owner events on, so events over other level
  // windows are reported to those windows and events elsewhere to the first.
  XGrabPointer(d, m->windows[0], True, kGrabbedPointer, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  XGrabKeyboard(d, m->windows[0], True, GrabModeAsync, GrabModeAsync, CurrentTime);
  XFlush(d);
  m->done = std::move(done);
  // Setting mMenu is what routes later X events and host keys to this menu.
  mMenu = std::move(m);
}

bool XDialogs::menuEvent(void* event) {
  XEvent& e = *static_cast<XEvent*>(event);
  Menu& m = *mMenu;
  // Only Expose and unlisted events depend on own; pointer and key events are taken from any
  // window.
  const int own = m.levelOf(e.xany.window);
  switch (e.type) {
    case Expose:
      // Repaints on the last Expose of a series only.
      if (own >= 0 && e.xexpose.count == 0) m.paint(m.tracker.GetLevels()[static_cast<size_t>(own)], m.windows[static_cast<size_t>(own)]);
      return own >= 0;
    case MotionNotify:
      // Only the latest position of a burst matters.
      while (XCheckTypedEvent(m.d, MotionNotify, &e)) {}
      m.tracker.Motion(e.xmotion.x_root, e.xmotion.y_root);
      break;
    case ButtonPress:
      m.tracker.Press(e.xbutton.x_root, e.xbutton.y_root);
      break;
    case ButtonRelease:
      // The flag is true when the release comes less than kOpeningClick after the Menu was made.
      m.tracker.Release(e.xbutton.x_root, e.xbutton.y_root, Clock::now() - m.opened < kOpeningClick);
      break;
    case KeyPress:
      // Index 0 takes the key's first keysym, and the text is empty, so only the key enum reaches
      // the tracker; letter keys reach it as kNone.
      m.tracker.Key(KeyPressFromX(XLookupKeysym(&e.xkey, 0), "", e.xkey.state).key);
      break;
    case KeyRelease:
      break;
    default:
      return own >= 0;
  }
  // Any handled event may have ended the menu.
  finishMenu();
  return true;
}

void XDialogs::finishMenu() {
  // Does nothing while the tracker is still open. done is moved out and the Menu dropped before
  // done runs, so done may open another menu or field.
  if (!mMenu || mMenu->tracker.GetState() == MenuTracker::State::kOpen) return;
  IPopupMenu* chosen = mMenu->tracker.GetChosenMenu();
  std::function<void(IPopupMenu*)> done = std::move(mMenu->done);
  mMenu->close();
  mMenu.reset();
  if (done) done(chosen);
}

// ---- text field ----

struct XDialogs::Field {
  Field(IGraphicsX11& g_, Display* d_, const IText& style_, const IRECT& bounds_)
      : g(g_), d(d_), style(style_), bounds(bounds_) {
    // A 1x1 image surface used only for measuring with width; place sets its font.
    measureSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    measureCR = cairo_create(measureSurface);
  }
  ~Field() {
    cairo_destroy(measureCR);
    cairo_surface_destroy(measureSurface);
  }
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  // Text is measured in window pixels with the field's font.
  float width(const std::string& t) const { return static_cast<float>(TextAdvance(measureCR, fontPath(g), t)); }
  // Where the text starts in the window, the caret kept visible.
  double textStart() const {
    // Left aligned text starts 4 pixels in, Center and Far place it by its full width, and the min
    // moves it left just enough to keep the caret 4 pixels from the right edge. Example: W 100,
    // text 300 wide, caret at the end: x = min(4, -204) = -204 and the caret is drawn at 96.
    const TextEditModel& m = field->Model();
    const double tw = width(m.Text()), before = width(m.Prefix(m.Caret()));
    double x = 4;
    if (style.mAlign == EAlign::Center) x = (W - tw) / 2;
    if (style.mAlign == EAlign::Far) x = W - 4 - tw;
    return std::min(x, W - 4 - before);
  }
  // Over the control at the editor's scale: window pixels and font. False when there is no room.
  bool place() {
    const float s = g.GetDrawScale();
    // The design-unit bounds scaled by the draw scale and aligned to pixels; an empty result
    // leaves the field unchanged.
    const IRECT px = bounds.GetScaled(s).GetPixelAligned();
    if (px.Empty()) return false;
    W = px.W();
    H = px.H();
    // The font is at least 8 pixels, and measureCR takes it, so width measures in the new size.
    fontSize = std::max(8.0, static_cast<double>(style.mSize * s));
    setFont(measureCR, g, fontSize);
    // On the first call there is no window yet; ShowTextEntry creates it at x0, y0.
    if (w) XMoveResizeWindow(d, w, static_cast<int>(px.L), static_cast<int>(px.T), static_cast<unsigned>(W), static_cast<unsigned>(H));
    x0 = static_cast<int>(px.L);
    y0 = static_cast<int>(px.T);
    return true;
  }
  void paint() {
    const TextEditModel& m = field->Model();
    cairo_surface_t* surf = cairo_xlib_surface_create(d, w, visual, static_cast<int>(W), static_cast<int>(H));
    cairo_t* cr = cairo_create(surf);
    const IColor& bg = style.mTextEntryBGColor;
    const IColor& fg = style.mTextEntryFGColor;
    cairo_set_source_rgb(cr, bg.R / 255.0, bg.G / 255.0, bg.B / 255.0);
    cairo_paint(cr);
    setFont(cr, g, fontSize);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    const double x = textStart();
    const double base = H / 2 + (fe.ascent - fe.descent) / 2;
    // The selection is filled first, behind the text, between the widths of the text before its
    // two ends.
    if (m.SelEnd() > m.SelStart()) {
      const double xa = x + width(m.Prefix(m.SelStart())), xb = x + width(m.Prefix(m.SelEnd()));
      cairo_set_source_rgb(cr, 0.65, 0.8, 1.0);
      cairo_rectangle(cr, xa, base - fe.ascent, xb - xa, fe.ascent + fe.descent);
      cairo_fill(cr);
    }
    const std::string shown = m.Text();
    cairo_set_source_rgb(cr, fg.R / 255.0, fg.G / 255.0, fg.B / 255.0);
    cairo_move_to(cr, x, base);
    ShowText(cr, fontPath(g), shown);
    // The caret, 1.5 pixels wide and in the text colour, sits after the text before it.
    cairo_rectangle(cr, x + width(m.Prefix(m.Caret())), base - fe.ascent, 1.5, fe.ascent + fe.descent);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surf);
    cairo_surface_destroy(surf);
    XFlush(d);
  }
  // The window and the grabs go.
  void close() {
    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    XDestroyWindow(d, w);
    XFlush(d);
  }

  IGraphicsX11& g;
  Display* d;
  // A copy, so the style stays after the caller's goes.
  IText style;
  IRECT bounds;  // design units
  Window w = 0;
  Visual* visual = nullptr;
  int x0 = 0, y0 = 0;  // the field's place in the editor's window
  // Window pixels: the field's size, and the font size.
  double W = 0, H = 0, fontSize = 8;
  cairo_surface_t* measureSurface = nullptr;
  cairo_t* measureCR = nullptr;
  // Its measure calls width on this Field.
  std::unique_ptr<TextField> field;
  std::function<void(std::optional<std::string>)> done;
};

void XDialogs::ShowTextEntry(IGraphics&, const IText& style, const IRECT& bounds, const char* text, int maxLength,
                             std::function<void(std::optional<std::string>)> done) {
  Display* d = static_cast<Display*>(mG.GetDisplay());
  // Refuses at once with done(nullopt) under the same conditions as a menu.
  if (!d || mMenu || mField) {
    done(std::nullopt);
    return;
  }
  auto f = std::make_unique<Field>(mG, d, style, bounds);
  // place must come before the TextField: it sets the font that width measures with.
  if (!f->place()) {
    done(std::nullopt);
    return;
  }
  // The measure lambda keeps a pointer to this Field, which owns the TextField.
  const Field* self = f.get();
  // A null text starts empty; a negative maxLength becomes 0 bytes, which takes no text.
  f->field = std::make_unique<TextField>(text ? text : "", std::max(0, maxLength),
                                         [self](const std::string& t) { return self->width(t); });
  // Opened by a click: a second click soon after it is a double click, which keeps the whole
  // name selected rather than dropping the caret into it.
  if (const unsigned long t = mG.PressBeingHandled()) f->field->OpenedByPressAt(t);
  XSetWindowAttributes a;
  // Motion is asked for only while a button is down, when a drag can be going on.
  a.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask;
  a.background_pixel = WhitePixel(d, DefaultScreen(d));
  XWindowAttributes pa;
  // The field window is a child of the editor's window with its depth and visual, and the visual
  // is kept for paint's surfaces.
  XGetWindowAttributes(d, static_cast<Window>(mG.GetWindow()), &pa);
  f->visual = pa.visual;
  f->w = XCreateWindow(d, static_cast<Window>(mG.GetWindow()), f->x0, f->y0, static_cast<unsigned>(f->W),
                       static_cast<unsigned>(f->H), 0, pa.depth, InputOutput, pa.visual, CWEventMask | CWBackPixel, &a);
  XMapRaised(d, f->w);
  // Both grabs go to the field with owner events on, so a press in the editor's window still
  // arrives, in that window's coordinates.
  XGrabKeyboard(d, f->w, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  XGrabPointer(d, f->w, True, ButtonPressMask | ButtonReleaseMask | ButtonMotionMask, GrabModeAsync, GrabModeAsync, None,
               None, CurrentTime);
  f->paint();
  f->done = std::move(done);
  // Set after the first paint; from here on OnXEvent sends events to this field.
  mField = std::move(f);
}

bool XDialogs::fieldEvent(void* event) {
  XEvent& e = *static_cast<XEvent*>(event);
  Field& f = *mField;
  // Only Expose and unlisted events depend on own; key, button and motion events are taken from
  // any window.
  const bool own = e.xany.window == f.w;
  switch (e.type) {
    case Expose:
      if (own && e.xexpose.count == 0) f.paint();
      return own;
    case KeyPress: {
      char buf[32];
      KeySym ks = 0;
      // XLookupString writes up to 32 bytes in the locale's encoding and gives the keysym; the
      // bytes are made UTF-8 before KeyPressFromX sees them.
      const int n = XLookupString(&e.xkey, buf, sizeof buf, &ks, nullptr);
      f.field->Key(KeyPressFromX(ks, KeyTextFromXLookup(buf, n, LocaleIsUTF8()).c_str(), e.xkey.state));
      break;
    }
    case ButtonPress: {
      // In the field a click places the caret (the second of a double click selects everything);
      // a click outside ends the entry and keeps what was typed.
      // A press made before the field took the pointer (the second click of a quick double
      // click on a busy machine) went to the editor's window: placed by the field's place in it.
      const XButtonEvent& b = e.xbutton;
      const bool editors = e.xany.window == static_cast<Window>(mG.GetWindow());
      // Example: the field at (50, 10) in the editor's window and a press there at (60, 15) give x
      // 10, y 5.
      const int x = editors ? b.x - f.x0 : b.x, y = editors ? b.y - f.y0 : b.y;
      const bool inside = (own || editors) && x >= 0 && y >= 0 && x < f.W && y < f.H;
      // x goes to the field from the text's start, where the model measures from.
      f.field->Press(inside, static_cast<float>(x - f.textStart()), b.time);
      break;
    }
    case MotionNotify: {
      // A drag that leaves the field is reported to the window under the pointer: measured from
      // the field's place on the screen.
      while (XCheckTypedEvent(f.d, MotionNotify, &e)) {}
      int fx = 0, fy = 0;
      Window child;
      // The field's top-left on the screen, so x_root gives a position in the field even when the
      // pointer is over another window.
      XTranslateCoordinates(f.d, f.w, RootWindow(f.d, DefaultScreen(f.d)), 0, 0, &fx, &fy, &child);
      f.field->Motion(static_cast<float>(e.xmotion.x_root - fx - f.textStart()));
      break;
    }
    case ButtonRelease:
      f.field->Release();
      break;
    case KeyRelease:
      break;
    default:
      return own;
  }
  // Repainted only while editing; a finished field is closed by finishField right after.
  if (f.field->GetState() == TextField::State::kEditing) f.paint();
  finishField();
  return true;
}

void XDialogs::finishField() {
  // Cancelled gives nullopt, completed the text. done is moved out and mField dropped before done
  // runs, so done may open another dialog.
  if (!mField || mField->field->GetState() == TextField::State::kEditing) return;
  std::optional<std::string> result;
  if (mField->field->GetState() == TextField::State::kCompleted) result = mField->field->Model().Text();
  std::function<void(std::optional<std::string>)> done = std::move(mField->done);
  mField->close();
  mField.reset();
  if (done) done(std::move(result));
}

void XDialogs::OnRescale() {
  // Follows the editor's scale by moving, resizing and repainting the field; when the new bounds
  // have no room, it stays as it was.
  if (!mField) return;
  if (mField->place()) mField->paint();
}

// ---- both ----

bool XDialogs::OnXEvent(void* event) {
  // An open menu takes events before a field; with neither open, false leaves the event to the
  // editor.
  if (mMenu) return menuEvent(event);
  if (mField) return fieldEvent(event);
  return false;
}

bool XDialogs::OnHostKey(const IKeyPress& key, bool down) {
  // While a dialog is open every host key is taken, releases included, though only presses act.
  if (mMenu) {
    if (down) mMenu->tracker.Key(key.key);
    finishMenu();
    return true;
  }
  if (mField) {
    if (down) {
      mField->field->Key(key);
      if (mField->field->GetState() == TextField::State::kEditing) mField->paint();
      finishField();
    }
    return true;
  }
  return false;
}

void XDialogs::Cancel() {
  // Closes whatever is open without calling its done, then cancels the Zenity dialogs too.
  if (mMenu) {
    mMenu->close();
    mMenu.reset();
  }
  if (mField) {
    mField->close();
    mField.reset();
  }
  ZenityDialogs::Cancel();
}

}  // namespace igraphics
}  // namespace iplug
