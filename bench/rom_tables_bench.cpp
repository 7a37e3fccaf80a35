// Time to build each built-in wave table (all ten levels), id as the argument.
//   ./build/rom_tables_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// The file tables read the wave data files of the bundle next to this program
// (build/Velkaris.vst3/Contents/Resources/), or of VELKARIS_RESOURCES when it is set.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "mipmap.h"
#include "mipmap.helper.h"
#include "resources.h"

namespace {

void BM_BuildROMTable(benchmark::State& state) {
  const auto id = static_cast<unsigned>(state.range(0));
  MipMap table;
  if (!resources::setResourceFolder(table, bundleResources())) {
    state.SkipWithError("resource folder too long");
    return;
  }
  for (auto _ : state) {
    table.createMipMap(id);
    benchmark::DoNotOptimize(table.getSample(0, 0, 1));
  }
  state.SetLabel(std::to_string(table.getNumWaves()) + " waves");
}
BENCHMARK(BM_BuildROMTable)->DenseRange(0, 37)->Unit(benchmark::kMillisecond);

}  // namespace
