#pragma once
// Standard MIDI files (format 0 and 1) read into one time-ordered list of channel messages, for
// the offline renderer. The file comes from a user: every length and count is checked against
// the bytes that are really there, and a file that fails any check is refused whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace midifile {

// One channel message (note, controller, program change, pressure, pitch bend) at its time.
struct Event {
  double seconds = 0.0;
  uint8_t status = 0;  // 0x80 .. 0xEF
  uint8_t data1 = 0;
  uint8_t data2 = 0;  // 0 for the one-byte messages
};

struct Song {
  std::vector<Event> events;  // by time; events of equal time keep their track and file order
  double seconds = 0.0;       // the time of the last event (or of the last end-of-track)
};

// Files larger than this, or with more events, are refused.
constexpr size_t kMaxFileBytes = size_t{64} << 20;
constexpr size_t kMaxEvents = size_t{4} << 20;

// Reads a whole file's bytes. False with a one-line reason in error; out is then left empty.
bool parse(const uint8_t* data, size_t size, Song& out, std::string& error);
// Reads the file at path (at most kMaxFileBytes) and parses it.
bool readFile(const std::string& path, Song& out, std::string& error);

}  // namespace midifile
