#include "iplug/vst3/IPlugVST3View.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "graphics/IGraphicsX11.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"

namespace iplug::vst3 {

using namespace Steinberg;

namespace {

class EditorView final : public IPlugView, public Linux::IEventHandler {
 public:
  EditorView(IPlugVST3& plug, FUnknown* owner, std::function<Vst::IComponentHandler*()> handler,
             std::atomic<int>* timersOn)
      : mPlug(plug), mOwner(owner), mHandler(std::move(handler)), mTimersOn(timersOn) {
    if (mOwner) mOwner->addRef();
  }
  ~EditorView() {
    detach();
    if (mFrame) mFrame->release();
    if (mOwner) mOwner->release();
  }

  // FUnknown
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    if (FUnknownPrivate::iidEqual(iid, IPlugView::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
      *obj = static_cast<IPlugView*>(this);
    } else if (FUnknownPrivate::iidEqual(iid, Linux::IEventHandler::iid)) {
      *obj = static_cast<Linux::IEventHandler*>(this);
    } else {
      *obj = nullptr;
      return kNoInterface;
    }
    addRef();
    return kResultOk;
  }
  uint32 PLUGIN_API addRef() override { return ++mRefs; }
  uint32 PLUGIN_API release() override {
    const uint32 n = --mRefs;
    if (n == 0) delete this;
    return n;
  }

  // IPlugView
  tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override {
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
  }

  tresult PLUGIN_API attached(void* parent, FIDString type) override {
    if (mGraphics || !parent || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    // Events and timers come only from the host's run loop; without one the editor cannot live.
    Linux::IRunLoop* runLoop = nullptr;
    if (!mFrame || mFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&runLoop)) != kResultOk ||
        !runLoop)
      return kResultFalse;
    const Config& cfg = mPlug.GetConfig();
    auto g = igraphics::IGraphicsX11::Create(mPlug, reinterpret_cast<unsigned long>(parent), cfg.plugWidth,
                                             cfg.plugHeight, 60, 1.f);
    if (!g) {
      runLoop->release();
      return kResultFalse;
    }
    igraphics::IGraphicsX11* gx = g.get();
    mRunLoop = runLoop;
    mOpening = true;
    gx->onResizeRequest = [this](int w, int h) { askHostToResize(w, h); };
    gx->onHostParamMenu = [this](int idx, float x, float y) { showHostMenu(idx, x, y); };
    gx->onWatchDescriptor = [this](int fd) { watchDialog(fd); };
    mPlug.OpenUI(std::move(g));
    mGraphics = gx;
    mOpening = false;
    mWantedScale = gx->GetDrawScale();
    mRunLoop->registerEventHandler(this, gx->GetFD());
    mRunLoop->registerTimer(&mDrainTimer, 10);
    mRunLoop->registerTimer(&mIdleTimer, 20);
    mRunLoop->registerTimer(&mRedrawTimer, 1000 / 60);
    if (mTimersOn) mTimersOn->fetch_add(1, std::memory_order_acq_rel);
    if (mHostW > 0)
      applyHostSize();  // the host gave its size before: the panel fits into it
    else
      askHostToResize(gx->WindowWidth(), gx->WindowHeight());
    gx->DrawAll();
    return kResultOk;
  }

  tresult PLUGIN_API removed() override {
    detach();
    return kResultOk;
  }

