/*
 * Checks the MThd header, then walks the chunks, handing each MTrk to readTrack. readTrack appends
 * that track's channel messages and tempo changes, with absolute ticks, to vectors shared by all
 * tracks. The merged events are then stable-sorted by tick and turned into seconds in one walk of
 * the sorted tempo map, whose cursor only moves forward. Any failed check returns false, leaving
 * out as the empty Song set at the start.
 */
#include "midifile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace midifile {

namespace {

// A bounded reader over one chunk: every read checks what is left and fails instead of
// running past the end.
class Cursor {
 public:
  Cursor(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  size_t left() const { return n_ - pos_; }
  bool byte(uint8_t& b) {
    if (pos_ >= n_) return false;
    b = p_[pos_++];
    return true;
  }
  bool skip(uint64_t n) {
    if (n > left()) return false;
    pos_ += static_cast<size_t>(n);
    return true;
  }
  const uint8_t* here() const { return p_ + pos_; }
  // A variable-length quantity: at most four bytes, seven bits each.
  bool vlq(uint32_t& v) {
    // Bytes are taken high group first, so 0x81 0x00 gives 128. A fourth byte that still has its
    // top bit set fails, which makes 0x0FFFFFFF the largest value.
    v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (!byte(b)) return false;
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

struct Timed {
  uint64_t tick;
  uint8_t status, data1, data2;
};
struct TempoChange {
  uint64_t tick;
  uint32_t microsPerQuarter;
};

// Only called with a status of 0x80 to 0xEF. Kinds 0xC and 0xD carry one data byte; every other
// kind carries two.
int dataBytes(uint8_t status) {
  const int kind = status >> 4;
  return kind == 0xC || kind == 0xD ? 1 : 2;
}

// One track chunk's events, appended with absolute ticks.
bool readTrack(const uint8_t* p, size_t n, int track, std::vector<Timed>& events,
               std::vector<TempoChange>& tempos, uint64_t& lastTick, std::string& error) {
  Cursor c(p, n);
  uint64_t tick = 0;
  // running stays 0 until the first status byte, which is how a data byte with no status before it
  // is caught.
  uint8_t running = 0;
  auto fail = [&](const char* what) {
    error = "track " + std::to_string(track + 1) + ": " + what;
    return false;
  };
  while (c.left() > 0) {
    uint32_t delta;
    if (!c.vlq(delta)) return fail("bad or cut-off delta time");
    tick += delta;
    uint8_t b;
    if (!c.byte(b)) return fail("event missing after its delta time");
    // Running status survives meta and system exclusive events: the format says they cancel
    // it, but files that rely on it are common, and the data bytes are checked all the same.
    if (b == 0xFF) {
      uint8_t type;
      uint32_t len;
      if (!c.byte(type) || !c.vlq(len)) return fail("cut-off meta event");
      // Checked here so that the tempo bytes read through here() and the skip below stay inside
      // the chunk.
      if (len > c.left()) return fail("meta event longer than its track");
      if (type == 0x51) {
        if (len != 3) return fail("tempo event of the wrong length");
        const uint8_t* t = c.here();
        // Three big-endian bytes of microseconds per quarter note. Zero is refused because every
        // later tick would then take no time.
        const uint32_t us = (uint32_t{t[0]} << 16) | (uint32_t{t[1]} << 8) | t[2];
        if (us == 0) return fail("tempo of zero");
        tempos.push_back({tick, us});
      }
      c.skip(len);
      if (type == 0x2F) break;  // end of track; anything behind it is not part of the track
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {
      uint32_t len;
      if (!c.vlq(len) || !c.skip(len)) return fail("cut-off system exclusive event");
      continue;
    }
    if (b >= 0xF0) return fail("system message where only file events may stand");
    uint8_t status = b;
    uint8_t d[2] = {0, 0};
    int have = 0;
    // A byte below 0x80 is the first data byte of a message that reuses the last status, so one
    // byte fewer is read below.
    if (b < 0x80) {
      if (!running) return fail("data byte without a status");
      status = running;
      d[0] = b;
      have = 1;
    }
    running = status;
    const int need = dataBytes(status);
    for (; have < need; ++have)
      if (!c.byte(d[have])) return fail("cut-off channel message");
    // Only bytes read after a status can exceed 0x7F here; a one-byte message leaves d[1] at 0.
    if (d[0] > 0x7F || d[1] > 0x7F) return fail("data byte above 127");
    // events is shared by every track, so the limit counts the whole file.
    if (events.size() >= kMaxEvents) return fail("too many events");
    events.push_back({tick, status, d[0], d[1]});
  }
  // Reached on end of track or on running out of bytes, so a track with no end-of-track event is
  // still accepted.
  lastTick = std::max(lastTick, tick);
  return true;
}

}  // namespace

bool parse(const uint8_t* data, size_t size, Song& out, std::string& error) {
  out = Song();
  // 14 bytes is the least room for the chunk header plus a six-byte header body.
  if (!data || size < 14) return error = "not a MIDI file (too short)", false;
  if (size > kMaxFileBytes) return error = "file too large", false;
  if (std::memcmp(data, "MThd", 4) != 0) return error = "not a MIDI file (no MThd header)", false;
  const uint32_t headerLen = be32(data + 4);
  // size is at least 14 here, so size - 8 cannot wrap. A header longer than 6 has its extra bytes
  // passed over by the starting pos below.
  if (headerLen < 6 || headerLen > size - 8) return error = "bad header length", false;
  const int format = be16(data + 8);
  const int tracks = be16(data + 10);
  const uint16_t division = be16(data + 12);
  if (format > 1)
    return error = "MIDI file format " + std::to_string(format) + " is not supported (0 and 1 are)",
           false;
  if (tracks < 1 || (format == 0 && tracks != 1)) return error = "bad track count", false;
  // Seconds per tick, for SMPTE time; 0 for metrical time (ticks per quarter note).
  double smpteTick = 0.0;
  int ticksPerQuarter = 0;
  if (division & 0x8000) {
    // With bit 15 set, the high byte is minus the frames per second. For example, 0xE728 has a
    // high byte of -25, giving 25 fps at 40 ticks per frame, or 1/1000 s per tick. A value of 29
    // stands for 29.97.
    const int fps = -static_cast<int8_t>(division >> 8);
    const int perFrame = division & 0xFF;
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0)
      return error = "bad SMPTE time division", false;
    smpteTick = 1.0 / ((fps == 29 ? 29.97 : fps) * perFrame);
  } else {
    ticksPerQuarter = division;
    if (ticksPerQuarter == 0) return error = "time division of zero", false;
  }

  std::vector<Timed> events;
  std::vector<TempoChange> tempos;
  uint64_t lastTick = 0;
  size_t pos = 8 + static_cast<size_t>(headerLen);
  int read = 0;
  while (read < tracks) {
    if (size - pos < 8) return error = "file ends before track " + std::to_string(read + 1), false;
    const uint32_t len = be32(data + pos + 4);
    // Each len is checked against what remains, so pos never passes size and size - pos never
    // wraps.
    if (len > size - pos - 8) return error = "chunk longer than the file", false;
    if (std::memcmp(data + pos, "MTrk", 4) == 0) {
      if (!readTrack(data + pos + 8, len, read, events, tempos, lastTick, error)) return false;
      // Only MTrk chunks count toward the header's track count and supply the track number used in
      // errors.
      ++read;
    }
    // Unknown chunks are skipped, as the format asks.
    pos += 8 + static_cast<size_t>(len);
  }

  // Tracks are merged by time; within one time, earlier tracks come first.
  std::stable_sort(events.begin(), events.end(),
                   [](const Timed& a, const Timed& b) { return a.tick < b.tick; });

  // Ticks to seconds through the tempo map (500000 microseconds per quarter until the first
  // tempo event); SMPTE time has no tempo.
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  // The lambda keeps t, baseTick and baseSeconds between calls, so the ticks it is given must
  // never decrease; the sorted events, followed by lastTick, keep that rule. Example: at 480 ticks
  // per quarter with a 250000 tempo at tick 960, tick 960 is 1.0 s and tick 1440 is 1.25 s.
  auto secondsAt = [&, t = size_t{0}, baseTick = uint64_t{0}, baseSeconds = 0.0,
                    perTick = ticksPerQuarter ? 0.5 / ticksPerQuarter : 0.0](uint64_t tick) mutable {
    if (smpteTick > 0.0) return static_cast<double>(tick) * smpteTick;
    // All tempo changes at one tick are applied in order, so the last one there wins.
    while (t < tempos.size() && tempos[t].tick <= tick) {
      baseSeconds += static_cast<double>(tempos[t].tick - baseTick) * perTick;
      baseTick = tempos[t].tick;
      perTick = tempos[t].microsPerQuarter * 1e-6 / ticksPerQuarter;
      ++t;
    }
    return baseSeconds + static_cast<double>(tick - baseTick) * perTick;
  };
  out.events.reserve(events.size());
  for (const Timed& e : events) out.events.push_back({secondsAt(e.tick), e.status, e.data1, e.data2});
  out.seconds = secondsAt(lastTick);
  return true;
}

bool readFile(const std::string& path, Song& out, std::string& error) {
  out = Song();
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return error = "cannot open " + path, false;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    // Checked before each append, so bytes never holds more than the limit.
    if (bytes.size() + n > kMaxFileBytes) return error = "file too large", false;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  if (std::ferror(f.get())) return error = "cannot read " + path, false;
  // An empty file gives a null or short buffer, which parse refuses as too short.
  return parse(bytes.data(), bytes.size(), out, error);
}

}  // namespace midifile
