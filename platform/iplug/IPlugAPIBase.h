#pragma once
// Our stand-in for the framework's plug-in base: it owns the parameter objects. The editor
// delegate, the host adapter (IPlugVST3) and the program list (IPluginPresets) build on it.
#include <memory>

#include "iplug/IPlugParameter.h"

namespace iplug {

class Plugin {
 public:
  // Creates nParams parameter objects (not yet defined: the plug-in initialises them).
  explicit Plugin(int nParams);
  virtual ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  int NParams() const { return mNParams; }
  // The parameter of index idx, or nullptr when idx is not one.
  IParam* GetParam(int idx) { return idx >= 0 && idx < mNParams ? &mParams[idx] : nullptr; }
  const IParam* GetParam(int idx) const {
    return idx >= 0 && idx < mNParams ? &mParams[idx] : nullptr;
  }

 private:
  int mNParams;
  std::unique_ptr<IParam[]> mParams;
};

}  // namespace iplug
