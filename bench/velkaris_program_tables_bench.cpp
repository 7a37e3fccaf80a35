// How long the worker takes to build the wave tables of each factory program, as after a MIDI
// program change from a program that shares none of them: the three oscillators' tables, one
// after another, all ten levels. The notes behind a program change wait for this (plus the recall,
// well under a millisecond) within the hold limit of 50 ms, so it says how soon after a change a
// note plays the new program on this machine. Argument: the program number; the label names it
// and its tables' wave counts. Read the medians:
//   ./build/velkaris_program_tables_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// The factory bank and the wave data are read from the bundle next to this program
// (build/Velkaris.vst3/Contents/Resources/), or from VELKARIS_RESOURCES when it is set.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "iplug/IPlugPresets.h"
#include "mipmap.h"
#include "mipmap.helper.h"
#include "numeric.h"
#include "velkaris.h"
#include "resources.h"

namespace {

struct Program {
  std::string name;
  int tables[3] = {-1, -1, -1};
};

// The 64 factory programs' names and wave-table ids, read once from the bank.
const Program* factoryPrograms() {
  static const std::unique_ptr<Program[]> programs = [] {
    auto out = std::make_unique<Program[]>(iplug::PresetList::kNumPresets);
    Velkaris v;
    if (!v.LoadBankFromFXB((bundleResources() + "init.fxb").c_str())) return out;
    for (int i = 0; i < iplug::PresetList::kNumPresets; ++i) {
      out[i].name = v.GetPresetName(i);
      if (!v.Presets().Initialized(i)) continue;
      // The state: mark, program, name length and name, then the real values in index order.
      const iplug::IByteChunk& c = v.Presets().Chunk(i);
      int64_t pos = Velkaris::kVersionMagicSize + 4;
      int32_t len = 0;
      if (!c.InRange(pos, 4)) continue;
      std::memcpy(&len, c.GetData() + pos, 4);
      pos += 4 + len;
      for (int j = 0; j < 3; ++j) {
        const int64_t at = pos + int64_t{8} * Velkaris::kWaveTableParams[j];
        double value = 0.0;
        if (!c.InRange(at, 8)) continue;
        std::memcpy(&value, c.GetData() + at, 8);
        out[i].tables[j] = num::nearestIntClamped(value, 0, 65535);
      }
    }
    return out;
  }();
  return programs.get();
}

void BM_ProgramTables(benchmark::State& state) {
  const Program& p = factoryPrograms()[state.range(0)];
  MipMap tables[3];
  std::string label = p.name + ":";
  for (int j = 0; j < 3; ++j) {
    if (!resources::setResourceFolder(tables[j], bundleResources())) {
      state.SkipWithError("no wave data next to the benchmark");
      return;
    }
    if (p.tables[j] < 0 || p.tables[j] >= static_cast<int>(eROMTable_Count)) {
      state.SkipWithError("a table that is no built-in one");
      return;
    }
    tables[j].createMipMap(static_cast<unsigned>(p.tables[j]));  // buffers taken once, as in use
    label += " " + std::to_string(tables[j].getNumWaves());
  }
  for (auto _ : state) {
    for (int j = 0; j < 3; ++j) tables[j].createMipMap(static_cast<unsigned>(p.tables[j]));
    benchmark::DoNotOptimize(tables[2].getSample(0, 0, 1));
  }
  state.SetLabel(label + " waves");
}
BENCHMARK(BM_ProgramTables)->DenseRange(0, iplug::PresetList::kNumPresets - 1)->Unit(benchmark::kMillisecond);

}  // namespace
