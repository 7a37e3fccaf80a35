/*
 * Hosts the editor in X11 windows on its own display connection. Create opens the connection and
 * makes a frame window under the host's window, painted in the ground colour, with the panel
 * window inside it. It also picks whether pixels go out by XPutImage or through a Cairo Xlib
 * surface. ProcessXEvents drains the connection, lets an open dialog claim events first, turns the
 * rest into mouse calls in design units, and ends with one Redraw, which draws what is dirty and
 * shows or hides the tooltip. Xlib calls run under an XErrorTrap, and the destructor undoes Create
 * while the connection is still open.
 */
#include "graphics/IGraphicsX11.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "graphics/IGraphicsEditorDelegate.h"
#include "graphics/XDialogs.h"
#include "graphics/fonts.h"
#include "graphics/utf8.h"
#include "identity.h"

// Xlib last: it defines macros (Bool, None, Status) that clash with ordinary names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <cairo-xlib.h>
#include <cairo.h>

namespace iplug {
namespace igraphics {

namespace {

// Xlib's default error handler ends the process, and the process is the host. Our calls run with
// this one installed; it only notes the error. The previous handler comes back afterwards.
int noteXError(Display*, XErrorEvent*) { return 0; }

// Installs the handler for its own lifetime and puts the previous one back once; copying is
// deleted because a copy would restore the handler a second time.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* d) : mD(d), mPrev(XSetErrorHandler(noteXError)) {}
  ~XErrorTrap() {
    if (mD) XSync(mD, False);  // errors of our requests arrive while ours is installed
    XSetErrorHandler(mPrev);
  }
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

