// velkaris_render: plays a program of the instrument without a host and writes a WAV file; with
// --summary it prints level, peak, pitch and spectrum, with --png it draws a spectrogram.
// README.md ("Offline renderer") shows how to use it.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "render.h"
#include "velkaris.h"

#ifndef VELKARIS_RENDER_RESOURCES
// An empty default makes main stop and ask for --resources when no bundle is found beside the
// executable either.
#define VELKARIS_RENDER_RESOURCES ""
#endif

namespace {

// The usage text goes to stdout for -h or --help, and to stderr before every error about the
// command line.
const char kUsage[] =
    "usage: velkaris_render [options] [-o out.wav]\n"
    "  --bank FILE      bank file (.fxb); default: the factory bank init.fxb\n"
    "  --program N      program 0..63 of the bank (default 0)\n"
    "  --fxp FILE       play a program file (.fxp) instead of a bank program\n"
    "  --list           print the bank's program numbers and names, then stop\n"
    "  --notes LIST     notes \"note[:velocity[:start[:length]]] ...\" (default \"60\")\n"
    "  --midi FILE      play a standard MIDI file (format 0 or 1) instead of notes\n"
    "  --velocity V     velocity of notes that give none (default 100)\n"
    "  --length S       length in seconds of notes that give none (default 1)\n"
    "  --tail S         seconds rendered after the last event (default 2)\n"
    "  --rate HZ        sample rate (default 44100)\n"
    "  --tempo BPM      host tempo for tempo-synced modulation (default 120)\n"
    "  --resources DIR  the bundle's Resources folder (default: the build's bundle)\n"
    "  -o, --out FILE   WAV file to write (32-bit float stereo)\n"
    "  --summary        print level, peak, pitch and spectrum\n"
    "  --png FILE       write a spectrogram picture\n";

// This is the upper bound in seconds for --length, for --tail and for the whole rendering (last
// event plus tail).
constexpr double kMaxSeconds = 600.0;

// The bundle beside this program (build/Velkaris.vst3/...), else the folder named at build time.
std::string defaultResources() {
  std::error_code ec;
  // /proc/self/exe is the Linux link to the running executable. If reading it fails, the folder
  // named at build time is used.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto candidate = exe.parent_path() / "Velkaris.vst3" / "Contents" / "Resources";
    // The candidate counts only if it holds init.fxb, the bank main loads when --bank is absent.
    // The trailing slash lets file names be appended directly.
    if (std::filesystem::exists(candidate / "init.fxb", ec)) return candidate.string() + "/";
  }
  return VELKARIS_RENDER_RESOURCES;
}

bool readDouble(const char* s, double& v) {
  char* end = nullptr;
  v = std::strtod(s, &end);
  // The whole string must parse to a finite number. "12x", "" and "nan" fail; "1e3" gives 1000.
  return end && end != s && *end == '\0' && std::isfinite(v);
}

// Returning 1 lets callers write return fail(...) to exit main with status 1.
int fail(const std::string& what) {
  std::fprintf(stderr, "velkaris_render: %s\n", what.c_str());
  return 1;
}

