#pragma once
// The framework's program list and its files: 64 programs (a name and the plug-in's state bytes
// each), program files (.fxp) and bank files (.fxb) in their chunk and parameter forms, and the
// safe file writing and bounded file reading they use.
//
// Threads: the list is written by the main thread (editor, host, files) and by the plug-in's
// worker (a MIDI program change recalls a program, and may fill an empty one), one at a time
// under the plug-in's state lock, and read from any thread. Each program
// is an immutable snapshot published through an atomic pointer; a replaced snapshot is retired and
// freed only once no reader can still hold it (publish.h). Readers hold a `PresetList::Ref` for
// the short time they look at a program.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "iplug/IPlugStructs.h"

namespace iplug {

// Names are UTF-8 text in fields of fixed size: a name that does not fit is cut before the first
// character that would not fit whole, never inside one.
// The number of bytes of s[0, len) to keep within max bytes (len itself when it fits).
size_t CutNameLength(const char* s, size_t len, size_t max);
// n without a character that the end of s[0, n) cuts short (for a field that was filled to its
// end by a writer that cut without looking).
size_t WholeCharactersLength(const char* s, size_t n);

// One program. Immutable once published.
struct IPreset {
  static constexpr int kNameSize = 256;  // name field, terminator included
  bool mInitialized = false;
  char mName[kNameSize] = "empty";
  IByteChunk mChunk;

  void SetName(const char* name);  // copies at most 255 bytes and terminates
};

class PresetList {
 public:
  static constexpr int kNumPresets = 64;

  PresetList();
  ~PresetList();
  PresetList(const PresetList&) = delete;
  PresetList& operator=(const PresetList&) = delete;

  // A consistent look at program i while the Ref lives (null for an index out of range).
  class Ref {
   public:
    Ref(const PresetList& list, int i);
    ~Ref();
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    const IPreset* get() const { return mPreset; }
    const IPreset* operator->() const { return mPreset; }
    explicit operator bool() const { return mPreset != nullptr; }

   private:
    const IPreset* mPreset = nullptr;
  };

  static bool Valid(int i) { return i >= 0 && i < kNumPresets; }

  // Copies of program i's fields (defaults for an index out of range).
  std::string Name(int i) const;
  bool Initialized(int i) const;
  IByteChunk Chunk(int i) const;

  // Replaces program i with p (ignored for an index out of range).
  void Replace(int i, IPreset&& p);
  // Replaces program i's name only.
  void SetName(int i, const char* name);
  // Replaces program i's state only; the initialised flag stays as it is unless given.
  void SetChunk(int i, IByteChunk&& chunk);

  // Grows with every change of a program (name, state, flag).
  uint64_t Revision() const { return mRevision.load(std::memory_order_acquire); }
  // The program the last change was made to (-1 before any).
  int LastChanged() const { return mLastChanged.load(std::memory_order_acquire); }

  int Current() const { return mCurrent.load(std::memory_order_relaxed); }
  void SetCurrent(int i) {
    if (Valid(i)) mCurrent.store(i, std::memory_order_relaxed);
  }

 private:
  struct Retired {
    const IPreset* preset;
    uint64_t tag;
    Retired* next;
  };
  void Publish(int i, const IPreset* p);
  void Reclaim(bool all);

  std::atomic<const IPreset*> mPresets[kNumPresets];
  std::atomic<int> mCurrent{0};
  std::atomic<uint64_t> mRevision{0};
  std::atomic<int> mLastChanged{-1};
  // Retired snapshots: any writer thread pushes, whoever wins the flag frees what is no longer held.
  std::atomic<Retired*> mRetired{nullptr};
  std::atomic<bool> mReclaiming{false};
};

// ---- files ----

// Writes the bytes to a temporary file in the target's folder and renames it over the target only
// after the whole write succeeded and was flushed; on any failure the target is untouched and the
// temporary file removed. A symbolic link is followed: its target is replaced and the link stays.
// An existing file keeps its permission bits; a new one gets 0666 less the file-creation mask.
bool WriteFileAtomically(const char* path, const void* data, int64_t size);
// Opens a regular file of at most maxBytes as a chunk that is read only as far as its reader
// reaches (IByteChunk::FillFrom): a reader that refuses a damaged length field does so before the
// bytes behind it are read. False (out untouched) when it cannot be opened or is larger.
bool OpenFileChunk(const char* path, IByteChunk& out, int64_t maxBytes);

// Largest program or bank file we open: three full user waves in each of 64 programs fit well.
constexpr int64_t kMaxPresetFileSize = int64_t{256} << 20;

// Big-endian helpers for the file headers.
uint32_t ReadBE32(const uint8_t* p);
void PutBE32(IByteChunk& c, uint32_t v);

// The version header in front of every chunk inside a program or bank file: "tffp", 00 00 01 00.
constexpr int kChunkHeaderSize = 8;
void PutChunkHeader(IByteChunk& c);
// Where the chunk's own bytes start: behind the header when there is one.
int64_t SkipChunkHeader(const IByteChunk& file, int64_t pos);

constexpr int kFXPNameSize = 28;
constexpr int kFXPChunkOffset = 60;
constexpr int kFXBChunkOffset = 160;
constexpr int kFXPParamOffset = 56;
constexpr int kFXBParamOffset = 156;

// A program file: the chunk form holding state bytes (already with their version header).
IByteChunk BuildFXP(uint32_t pluginID, int32_t pluginVersion, int32_t nParams, const char* name,
                    const IByteChunk& chunk);
// A bank file: the chunk form holding the bank chunk (already with its version header).
IByteChunk BuildFXB(uint32_t pluginID, int32_t pluginVersion, int32_t nPresets, int32_t current,
                    const IByteChunk& chunk);

// A program file's contents as read, nothing applied yet.
struct FXPContents {
  enum Form { kChunk, kParams } form = kChunk;
  std::string name;               // up to the first zero of the 28-byte field
  int64_t chunkPos = 0;           // kChunk: where the state begins in the file
  std::vector<float> values;      // kParams: normalised values, in parameter order
};
// Checks the header ("CcnK", version 1, the plug-in's ID) and the form. For the parameter form the
// file must hold nParams values, whatever its own count says. False for anything else.
bool ParseFXP(const IByteChunk& file, uint32_t pluginID, int nParams, FXPContents& out);

// One parameter-form program record inside an "FxBk" bank, read from offset pos; its count must
// be nParams.
bool ParseFXPRecord(const IByteChunk& file, int64_t pos, int nParams, FXPContents& out,
                    int64_t& end);

}  // namespace iplug
