// Feeds arbitrary bytes to the standard MIDI file reader of the offline renderer: as they come,
// and behind a valid header so that the track reader is reached on most runs. A file that reads
// must give events in time order within the file's length.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../tools/midifile.cpp"

namespace {

void check(const uint8_t* data, size_t size) {
  midifile::Song song;
  std::string error;
  if (!midifile::parse(data, size, song, error)) {
    if (error.empty() || !song.events.empty()) std::abort();
    return;
  }
  double last = 0.0;
  for (const midifile::Event& e : song.events) {
    if (!(e.seconds >= last) || e.status < 0x80 || e.status >= 0xF0 || e.data1 > 127 || e.data2 > 127) std::abort();
    last = e.seconds;
  }
  if (!(song.seconds >= last) || !std::isfinite(song.seconds)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check(data, size);
  // One track of format 0 at 96 ticks per quarter note, holding the input.
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
  const uint32_t n = static_cast<uint32_t>(size);
  file.insert(file.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                           static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  file.insert(file.end(), data, data + size);
  check(file.data(), file.size());
  return 0;
}
