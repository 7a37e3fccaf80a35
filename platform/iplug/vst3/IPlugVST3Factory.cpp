// The module's entry points and its class factory with the one instrument class.
#include <atomic>
#include <cstring>
#include <new>

#include "identity.h"
#include "iplug/IPlugVST3.h"
#include "iplug/vst3/IPlugVST3Component.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"

using namespace Steinberg;

namespace iplug::vst3 {

namespace {

// "Audio Module Class" is the SDK's category of components; 2 is its simple-mode flag.
constexpr const char* kCategory = "Audio Module Class";
constexpr int32 kSimpleModeSupported = 2;
// Used as the class's cardinality, so a host may create any number of instances.
constexpr int32 kManyInstances = 0x7FFFFFFF;

// The class id: 0xF2AEE70D, 0x00DE4F4E, then the maker code and the plug-in code, each word most
// significant byte first.
void classId(TUID cid) {
  // The two fixed head words come first, then the two four-character codes as numbers; for example
  // a word 0x11223344 fills its four bytes as 0x11, 0x22, 0x33, 0x44.
  const uint32_t words[4] = {identity::kClassIdHead[0], identity::kClassIdHead[1],
                             FourCC(identity::kMakerCode), FourCC(identity::kPluginCode)};
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b)
      cid[w * 4 + b] = static_cast<int8>(static_cast<uint8_t>(words[w] >> (24 - 8 * b)));
}

// Built once on the first call and shared by every factory made afterwards.
const PFactoryInfo& factoryInfo() {
  static const PFactoryInfo info(identity::kMaker, identity::kMakerUrl, identity::kMakerEmail,
                                 PFactoryInfo::kUnicode);
  return info;
}

const PClassInfo2& classInfo() {
  // The lambda runs once, so the class id is computed a single time.
  static const PClassInfo2 info = [] {
    TUID cid;
    classId(cid);
    return PClassInfo2(cid, kManyInstances, kCategory, identity::kName, kSimpleModeSupported,
                       "Instrument|Synth", nullptr, identity::kVersion, "VST 3.7.3");
  }();
  return info;
}

using CreateFunc = FUnknown* (*)(void* context);

// The factory's creation function: the instance's audio processor interface.
FUnknown* createInstance(void*) {
  // A null plug-in becomes a null result, which the factory reports as kOutOfMemory.
  IPlugVST3* plug = MakePlug(InstanceInfo());
  if (!plug) return nullptr;
  Component* c = new (std::nothrow) Component(plug);
  if (!c) {
    // Nothing else owns the plug-in yet, so it is freed here when the component cannot be made.
    delete plug;
    return nullptr;
  }
  // The factory asks this pointer for the host's requested interface and then releases it.
  return static_cast<Vst::IAudioProcessor*>(c);
}

class PluginFactory final : public IPluginFactory2 {
 public:
  explicit PluginFactory(const PFactoryInfo& info) : mInfo(info) {}
  virtual ~PluginFactory();

  // Only one class is kept: a second call replaces the first.
  void registerClass(const PClassInfo2* info, CreateFunc create, void* context) {
    mClass = *info;
    mCreate = create;
    mContext = context;
    mHasClass = true;
  }

  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    if (!obj) return kInvalidArgument;
    // IPluginFactory2 derives from IPluginFactory and FUnknown, so one pointer answers all three
    // interfaces.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid)) {
      *obj = static_cast<IPluginFactory2*>(this);
      addRef();
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return ++mRefCount; }
  uint32 PLUGIN_API release() override;

  tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override {
    if (!info) return kInvalidArgument;
    std::memcpy(info, &mInfo, sizeof(PFactoryInfo));
    return kResultOk;
  }
  int32 PLUGIN_API countClasses() override { return mHasClass ? 1 : 0; }
  // PClassInfo holds only the id, cardinality, category and name, so just those fields are copied
  // from the stored PClassInfo2.
  tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override {
    if (!info || index != 0 || !mHasClass) return kInvalidArgument;
    std::memcpy(info->cid, mClass.cid, sizeof(TUID));
    info->cardinality = mClass.cardinality;
    std::memcpy(info->category, mClass.category, sizeof info->category);
    std::memcpy(info->name, mClass.name, sizeof info->name);
    return kResultOk;
  }
  tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override {
    if (!info || index != 0 || !mHasClass) return kInvalidArgument;
    std::memcpy(info, &mClass, sizeof(PClassInfo2));
    return kResultOk;
  }
  tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid || !mHasClass || !FUnknownPrivate::iidEqual(cid, mClass.cid))
      return kNoInterface;
    FUnknown* instance = nullptr;
    // An exception from the creation function is reported to the host as kOutOfMemory instead of
    // escaping through the C interface.
    try {
      instance = mCreate(mContext);
    } catch (...) {
      return kOutOfMemory;
    }
    if (!instance) return kOutOfMemory;
    const tresult r = instance->queryInterface(iid, obj);
    instance->release();  // the creation's own reference
    // A failed query leaves no pointer behind, even one the instance might have written.
    if (r != kResultOk) *obj = nullptr;
    return r;
  }

 private:
  // Starts at 1 for the reference the first GetPluginFactory hands out.
  std::atomic<int32> mRefCount{1};
  PFactoryInfo mInfo;
  PClassInfo2 mClass;
  CreateFunc mCreate = nullptr;
  void* mContext = nullptr;
  bool mHasClass = false;
};

// The process's one factory, while anyone holds it.
PluginFactory* gFactory = nullptr;

PluginFactory::~PluginFactory() {
  // Forgetting the global lets the next GetPluginFactory build a new factory rather than return a
  // deleted one.
  if (gFactory == this) gFactory = nullptr;
}

uint32 PLUGIN_API PluginFactory::release() {
  const int32 n = --mRefCount;
  if (n == 0) delete this;
  return static_cast<uint32>(n);
}

// Nothing to set up or tear down; both report success.
bool InitModule() { return true; }
bool DeinitModule() { return true; }

}  // namespace

}  // namespace iplug::vst3

extern "C" {

__attribute__((visibility("default"))) IPluginFactory* PLUGIN_API GetPluginFactory() {
  using namespace iplug::vst3;
  // Later calls share the factory and add a reference, so each caller's release is balanced.
  if (gFactory) {
    gFactory->addRef();
    return gFactory;
  }
  // Allocation failure returns null to the host instead of throwing.
  gFactory = new (std::nothrow) PluginFactory(factoryInfo());
  if (!gFactory) return nullptr;
  gFactory->registerClass(&classInfo(), createInstance, nullptr);
  return gFactory;
}

// Linux hosts call these once after loading and once before unloading the module.
__attribute__((visibility("default"))) bool ModuleEntry(void*) {
  return iplug::vst3::InitModule();
}

__attribute__((visibility("default"))) bool ModuleExit() { return iplug::vst3::DeinitModule(); }

}  // extern "C"
