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
  EditorView(IPlugVST3& plug, FUnknown* owner, std::function<Vst::IComponentHandler*()> handler)
      : mPlug(plug), mOwner(owner), mHandler(std::move(handler)) {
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
    mRunLoop->registerEventHandler(this, gx->GetFD());
    mRunLoop->registerTimer(&mDrainTimer, 10);
    mRunLoop->registerTimer(&mIdleTimer, 20);
    mRunLoop->registerTimer(&mRedrawTimer, 1000 / 60);
    gx->DrawAll();
    askHostToResize(gx->WindowWidth(), gx->WindowHeight());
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
    if (mGraphics) {
      w = mGraphics->WindowWidth();
      h = mGraphics->WindowHeight();
    } else {
      mPlug.GetEditorSize(w, h);
    }
    *size = ViewRect(0, 0, w, h);
    return kResultOk;
  }

  tresult PLUGIN_API onSize(ViewRect* newSize) override {
    if (!newSize) return kInvalidArgument;
    if (mGraphics) mGraphics->SetWindowPixelSize(newSize->getWidth(), newSize->getHeight());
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

  // The editor keeps its proportions and its scale limits: a proposed size becomes the nearest
  // size at an allowed scale.
  tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) override {
    if (!rect) return kInvalidArgument;
    if (!mGraphics) return kResultTrue;
    const double W = mGraphics->Width(), H = mGraphics->Height();
    double s = std::max(rect->getWidth() / W, rect->getHeight() / H);
    s = std::clamp(s, static_cast<double>(mGraphics->GetMinScale()), static_cast<double>(mGraphics->GetMaxScale()));
    rect->right = rect->left + static_cast<int32>(W * s);
    rect->bottom = rect->top + static_cast<int32>(H * s);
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
      const float s = mGraphics->GetDrawScale();
      menu->popup(static_cast<UCoord>(x * s), static_cast<UCoord>(y * s));
      menu->release();
    }
    h3->release();
  }

  void askHostToResize(int w, int h) {
    if (mOpening || !mFrame) return;
    ViewRect r(0, 0, w, h);
    mInResizeRequest = true;
    mFrame->resizeView(this, &r);
    mInResizeRequest = false;
  }

  // Unregisters everything first (no callback after this), then closes the editor.
  void detach() {
    if (mRunLoop) {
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
  IPlugFrame* mFrame = nullptr;
  Linux::IRunLoop* mRunLoop = nullptr;
  igraphics::IGraphicsX11* mGraphics = nullptr;  // owned by the plug-in while open
  bool mOpening = false;
  bool mInResizeRequest = false;
  Timer mDrainTimer{this, kDrain}, mIdleTimer{this, kIdle}, mRedrawTimer{this, kRedraw};
  DialogWatch mDialogWatch{this};
};

}  // namespace

IPlugView* createEditorView(IPlugVST3& plug, FUnknown* owner, std::function<Vst::IComponentHandler*()> handler) {
  return new EditorView(plug, owner, std::move(handler));
}

}  // namespace iplug::vst3
