// Writes the factory bank "init.fxb": 64 programs named "Init", each holding the instrument's
// sound with every parameter at its default, equal tuning and no user waves. Built and run at
// build time into the bundle's resource folder, so the bank always matches the parameter table.
//
// usage: velkaris_factorybank <resource folder>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "velkaris.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <resource folder>\n", argv[0]);
    return 2;
  }
  // Constructing the instrument opens its INI file under the Music folder: keep that in a
  // throw-away home, never the home of whoever builds.
  std::string home = std::filesystem::temp_directory_path().string() + "/velkaris-bank-XXXXXX";
  if (!mkdtemp(home.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");

  bool ok = false;
  {
    auto plug = std::make_unique<Velkaris>();
    for (int i = 0; i < plug->NParams(); ++i) plug->GetParam(i)->SetToDefault();
    plug->setTuning(Synth::kTuningEqual);
    for (Wave& w : plug->waves) w.clear();
    iplug::PresetList& list = plug->Presets();
    for (int i = 0; i < iplug::PresetList::kNumPresets; ++i) {
      list.SetCurrent(i);
      iplug::IPreset p;
      p.mInitialized = true;
      p.SetName("Init");
      list.SetName(i, p.mName);
      plug->SerializeState(p.mChunk);
      list.Replace(i, std::move(p));
    }
    list.SetCurrent(0);
    const std::string path = std::string(argv[1]) + "/init.fxb";
    ok = plug->SaveBankAsFXB(path.c_str());
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return ok ? 0 : 1;
}