 private:
  Display* mD;
  XErrorHandler mPrev;
};

// Selected on the panel window only; the frame selects nothing, and ProcessXEvents skips anything
// not addressed to the panel.
constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                            EnterWindowMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask;
// Two presses of the same button count as a double click when their X times differ by less than
// this and they lie within 4 pixels of each other on both axes.
constexpr long kDoubleClickMs = 400;

// button is the button of a press or release; 0 means motion or wheel, where held buttons are read
// from state instead. A Shift-left drag has state Button1Mask|ShiftMask and button 0, which gives
// L and S.
IMouseMod modOf(unsigned state, unsigned button) {
  IMouseMod m;
  m.L = button == Button1 || (button == 0 && (state & Button1Mask));
  m.R = button == Button3 || (button == 0 && (state & Button3Mask));
  m.S = (state & ShiftMask) != 0;
  m.C = (state & ControlMask) != 0;
  m.A = (state & Mod1Mask) != 0;
  return m;
}

}  // namespace

struct IGraphicsX11::Impl {
  Display* d = nullptr;
  // frame: a child of the host's window, at least the host's area, in the ground colour; win: the
  // panel, a child of frame.
  Window parent = 0, frame = 0, win = 0;
  // Set by SetHostArea; the frame is sized to the larger of this and the panel.
  int hostW = 0, hostH = 0;
  Visual* visual = nullptr;
  int depth = 0;
  // Pixels go to the window with XPutImage when its visual takes Cairo's 32-bit layout as is (the
  // usual 24- and 32-bit TrueColor visuals); otherwise through a Cairo Xlib surface.
  bool directPut = false;
  GC gc = nullptr;
  cairo_surface_t* xsurf = nullptr;
  // The panel's size in window pixels, refreshed by fitWindows; it bounds where the tooltip may be
  // placed.
  int pixW = 0, pixH = 0;
  Cursor cursors[3] = {0, 0, 0};  // hand, corner, blank
  float lastX = 0, lastY = 0;    // design units
  Time lastClickTime = 0;
  // The time of the press being handed to the controls, while it is (0 otherwise).
  Time pressBeingHandled = 0;
  unsigned lastClickButton = 0;
  // Start values that no real press matches: button 0 and a point far outside the window, so the
  // first press is never a double click.
  int lastClickX = -100, lastClickY = -100;
  // The tooltip: shown when the pointer rests over a control that has one.
  int pointerX = 0, pointerY = 0;  // window pixels
  bool buttonDown = false;
  // Compared in Redraw against a 600 ms rest; reset by motion and by button release.
  std::chrono::steady_clock::time_point restSince = std::chrono::steady_clock::now();
  IRECT tooltip;  // where it is drawn (window pixels), empty while hidden
  std::string tooltipText;
};

IGraphicsX11::IGraphicsX11(IGEditorDelegate& dlg, int w, int h, int fps, float scale)
    : IGraphics(dlg, w, h, fps, scale), mImpl(std::make_unique<Impl>()) {}

std::unique_ptr<IGraphicsX11> IGraphicsX11::Create(IGEditorDelegate& dlg, unsigned long parent, int w, int h, int fps,
                                                   float scale) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  std::unique_ptr<IGraphicsX11> g(new IGraphicsX11(dlg, w, h, fps, scale));
  Impl& m = *g->mImpl;
  m.d = d;
  m.parent = static_cast<Window>(parent);
  {
    XErrorTrap trap(d);
    XWindowAttributes pa;
    // A zero id or a window whose attributes cannot be read both fail; parent is cleared so the
    // destructor has nothing of the host's to touch.
    if (!parent || !XGetWindowAttributes(d, m.parent, &pa)) {
      m.parent = 0;
      return nullptr;  // the destructor closes the display
    }
    m.visual = pa.visual;
    m.depth = pa.depth;
    // Matches visuals whose pixel words already hold red, green and blue where Cairo's ARGB32 puts
    // them, so Cairo's buffer can be handed to the server unchanged.
    m.directPut = (pa.depth == 24 || pa.depth == 32) && pa.visual->red_mask == 0xff0000 &&
                  pa.visual->green_mask == 0xff00 && pa.visual->blue_mask == 0xff;
    m.pixW = g->WindowWidth();
    m.pixH = g->WindowHeight();
    XSetWindowAttributes a;
    a.colormap = pa.colormap;
    a.border_pixel = 0;
    // The ground around the panel, painted by the server itself.
    XColor ground{};
    // Multiplying by 257 widens an 8-bit channel to X's 16-bit range: 255 becomes 65535.
    ground.red = static_cast<unsigned short>(COLOR_GROUND.R * 257);
    ground.green = static_cast<unsigned short>(COLOR_GROUND.G * 257);
    ground.blue = static_cast<unsigned short>(COLOR_GROUND.B * 257);
    // With directPut the pixel is composed from the channels directly; otherwise it is allocated
    // in the parent's colormap, falling back to pixel 0 when that fails.
    a.background_pixel = m.directPut ? (static_cast<unsigned long>(COLOR_GROUND.R) << 16) |
                                           (static_cast<unsigned long>(COLOR_GROUND.G) << 8) |
                                           static_cast<unsigned long>(COLOR_GROUND.B)
                         : XAllocColor(d, pa.colormap, &ground) ? ground.pixel
                                                                : 0;
    a.event_mask = 0;
    m.frame = XCreateWindow(d, m.parent, 0, 0, static_cast<unsigned>(m.pixW), static_cast<unsigned>(m.pixH), 0,
                            pa.depth, InputOutput, pa.visual, CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &a);
    a.event_mask = kEventMask;
    if (m.frame)
      m.win = XCreateWindow(d, m.frame, 0, 0, static_cast<unsigned>(m.pixW), static_cast<unsigned>(m.pixH), 0, pa.depth,
                            InputOutput, pa.visual, CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &a);
  }
  // Returning drops g, and its destructor frees whatever was created, including a frame made
  // without a panel, and closes the display.
  if (!m.win) return nullptr;
  XErrorTrap trap(d);
  XStoreName(d, m.win, identity::kName);
  // Exactly one of gc and xsurf is made, matching the two paths of putPixels.
  if (m.directPut)
    m.gc = XCreateGC(d, m.win, 0, nullptr);
  else
    m.xsurf = cairo_xlib_surface_create(d, m.win, m.visual, m.pixW, m.pixH);
  m.cursors[0] = XCreateFontCursor(d, XC_hand2);
  m.cursors[1] = XCreateFontCursor(d, XC_bottom_right_corner);
  {
    // An all-clear 8×8 bitmap used as both shape and mask makes the blank cursor used for
    // ECursor::INO.
    static const char none[8] = {};
    Pixmap p = XCreateBitmapFromData(d, m.win, none, 8, 8);
    XColor black{};
    m.cursors[2] = XCreatePixmapCursor(d, p, p, &black, &black, 0, 0);
    XFreePixmap(d, p);
  }
  // The panel is mapped before the frame, so it shows together with the frame.
  XMapRaised(d, m.win);
  XMapRaised(d, m.frame);
  XFlush(d);
  g->mDialogs = std::make_unique<XDialogs>(*g);
  IGraphicsX11* self = g.get();
  // The raw self pointer is held only by lambdas stored in mDialogs, which g owns.
  g->mDialogs->onWatch = [self](int fd) {
    if (self->onWatchDescriptor) self->onWatchDescriptor(fd);
  };
  // The host's window that holds the editor: a dialog opens over it.
  g->mDialogs->parentWindow = [self] { return self->topLevelWindow(); };
  g->SetDialogs(g->mDialogs.get());
  return g;
}

