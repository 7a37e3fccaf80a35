#include "graphics/XDialogs.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <poll.h>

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

constexpr int kRowH = 24, kSepH = 9, kPadX = 28, kArrowW = 22;
constexpr double kMenuFont = 14;

void setFont(cairo_t* cr, IGraphics& g, double size) {
  if (cairo_font_face_t* f = FontFaceFor(std::string(g.GetResourcePath()).append("Roboto-Regular.ttf")))
    cairo_set_font_face(cr, f);
  else
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

}  // namespace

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
    cairo_text_extents_t te;
    cairo_text_extents(cr, t.c_str(), &te);
    textW = std::max(textW, te.x_advance);
    y += kRowH;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(probe);
  w = static_cast<int>(textW) + kPadX + kArrowW + 8;
  h = y + 4;
}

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
    if (i == hover && enabled) {
      cairo_set_source_rgb(cr, 1.0, 0.6, 0.18);
      cairo_rectangle(cr, 2, top, w - 4, kRowH);
      cairo_fill(cr);
    }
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
    cairo_show_text(cr, t.c_str());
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

// One open menu window.
struct MenuWindow {
  IPopupMenu* menu = nullptr;
  Window win = 0;
  int x = 0, y = 0, w = 0, h = 0;  // root coordinates
  int hover = -1;
  int parentItem = -1;  // the item of the menu below that opened this one
  std::vector<int> rowY;  // top of each item inside the window

  int itemAt(int rx, int ry) const {
    if (rx < x || rx >= x + w || ry < y || ry >= y + h) return -1;
    for (int i = 0; i < menu->NItems(); ++i) {
      const int top = rowY[i], bottom = i + 1 < menu->NItems() ? rowY[i + 1] : h - 4;
      if (ry - y >= top && ry - y < bottom) return i;
    }
    return -1;
  }
  bool contains(int rx, int ry) const { return rx >= x && rx < x + w && ry >= y && ry < y + h; }
};

class MenuSession {
 public:
  MenuSession(IGraphicsX11& g, Display* d) : mG(g), mD(d) {}
  ~MenuSession() {
    while (!mStack.empty()) closeTop();
  }

