// A small VST 3 host with a real X window, for testing the editor under an X server (Xvfb). It
// loads the module, makes instances, and on commands from stdin (one per line, one answer line
// each, "ok ..." or "error ...") opens and closes editors in top-level windows, plays notes,
// processes blocks (optionally on an audio thread), reads parameters and pixels, and takes
// screenshots. Its IRunLoop is a poll() loop over the registered descriptors and timers; its
// IPlugFrame resizes the top-level window and calls onSize; its component handler logs edits.
//
//   velkaris_xhost <path of Velkaris.so>
//
// Commands ([i]: instance number, default 0):
//   new                       another instance; answers its number
//   attachfails [i]           attaching without a run loop, to a missing parent, or to another
//                             platform type fails (answers ok when all three fail)
//   open [i] / close [i]      editor view attached to / removed from a new top-level window
//   size [i]                  the editor window's size "W H"
//   window [i]                the top-level window's id (for xdotool)
//   where <row> [i]           a layout row's centre in window pixels "X Y" at the current scale
//   pixel <x> <y> [i]         the colour at window pixel x, y "R G B"
//   screenshot <file> [i]     the editor window as a PNG
//   offscreen <file> <scale>  the same editor drawn offscreen by the graphics layer, for comparison
//   noteon <n> [i] / noteoff <n> [i] / process <blocks> [i]
//   audio on|off [i]          a thread that processes blocks (with automation of the sync
//                             switches, which asks the editor for refreshes) until switched off
//   param <id> [i]            a parameter's normalized value
//   set <id> <value> [i]      host automation of a parameter (normalized value)
//   cc <n> <value> [i]        MIDI controller n (0..127) through the host's MIDI mapping
//   edits                     the component handler's log since the last call (begin:<id>,
//                             perform:<id>, end:<id>, menu:<id> for a parameter context menu,
//                             popup:<id> when the menu was popped up)
//   menukind none|sdk|juce    what createContextMenu hands out: nothing; a menu with one reference
//                             for the plug-in (as the SDK says); a menu with none that deletes itself
//                             inside popup() when it is empty (as JUCE 7's hosts do)
//   menus                     "<alive> <errors>": SDK menus not yet released by the plug-in, and
//                             calls that reached a menu after its deletion
//   minwidth <px> [i]         the host's window is never narrower (as Ardour's): a resizeView or
//                             getSize answer narrower than that gets onSize with the wider size;
//                             after every onSize the host reads getSize and follows it, as Ardour
//   keepsize [i]              the host's window never shrinks and paints nothing of its own (as
//                             Ardour's): what the view leaves uncovered keeps what was shown there
//   sizecalls [i]             "<calls> <loops>": resizeView/onSize rounds since the last call, and
//                             exchanges that did not settle within 20 rounds
//   drawn [i]                 the editor's own window (the panel) "W H"
//   outside <r> <g> <b> [i]   pixels of the host's window outside the panel not of that colour
//   hostsize <w> <h> [i]      the user resizes the host's window: checkSizeConstraint, then onSize
//   wait <ms>                 runs the loop for that long
//   ping                      answers at once: how soon it comes shows whether the loop runs
//   stall                     the longest time (ms) one round of the loop spent in the plug-in's
//                             descriptor handlers and timers since the last call
//   popups                    the number of mapped override-redirect windows on the screen (menus)
//   windows [i]               the number of mapped windows inside the host's window (one more
//                             while the editor's text field is open)
//   fds                       the number of open file descriptors
//   quit
#include <cairo.h>
#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include "graphics/IGraphics.h"
#include "vst3host.h"
#include "velkaris.h"
#include "velkaris.layout.h"

// Xlib last: its macros (Bool, Status, None) clash with ordinary names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Steinberg;