IGraphicsX11::~IGraphicsX11() {
  // Detached first so the base class no longer reaches the dialogs while they are torn down.
  SetDialogs(nullptr);
  Impl& m = *mImpl;
  if (!m.d) return;
  {
    XErrorTrap trap(m.d);
    // An open menu or text field goes with its windows while the connection is open.
    if (mDialogs) mDialogs->Cancel();
    if (m.xsurf) {
      // Cairo keeps per-display state until its device is finished; the display closes below.
      cairo_device_t* dev = cairo_device_reference(cairo_surface_get_device(m.xsurf));
      cairo_surface_destroy(m.xsurf);
      cairo_device_finish(dev);
      cairo_device_destroy(dev);
    }
    m.xsurf = nullptr;
    if (m.gc) XFreeGC(m.d, m.gc);
    m.gc = nullptr;
    for (Cursor c : m.cursors)
      if (c) XFreeCursor(m.d, c);
    // The panel goes before its parent frame.
    if (m.win) XDestroyWindow(m.d, m.win);
    m.win = 0;
    if (m.frame) XDestroyWindow(m.d, m.frame);
    m.frame = 0;
  }
  // Outside the trap's block, so the trap's XSync and handler restore run while the display is
  // still open.
  XCloseDisplay(m.d);
  m.d = nullptr;
}

// -1 when there is no connection.
int IGraphicsX11::GetFD() const { return mImpl->d ? ConnectionNumber(mImpl->d) : -1; }
unsigned long IGraphicsX11::GetWindow() const { return mImpl->win; }
void* IGraphicsX11::GetDisplay() const { return mImpl->d; }

// src is clipped to img first, and the clipped part keeps its offset from dstX and dstY. For
// example, src (-3,0,10,10) clips to (0,0,10,10) and lands at dstX+3.
void IGraphicsX11::putPixels(cairo_surface_t* img, int dstX, int dstY, const IRECT& src) {
  Impl& m = *mImpl;
  const IRECT r = src.GetPixelAligned().Intersect(
      IRECT(0, 0, static_cast<float>(cairo_image_surface_get_width(img)), static_cast<float>(cairo_image_surface_get_height(img))));
  if (r.Empty() || !m.win) return;
  XErrorTrap trap(m.d);
  // Flushing makes Cairo's pending drawing reach the buffer before X reads it.
  cairo_surface_flush(img);
  if (m.directPut) {
    // Wraps the whole Cairo buffer, using its stride and 32 bits per pixel; only r is sent.
    XImage* xi = XCreateImage(m.d, m.visual, static_cast<unsigned>(m.depth), ZPixmap, 0,
                              reinterpret_cast<char*>(cairo_image_surface_get_data(img)),
                              static_cast<unsigned>(cairo_image_surface_get_width(img)),
                              static_cast<unsigned>(cairo_image_surface_get_height(img)), 32,
                              cairo_image_surface_get_stride(img));
    if (!xi) return;
    xi->byte_order = LSBFirst;  // Cairo's pixels are native 32-bit words on this (little-endian) machine
    XPutImage(m.d, m.win, m.gc, xi, static_cast<int>(r.L), static_cast<int>(r.T), dstX + static_cast<int>(r.L - src.L),
              dstY + static_cast<int>(r.T - src.T), static_cast<unsigned>(r.W()), static_cast<unsigned>(r.H()));
    xi->data = nullptr;  // the pixels belong to the Cairo surface
    XDestroyImage(xi);
    XFlush(m.d);
    return;
  }
  cairo_t* cr = cairo_create(m.xsurf);
  // SOURCE replaces the window's pixels instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // The offset places img's point (src.L, src.T) at (dstX, dstY).
  cairo_set_source_surface(cr, img, dstX - src.L, dstY - src.T);
  cairo_rectangle(cr, dstX + (r.L - src.L), dstY + (r.T - src.T), r.W(), r.H());
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(m.xsurf);
}