  IPopupMenu* run(IPopupMenu& menu, int rootX, int rootY) {
    if (menu.NItems() == 0) return nullptr;
    open(&menu, rootX, rootY, -1);
    if (mStack.empty()) return nullptr;
    const Window top = mStack[0].win;
    XGrabPointer(mD, top, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
                 None, None, CurrentTime);
    XGrabKeyboard(mD, top, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    const auto opened = Clock::now();
    bool moved = false;
    IPopupMenu* chosen = nullptr;
    bool done = false;
    while (!done) {
      while (!done && XPending(mD)) {
        XEvent e;
        XNextEvent(mD, &e);
        switch (e.type) {
          case Expose:
            for (MenuWindow& m : mStack)
              if (m.win == e.xexpose.window && e.xexpose.count == 0) paint(m);
            if (e.xexpose.window == static_cast<Window>(mG.GetWindow())) mG.SetAllControlsDirty();
            break;
          case MotionNotify: {
            moved = true;
            hoverAt(e.xmotion.x_root, e.xmotion.y_root);
            break;
          }
          case ButtonPress:
          case ButtonRelease: {
            const int rx = e.xbutton.x_root, ry = e.xbutton.y_root;
            const bool inside = std::any_of(mStack.begin(), mStack.end(), [&](const MenuWindow& m) { return m.contains(rx, ry); });
            if (!inside) {
              if (e.type == ButtonPress) done = true;  // a click outside dismisses
              break;
            }
            if (e.type == ButtonRelease && !moved &&
                Clock::now() - opened < std::chrono::milliseconds(300))
              break;  // the release of the click that opened the menu
            if (e.type == ButtonPress) break;
            for (int k = static_cast<int>(mStack.size()) - 1; k >= 0; --k) {
              const int i = mStack[k].itemAt(rx, ry);
              if (i < 0) continue;
              if (mStack[k].menu->IsChoosable(i)) {
                mStack[k].menu->SetChosenItemIdx(i);
                chosen = mStack[k].menu;
                done = true;
              } else if (mStack[k].menu->GetItem(i)->GetSubmenu()) {
                hoverAt(rx, ry);
              }
              break;
            }
            break;
          }
          case KeyPress: {
            const KeySym ks = XLookupKeysym(&e.xkey, 0);
            MenuWindow& m = mStack.back();
            if (ks == XK_Escape) {
              done = true;
            } else if (ks == XK_Up || ks == XK_Down) {
              step(m, ks == XK_Down ? 1 : -1);
            } else if (ks == XK_Left) {
              if (mStack.size() > 1) closeTop();
            } else if (ks == XK_Right || ks == XK_Return || ks == XK_KP_Enter) {
              if (m.hover >= 0) {
                IPopupMenu::Item* it = m.menu->GetItem(m.hover);
                if (it->GetSubmenu() && it->GetEnabled()) {
                  // Opening the submenu grows mStack, so m may no longer refer to a live element.
                  const IPopupMenu* const parent = m.menu;
                  openSub(m.hover);
                  if (mStack.back().menu != parent) step(mStack.back(), 1);
                } else if (ks != XK_Right && m.menu->IsChoosable(m.hover)) {
                  m.menu->SetChosenItemIdx(m.hover);
                  chosen = m.menu;
                  done = true;
                }
              }
            }
            break;
          }
          default:
            break;
        }
      }
      if (done) break;
      mG.Redraw();
      pollfd p{ConnectionNumber(mD), POLLIN, 0};
      poll(&p, 1, 20);
    }
    XUngrabPointer(mD, CurrentTime);
    XUngrabKeyboard(mD, CurrentTime);
    XFlush(mD);
    return chosen;
  }

 private:
  void open(IPopupMenu* menu, int rx, int ry, int parentItem) {
    MenuWindow m;
    m.menu = menu;
    m.parentItem = parentItem;
    MeasureMenu(mG, *menu, m.w, m.h, m.rowY);
    // Keep the menu on the screen.
    const int sw = DisplayWidth(mD, DefaultScreen(mD)), sh = DisplayHeight(mD, DefaultScreen(mD));
    m.x = rx;
    m.y = ry;
    if (m.x + m.w > sw) m.x = parentItem >= 0 && !mStack.empty() ? mStack.back().x - m.w + 2 : sw - m.w;
    if (m.y + m.h > sh) m.y = std::max(0, sh - m.h);
    m.x = std::max(0, m.x);
    XSetWindowAttributes a;
    a.override_redirect = True;
    a.save_under = True;
    a.background_pixel = BlackPixel(mD, DefaultScreen(mD));
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
    m.win = XCreateWindow(mD, RootWindow(mD, DefaultScreen(mD)), m.x, m.y, static_cast<unsigned>(m.w),
                          static_cast<unsigned>(m.h), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWEventMask, &a);
    XMapRaised(mD, m.win);
    mStack.push_back(m);
    paint(mStack.back());
    XFlush(mD);
  }

  void closeTop() {
    XDestroyWindow(mD, mStack.back().win);
    mStack.pop_back();
    XFlush(mD);
  }

  void openSub(int item) {
    MenuWindow& m = mStack.back();
    IPopupMenu* sub = m.menu->GetItem(item)->GetSubmenu();
    if (!sub || sub->NItems() == 0) return;
    open(sub, m.x + m.w - 2, m.y + m.rowY[item] - 4, item);
  }

  void hoverAt(int rx, int ry) {
    for (int k = static_cast<int>(mStack.size()) - 1; k >= 0; --k) {
      if (!mStack[k].contains(rx, ry)) continue;
      const int i = mStack[k].itemAt(rx, ry);
      // Leaving a submenu's item for another item of the menu below closes the submenu.
      while (static_cast<int>(mStack.size()) > k + 1 && mStack[k + 1].parentItem != i) closeTop();
      if (mStack[k].hover != i) {
        mStack[k].hover = i;
        paint(mStack[k]);
      }
      if (i >= 0 && static_cast<int>(mStack.size()) == k + 1) {
        IPopupMenu::Item* it = mStack[k].menu->GetItem(i);
        if (it->GetSubmenu() && it->GetEnabled()) openSub(i);
      }
      return;
    }
  }

  void step(MenuWindow& m, int dir) {
    const int n = m.menu->NItems();
    int i = m.hover;
    for (int tries = 0; tries < n; ++tries) {
      i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
      IPopupMenu::Item* it = m.menu->GetItem(i);
      if (!it->GetIsSeparator() && it->GetEnabled()) break;
    }
    m.hover = i;
    paint(m);
  }

  void paint(MenuWindow& m) {
    Visual* vis = DefaultVisual(mD, DefaultScreen(mD));
    cairo_surface_t* s = cairo_xlib_surface_create(mD, m.win, vis, m.w, m.h);
    cairo_t* cr = cairo_create(s);
    PaintMenu(cr, mG, *m.menu, m.w, m.h, m.hover, m.rowY);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    XFlush(mD);
  }

  IGraphicsX11& mG;
  Display* mD;
  std::vector<MenuWindow> mStack;
};

std::string latin1ToUTF8(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) continue;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

// ---- text field ----

struct XDialogs::TextField {
  TextEditModel model;
  bool done = false, accepted = false;