namespace {

using Clock = std::chrono::steady_clock;

template <class I>
tresult answerFor(I* self, const TUID iid, void** obj) {
  if (FUnknownPrivate::iidEqual(iid, I::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
    *obj = self;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}
#define FIXED_REFCOUNT                                  \
  uint32 PLUGIN_API addRef() override { return 1000; }  \
  uint32 PLUGIN_API release() override { return 1000; }

// ---- the run loop ----

class RunLoop : public Linux::IRunLoop {
 public:
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override { return answerFor<Linux::IRunLoop>(this, iid, obj); }
  FIXED_REFCOUNT
  tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override {
    if (!h) return kInvalidArgument;
    h->addRef();
    handlers.push_back({h, fd});
    return kResultOk;
  }
  tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override {
    auto it = std::find_if(handlers.begin(), handlers.end(), [&](const Handler& x) { return x.h == h; });
    if (it == handlers.end()) return kInvalidArgument;
    handlers.erase(it);
    h->release();
    return kResultOk;
  }
  tresult PLUGIN_API registerTimer(Linux::ITimerHandler* t, Linux::TimerInterval ms) override {
    if (!t) return kInvalidArgument;
    t->addRef();
    timers.push_back({t, std::chrono::milliseconds(std::max<uint64>(1, ms)), Clock::now()});
    return kResultOk;
  }
  tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* t) override {
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& x) { return x.t == t; });
    if (it == timers.end()) return kInvalidArgument;
    timers.erase(it);
    t->release();
    return kResultOk;
  }

  // One round: waits for a descriptor (or extraFd) or the next timer, at most maxMs; runs what is
  // due. True when extraFd is readable.
  bool runOnce(int extraFd, int maxMs) {
    const auto now = Clock::now();
    auto wait = std::chrono::milliseconds(maxMs);
    for (const Timer& t : timers)
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::max(Clock::duration::zero(), t.last + t.period - now)));
    std::vector<pollfd> fds;
    for (const Handler& h : handlers) fds.push_back({h.fd, POLLIN, 0});
    if (extraFd >= 0) fds.push_back({extraFd, POLLIN, 0});
    poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    const auto busyFrom = Clock::now();
    bool extra = false;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      if (extraFd >= 0 && i + 1 == fds.size()) {
        extra = true;
        continue;
      }
      // A handler may unregister itself or others: call only the ones still registered.
      Linux::IEventHandler* h = i < handlers.size() ? handlers[i].h : nullptr;
      if (h && std::any_of(handlers.begin(), handlers.end(), [&](const Handler& x) { return x.h == h; }))
        h->onFDIsSet(fds[i].fd);
    }
    const auto t1 = Clock::now();
    std::vector<Linux::ITimerHandler*> due;
    for (Timer& t : timers)
      if (t1 - t.last >= t.period) {
        t.last = t1;
        due.push_back(t.t);
      }
    for (Linux::ITimerHandler* t : due)
      if (std::any_of(timers.begin(), timers.end(), [&](const Timer& x) { return x.t == t; })) t->onTimer();
    longestRound = std::max(longestRound, Clock::now() - busyFrom);
    return extra;
  }

  void runFor(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end)
      runOnce(-1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()) + 1);
  }

  struct Handler {
    Linux::IEventHandler* h;
    int fd;
  };
  struct Timer {
    Linux::ITimerHandler* t;
    Clock::duration period;
    Clock::time_point last;
  };
  std::vector<Handler> handlers;
  std::vector<Timer> timers;
  Clock::duration longestRound{};  // in the plug-in's callbacks
};

RunLoop gLoop;
Display* gDisplay = nullptr;

// ---- host objects ----


std::string gEdits;

// Context menus as hosts hand them out. A deleted menu is kept (never freed) and counts every call
// that still reaches it: the plug-in touched freed memory there.
enum class MenuKind { kNone, kSdk, kJuce };
MenuKind gMenuKind = MenuKind::kNone;
int gMenusAlive = 0;   // SDK menus whose reference the plug-in has not given back
int gMenuErrors = 0;