void IGraphicsX11::PlatformPresent(const IRECT& px) {
  if (px.Empty()) return;
  // The offscreen surface and the window share pixel coordinates, so the destination is the
  // region's own corner.
  putPixels(GetSurface(), static_cast<int>(std::floor(px.L)), static_cast<int>(std::floor(px.T)), px.GetPixelAligned());
}

void IGraphicsX11::fitWindows() {
  Impl& m = *mImpl;
  if (!m.win) return;
  XErrorTrap trap(m.d);
  m.pixW = WindowWidth();
  m.pixH = WindowHeight();
  XResizeWindow(m.d, m.win, static_cast<unsigned>(m.pixW), static_cast<unsigned>(m.pixH));
  // The frame covers the larger of the panel and the host area. With an 800×500 panel and a
  // 900×500 host area, the frame is 900×500, and the server paints the extra 100-pixel column in
  // the ground colour.
  XResizeWindow(m.d, m.frame, static_cast<unsigned>(std::max(m.pixW, m.hostW)),
                static_cast<unsigned>(std::max(m.pixH, m.hostH)));
  // Cairo's Xlib surface is not told of window resizes by itself.
  if (m.xsurf) cairo_xlib_surface_set_size(m.xsurf, m.pixW, m.pixH);
}

void IGraphicsX11::PlatformResize() {
  fitWindows();
  // The windows fit first, then the dialogs rescale, then the host is asked to follow.
  if (mDialogs) mDialogs->OnRescale();
  if (onResizeRequest) onResizeRequest(WindowWidth(), WindowHeight());
}

void IGraphicsX11::SetHostArea(int w, int h) {
  Impl& m = *mImpl;
  m.hostW = std::max(0, w);
  m.hostH = std::max(0, h);
  fitWindows();
}

void IGraphicsX11::SetWindowPixelSize(int w, int h) {
  Impl& m = *mImpl;
  if (w <= 0 || h <= 0) return;
  // The scale comes from the width alone: for an 800-unit editor, w 1200 gives 1.5.
  if (w != WindowWidth() || h != WindowHeight()) Resize(Width(), Height(), static_cast<float>(w) / Width(), false);
  if (!m.win) return;
  fitWindows();
  if (mDialogs) mDialogs->OnRescale();
  // Repaints the whole panel at the new size.
  DrawAll();
}

void IGraphicsX11::SetMouseCursor(ECursor cursor) {
  IGraphics::SetMouseCursor(cursor);
  Impl& m = *mImpl;
  if (!m.win) return;
  XErrorTrap trap(m.d);
  // HAND, SIZENWSE and INO map to the hand, corner and blank cursors; any other cursor falls back
  // to the parent's.
  switch (cursor) {
    case ECursor::HAND: XDefineCursor(m.d, m.win, m.cursors[0]); break;
    case ECursor::SIZENWSE: XDefineCursor(m.d, m.win, m.cursors[1]); break;
    case ECursor::INO: XDefineCursor(m.d, m.win, m.cursors[2]); break;
    default: XUndefineCursor(m.d, m.win); break;
  }
}