  TextField(const std::string& text, int maxBytes, std::function<float(const std::string&)> measure)
      : model(text, maxBytes, std::move(measure)) {}
  // Return completes, Escape cancels; the rest edits.
  void key(const IKeyPress& k) {
    if (k.key == IKeyPress::kReturn) done = accepted = true;
    else if (k.key == IKeyPress::kEscape) done = true;
    else model.Key(k);
  }
};

bool XDialogs::OnHostKey(const IKeyPress& key, bool down) {
  if (!mEntry || !down) return mEntry != nullptr;
  mEntry->key(key);
  return true;
}

bool XDialogs::ShowTextEntry(IGraphics& g, const IText& style, const IRECT& bounds, const char* text, int maxLength,
                             std::string& result) {
  Display* d = static_cast<Display*>(mG.GetDisplay());
  if (!d) return false;
  const float s = g.GetDrawScale();
  const IRECT px = bounds.GetScaled(s).GetPixelAligned();
  if (px.Empty()) return false;
  XSetWindowAttributes a;
  a.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask;
  a.background_pixel = WhitePixel(d, DefaultScreen(d));
  XWindowAttributes pa;
  XGetWindowAttributes(d, static_cast<Window>(mG.GetWindow()), &pa);
  const Window w = XCreateWindow(d, static_cast<Window>(mG.GetWindow()), static_cast<int>(px.L), static_cast<int>(px.T),
                                 static_cast<unsigned>(px.W()), static_cast<unsigned>(px.H()), 0, pa.depth, InputOutput,
                                 pa.visual, CWEventMask | CWBackPixel, &a);
  XMapRaised(d, w);
  XGrabKeyboard(d, w, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  XGrabPointer(d, w, True, ButtonPressMask | ButtonReleaseMask | ButtonMotionMask, GrabModeAsync, GrabModeAsync, None,
               None, CurrentTime);

  // Text is measured in window pixels with the field's font.
  const double fontSize = std::max(8.0, static_cast<double>(style.mSize * s));
  cairo_surface_t* measureSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* measureCR = cairo_create(measureSurface);
  setFont(measureCR, g, fontSize);
  auto width = [measureCR](const std::string& t) {
    cairo_text_extents_t te;
    cairo_text_extents(measureCR, t.c_str(), &te);
    return static_cast<float>(te.x_advance);
  };
  TextField field(text ? text : "", std::max(0, maxLength), width);
  mEntry = &field;

  const double W = px.W(), H = px.H();
  auto textStart = [&] {
    const TextEditModel& m = field.model;
    const double tw = width(m.Text()), before = width(m.Prefix(m.Caret()));
    double x = 4;
    if (style.mAlign == EAlign::Center) x = (W - tw) / 2;
    if (style.mAlign == EAlign::Far) x = W - 4 - tw;
    return std::min(x, W - 4 - before);  // keep the caret visible
  };
  auto paint = [&] {
    const TextEditModel& m = field.model;
    cairo_surface_t* surf = cairo_xlib_surface_create(d, w, pa.visual, static_cast<int>(W), static_cast<int>(H));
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
    if (m.SelEnd() > m.SelStart()) {
      const double x0 = x + width(m.Prefix(m.SelStart())), x1 = x + width(m.Prefix(m.SelEnd()));
      cairo_set_source_rgb(cr, 0.65, 0.8, 1.0);
      cairo_rectangle(cr, x0, base - fe.ascent, x1 - x0, fe.ascent + fe.descent);
      cairo_fill(cr);
    }
    const std::string shown = m.Text();
    cairo_set_source_rgb(cr, fg.R / 255.0, fg.G / 255.0, fg.B / 255.0);
    cairo_move_to(cr, x, base);
    cairo_show_text(cr, shown.c_str());
    cairo_rectangle(cr, x + width(m.Prefix(m.Caret())), base - fe.ascent, 1.5, fe.ascent + fe.descent);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surf);
    cairo_surface_destroy(surf);
    XFlush(d);
  };
  auto inside = [&](const XButtonEvent& b) {
    return b.window == w && b.x >= 0 && b.y >= 0 && b.x < W && b.y < H;
  };
  paint();
  bool dragging = false;
  while (!field.done) {
    while (!field.done && XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == Expose && e.xexpose.window == w) {
        paint();
      } else if (e.type == Expose) {
        g.SetAllControlsDirty();
      } else if (e.type == KeyPress) {
        char buf[32];
        KeySym ks = 0;
        const int n = XLookupString(&e.xkey, buf, sizeof buf, &ks, nullptr);
        field.key(KeyPressFromX(ks, latin1ToUTF8(buf, n).c_str(), e.xkey.state));
        paint();
      } else if (e.type == ButtonPress) {
        // In the field a click places the caret; a click outside ends the entry and keeps what
        // was typed.
        if (inside(e.xbutton)) {
          field.model.Click(static_cast<float>(e.xbutton.x - textStart()));
          dragging = true;
          paint();
        } else {
          field.done = field.accepted = true;
        }
      } else if (e.type == MotionNotify && dragging) {
        field.model.Drag(static_cast<float>(e.xmotion.x - textStart()));
        paint();
      } else if (e.type == ButtonRelease) {
        dragging = false;
      }
    }
    if (field.done) break;
    paint();
    mG.Redraw();
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 20);
  }
  mEntry = nullptr;
  XUngrabKeyboard(d, CurrentTime);
  XUngrabPointer(d, CurrentTime);
  XDestroyWindow(d, w);
  XFlush(d);
  cairo_destroy(measureCR);
  cairo_surface_destroy(measureSurface);
  g.SetAllControlsDirty();
  if (field.accepted) result = field.model.Text();
  return field.accepted;
}

// ---- menus ----

IPopupMenu* XDialogs::ShowPopupMenu(IGraphics& g, IPopupMenu& menu, const IRECT& bounds) {
  Display* d = static_cast<Display*>(mG.GetDisplay());
  if (!d) return nullptr;
  const float s = g.GetDrawScale();
  // A zero-size rectangle is the click point; a control's bounds open the menu below them.
  const bool atPoint = bounds.W() <= 0 && bounds.H() <= 0;
  const int wx = static_cast<int>(bounds.L * s), wy = static_cast<int>((atPoint ? bounds.T : bounds.B) * s);
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(d, static_cast<Window>(mG.GetWindow()), RootWindow(d, DefaultScreen(d)), wx, wy, &rx, &ry, &child);
  MenuSession session(mG, d);
  return session.run(menu, rx + 1, ry + 1);
}

}  // namespace igraphics
}  // namespace iplug