class ContextMenu : public Vst::IContextMenu {
 public:
  ContextMenu(bool juce, Vst::ParamID id) : mJuce(juce), mId(id), mRefs(juce ? 0 : 1) {
    if (!juce) ++gMenusAlive;
  }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    check();
    return answerFor<Vst::IContextMenu>(this, iid, obj);
  }
  uint32 PLUGIN_API addRef() override {
    check();
    return static_cast<uint32>(++mRefs);
  }
  uint32 PLUGIN_API release() override {
    check();
    if (--mRefs == 0) destroy();
    return static_cast<uint32>(mRefs < 0 ? 0 : mRefs);
  }
  int32 PLUGIN_API getItemCount() override { return check(), 0; }
  tresult PLUGIN_API getItem(int32, Item&, Vst::IContextMenuTarget** target) override {
    check();
    if (target) *target = nullptr;
    return kResultFalse;
  }
  tresult PLUGIN_API addItem(const Item&, Vst::IContextMenuTarget*) override { return check(), kResultOk; }
  tresult PLUGIN_API removeItem(const Item&, Vst::IContextMenuTarget*) override { return check(), kResultOk; }
  tresult PLUGIN_API popup(UCoord, UCoord) override {
    check();
    gEdits += std::string(gEdits.empty() ? "" : ",") + "popup:" + std::to_string(mId);
    if (mJuce) destroy();  // empty: JUCE 7.0.5 deletes it here, whatever the count
    return kResultOk;
  }

 private:
  void check() const {
    if (mDead) ++gMenuErrors;
  }
  void destroy() {
    if (mDead) return;
    mDead = true;
    if (!mJuce) --gMenusAlive;
  }
  bool mJuce;
  Vst::ParamID mId;
  int mRefs;
  bool mDead = false;
};
std::vector<std::unique_ptr<ContextMenu>> gMenus;  // every menu made, dead or alive

class Handler : public Vst::IComponentHandler, public Vst::IComponentHandler3 {
 public:
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler3::iid)) {
      *obj = static_cast<Vst::IComponentHandler3*>(this);
      return kResultOk;
    }
    return answerFor<Vst::IComponentHandler>(this, iid, obj);
  }
  FIXED_REFCOUNT
  tresult PLUGIN_API beginEdit(Vst::ParamID id) override { return log("begin", id); }
  tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue) override { return log("perform", id); }
  tresult PLUGIN_API endEdit(Vst::ParamID id) override { return log("end", id); }
  tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
  // The host's parameter menu: logged as "menu:<id>"; what it hands out is gMenuKind's.
  Vst::IContextMenu* PLUGIN_API createContextMenu(IPlugView* view, const Vst::ParamID* id) override {
    if (!view || !id) return nullptr;
    log("menu", *id);
    if (gMenuKind == MenuKind::kNone) return nullptr;
    gMenus.push_back(std::make_unique<ContextMenu>(gMenuKind == MenuKind::kJuce, *id));
    return gMenus.back().get();
  }

 private:
  tresult log(const char* what, Vst::ParamID id) {
    gEdits += std::string(gEdits.empty() ? "" : ",") + what + ":" + std::to_string(id);
    return kResultOk;
  }
};

// The current program's name from a saved state: the 14-byte mark, the program number, then the
// name as a length and its bytes.
std::string programNameOf(const std::vector<uint8_t>& state) {
  constexpr size_t kNameAt = 14 + 4;
  if (state.size() < kNameAt + 4) return {};
  int32_t len = 0;
  std::memcpy(&len, state.data() + kNameAt, 4);
  if (len < 0 || static_cast<size_t>(len) > state.size() - kNameAt - 4) return {};
  return std::string(reinterpret_cast<const char*>(state.data()) + kNameAt + 4, static_cast<size_t>(len));
}

struct Instance;

class Frame : public IPlugFrame {
 public:
  explicit Frame(Instance& i) : inst(i) {}
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid) && offerRunLoop) {
      *obj = static_cast<Linux::IRunLoop*>(&gLoop);
      return kResultOk;
    }
    return answerFor<IPlugFrame>(this, iid, obj);
  }
  FIXED_REFCOUNT
  tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* r) override;
  // The host gives the view want (or its minimum width), then follows the view's getSize until
  // both agree; at most 20 rounds.
  void settle(IPlugView* view, ViewRect want);
  Instance& inst;
  bool offerRunLoop = true;
  int minWidth = 0;
  bool keepSize = false;
  int calls = 0;  // resizeView and onSize rounds
  int loops = 0;  // exchanges that did not settle
  bool inResize = false;
};

struct Instance {
  Vst::IComponent* component = nullptr;
  Vst::IAudioProcessor* proc = nullptr;
  Vst::IEditController* ctrl = nullptr;
  IPlugView* view = nullptr;
  Window top = 0;
  Frame frame{*this};
  std::mutex processLock;  // the host's own: process calls of this instance never overlap
  std::thread audio;
  std::atomic<bool> audioRun{false};
  std::vector<float> outL = std::vector<float>(512), outR = std::vector<float>(512);