  tresult PLUGIN_API onWheel(float) override { return kResultFalse; }
  tresult PLUGIN_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) override {
    return mGraphics && mGraphics->OnHostKey(igraphics::KeyPressFromVST3(key, keyCode, modifiers), true) ? kResultTrue : kResultFalse;
  }
  tresult PLUGIN_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) override {
    return mGraphics && mGraphics->OnHostKey(igraphics::KeyPressFromVST3(key, keyCode, modifiers), false) ? kResultTrue : kResultFalse;
  }

  tresult PLUGIN_API getSize(ViewRect* size) override {
    if (!size) return kInvalidArgument;
    int w = mPlug.GetConfig().plugWidth, h = mPlug.GetConfig().plugHeight;
    if (mHostW > 0) {
      // The size the host gave (or the one we asked for while it decides): never one it refused.
      w = mHostW;
      h = mHostH;
    } else if (mGraphics) {
      w = mGraphics->WindowWidth();
      h = mGraphics->WindowHeight();
    } else {
      mPlug.GetEditorSize(w, h);
    }
    *size = ViewRect(0, 0, w, h);
    return kResultOk;
  }

  // The host's size is taken as given: the panel is drawn whole inside it, at the largest scale
  // that fits and no larger than the one chosen in the editor (a size the user dragged the host's
  // window to is a new choice); the host is not asked for anything in answer.
  tresult PLUGIN_API onSize(ViewRect* newSize) override {
    if (!newSize || newSize->getWidth() <= 0 || newSize->getHeight() <= 0) return kInvalidArgument;
    mHostW = newSize->getWidth();
    mHostH = newSize->getHeight();
    if (mHostSizing && !mInResizeRequest && mGraphics) mWantedScale = fitScale(mHostW, mHostH);
    mHostSizing = false;
    applyHostSize();
    return kResultOk;
  }

  tresult PLUGIN_API onFocus(TBool) override { return kResultOk; }

  tresult PLUGIN_API setFrame(IPlugFrame* frame) override {
    if (frame) frame->addRef();
    if (mFrame) mFrame->release();
    mFrame = frame;
    return kResultOk;
  }

  tresult PLUGIN_API canResize() override { return kResultTrue; }

  // The editor keeps its proportions and its scale limits: a proposed size becomes the panel's
  // size at the largest allowed scale that fits into it. The host's window is being resized by its
  // user: the onSize that follows sets the editor's scale.
  tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) override {
    if (!rect) return kInvalidArgument;
    if (!mGraphics) return kResultTrue;
    const float s = fitScale(rect->getWidth(), rect->getHeight());
    rect->right = rect->left + static_cast<int32>(mGraphics->Width() * static_cast<double>(s));
    rect->bottom = rect->top + static_cast<int32>(mGraphics->Height() * static_cast<double>(s));
    if (!mInResizeRequest) mHostSizing = true;
    return kResultTrue;
  }

  // Linux::IEventHandler: the X connection has data.
  void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override {
    if (mGraphics) mGraphics->ProcessXEvents();
  }

 private:
  enum TimerKind { kDrain, kIdle, kRedraw };
  struct Timer final : Linux::ITimerHandler {
    Timer(EditorView* v, TimerKind k) : view(v), kind(k) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
      if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        *obj = this;
        addRef();
        return kResultOk;
      }
      *obj = nullptr;
      return kNoInterface;
    }
    // The timers live inside the view: the view's count keeps them.
    uint32 PLUGIN_API addRef() override { return view->addRef(); }
    uint32 PLUGIN_API release() override { return view->release(); }
    void PLUGIN_API onTimer() override { view->onTimer(kind); }
    EditorView* view;
    TimerKind kind;
  };

  // A box's or file dialog's output, watched through the host's run loop while it is open.
  struct DialogWatch final : Linux::IEventHandler {
    explicit DialogWatch(EditorView* v) : view(v) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
      if (FUnknownPrivate::iidEqual(iid, Linux::IEventHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        *obj = this;
        addRef();
        return kResultOk;
      }
      *obj = nullptr;
      return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return view->addRef(); }
    uint32 PLUGIN_API release() override { return view->release(); }
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override {
      if (view->mGraphics) view->mGraphics->OnDialogReadable();
    }
    EditorView* view;
    bool registered = false;
  };

  void watchDialog(int fd) {
    if (!mRunLoop) return;
    if (mDialogWatch.registered) mRunLoop->unregisterEventHandler(&mDialogWatch);
    mDialogWatch.registered = fd >= 0 && mRunLoop->registerEventHandler(&mDialogWatch, fd) == kResultOk;
  }

  void onTimer(TimerKind k) {
    if (!mGraphics) return;
    switch (k) {
      case kDrain: mGraphics->ProcessXEvents(); break;  // hosts that report the descriptor late or never
      case kIdle: mPlug.OnIdle(); break;
      case kRedraw: mGraphics->Redraw(); break;
    }
  }

  // The host's context menu for a parameter, at the pointer (window pixels).
  void showHostMenu(int idx, float x, float y) {
    Vst::IComponentHandler* h = mHandler ? mHandler() : nullptr;
    Vst::IComponentHandler3* h3 = nullptr;
    if (!h || !mGraphics || h->queryInterface(Vst::IComponentHandler3::iid, reinterpret_cast<void**>(&h3)) != kResultOk || !h3)
      return;
    Vst::ParamID id = static_cast<Vst::ParamID>(idx);
    if (Vst::IContextMenu* menu = h3->createContextMenu(this, &id)) {
      // A host that follows the SDK hands the menu out with one reference, ours to release. JUCE
      // 7's hosts hand it out with none and may delete it inside popup() (an empty one): after
      // popup() it must not be touched. The count our own reference makes tells them apart: 2 or
      // more, we held one; 1, we held none (the menu stays the host's, a leak at worst).
      const uint32 count = menu->addRef();
      const float s = mGraphics->GetDrawScale();
      menu->popup(static_cast<UCoord>(x * s), static_cast<UCoord>(y * s));
      if (count >= 2) {
        menu->release();
        menu->release();
      }
    }
    h3->release();
  }

  // The largest scale within the editor's limits at which the whole panel fits into w x h (the
  // panel's pixels are the design size times the scale, rounded down).
  float fitScale(int w, int h) const {
    const double s = std::min((w + 0.99) / mGraphics->Width(), (h + 0.99) / mGraphics->Height());
    return std::clamp(static_cast<float>(s), mGraphics->GetMinScale(), mGraphics->GetMaxScale());
  }

  // The panel at the scale that fits the host's size; our own window follows, the host is not asked.
  void applyHostSize() {
    if (!mGraphics || mHostW <= 0) return;
    const float wanted = mWantedScale > 0 ? mWantedScale : mGraphics->GetDrawScale();
    const float s = std::min(wanted, fitScale(mHostW, mHostH));
    mGraphics->SetHostArea(mHostW, mHostH);
    mApplyingHostSize = true;
    mGraphics->Resize(mGraphics->Width(), mGraphics->Height(), s, true);
    mApplyingHostSize = false;
  }

  // The editor resized itself (its size menu, the corner handle, the opening): ask the host.
  void askHostToResize(int w, int h) {
    if (mApplyingHostSize) return;  // our answer to the host's own size
    if (mGraphics) mWantedScale = mGraphics->GetDrawScale();
    if (mOpening || !mFrame) return;
    if (w == mHostW && h == mHostH) return;
    const int oldW = mHostW, oldH = mHostH;
    // What getSize answers while the host decides.
    mHostW = w;
    mHostH = h;
    ViewRect r(0, 0, w, h);
    mInResizeRequest = true;
    const tresult result = mFrame->resizeView(this, &r);
    mInResizeRequest = false;
    if (result != kResultTrue && mHostW == w && mHostH == h && oldW > 0) {
      // Refused, and no size of its own given: the panel fits the size the host keeps.
      mHostW = oldW;
      mHostH = oldH;
      applyHostSize();
    } else if (mGraphics) {
      mGraphics->SetHostArea(mHostW, mHostH);  // taken (with or without an onSize)
    }
  }

  // Unregisters everything first (no callback after this), then closes the editor.
  void detach() {
    if (mRunLoop) {
      if (mTimersOn) mTimersOn->fetch_sub(1, std::memory_order_acq_rel);
      mRunLoop->unregisterTimer(&mRedrawTimer);
      mRunLoop->unregisterTimer(&mIdleTimer);
      mRunLoop->unregisterTimer(&mDrainTimer);
      mRunLoop->unregisterEventHandler(this);
      watchDialog(-1);
    }
    if (mGraphics) {
      mGraphics->onWatchDescriptor = nullptr;  // closing ends an open dialog: nothing to watch
      mGraphics->onResizeRequest = nullptr;
      mGraphics->onHostParamMenu = nullptr;
      mGraphics = nullptr;
      mPlug.CloseUI();
    }
    if (mRunLoop) {
      mRunLoop->release();
      mRunLoop = nullptr;
    }
  }

  std::atomic<uint32> mRefs{1};
  IPlugVST3& mPlug;
  FUnknown* mOwner;
  std::function<Vst::IComponentHandler*()> mHandler;
  std::atomic<int>* mTimersOn;
  IPlugFrame* mFrame = nullptr;
  Linux::IRunLoop* mRunLoop = nullptr;
  igraphics::IGraphicsX11* mGraphics = nullptr;  // owned by the plug-in while open
  bool mOpening = false;
  bool mInResizeRequest = false;
  // The scale last chosen in the editor (or by dragging the host's window); the size the host gave
  // last (0: none yet); a checkSizeConstraint came from the host's own resizing; the panel is
  // being fitted into the host's size.
  float mWantedScale = 0.f;
  int mHostW = 0, mHostH = 0;
  bool mHostSizing = false;
  bool mApplyingHostSize = false;
  Timer mDrainTimer{this, kDrain}, mIdleTimer{this, kIdle}, mRedrawTimer{this, kRedraw};
  DialogWatch mDialogWatch{this};
};

}  // namespace

IPlugView* createEditorView(IPlugVST3& plug, FUnknown* owner, std::function<Vst::IComponentHandler*()> handler,
                            std::atomic<int>* timersOn) {
  return new EditorView(plug, owner, std::move(handler), timersOn);
}

}  // namespace iplug::vst3