void IGraphicsX11::Redraw() {
  Impl& m = *mImpl;
  if (!m.win) return;
  const IRECT drawn = Draw();
  // No tooltip while a button is held.
  const std::string tip = m.buttonDown ? std::string() : SanitizeUTF8(GetTooltipText());
  const bool rested = std::chrono::steady_clock::now() - m.restSince > std::chrono::milliseconds(600);
  if (tip.empty() || !rested) {
    hideTooltip();
    return;
  }
  // A shown tooltip with the same text stays unless this frame's drawing painted over it; in any
  // other case it is rebuilt.
  if (!m.tooltip.Empty() && tip == m.tooltipText && !drawn.Intersects(m.tooltip)) return;
  hideTooltip();
  m.tooltipText = tip;
  // A 1×1 surface only to measure the text with the same font and size.
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* pc = cairo_create(probe);
  const std::string font = std::string(GetResourcePath()).append("Roboto-Regular.ttf");
  if (cairo_font_face_t* f = FontFaceFor(font))
    cairo_set_font_face(pc, f);
  cairo_set_font_size(pc, 13);
  const double advance = TextAdvance(pc, font, tip);
  cairo_destroy(pc);
  cairo_surface_destroy(probe);
  // Text width plus 6 pixels on each side, 22 pixels high.
  const int w = static_cast<int>(advance) + 12, h = 22;
  int x = m.pointerX + 12, y = m.pointerY + 18;
  // Kept inside the panel. For example, with the pointer at (790,480), a 100-pixel box and an
  // 800×500 panel, x becomes 700, and y moves above the pointer to 480-22-4 = 454.
  x = std::max(0, std::min(x, m.pixW - w));
  if (y + h > m.pixH) y = m.pointerY - h - 4;
  m.tooltip = IRECT(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w), static_cast<float>(y + h));
  cairo_surface_t* box = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(box);
  cairo_set_source_rgb(cr, 0.07, 0.075, 0.085);
  cairo_paint(cr);
  // The half-pixel inset keeps the 1-pixel border on whole pixels.
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_set_source_rgb(cr, 1.0, 0.6, 0.18);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (cairo_font_face_t* f = FontFaceFor(font))
    cairo_set_font_face(cr, f);
  cairo_set_font_size(cr, 13);
  cairo_set_source_rgb(cr, 0.92, 0.93, 0.95);
  cairo_move_to(cr, 6, 15);
  ShowText(cr, font, tip);
  cairo_destroy(cr);
  // Drawn straight to the window rather than into the offscreen surface, so hiding it only needs
  // the surface presented again.
  putPixels(box, x, y, IRECT(0, 0, static_cast<float>(w), static_cast<float>(h)));
  cairo_surface_destroy(box);
}

void IGraphicsX11::hideTooltip() {
  Impl& m = *mImpl;
  if (m.tooltip.Empty()) return;
  // Padded by 1 so the border's edge is covered when the offscreen pixels are presented again.
  const IRECT r = m.tooltip.GetPadded(1);
  m.tooltip = IRECT();
  m.tooltipText.clear();
  PlatformPresent(r);
}

