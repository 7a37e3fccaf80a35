// What creating an instance costs when the shared INI file is large: the constructor reads every
// setting (about 250 keys) from it, so the cost of one read must not grow with the file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "velkaris.h"

namespace {

// A fresh HOME whose Music folder holds an INI file with `keys` extra keys in the controller
// section (where the constructor looks up 120 keys) besides the usual settings.
std::string makeHome(int keys) {
  char pattern[] = "/tmp/velkaris-bench-XXXXXX";
  if (!mkdtemp(pattern)) return "";
  const std::string home = pattern;
  const std::string folder = home + "/Music/QuorvelMusic";
  mkdir((home + "/Music").c_str(), 0755);
  mkdir(folder.c_str(), 0755);
  std::FILE* f = std::fopen((folder + "/velkaris.ini").c_str(), "wb");
  if (!f) return "";
  std::fputs("[Startup Bank]\nFile=\n\n[Editor]\nScale=0.500000\n\n[MIDI Global]\nMIDI Thru=false\n\n", f);
  std::fputs("[MIDI Control]\nCC7=78\n", f);
  for (int i = 0; i < keys; ++i) std::fprintf(f, "Key%05d=some value %d\n", i, i);
  std::fputs("\n", f);
  std::fclose(f);
  return home;
}

void BM_CreateInstance(benchmark::State& state) {
  const std::string home = makeHome(static_cast<int>(state.range(0)));
  if (home.empty()) {
    state.SkipWithError("cannot make a home folder");
    return;
  }
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  for (auto _ : state) {
    auto v = std::make_unique<Velkaris>();
    // The settings were really read from the file.
    if (v->controllerMap.get(7) != 78) state.SkipWithError("the INI file was not read");
  }
  std::system(("rm -rf '" + home + "'").c_str());
}
BENCHMARK(BM_CreateInstance)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
