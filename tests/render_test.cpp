// The offline renderer: standard MIDI files (read, and refused when malformed), note lists, WAV
// output, the measurements of the summary, the spectrogram picture, and rendering itself
// (repeatable, MIDI file and note list alike, the host tempo driving synced modulation).
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "midifile.h"
#include "render.h"
#include "support/files.h"
#include "velkaris.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A standard MIDI file: the header, then each track's bytes in an "MTrk" chunk.
Bytes smf(int format, uint16_t division, const std::vector<Bytes>& tracks, int declaredTracks = -1) {
  const int n = declaredTracks >= 0 ? declaredTracks : static_cast<int>(tracks.size());
  Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format), static_cast<uint8_t>(n >> 8),
             static_cast<uint8_t>(n), static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)};
  for (const Bytes& t : tracks) {
    const uint32_t len = static_cast<uint32_t>(t.size());
    f.insert(f.end(), {'M', 'T', 'r', 'k', static_cast<uint8_t>(len >> 24), static_cast<uint8_t>(len >> 16),
                       static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
    f.insert(f.end(), t.begin(), t.end());
  }
  return f;
}

midifile::Song parseOK(const Bytes& b) {
  midifile::Song s;
  std::string error;
  EXPECT_TRUE(midifile::parse(b.data(), b.size(), s, error)) << error;
  return s;
}

void expectEvent(const midifile::Event& e, double seconds, uint8_t status, uint8_t d1, uint8_t d2) {
  EXPECT_NEAR(e.seconds, seconds, 1e-9);
  EXPECT_EQ(e.status, status);
  EXPECT_EQ(e.data1, d1);
  EXPECT_EQ(e.data2, d2);
}

TEST(MidiFile, ReadsRunningStatusAndTempoChanges) {
  // 480 ticks per quarter note at the default 120 bpm, then 60 bpm from tick 480.
  const Bytes track = {0x00, 0x90, 60, 100,                    // note on at 0 s
                       0x83, 0x60, 60, 0,                      // 480 ticks later, running status: 0.5 s
                       0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // 1 000 000 us per quarter
                       0x00, 61, 0,                            // running status across the meta event
                       0x83, 0x60, 0xC0, 5,                    // program change, one data byte: 1.5 s
                       0x00, 0x90, 64, 90,                     // 1.5 s
                       0x81, 0x70, 0x80, 64, 0,                // 240 ticks: 2.0 s
                       0x00, 0xFF, 0x2F, 0x00};
  const midifile::Song s = parseOK(smf(0, 480, {track}));
  ASSERT_EQ(s.events.size(), 6u);
  expectEvent(s.events[0], 0.0, 0x90, 60, 100);
  expectEvent(s.events[1], 0.5, 0x90, 60, 0);
  expectEvent(s.events[2], 0.5, 0x90, 61, 0);
  expectEvent(s.events[3], 1.5, 0xC0, 5, 0);
  expectEvent(s.events[4], 1.5, 0x90, 64, 90);
  expectEvent(s.events[5], 2.0, 0x80, 64, 0);
  EXPECT_NEAR(s.seconds, 2.0, 1e-9);
}

TEST(MidiFile, MergesTheTracksOfFormat1ByTime) {
  // Track 1 holds the tempo (240 bpm) and skips a text event and a system exclusive message.
  const Bytes tempo = {0x00, 0xFF, 0x03, 0x02, 'h', 'i', 0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7,
                       0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x00, 0xFF, 0x2F, 0x00};
  const Bytes a = {0x83, 0x60, 0x91, 48, 80, 0x00, 0xFF, 0x2F, 0x00};  // tick 480: 0.25 s
  const Bytes b = {0x81, 0x70, 0xB0, 1, 64, 0x81, 0x70, 0xE0, 0, 64};  // ticks 240 and 480
  const midifile::Song s = parseOK(smf(1, 480, {tempo, a, b}));
  ASSERT_EQ(s.events.size(), 3u);
  expectEvent(s.events[0], 0.125, 0xB0, 1, 64);
  expectEvent(s.events[1], 0.25, 0x91, 48, 80);  // equal times keep the track order
  expectEvent(s.events[2], 0.25, 0xE0, 0, 64);
}

TEST(MidiFile, ReadsSmpteTimeAndSkipsUnknownChunks) {
  // 25 frames per second, 40 ticks per frame: 1000 ticks per second.
  Bytes f = smf(0, 0xE728, {{0x83, 0x74, 0x90, 60, 100}});
  const Bytes junk = {'X', 'y', 'z', 'w', 0, 0, 0, 2, 1, 2};
  f.insert(f.begin() + 14, junk.begin(), junk.end());
  const midifile::Song s = parseOK(f);
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_NEAR(s.events[0].seconds, 0.5, 1e-9);
}

struct BadFile {
  const char* what;
  Bytes bytes;
};

class MidiFileRefuses : public ::testing::TestWithParam<BadFile> {};

TEST_P(MidiFileRefuses, AndGivesNothing) {
  midifile::Song s;
  s.events.push_back({});
  std::string error;
  EXPECT_FALSE(midifile::parse(GetParam().bytes.data(), GetParam().bytes.size(), s, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(s.events.empty());
}

Bytes withHeader(std::initializer_list<std::pair<size_t, uint8_t>> changes, const Bytes& track = {0x00, 0x90, 60, 100}) {
  Bytes f = smf(0, 96, {track});
  for (auto [at, v] : changes) f[at] = v;
  return f;
}

Bytes cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, MidiFileRefuses,
    ::testing::Values(
        BadFile{"too short", {'M', 'T', 'h', 'd', 0, 0, 0, 6}},
        BadFile{"no header", withHeader({{0, 'R'}})},
        BadFile{"header length 5", withHeader({{7, 5}})},
        BadFile{"header longer than the file", withHeader({{4, 0x7F}})},
        BadFile{"format 2", withHeader({{9, 2}})},
        BadFile{"format 0 with two tracks", withHeader({{11, 2}})},
        BadFile{"no tracks", withHeader({{11, 0}})},
        BadFile{"division 0", withHeader({{12, 0}, {13, 0}})},
        BadFile{"SMPTE at 23 frames", withHeader({{12, 0xE9}, {13, 10}})},
        BadFile{"a declared track missing", smf(1, 96, {{0x00, 0x90, 60, 100}}, 2)},
        BadFile{"track longer than the file", cut(smf(0, 96, {{0x00, 0x90, 60, 100, 0x00, 0x80, 60, 0}}), 24)},
        BadFile{"delta time of five bytes", withHeader({}, {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100})},
        BadFile{"delta time cut off", withHeader({}, {0x00, 0x90, 60, 100, 0x81})},
        BadFile{"delta time without an event", withHeader({}, {0x00, 0x90, 60, 100, 0x00})},
        BadFile{"data byte without a status", withHeader({}, {0x00, 60, 100})},
        BadFile{"message cut off", withHeader({}, {0x00, 0x90, 60})},
        BadFile{"data byte above 127", withHeader({}, {0x00, 0x90, 60, 0x85, 0x00})},
        BadFile{"meta event past the track", withHeader({}, {0x00, 0xFF, 0x01, 0x10, 'a'})},
        BadFile{"tempo of two bytes", withHeader({}, {0x00, 0xFF, 0x51, 0x02, 0x01, 0x00})},
        BadFile{"tempo of zero", withHeader({}, {0x00, 0xFF, 0x51, 0x03, 0, 0, 0})},
        BadFile{"system exclusive past the track", withHeader({}, {0x00, 0xF0, 0x05, 0x01, 0x02})},
        BadFile{"system message in a file", withHeader({}, {0x00, 0xF2, 0x00, 0x00})}),
    [](const ::testing::TestParamInfo<BadFile>& info) {
      std::string n = info.param.what;
      for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(MidiFile, MissingFileIsRefused) {
  midifile::Song s;
  std::string error;
  EXPECT_FALSE(midifile::readFile(testing::TempDir() + "/no-such-file.mid", s, error));
  EXPECT_FALSE(error.empty());
}

// ---- note lists ----

TEST(NoteList, ReadsNotesWithTheirDefaults) {
  std::vector<midifile::Event> e;
  std::string error;
  ASSERT_TRUE(render::parseNoteList("60, 64:90:0.5 67:80:1:0.25", 100, 2.0, e, error)) << error;
  ASSERT_EQ(e.size(), 6u);
  expectEvent(e[0], 0.0, 0x90, 60, 100);
  expectEvent(e[1], 0.5, 0x90, 64, 90);
  expectEvent(e[2], 1.0, 0x90, 67, 80);
  expectEvent(e[3], 1.25, 0x80, 67, 0);
  expectEvent(e[4], 2.0, 0x80, 60, 0);
  expectEvent(e[5], 2.5, 0x80, 64, 0);
}

TEST(NoteList, RefusesWhatDoesNotRead) {
  for (const char* bad : {"", "  ", "128", "-1", "60.5", "60:0", "60:128", "60:100:-1", "60:100:0:0",
                          "60:100:0:1:2", "x", "60:", ":60", "60::1", "60:100:nan", "60:100:0:1e9"}) {
    std::vector<midifile::Event> e;
    std::string error;
    EXPECT_FALSE(render::parseNoteList(bad, 100, 1.0, e, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// ---- WAV, measuring, picture ----

render::Audio sine(double hz, double amp, double seconds, double fs = 44100.0) {
  render::Audio a;
  a.sampleRate = fs;
  const size_t n = static_cast<size_t>(seconds * fs);
  for (size_t i = 0; i < n; ++i) {
    const double v = amp * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / fs);
    a.left.push_back(v);
    a.right.push_back(v);
  }
  return a;
}

uint32_t le32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
uint16_t le16(const std::string& s, size_t at) {
  uint16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}

TEST(RenderOutput, WavHoldsFloatStereoAtTheRate) {
  render::Audio a = sine(1000, 0.25, 0.01, 48000);
  a.right[3] = -1.5;  // beyond full scale survives in float
  const std::string path = testing::TempDir() + "/render_test.wav";
  std::string error;
  ASSERT_TRUE(render::writeWav(path, a, error)) << error;
  const std::string f = testsupport::readFile(path);
  ASSERT_GE(f.size(), 58u);
  EXPECT_EQ(f.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(f, 4), f.size() - 8);
  EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le16(f, 20), 3);  // IEEE float
  EXPECT_EQ(le16(f, 22), 2);
  EXPECT_EQ(le32(f, 24), 48000u);
  EXPECT_EQ(le16(f, 34), 32);
  const size_t data = f.find("data");
  ASSERT_NE(data, std::string::npos);
  ASSERT_EQ(le32(f, data + 4), a.frames() * 8);
  ASSERT_EQ(f.size(), data + 8 + a.frames() * 8);
  for (size_t i = 0; i < a.frames(); ++i) {
    float lr[2];
    std::memcpy(lr, f.data() + data + 8 + 8 * i, 8);
    EXPECT_EQ(lr[0], static_cast<float>(a.left[i]));
    EXPECT_EQ(lr[1], static_cast<float>(a.right[i]));
  }
  std::remove(path.c_str());
  EXPECT_FALSE(render::writeWav(testing::TempDir() + "/no/such/folder/x.wav", a, error));
}

TEST(RenderOutput, SummaryMeasuresLevelPitchAndSpectrum) {
  const render::Audio a = sine(440, 0.5, 1.0);
  const render::Summary s = render::analyse(a, 0.0, 1.0);
  EXPECT_NEAR(s.peakDb, -6.02, 0.01);
  EXPECT_NEAR(s.rmsDb, -9.03, 0.02);
  EXPECT_NEAR(s.pitchHz, 440.0, 0.5);
  EXPECT_NEAR(s.centroidHz, 440.0, 20.0);
  EXPECT_NEAR(s.soundEnds, 1.0, 0.001);
  // The 500 Hz octave band holds it, at the sine's RMS level; the others are far below.
  ASSERT_EQ(s.bandDb.size(), static_cast<size_t>(render::kNumBands));
  for (int j = 0; j < render::kNumBands; ++j) {
    if (render::kBandCentres[j] == 500)
      EXPECT_NEAR(s.bandDb[static_cast<size_t>(j)], -9.03, 0.1);
    else
      EXPECT_LT(s.bandDb[static_cast<size_t>(j)], -60.0) << render::kBandCentres[j];
  }
  // A bright wave's pitch is its fundamental, not its strongest partial.
  render::Audio saw = sine(110, 0.1, 0.5);
  for (size_t i = 0; i < saw.frames(); ++i) {
    double v = 0;
    for (int k = 2; k <= 12; ++k) v += 0.3 / k * std::sin(2 * std::numbers::pi * 110 * k * static_cast<double>(i) / 44100.0);
    saw.left[i] += v;
    saw.right[i] += v;
  }
  EXPECT_NEAR(render::analyse(saw, 0.0, 0.5).pitchHz, 110.0, 0.3);
  const render::Summary quiet = render::analyse(sine(440, 0.0, 0.5), 0.0, 0.5);
  EXPECT_EQ(quiet.pitchHz, 0.0);
  EXPECT_LT(quiet.peakDb, -200.0);
}

TEST(RenderOutput, SpectrogramShowsAToneAtItsHeight) {
  const render::Audio a = sine(1000, 0.5, 1.0);
  const std::string path = testing::TempDir() + "/render_test.png";
  std::string error;
  constexpr int W = 64, H = 200;
  ASSERT_TRUE(render::writeSpectrogram(path, a, W, H, error)) << error;
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  // Rows run from half the rate at the top down to 20 Hz, on a logarithmic scale.
  const double lo = std::log(20.0), hi = std::log(22050.0);
  const int expected = static_cast<int>(H - (std::log(1000.0) - lo) / (hi - lo) * H);
  auto brightness = [&](int x, int y) {
    const unsigned char* p = px + 3 * (y * W + x);
    return p[0] + p[1] + p[2];
  };
  int brightest = 0;
  for (int y = 0; y < H; ++y)
    if (brightness(W / 2, y) > brightness(W / 2, brightest)) brightest = y;
  EXPECT_NEAR(brightest, expected, 2);
  EXPECT_GT(brightness(W / 2, brightest), 600);
  EXPECT_LT(brightness(W / 2, H - 5), 60);  // 20 Hz: dark
  stbi_image_free(px);
  std::remove(path.c_str());
  EXPECT_FALSE(render::writeSpectrogram(path, a, 4, 4, error));
}

// ---- rendering ----

render::Settings settings(double tempo = 120.0) {
  render::Settings s;
  s.sampleRate = 44100.0;
  s.tempo = tempo;
  s.resourceFolder = VELKARIS_BUNDLE_RESOURCES;
  return s;
}

bool same(const render::Audio& a, const render::Audio& b) { return a.left == b.left && a.right == b.right; }

TEST(Renderer, MidiFileAndNoteListRenderAlikeAndRepeatably) {
  render::Renderer r(settings());  // the default sound
  const Bytes file = smf(0, 480, {{0x00, 0x90, 69, 100, 0x83, 0x60, 0x80, 69, 0, 0x00, 0xFF, 0x2F, 0x00}});
  const std::string path = testing::TempDir() + "/render_test.mid";
  testsupport::writeBytes(path, file);
  midifile::Song song;
  std::string error;
  ASSERT_TRUE(midifile::readFile(path, song, error)) << error;
  std::remove(path.c_str());
  std::vector<midifile::Event> notes;
  ASSERT_TRUE(render::parseNoteList("69:100:0:0.5", 100, 1.0, notes, error)) << error;

  const render::Audio a = r.render(song.events, 0.8);
  EXPECT_NEAR(render::analyse(a, 0.1, 0.5).pitchHz, 440.0, 0.5);
  EXPECT_LT(render::analyse(a, 0.0, 0.8).soundEnds, 0.6);  // the note-off came at 0.5 s
  r.render(render::chord({40, 50}, 127, 0.3), 0.5);       // leaves nothing behind
  EXPECT_TRUE(same(r.render(notes, 0.8), a));
}

// A rectangle on MG 1, synced to the host at a quarter note, gates the amplifier: the gate opens
// once per beat of the tempo the renderer reports.
TEST(Renderer, TempoDrivesSyncedModulation) {
  for (double tempo : {120.0, 90.0}) {
    render::Renderer r(settings(tempo));
    r.setParameter(85, 1.0);   // Amplifier AM amount
    r.setParameter(86, 14);    // by MG 1 (positive)
    r.setParameter(122, 4);    // Rectangle
    r.setParameter(123, 1);    // synced to the host
    r.setParameter(124, 9);    // 1/4
    const render::Audio a = r.render(render::chord({60}, 100, 4.0), 4.0);
    // Openings: a 5 ms frame loud after a quiet one.
    std::vector<double> opens;
    bool loud = true;
    const size_t frame = 220;
    for (size_t at = 0; at + frame < a.frames(); at += frame) {
      double e = 0;
      for (size_t i = at; i < at + frame; ++i) e += a.left[i] * a.left[i];
      const bool now = e / frame > 1e-4;
      if (now && !loud) opens.push_back(static_cast<double>(at) / a.sampleRate);
      loud = now;
    }
    ASSERT_GE(opens.size(), 3u) << tempo;
    for (size_t k = 1; k < opens.size(); ++k) EXPECT_NEAR(opens[k] - opens[k - 1], 60.0 / tempo, 0.012) << tempo;
  }
}

// Third-octave band levels (dB) of the sound over [from, to) seconds, 50 Hz to 16 kHz.
std::vector<double> bandLevels(const render::Audio& a, double from, double to) {
  constexpr int kFft = 4096;
  const std::vector<double> power = render::powerSpectrum(a, from, to, kFft);
  std::vector<double> levels;
  for (double centre = 50.0; centre < 16000.0; centre *= std::cbrt(2.0)) {
    double sum = 0.0;
    for (size_t k = 1; k < power.size(); ++k) {
      const double hz = static_cast<double>(k) * a.sampleRate / kFft;
      if (hz >= centre / std::pow(2.0, 1.0 / 6) && hz < centre * std::pow(2.0, 1.0 / 6)) sum += power[k];
    }
    levels.push_back(10.0 * std::log10(sum + 1e-15));
  }
  return levels;
}

// How far apart two sounds are: the RMS difference of their band levels in dB, over the bands
// where either is above -80 dB.
double spectralDistanceDb(const std::vector<double>& x, const std::vector<double>& y) {
  double sum = 0.0;
  int n = 0;
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (std::max(x[i], y[i]) < -80.0) continue;
    const double d = std::max(x[i], -100.0) - std::max(y[i], -100.0);
    sum += d * d;
    ++n;
  }
  return n > 0 ? std::sqrt(sum / n) : 0.0;
}

// A MIDI file's program changes in a render: every note plays the program sent before it, as the
// same note does when that program is chosen directly, wherever the change falls (with the note
// at the first sample, a millisecond before the note, between two notes of one block, the last
// of ten in one block) and although each program's tables are built first. Five renders of the
// file are the same to the last bit.
TEST(Renderer, ProgramChangesPlayTheProgramSentAndRenderAlike) {
  const std::string bank = std::string(VELKARIS_BUNDLE_RESOURCES) + "init.fxb";
  constexpr double kFs = 44100.0;
  constexpr int kBlock = 256;
  // The sound before any change: Init (one saw), then programs with short releases and tables of
  // their own: FM Marimba, Slap Resynth Bass, Clav Snap, Digital Bass.
  constexpr int kStart = 63, kMarimba = 40, kSlap = 4, kClav = 31, kBass = 8;
  // Sample positions, as seconds the renderer puts back on those samples.
  auto at = [&](double sample) { return (sample + 0.25) / kFs; };
  std::vector<midifile::Event> events;
  auto pc = [&](double sample, int program) { events.push_back({at(sample), 0xC0, static_cast<uint8_t>(program), 0}); };
  struct Note {
    int key, program, previous;
    double on, off;  // samples
  };
  std::vector<Note> notes;
  auto note = [&](int key, int program, int previous, double on, double off) {
    events.push_back({at(on), 0x90, static_cast<uint8_t>(key), 100});
    events.push_back({at(off), 0x80, static_cast<uint8_t>(key), 0});
    notes.push_back({key, program, previous, on, off});
  };
  // At the first sample, with the note.
  pc(0, kMarimba);
  note(60, kMarimba, kStart, 0, 0.3 * kFs);
  // One millisecond before the note.
  pc(0.45 * kFs, kSlap);
  note(62, kSlap, kMarimba, 0.45 * kFs + 44, 0.75 * kFs);
  // Between the release of one note and the next note, all in one block.
  const double block1 = std::ceil(1.1 * kFs / kBlock) * kBlock;
  note(64, kSlap, kMarimba, 0.8 * kFs, block1 + 10);
  pc(block1 + 60, kClav);
  note(67, kClav, kSlap, block1 + 120, block1 + 0.3 * kFs);
  // Ten changes in one block, the note behind the last.
  const double block2 = std::ceil(1.6 * kFs / kBlock) * kBlock;
  const int tenChanges[10] = {kSlap, kStart, kMarimba, kClav, kSlap, kStart, kClav, kMarimba, kStart, kBass};
  for (int i = 0; i < 10; ++i) pc(block2 + 20 * i, tenChanges[i]);
  note(65, kBass, kStart, block2 + 220, block2 + 0.3 * kFs);
  const double seconds = (block2 + 0.35 * kFs) / kFs;

  render::Settings s = settings();
  s.blockSize = kBlock;
  render::Renderer r(s);
  std::string error;
  ASSERT_TRUE(r.loadBank(bank, kStart, error)) << error;
  // Every change needs tables the program before did not have.
  std::vector<int> tables[64];
  for (int program : {kStart, kMarimba, kSlap, kClav, kBass}) {
    render::Renderer probe(s);
    ASSERT_TRUE(probe.loadBank(bank, program, error)) << error;
    for (int k = 0; k < 3; ++k) tables[program].push_back(probe.instrument().GetParam(Velkaris::kWaveTableParams[k])->Int());
  }
  for (const Note& n : notes) EXPECT_NE(tables[n.program], tables[n.previous]) << n.key;

  const render::Audio first = r.render(events, seconds);
  for (int run = 1; run < 5; ++run) EXPECT_TRUE(same(r.render(events, seconds), first)) << "run " << run;

  // Each note against the same note played by its program, and by the program before the change.
  auto direct = [&](int program, const Note& n) {
    render::Renderer d(s);
    EXPECT_TRUE(d.loadBank(bank, program, error)) << error;
    const double length = (n.off - n.on) / kFs;
    return d.render({{0.0, 0x90, static_cast<uint8_t>(n.key), 100}, {length, 0x80, static_cast<uint8_t>(n.key), 0}},
                    length + 0.05);
  };
  for (const Note& n : notes) {
    const double length = (n.off - n.on) / kFs;
    const std::vector<double> played = bandLevels(first, n.on / kFs + 0.15, n.off / kFs - 0.02);
    const double own = spectralDistanceDb(played, bandLevels(direct(n.program, n), 0.15, length - 0.02));
    const double other = spectralDistanceDb(played, bandLevels(direct(n.previous, n), 0.15, length - 0.02));
    EXPECT_LT(own, 1.5) << "note " << n.key << " of program " << n.program;
    EXPECT_GT(other, 10.0) << "note " << n.key << " of program " << n.program;
  }
}

TEST(Renderer, RefusesBanksAndProgramsThatDoNotLoad) {
  render::Renderer r(settings());
  std::string error;
  EXPECT_FALSE(r.loadBank(testing::TempDir() + "/none.fxb", 0, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(r.loadBank(std::string(VELKARIS_BUNDLE_RESOURCES) + "init.fxb", 64, error));
  EXPECT_FALSE(r.loadProgram(testing::TempDir() + "/none.fxp", error));
}

#ifdef VELKARIS_RENDER_EXE
// The command-line tool without a usable folder for temporary files: it says why and ends with 1,
// and it never falls back to the home it was started with (no settings appear there).
TEST(RenderTool, WithoutATemporaryFolderFailsAndLeavesHomeAlone) {
  const std::string home = testsupport::makeTempDir("render-home");
  const std::string errors = testsupport::makeTempDir("render-err") + "/stderr.txt";
  const std::string notDir = testsupport::writeTemp("render-tmpdir-is-a-file", "x");
  // /proc takes no new folders, not even from root.
  for (const std::string& tmp : {std::string("/nonexistent-velkaris-tmp"), notDir, std::string("/proc")}) {
    SCOPED_TRACE(tmp);
    const std::string envHome = "HOME=" + home, envTmp = "TMPDIR=" + tmp;
    char* env[] = {const_cast<char*>(envHome.c_str()), const_cast<char*>(envTmp.c_str()), nullptr};
    char* argv[] = {const_cast<char*>(VELKARIS_RENDER_EXE), const_cast<char*>("--list"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, VELKARIS_RENDER_EXE, &actions, nullptr, argv, env), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(testsupport::readFile(errors).find("velkaris_render: "), std::string::npos)
        << testsupport::readFile(errors);
    EXPECT_TRUE(std::filesystem::is_empty(home));
  }
}
#endif

}  // namespace