void IGraphicsX11::ProcessXEvents() {
  // An answer that has come carries its command on (hosts that report descriptors late or never
  // included).
  if (mDialogs) mDialogs->Poll(true);
  Impl& m = *mImpl;
  if (!m.d) return;
  XErrorTrap trap(m.d);
  bool input = false;
  // Events in this batch are converted with this scale; a change ends the batch (see below), and
  // the remaining events wait for the next call.
  const float s = GetDrawScale();
  while (XPending(m.d)) {
    XEvent e;
    XNextEvent(m.d, &e);
    // An open menu or text field takes its own windows' events and all input; what it answers
    // may have resized the editor.
    if (mDialogs && mDialogs->OnXEvent(&e)) {
      input = true;
      if (GetDrawScale() != s) break;
      continue;
    }
    // Events for the frame and for other windows are dropped.
    if (e.xany.window != m.win) continue;
    switch (e.type) {
      case Expose:
        // Exposure needs no drawing: the offscreen surface already holds the pixels.
        PlatformPresent(IRECT(static_cast<float>(e.xexpose.x), static_cast<float>(e.xexpose.y),
                              static_cast<float>(e.xexpose.x + e.xexpose.width),
                              static_cast<float>(e.xexpose.y + e.xexpose.height)));
        break;
      case ButtonPress: {
        const float x = e.xbutton.x / s, y = e.xbutton.y / s;
        const unsigned b = e.xbutton.button;
        input = true;
        // Button4 scrolls by +1 and Button5 by -1; other buttons besides left and right are
        // ignored.
        if (b == Button4 || b == Button5) {
          OnMouseWheel(x, y, modOf(e.xbutton.state, 0), b == Button4 ? 1.f : -1.f);
          break;
        }
        if (b != Button1 && b != Button3) break;
        const IMouseMod mod = modOf(e.xbutton.state, b);
        const bool dbl = b == m.lastClickButton && e.xbutton.time - m.lastClickTime < kDoubleClickMs &&
                         std::abs(e.xbutton.x - m.lastClickX) < 5 && std::abs(e.xbutton.y - m.lastClickY) < 5;
        // A time of 0 after a double click keeps a third quick press from counting as another
        // double click.
        m.lastClickTime = dbl ? 0 : e.xbutton.time;
        m.lastClickButton = b;
        m.lastClickX = e.xbutton.x;
        m.lastClickY = e.xbutton.y;
        m.lastX = x;
        m.lastY = y;
        m.buttonDown = true;
        hideTooltip();
        // An X time of 0 becomes 1, because 0 reads as "no press being handled".
        m.pressBeingHandled = e.xbutton.time ? e.xbutton.time : 1;
        if (dbl) {
          OnMouseDblClick(x, y, mod);
        } else {
          OnMouseDown(x, y, mod);
        }
        m.pressBeingHandled = 0;
        break;
      }
      case ButtonRelease: {
        const unsigned b = e.xbutton.button;
        if (b != Button1 && b != Button3) break;
        input = true;
        m.buttonDown = false;
        m.restSince = std::chrono::steady_clock::now();
        OnMouseUp(e.xbutton.x / s, e.xbutton.y / s, modOf(e.xbutton.state & ~(Button1Mask | Button3Mask), b));
        break;
      }
      case MotionNotify: {
        // Only the latest position of a burst matters.
        while (XCheckTypedWindowEvent(m.d, m.win, MotionNotify, &e)) {}
        const float x = e.xmotion.x / s, y = e.xmotion.y / s;
        input = true;
        m.pointerX = e.xmotion.x;
        m.pointerY = e.xmotion.y;
        m.restSince = std::chrono::steady_clock::now();
        hideTooltip();
        // A drag needs a left or right button held; its delta is measured from the last position
        // in design units.
        if (e.xmotion.state & (Button1Mask | Button3Mask))
          OnMouseDrag(x, y, x - m.lastX, y - m.lastY, modOf(e.xmotion.state, 0));
        else
          OnMouseOver(x, y, modOf(e.xmotion.state, 0));
        m.lastX = x;
        m.lastY = y;
        break;
      }
      case LeaveNotify:
        // Leaving with a button held is ignored, so a drag can continue outside the window.
        if (!(e.xcrossing.state & (Button1Mask | Button3Mask))) {
          hideTooltip();
          OnMouseOut();
          input = true;
        }
        break;
      default:
        break;
    }
    // The editor may have been resized by the input: coordinates follow the new scale.
    if (input && GetDrawScale() != s) break;
  }
  // One redraw for the whole batch.
  if (input) Redraw();
}

void IGraphicsX11::OnDialogReadable() {
  if (mDialogs) mDialogs->Poll(false);
}

// Walks up parents until the parent is the root, returning the window just below it. For example,
// panel → frame → host window → top-level gives the top-level window. Returns 0 when a query fails
// or no such window is found within 64 levels.
unsigned long IGraphicsX11::topLevelWindow() const {
  const Impl& m = *mImpl;
  if (!m.d || !m.win) return 0;
  XErrorTrap trap(m.d);
  Window w = m.win;
  for (int depth = 0; depth < 64; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(m.d, w, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == 0 || parent == root) return w;
    w = parent;
  }
  return 0;
}

unsigned long IGraphicsX11::PressBeingHandled() const { return mImpl->pressBeingHandled; }

// False when there are no dialogs.
bool IGraphicsX11::OnHostKey(const IKeyPress& key, bool down) { return mDialogs && mDialogs->OnHostKey(key, down); }

}  // namespace igraphics
}  // namespace iplug