// The instrument writes its INI file under the Music folder of $HOME: keep that in a throw-away
// home for the length of the run, never the home of whoever renders. Without one (TMPDIR missing
// or not writable) the run stops with the reason.
struct ThrowAwayHome {
  // An empty dir means no folder was made, so the destructor removes nothing. A non-empty error
  // means construction stopped early.
  std::string dir, error;
  ThrowAwayHome() {
    std::error_code ec;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) {
      error = "no folder for temporary files (TMPDIR): " + ec.message();
      return;
    }
    std::string pattern = tmp.string() + "/velkaris-render-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place and creates a folder of that unique name, so the
    // pattern must be a writable buffer.
    if (!mkdtemp(pattern.data())) {
      error = "cannot make a temporary folder in " + tmp.string() + ": " + std::strerror(errno);
      return;
    }
    dir = pattern;
    // HOME is changed before any Renderer exists, and XDG_CONFIG_HOME is unset so the environment
    // names no other configuration folder.
    setenv("HOME", dir.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  ~ThrowAwayHome() {
    std::error_code ec;
    // The error_code overload does not throw, so a folder that cannot be deleted is left without
    // stopping the exit.
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string bank, fxp, notes = "60", midi, resources, out, png;
  int program = 0;
  bool list = false, summary = false;
  double velocity = 100, length = 1, tail = 2, rate = 44100, tempo = 120;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The option consumes the next argument. If the option comes last, this returns false and the
    // option falls through to the error branch.
    auto value = [&](const char*& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    double d = 0;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--list") {
      list = true;
    } else if (a == "--summary") {
      summary = true;
    } else if (a == "--bank" && value(v)) {
      bank = v;
    } else if (a == "--fxp" && value(v)) {
      fxp = v;
    } else if (a == "--notes" && value(v)) {
      notes = v;
    } else if (a == "--midi" && value(v)) {
      midi = v;
    } else if (a == "--resources" && value(v)) {
      resources = v;
    } else if ((a == "-o" || a == "--out") && value(v)) {
      out = v;
    } else if (a == "--png" && value(v)) {
      png = v;
    } else if (a == "--program" && value(v) && readDouble(v, d) && d >= 0 && d <= 63 &&
               d == static_cast<int>(d)) {
      program = static_cast<int>(d);
    } else if (a == "--velocity" && value(v) && readDouble(v, d) && d >= 1 && d <= 127 &&
               d == static_cast<int>(d)) {
      velocity = d;
    } else if (a == "--length" && value(v) && readDouble(v, d) && d > 0 && d <= kMaxSeconds) {
      length = d;
    } else if (a == "--tail" && value(v) && readDouble(v, d) && d >= 0 && d <= kMaxSeconds) {
      tail = d;
    } else if (a == "--rate" && value(v) && readDouble(v, d) && d >= 8000 && d <= 384000) {
      rate = d;
    } else if (a == "--tempo" && value(v) && readDouble(v, d) && d >= 10 && d <= 999) {
      tempo = d;
    } else {
      std::fputs(kUsage, stderr);
      return fail("bad or incomplete option " + a);
    }
  }
  // --list alone is enough; otherwise at least one output must be asked for.
  if (!list && out.empty() && !summary && png.empty()) {
    std::fputs(kUsage, stderr);
    return fail("nothing to do: give -o, --summary or --png");
  }

  // This is constructed before the Renderer so the instrument sees the throw-away HOME. Its
  // destructor at the end of main deletes the folder.
  ThrowAwayHome home;
  if (!home.error.empty()) return fail(home.error);
  render::Settings settings;
  settings.sampleRate = rate;
  settings.tempo = tempo;
  settings.resourceFolder = resources.empty() ? defaultResources() : resources;
  if (settings.resourceFolder.empty())
    return fail("cannot find the bundle's Resources folder: give --resources");
  // The slash is added so that "init.fxb" and other names can be appended to the folder.
  if (settings.resourceFolder.back() != '/') settings.resourceFolder += '/';
  if (bank.empty()) bank = settings.resourceFolder + "init.fxb";

  render::Renderer r(settings);
  std::string error;
  // With --fxp, the bank is loaded at program 0 and a failed bank load is tolerated, because the
  // program file is loaded next. Without --fxp, a bank failure stops the run.
  if (!r.loadBank(bank, fxp.empty() ? program : 0, error) && fxp.empty()) return fail(error);
  if (list) {
    // The list covers 64 programs, matching the 0..63 range accepted by --program.
    for (int i = 0; i < 64; ++i) std::printf("%2d %s\n", i, r.instrument().GetPresetName(i));
    return 0;
  }
  if (!fxp.empty() && !r.loadProgram(fxp, error)) return fail(error);

  std::vector<midifile::Event> events;
  double end = 0.0;
  if (!midi.empty()) {
    midifile::Song song;
    if (!midifile::readFile(midi, song, error)) return fail(midi + ": " + error);
    events = song.events;
    // A MIDI file gives its own length. A note list ends at its latest event time.
    end = song.seconds;
  } else {
    if (!render::parseNoteList(notes, static_cast<int>(velocity), length, events, error))
      return fail(error);
    for (const auto& e : events) end = std::max(end, e.seconds);
  }
  // For example, events ending at 1 s with the default tail of 2 give 3 s.
  const double seconds = end + tail;
  // The check is made after adding the tail, so a length and a tail each within 600 s can still
  // fail together.
  if (seconds > kMaxSeconds) return fail("the sound would last longer than 600 s");

  const render::Audio audio = r.render(events, seconds);
  if (!out.empty() && !render::writeWav(out, audio, error)) return fail(error);
  if (!png.empty() && !render::writeSpectrogram(png, audio, 1000, 500, error)) return fail(error);
  if (summary) {
    // The window: from 0.2 s after the first note-on to the last note-off (the held sound).
    double first = -1, lastOff = 0;
    for (const auto& e : events) {
      // A status whose high nibble is 9 is a note-on and 8 is a note-off. A note-on with velocity
      // 0 counts as a note-off.
      if ((e.status >> 4) == 9 && e.data2 > 0 && first < 0) first = e.seconds;
      if ((e.status >> 4) == 8 || ((e.status >> 4) == 9 && e.data2 == 0))
        lastOff = std::max(lastOff, e.seconds);
    }
    // For a note from 0 s to 1 s, this analyses 0.2 to 1.0 s. With no note-on, first stays -1 and
    // the start becomes 0.2 s.
    double from = std::max(0.0, first) + 0.2, to = lastOff;
    // A window shorter than 50 ms, or one with no note-off, falls back to the whole rendering.
    if (to < from + 0.05) from = 0.0, to = seconds;
    std::printf("program %s\n%s", r.programName().c_str(),
                render::describe(render::analyse(audio, from, to)).c_str());
  }
  return 0;
}
