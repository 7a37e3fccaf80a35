#pragma once
// Our tuning library: Scala scales (.scl) and keyboard mappings (.kbm) through TUN::CSCL_Import,
// AnaMark tunings (.tun) through TUN::CSingleScale. Written from the public file formats.
//
// Every reader parses into a temporary and commits only on success, so a file that fails leaves the
// object as it was. Readers never throw and bound every count, so any byte sequence is safe input.
// Reading a scale held in memory (the built-in scale texts) does not allocate.
#include <cstdint>
#include <string>
#include <string_view>

namespace TUN {

constexpr int kNotes = 128;
// Limits on what a file may declare; beyond them a file is refused rather than truncated.
constexpr int kMaxScaleDegrees = 1024;
constexpr int kMaxMapSize = 1024;
constexpr int kMaxMapDegree = 1000000;
constexpr double kMaxAbsCents = 1000000.0;
constexpr long kMaxFileBytes = 1 << 20;
// The frequency of MIDI note 0 in equal temperament at 440 Hz: the base of .tun [Tuning] cents.
constexpr double kNote0Hz = 8.1757989156437073336;

// Lines of a text held in memory. Lines end at LF, CR LF or a lone CR; the end marks are not part
// of the line. The text must outlive the parser.
class CStringParser {
 public:
  explicit CStringParser(std::string_view text) : mText(text) {}
  // The next line; false at the end of the text.
  bool GetLine(std::string_view& line);

 private:
  std::string_view mText;
  size_t mPos = 0;
};

// 128 note frequencies and the keyboard mapping from MIDI note to note index. A fresh object holds
// equal temperament at 440 Hz and the identity mapping.
class CSingleScale {
 public:
  CSingleScale();

  // Reads an AnaMark .tun file. Returns > 0 on success, 0 when the file cannot be read or parsed
  // (the object is then unchanged).
  long Read(const char* path);
  long ReadFromText(std::string_view text);

  // Index into the 128 note frequencies for a MIDI note; always 0 .. 127 (notes outside 0 .. 127
  // are clamped).
  int MapMIDI2Scale(int note) const;
  double GetMIDINoteFreqHz(int index) const;
  void SetMIDINoteFreqHz(int index, double hz);
  void ResetKeyboardMapping();

  // The "Description" text of the file's [Info] section ("" when it has none).
  const std::string& GetDescription() const { return mDescription; }

  // When a .tun file holds both an [Exact Tuning] and a [Functional Tuning], nonzero takes the exact
  // one, zero the functional one.
  uint8_t preferExactTuning = 0;

 private:
  double mFreq[kNotes];
  uint8_t mMap[kNotes];
  std::string mDescription;
};

// A Scala scale and keyboard mapping. Kept between reads, so a mapping read later applies to the
// scale in force and a scale read later uses the mapping in force.
class CSCL_Import {
 public:
  CSCL_Import();

  // The default mapping: 12 keys per pattern, notes 0 .. 127, degree 0 on notes 0, 12, 24 ...,
  // note 69 at 440 Hz, identity entries. It repeats at a pure 1200-cent octave whatever the scale's
  // last degree is, so a scale used without a keyboard mapping keeps the keyboard's octaves.
  void ResetMapping();
  // The default scale "Equal tempered (Default)": 128 degrees of 100, 200, ... cents.
  void ResetTuning();

  // Scala scale. From a file, an empty description becomes the file's name.
  bool ReadSCL(CStringParser& parser);
  bool ReadSCL(const char* path);
  // Scala keyboard mapping.
  bool ReadKBM(CStringParser& parser);
  bool ReadKBM(const char* path);

  // Writes the scale through the mapping into the scale object's 128 frequencies (and gives it the
  // identity keyboard mapping). Notes outside the mapping's first .. last and unmapped keys keep the
  // frequencies the object held.
  void SetSingleScale(CSingleScale& scale) const;

  const char* GetDescription() const { return mScale.description; }
  int GetNumDegrees() const { return mScale.count; }
  // Cents of degree k (1 .. count); 0 for degree 0 and outside.
  double GetDegreeCents(int k) const {
    return (k >= 1 && k <= mScale.count) ? mScale.cents[k - 1] : 0.0;
  }

  struct Scale {
    char description[512];
    int count;                       // degrees 1 .. count
    double cents[kMaxScaleDegrees];  // cents[k - 1] is degree k; the last one is the period
  };
  struct Mapping {
    int size;  // 0: linear, every key one degree above the one below it
    int first, last, middle, reference;
    double referenceHz;
    int octaveDegree;  // 0: the scale's period
    bool pureOctave;   // the default mapping: 1200 cents per pattern
    int entriesUsed;                 // entries given; keys beyond them are unmapped
    int32_t entries[kMaxMapSize];  // scale degree, or -1 for an unmapped key
  };

 private:
  double degreeCents(long long degree) const;
  bool keyCents(int key, double& cents) const;

  Scale mScale;
  Mapping mMapping;
};

}  // namespace TUN
