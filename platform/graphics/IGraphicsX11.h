#pragma once
// The editor in an X11 child window of the host's window, on our own display connection. The
// host's run loop drives it: ProcessXEvents() when the connection's descriptor is readable and on
// a timer (some hosts report the descriptor late or never), Redraw() on the frame timer. Drawing
// is the offscreen Cairo surface of IGraphics, copied to the window where it changed.
#include <functional>
#include <memory>

#include "graphics/IGraphics.h"
#include "graphics/TextEdit.h"

namespace iplug {
namespace igraphics {

class XDialogs;

class IGraphicsX11 : public IGraphics {
 public:
  // A child window of parent (an X window id) at the context's pixel size, with the parent's
  // visual; nullptr when the display cannot be opened or the parent does not exist.
  static std::unique_ptr<IGraphicsX11> Create(IGEditorDelegate& dlg, unsigned long parent, int w, int h, int fps,
                                              float scale);
  ~IGraphicsX11() override;

  // The connection's file descriptor for the host's event handler.
  int GetFD() const;
  // Handles every pending event (mouse, keys, exposure).
  void ProcessXEvents();
  // Draws what is dirty and shows it.
  void Redraw();
  // The window's pixel size changed from outside (the host's onSize).
  void SetWindowPixelSize(int w, int h);
  // The size of the area the host gives the editor (its onSize). Where it is larger than the panel
  // the editor's frame window covers it in the ground colour, which the X server paints at every
  // resize and exposure: nothing the host leaves there (an earlier, larger panel) shows.
  void SetHostArea(int w, int h);
  // A key the host passed on (VST 3 onKeyDown); true when the editor used it.
  bool OnHostKey(const IKeyPress& key, bool down);
  // Called when the editor changes its own window size (corner drag, size menus): the view asks
  // the host to follow.
  std::function<void(int w, int h)> onResizeRequest;

  void SetMouseCursor(ECursor cursor) override;
  unsigned long GetWindow() const;
  // While a press is handed to the controls, its X time (what it opens may take its second
  // click); 0 otherwise.
  unsigned long PressBeingHandled() const;
  void* GetDisplay() const;

  // A box's or file dialog's descriptor for the host's run loop to watch (-1: stop watching it);
  // OnDialogReadable when it is readable. Unset, the dialog is still read on the drain timer
  // (ProcessXEvents).
  std::function<void(int fd)> onWatchDescriptor;
  void OnDialogReadable();

 protected:
  void PlatformResize() override;
  void PlatformPresent(const IRECT& pixels) override;

 private:
  struct Impl;
  void hideTooltip();
  unsigned long topLevelWindow() const;
  // The panel's window at the panel's size, the frame around it at least the host's area.
  void fitWindows();
  // Copies src (pixels of img) to the window at dstX, dstY.
  void putPixels(cairo_surface_t* img, int dstX, int dstY, const IRECT& src);
  IGraphicsX11(IGEditorDelegate& dlg, int w, int h, int fps, float scale);
  std::unique_ptr<Impl> mImpl;
  std::unique_ptr<XDialogs> mDialogs;
};

}  // namespace igraphics
}  // namespace iplug
