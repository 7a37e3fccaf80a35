#pragma once
// The offline renderer: plays a program of the instrument without a host. It drives the
// instrument as a host does (initialise, reset at the sample rate, activate, then MIDI and
// blocks with a running transport at a fixed tempo), so what it renders is what a host hears.
// Also: a note list for quick tests, WAV output, a level / pitch / spectrum summary and a
// spectrogram picture.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midifile.h"

class Velkaris;

namespace render {

struct Settings {
  double sampleRate = 44100.0;
  int blockSize = 256;
  double tempo = 120.0;        // beats per minute the "host" reports (tempo-synced generators)
  std::string resourceFolder;  // the bundle's Resources folder (wave data files, init.fxb)
};

struct Audio {
  double sampleRate = 44100.0;
  std::vector<double> left, right;
  size_t frames() const { return left.size(); }
};

class Renderer {
 public:
  // An instrument that reads its wave data from settings.resourceFolder, holding the default
  // sound until a bank or program is loaded. The instrument opens its INI file under $HOME, as
  // it does in a host; the command-line tool points HOME at a temporary folder first.
  explicit Renderer(const Settings& settings);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Loads a bank file (.fxb) and takes program 0..63 of it. False with a reason otherwise.
  bool loadBank(const std::string& path, int program, std::string& error);
  // Loads a program file (.fxp).
  bool loadProgram(const std::string& path, std::string& error);
  // Changes one parameter of the program (its real value), as the editor would.
  void setParameter(int index, double value);
  // The program's name, and the instrument that loaded it (its program list, its parameters).
  std::string programName() const;
  Velkaris& instrument() { return *loader_; }

  // Plays the events (times in seconds) and renders `seconds` of sound. Every render starts
  // from a newly built instrument holding the program, with the noise and sample-and-hold
  // generators restarted, so equal calls give equal sound whatever was rendered before.
  Audio render(const std::vector<midifile::Event>& events, double seconds);

  const Settings& settings() const { return settings_; }

 private:
  std::unique_ptr<Velkaris> makeInstrument() const;
  void keepProgram();
  Settings settings_;
  std::unique_ptr<Velkaris> loader_;
  std::string name_;
  std::vector<uint8_t> program_;  // the program's state chunk
};

// A note list: entries separated by commas or blanks, each "note[:velocity[:start[:length]]]"
// (note 0..127, velocity 1..127, start and length in seconds; velocity, length default to the
// given values, start to 0). Gives note-on and note-off events by time; false with a reason for
// anything that does not read.
bool parseNoteList(const std::string& text, int velocity, double length,
                   std::vector<midifile::Event>& out, std::string& error);

// Notes held together from time 0 for `length` seconds.
std::vector<midifile::Event> chord(const std::vector<int>& notes, int velocity, double length);

// Writes 32-bit float stereo WAV. False when the file cannot be written whole (nothing left
// behind then).
bool writeWav(const std::string& path, const Audio& audio, std::string& error);

// What the summary reports.
struct Summary {
  double peakDb = -300.0;      // sample peak of both channels, dBFS
  double rmsDb = -300.0;       // RMS of both channels over the analysis window, dBFS
  double pitchHz = 0.0;        // estimated fundamental over the window; 0 when none is found
  double centroidHz = 0.0;     // spectral centroid over the window
  std::vector<double> bandDb;  // RMS level of each octave band (centres kBandCentres), dBFS
  double soundEnds = 0.0;      // seconds: the last sample above -80 dBFS
};
constexpr int kNumBands = 10;
constexpr double kBandCentres[kNumBands] = {31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// The power spectrum of the mono mix over [from, to) seconds: Hann-windowed frames of fftSize
// samples, powers averaged; bin k is k * sampleRate / fftSize Hz (0 .. fftSize / 2). The bins
// sum to the mean square of the sound, so the bins of a band sum to the band's RMS level squared.
std::vector<double> powerSpectrum(const Audio& audio, double from, double to, int fftSize);

// Measures the sound; the RMS, pitch and spectrum over [from, to) seconds (clamped to the sound).
Summary analyse(const Audio& audio, double from, double to);
// The summary as a few readable lines.
std::string describe(const Summary& s);

// Writes a spectrogram: time left to right, frequency bottom to top on a logarithmic scale from
// 20 Hz to half the sample rate, level in colour from -100 dBFS (black) to 0 dBFS (white).
bool writeSpectrogram(const std::string& path, const Audio& audio, int width, int height,
                      std::string& error);

}  // namespace render