  void process(const std::vector<Vst::Event>& events, int paramId = -1, double value = 0) {
    std::lock_guard<std::mutex> lock(processLock);
    vst3host::EventList in;
    in.events = events;
    vst3host::ParamChanges changes;
    if (paramId >= 0) changes.add(static_cast<Vst::ParamID>(paramId), value);
    float* chans[2] = {outL.data(), outR.data()};
    Vst::AudioBusBuffers out;
    out.numChannels = 2;
    out.channelBuffers32 = chans;
    Vst::ProcessContext ctx{};
    ctx.sampleRate = 44100;
    ctx.tempo = 120;
    ctx.state = Vst::ProcessContext::kTempoValid;
    Vst::ProcessData d;
    d.processMode = Vst::kRealtime;
    d.symbolicSampleSize = Vst::kSample32;
    d.numSamples = 512;
    d.numInputs = 0;
    d.numOutputs = 1;
    d.outputs = &out;
    d.inputEvents = &in;
    d.inputParameterChanges = &changes;
    d.processContext = &ctx;
    proc->process(d);
  }
};

tresult PLUGIN_API Frame::resizeView(IPlugView* view, ViewRect* r) {
  if (!view || !r || !inst.top) return kInvalidArgument;
  if (inResize) return kResultFalse;  // the host is busy with the previous size
  inResize = true;
  settle(view, *r);
  inResize = false;
  return kResultOk;
}

void Frame::settle(IPlugView* view, ViewRect want) {
  // The host's window takes the size, or its own minimum width; the view hears what it got. Then
  // the host reads the view's size back and follows it, round after round, until they agree.
  int round = 0;
  for (; round < 20; ++round) {
    ++calls;
    ViewRect got(0, 0, std::max(want.getWidth(), minWidth), want.getHeight());
    XWindowAttributes a{};
    if (keepSize && XGetWindowAttributes(gDisplay, inst.top, &a))
      got = ViewRect(0, 0, std::max(got.getWidth(), a.width), std::max(got.getHeight(), a.height));
    XResizeWindow(gDisplay, inst.top, static_cast<unsigned>(got.getWidth()), static_cast<unsigned>(got.getHeight()));
    XSync(gDisplay, False);
    view->onSize(&got);
    ViewRect now;
    if (view->getSize(&now) != kResultOk || (now.getWidth() == got.getWidth() && now.getHeight() == got.getHeight())) break;
    want = now;
  }
  if (round == 20) ++loops;
}

// The editor's own window inside the host's (the panel: the innermost of the windows the view
// made), or false.
bool panelSize(Window top, int& w, int& h) {
  Window at = top;
  for (int depth = 0; at && depth < 8; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    const Window child = XQueryTree(gDisplay, at, &root, &parent, &children, &n) && n > 0 ? children[0] : 0;
    if (children) XFree(children);
    if (!child) break;
    at = child;
  }
  XWindowAttributes a{};
  if (at == top || !XGetWindowAttributes(gDisplay, at, &a)) return false;
  w = a.width;
  h = a.height;
  return true;
}

Vst::Event noteEvent(bool on, int note) {
  Vst::Event e{};
  e.type = on ? Vst::Event::kNoteOnEvent : Vst::Event::kNoteOffEvent;
  if (on) {
    e.noteOn.pitch = static_cast<int16>(note);
    e.noteOn.velocity = 0.8f;
    e.noteOn.noteId = -1;
  } else {
    e.noteOff.pitch = static_cast<int16>(note);
    e.noteOff.velocity = 0.f;
    e.noteOff.noteId = -1;
  }
  return e;
}

int openFds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n - 1;  // the listing's own descriptor
}

bool writeWindowPNG(Window w, const char* path) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(gDisplay, w, &a)) return false;
  XImage* img = XGetImage(gDisplay, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!img) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
  unsigned char* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      reinterpret_cast<uint32_t*>(d + static_cast<size_t>(y) * stride)[x] = static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF;
  cairo_surface_mark_dirty(s);
  XDestroyImage(img);
  const bool ok = cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// Mapped windows inside w (w itself not counted): the editor's own, and its inline text field
// while that is open.
int mappedDescendants(Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(gDisplay, w, &root, &parent, &children, &n)) return 0;
  int count = 0;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(gDisplay, children[i], &a) && a.map_state == IsViewable)
      count += 1 + mappedDescendants(children[i]);
  }
  if (children) XFree(children);
  return count;
}

// Mapped override-redirect children of the root window: popup menus, whoever made them.
int popupCount() {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(gDisplay, DefaultRootWindow(gDisplay), &root, &parent, &children, &n)) return -1;
  // A window may go between the query and the look at it: that error is no failure here.
  XSync(gDisplay, False);
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  int count = 0;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(gDisplay, children[i], &a) && a.override_redirect && a.map_state == IsViewable) ++count;
  }
  XSync(gDisplay, False);
  XSetErrorHandler(previous);
  if (children) XFree(children);
  return count;
}

std::string resourceFolderOf(const std::string& modulePath) {
  const size_t slash = modulePath.rfind('/');
  return (slash == std::string::npos ? std::string(".") : modulePath.substr(0, slash)) + "/../Resources/";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velkaris_xhost <Velkaris.so>\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // As desktop hosts do: the environment's locale, which decides the encoding of Xlib's key text.
  std::setlocale(LC_ALL, "");
  gDisplay = XOpenDisplay(nullptr);
  if (!gDisplay) {
    std::fprintf(stderr, "velkaris_xhost: no X display\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "velkaris_xhost: %s\n", dlerror());
    return 2;
  }
  using EntryFn = bool (*)(void*);
  using ExitFn = bool (*)();
  using FactoryFn = IPluginFactory* (*)();
  auto entry = reinterpret_cast<EntryFn>(dlsym(module, "ModuleEntry"));
  auto exitFn = reinterpret_cast<ExitFn>(dlsym(module, "ModuleExit"));
  auto getFactory = reinterpret_cast<FactoryFn>(dlsym(module, "GetPluginFactory"));
  if (!entry || !exitFn || !getFactory || !entry(module)) return 2;
  IPluginFactory* factory = getFactory();
  PClassInfo ci;
  if (!factory || factory->getClassInfo(0, &ci) != kResultOk) return 2;
  vst3host::HostApp hostApp("Velkaris X Test Host");
  Handler handler;
  std::vector<std::unique_ptr<Instance>> instances;

  auto makeInstance = [&]() -> int {
    auto inst = std::make_unique<Instance>();
    if (factory->createInstance(ci.cid, Vst::IComponent::iid, reinterpret_cast<void**>(&inst->component)) != kResultOk)
      return -1;
    inst->component->initialize(&hostApp);
    inst->component->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&inst->proc));
    inst->component->queryInterface(Vst::IEditController::iid, reinterpret_cast<void**>(&inst->ctrl));
    inst->ctrl->setComponentHandler(&handler);
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 512, 44100.0};
    inst->proc->setupProcessing(setup);
    inst->component->setActive(true);
    inst->proc->setProcessing(true);
    instances.push_back(std::move(inst));
    return static_cast<int>(instances.size()) - 1;
  };
  if (makeInstance() != 0) return 2;

  auto stopAudio = [](Instance& in) {
    if (!in.audioRun.exchange(false)) return;
    if (in.audio.joinable()) in.audio.join();
  };
  auto closeView = [&](Instance& in) {
    if (!in.view) return;
    in.view->removed();
    in.view->setFrame(nullptr);
    in.view->release();
    in.view = nullptr;
    XDestroyWindow(gDisplay, in.top);
    XSync(gDisplay, False);
    in.top = 0;
  };

  std::string line;
  char buf[4096];
  std::string pending;
  bool quit = false;
  while (!quit) {
    if (!gLoop.runOnce(STDIN_FILENO, 50)) continue;
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t nl;
    while (!quit && (nl = pending.find('\n')) != std::string::npos) {
      line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      std::istringstream in(line);
      std::string cmd;
      in >> cmd;
      if (cmd.empty()) continue;
      auto instArg = [&](std::istringstream& s) -> Instance* {
        int i = 0;
        s >> i;
        return i >= 0 && i < static_cast<int>(instances.size()) ? instances[static_cast<size_t>(i)].get() : nullptr;
      };
      std::string answer = "ok";
      if (cmd == "quit") {
        quit = true;
      } else if (cmd == "new") {
        answer = "ok " + std::to_string(makeInstance());
      } else if (cmd == "attachfails") {
        // A frame without a run loop, then a parent window that does not exist: both attachments
        // must fail and leave the instance usable.
        Instance* it = instArg(in);
        IPlugView* v = it && !it->view ? it->ctrl->createView(Vst::ViewType::kEditor) : nullptr;
        if (!v) {
          answer = "error no view";
        } else {
          Window w = XCreateSimpleWindow(gDisplay, DefaultRootWindow(gDisplay), 0, 0, 100, 100, 0, 0, 0);
          XSync(gDisplay, False);
          it->frame.offerRunLoop = false;
          v->setFrame(&it->frame);
          const bool noLoop = v->attached(reinterpret_cast<void*>(w), kPlatformTypeX11EmbedWindowID) != kResultOk;
          it->frame.offerRunLoop = true;
          const bool badParent = v->attached(reinterpret_cast<void*>(w + 0x100000), kPlatformTypeX11EmbedWindowID) != kResultOk;
          const bool badType = v->attached(reinterpret_cast<void*>(w), "HWND") != kResultOk;
          v->setFrame(nullptr);
          v->release();
          XDestroyWindow(gDisplay, w);
          XSync(gDisplay, False);
          answer = noLoop && badParent && badType ? "ok" : "error an attachment succeeded";
        }
      } else if (cmd == "open") {
        Instance* it = instArg(in);
        if (!it || it->view) {
          answer = "error no instance or already open";
        } else {
          it->view = it->ctrl->createView(Vst::ViewType::kEditor);
          ViewRect r;
          if (!it->view || it->view->getSize(&r) != kResultOk) {
            answer = "error no view";
          } else {
            it->top = XCreateSimpleWindow(gDisplay, DefaultRootWindow(gDisplay), 0, 0,
                                          static_cast<unsigned>(std::max(r.getWidth(), it->frame.minWidth)),
                                          static_cast<unsigned>(r.getHeight()), 0, 0, 0);
            XStoreName(gDisplay, it->top, "Velkaris editor");
            if (it->frame.keepSize) XSetWindowBackgroundPixmap(gDisplay, it->top, 0);  // None: nothing painted
            XMapWindow(gDisplay, it->top);
            XSync(gDisplay, False);
            it->view->setFrame(&it->frame);
            if (it->view->attached(reinterpret_cast<void*>(it->top), kPlatformTypeX11EmbedWindowID) != kResultOk) {
              answer = "error attach failed";
              closeView(*it);
            } else {
              // A host with a minimum width gives its window's size to the view, then follows it.
              if (it->frame.minWidth > 0) it->frame.settle(it->view, r);
              it->view->getSize(&r);
              answer = "ok " + std::to_string(r.getWidth()) + " " + std::to_string(r.getHeight());
            }
          }
        }
      } else if (cmd == "close") {
        Instance* it = instArg(in);
        if (it) closeView(*it);
      } else if (cmd == "size" || cmd == "window") {
        Instance* it = instArg(in);
        if (!it || !it->top) {
          answer = "error not open";
        } else if (cmd == "window") {
          answer = "ok " + std::to_string(it->top);
        } else {
          XWindowAttributes a;
          XGetWindowAttributes(gDisplay, it->top, &a);
          answer = "ok " + std::to_string(a.width) + " " + std::to_string(a.height);
        }
      } else if (cmd == "windows") {
        Instance* it = instArg(in);
        if (!it || !it->top) {
          answer = "error not open";
        } else {
          // A window may go while it is looked at: that error is no failure here.
          XSync(gDisplay, False);
          XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
          answer = "ok " + std::to_string(mappedDescendants(it->top));
          XSync(gDisplay, False);
          XSetErrorHandler(previous);
        }
      } else if (cmd == "where") {
        int row = 0;
        in >> row;
        Instance* it = instArg(in);
        int pw = 0, ph = 0;
        if (row < 1 || row > layout::kNumRows || !it || !it->view || !panelSize(it->top, pw, ph)) {
          answer = "error";
        } else {
          const double s = pw / static_cast<double>(layout::kDesignWidth);
          const layout::Bounds b = layout::rowBounds(layout::kRows[row - 1]);
          answer = "ok " + std::to_string(static_cast<int>((b.L + b.R) / 2 * s)) + " " +
                   std::to_string(static_cast<int>((b.T + b.B) / 2 * s));
        }
      } else if (cmd == "pixel") {
        int x = 0, y = 0;
        in >> x >> y;
        Instance* it = instArg(in);
        XImage* img = it && it->top ? XGetImage(gDisplay, it->top, x, y, 1, 1, AllPlanes, ZPixmap) : nullptr;
        if (!img) {
          answer = "error";
        } else {
          const unsigned long p = XGetPixel(img, 0, 0);
          XDestroyImage(img);
          answer = "ok " + std::to_string((p >> 16) & 255) + " " + std::to_string((p >> 8) & 255) + " " + std::to_string(p & 255);
        }
      } else if (cmd == "screenshot") {
        std::string path;
        in >> path;
        Instance* it = instArg(in);
        answer = it && it->top && writeWindowPNG(it->top, path.c_str()) ? "ok " + path : "error";
      } else if (cmd == "offscreen") {
        std::string path;
        float scale = 0.5f;
        in >> path >> scale;
        Velkaris v;
        // The same factory bank as the module's instance: this process's own instrument would look
        // for it beside the host binary.
        v.resourceFolder = resourceFolderOf(argv[1]);
        v.initPresets();
        v.RestorePreset(0);
        v.editorScale = scale;
        auto g = std::make_unique<iplug::igraphics::IGraphics>(v, 1127, 776, 60, 1.f);
        g->SetResourcePath(resourceFolderOf(argv[1]));
        iplug::igraphics::IGraphics* gp = v.OpenUI(std::move(g));
        gp->DrawAll();
        answer = gp->WritePNG(path.c_str()) ? "ok " + path : "error";
        v.CloseUI();
      } else if (cmd == "noteon" || cmd == "noteoff") {
        int note = 60;
        in >> note;
        Instance* it = instArg(in);
        if (it) it->process({noteEvent(cmd == "noteon", note)});
      } else if (cmd == "process") {
        int blocks = 1;
        in >> blocks;
        Instance* it = instArg(in);
        for (int b = 0; it && b < blocks; ++b) it->process({});
      } else if (cmd == "audio") {
        std::string onOff;
        in >> onOff;
        Instance* it = instArg(in);
        if (!it) {
          answer = "error";
        } else if (onOff == "on" && !it->audioRun) {
          it->audioRun = true;
          it->audio = std::thread([it] {
            int k = 0;
            while (it->audioRun) {
              // Automation of the three sync switches and notes: the editor is asked to refresh.
              const int ids[3] = {123, 129, 134};
              it->process(k % 8 == 0 ? std::vector<Vst::Event>{noteEvent(true, 60 + k % 12)}
                                     : k % 8 == 4 ? std::vector<Vst::Event>{noteEvent(false, 60 + (k - 4) % 12)}
                                                  : std::vector<Vst::Event>{},
                          ids[k % 3], (k / 3) % 2 ? 1.0 : 0.0);
              ++k;
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
          });
        } else if (onOff == "off") {
          stopAudio(*it);
        }
      } else if (cmd == "set") {
        // Host automation: the edit controller takes the value, the next block brings it.
        int id = 0;
        double v = 0;
        in >> id >> v;
        Instance* it = instArg(in);
        if (!it) {
          answer = "error";
        } else {
          it->ctrl->setParamNormalized(static_cast<Vst::ParamID>(id), v);
          it->process({}, id, v);
        }
      } else if (cmd == "cc") {
        // A MIDI controller, as hosts deliver it: the parameter the plug-in maps it to.
        int cc = 0, v = 0;
        in >> cc >> v;
        Instance* it = instArg(in);
        Vst::ParamID id = 0;
        Vst::IMidiMapping* mapping = nullptr;
        if (it) it->ctrl->queryInterface(Vst::IMidiMapping::iid, reinterpret_cast<void**>(&mapping));
        if (!mapping || mapping->getMidiControllerAssignment(0, 0, static_cast<Vst::CtrlNumber>(cc), id) != kResultTrue) {
          answer = "error";
        } else {
          it->process({}, static_cast<int>(id), std::clamp(v, 0, 127) / 127.0);
        }
        if (mapping) mapping->release();
      } else if (cmd == "param") {
        int id = 0;
        in >> id;
        Instance* it = instArg(in);
        answer = it ? "ok " + std::to_string(it->ctrl->getParamNormalized(static_cast<Vst::ParamID>(id))) : "error";
      } else if (cmd == "progname") {
        // The current program's name in brackets (it may hold blanks).
        Instance* it = instArg(in);
        vst3host::MemoryStream st;
        answer = it && it->component->getState(&st) == kResultOk ? "ok [" + programNameOf(st.data) + "]" : "error";
      } else if (cmd == "menukind") {
        std::string k;
        in >> k;
        gMenuKind = k == "sdk" ? MenuKind::kSdk : k == "juce" ? MenuKind::kJuce : MenuKind::kNone;
      } else if (cmd == "menus") {
        answer = "ok " + std::to_string(gMenusAlive) + " " + std::to_string(gMenuErrors);
      } else if (cmd == "minwidth") {
        int w = 0;
        in >> w;
        Instance* it = instArg(in);
        if (it) it->frame.minWidth = w;
      } else if (cmd == "keepsize") {
        Instance* it = instArg(in);
        if (it) it->frame.keepSize = true;
        if (it && it->top) XSetWindowBackgroundPixmap(gDisplay, it->top, 0);
      } else if (cmd == "outside") {
        int r = 0, g = 0, b = 0, pw = 0, ph = 0;
        in >> r >> g >> b;
        Instance* it = instArg(in);
        XWindowAttributes a{};
        XImage* img = it && it->top && panelSize(it->top, pw, ph) && XGetWindowAttributes(gDisplay, it->top, &a)
                          ? XGetImage(gDisplay, it->top, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                      AllPlanes, ZPixmap)
                          : nullptr;
        if (!img) {
          answer = "error";
        } else {
          const unsigned long want = (static_cast<unsigned long>(r) << 16) | (static_cast<unsigned long>(g) << 8) |
                                     static_cast<unsigned long>(b);
          long n = 0;
          for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
              if ((x >= pw || y >= ph) && (XGetPixel(img, x, y) & 0xFFFFFF) != want) ++n;
          XDestroyImage(img);
          answer = "ok " + std::to_string(n);
        }
      } else if (cmd == "sizecalls") {
        Instance* it = instArg(in);
        answer = it ? "ok " + std::to_string(it->frame.calls) + " " + std::to_string(it->frame.loops) : "error";
        if (it) it->frame.calls = it->frame.loops = 0;
      } else if (cmd == "drawn") {
        Instance* it = instArg(in);
        int w = 0, h = 0;
        answer = it && panelSize(it->top, w, h) ? "ok " + std::to_string(w) + " " + std::to_string(h) : "error";
      } else if (cmd == "hostsize") {
        int w = 0, h = 0;
        in >> w >> h;
        Instance* it = instArg(in);
        if (!it || !it->view) {
          answer = "error";
        } else {
          ViewRect r(0, 0, std::max(w, it->frame.minWidth), h);
          it->view->checkSizeConstraint(&r);
          ViewRect got(0, 0, std::max(r.getWidth(), it->frame.minWidth), r.getHeight());
          XResizeWindow(gDisplay, it->top, static_cast<unsigned>(got.getWidth()), static_cast<unsigned>(got.getHeight()));
          XSync(gDisplay, False);
          it->view->onSize(&got);
        }
      } else if (cmd == "edits") {
        answer = "ok " + gEdits;
        gEdits.clear();
      } else if (cmd == "wait") {
        int ms = 0;
        in >> ms;
        gLoop.runFor(std::max(0, ms));
      } else if (cmd == "ping") {
      } else if (cmd == "stall") {
        answer = "ok " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(gLoop.longestRound).count());
        gLoop.longestRound = {};
      } else if (cmd == "popups") {
        answer = "ok " + std::to_string(popupCount());
      } else if (cmd == "fds") {
        answer = "ok " + std::to_string(openFds());
      } else {
        answer = "error unknown command " + cmd;
      }
      std::printf("%s\n", answer.c_str());
    }
  }

  for (auto& it : instances) {
    stopAudio(*it);
    closeView(*it);
    it->proc->setProcessing(false);
    it->component->setActive(false);
    it->ctrl->setComponentHandler(nullptr);
    it->component->terminate();
    it->ctrl->release();
    it->proc->release();
    it->component->release();
  }
  factory->release();
  exitFn();
  dlclose(module);
  XCloseDisplay(gDisplay);
  return 0;
}
