#include "iplug/IPlugPresets.h"

#include "iplug/IPlugVST3.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "publish.h"
#include "wdl/safefile.h"

namespace iplug {

size_t WholeCharactersLength(const char* s, size_t n) {
  // The last character's lead byte, at most three continuation bytes back.
  size_t lead = n;
  for (int back = 0; back < 4 && lead > 0; ++back) {
    --lead;
    if ((static_cast<unsigned char>(s[lead]) & 0xC0) != 0x80) break;
  }
  if (lead == n) return n;
  const unsigned char c = static_cast<unsigned char>(s[lead]);
  const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return n - lead < need ? lead : n;
}

size_t CutNameLength(const char* s, size_t len, size_t max) {
  if (len <= max) return len;
  return WholeCharactersLength(s, max);
}

void IPreset::SetName(const char* name) {
  if (!name) name = "";
  // A longer name (banks hold any length) is cut before a character that would not fit whole.
  const size_t n = CutNameLength(name, strnlen(name, kNameSize), kNameSize - 1);
  std::memcpy(mName, name, n);
  mName[n] = 0;
}

// ---- PresetList ----

PresetList::PresetList() {
  for (auto& p : mPresets) p.store(nullptr, std::memory_order_relaxed);
  // An allocation that fails part-way frees the programs already made before the throw leaves.
  try {
    for (auto& p : mPresets) p.store(new IPreset, std::memory_order_relaxed);
  } catch (...) {
    for (auto& p : mPresets) delete p.exchange(nullptr);
    throw;
  }
}

PresetList::~PresetList() {
  for (auto& p : mPresets) delete p.exchange(nullptr);
  Reclaim(true);
}

PresetList::Ref::Ref(const PresetList& list, int i) {
  publish::threadReadEpoch().enter();
  if (Valid(i)) mPreset = list.mPresets[i].load(std::memory_order_seq_cst);
}

PresetList::Ref::~Ref() { publish::threadReadEpoch().leave(); }

std::string PresetList::Name(int i) const {
  Ref r(*this, i);
  return r ? std::string(r->mName) : std::string();
}

bool PresetList::Initialized(int i) const {
  Ref r(*this, i);
  return r && r->mInitialized;
}

IByteChunk PresetList::Chunk(int i) const {
  Ref r(*this, i);
  return r ? r->mChunk : IByteChunk();
}

void PresetList::Replace(int i, IPreset&& p) {
  if (!Valid(i)) return;
  Publish(i, new IPreset(std::move(p)));
}

void PresetList::SetName(int i, const char* name) {
  if (!Valid(i)) return;
  IPreset p;
  {
    Ref r(*this, i);
    p.mInitialized = r->mInitialized;
    p.mChunk = r->mChunk;
  }
  p.SetName(name);
  Publish(i, new IPreset(std::move(p)));
}

void PresetList::SetChunk(int i, IByteChunk&& chunk) {
  if (!Valid(i)) return;
  IPreset p;
  {
    Ref r(*this, i);
    p.mInitialized = r->mInitialized;
    std::memcpy(p.mName, r->mName, sizeof p.mName);
  }
  p.mChunk = std::move(chunk);
  Publish(i, new IPreset(std::move(p)));
}

void PresetList::Publish(int i, const IPreset* p) {
  // The retire record first: a failed allocation then leaves the list as it was, p freed.
  std::unique_ptr<const IPreset> owned(p);
  auto* r = new Retired{nullptr, 0, nullptr};
  const IPreset* old = mPresets[i].exchange(owned.release(), std::memory_order_seq_cst);
  mLastChanged.store(i, std::memory_order_release);
  mRevision.fetch_add(1, std::memory_order_acq_rel);
  if (old) {
    r->preset = old;
    r->tag = publish::retireTag();
    r->next = mRetired.load(std::memory_order_relaxed);
    while (!mRetired.compare_exchange_weak(r->next, r, std::memory_order_acq_rel)) {
    }
  } else {
    delete r;
  }
  Reclaim(false);
}

void PresetList::Reclaim(bool all) {
  // Only one thread sorts the retired list at a time; another simply leaves it for later.
  if (mReclaiming.exchange(true, std::memory_order_acquire)) return;
  Retired* r = mRetired.exchange(nullptr, std::memory_order_acq_rel);
  while (r) {
    Retired* next = r->next;
    if (all || publish::reclaimable(r->tag)) {
      delete r->preset;
      delete r;
    } else {
      r->next = mRetired.load(std::memory_order_relaxed);
      while (!mRetired.compare_exchange_weak(r->next, r, std::memory_order_acq_rel)) {
      }
    }
    r = next;
  }
  mReclaiming.store(false, std::memory_order_release);
}

// ---- files ----

bool WriteFileAtomically(const char* path, const void* data, int64_t size) {
  if (!path || !*path || size < 0 || (size > 0 && !data)) return false;
  std::string target;
  if (!safefile::resolveLinks(path, target)) return false;
  // An existing file keeps its permission bits; a new one is an ordinary user file.
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return false;
  // A name of our own in the target's folder, created exclusively: the creation mode goes through
  // the file-creation mask as for any new file. A long target name is shortened in it, so that
  // every name the folder can hold can also be saved.
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%ld.%d.tmp", static_cast<long>(::getpid()), attempt);
    tmp = safefile::besideName(target, "", suffix);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  const bool written = safefile::writeAll(fd, data, static_cast<size_t>(size));
  return safefile::commitReplace(fd, written, tmp, target, exists ? &old : nullptr);
}

bool OpenFileChunk(const char* path, IByteChunk& out, int64_t maxBytes) {
  if (!path || !*path) return false;
  struct stat st {};
  const int fd = safefile::openRegular(path, &st);
  if (fd < 0) return false;
  if (st.st_size > maxBytes || st.st_size > INT32_MAX) {
    ::close(fd);
    return false;
  }
  // Shared by every copy of the source; closed with the last.
  const std::shared_ptr<int> file(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  IByteChunk data;
  data.FillFrom(
      [file](uint8_t* dst, int64_t n) -> int64_t {
        for (;;) {
          const ssize_t got = ::read(*file, dst, static_cast<size_t>(n));
          if (got < 0 && errno == EINTR) continue;
          return got;  // 0 at the end (also when the file shrank under us), -1 on an error
        }
      },
      st.st_size);
  out = std::move(data);
  return true;
}

uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void PutBE32(IByteChunk& c, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  c.PutBytes(b, 4);
}

void PutChunkHeader(IByteChunk& c) {
  const int32_t magic = 0x70666674;  // "tffp" in memory order
  const int32_t version = 0x00010000;
  c.Put(&magic);
  c.Put(&version);
}

int64_t SkipChunkHeader(const IByteChunk& file, int64_t pos) {
  if (file.InRange(pos, 4) && std::memcmp(file.GetData() + pos, "tffp", 4) == 0)
    return pos + kChunkHeaderSize;
  return pos;
}

namespace {
void PutName28(IByteChunk& c, const char* name) {
  char field[kFXPNameSize] = {};
  // A longer name is cut to at most 27 bytes of whole characters, so that the field always ends
  // with a zero and reads back as text.
  if (name) std::memcpy(field, name, CutNameLength(name, strnlen(name, kFXPNameSize), kFXPNameSize - 1));
  c.PutBytes(field, kFXPNameSize);
}

// The header both file kinds begin with: "CcnK", the size of what follows the size field, the
// kind ("FPCh" or "FBCh") with its format version, the plug-in's id and version.
void PutFileHeader(IByteChunk& f, int64_t sizeAfterSizeField, const char (&kind)[5], uint32_t formatVersion,
                   uint32_t pluginID, int32_t pluginVersion) {
  PutBE32(f, FourCC("CcnK"));
  PutBE32(f, static_cast<uint32_t>(sizeAfterSizeField));
  PutBE32(f, FourCC(kind));
  PutBE32(f, formatVersion);
  PutBE32(f, pluginID);
  PutBE32(f, static_cast<uint32_t>(pluginVersion));
}

std::string Name28(const uint8_t* p) {
  const char* s = reinterpret_cast<const char*>(p);
  size_t n = strnlen(s, kFXPNameSize);
  // A field filled to its end was cut by its writer: keep whole characters only.
  if (n == kFXPNameSize) n = WholeCharactersLength(s, n);
  return std::string(s, n);
}
}  // namespace

IByteChunk BuildFXP(uint32_t pluginID, int32_t pluginVersion, int32_t nParams, const char* name,
                    const IByteChunk& chunk) {
  IByteChunk f;
  PutFileHeader(f, chunk.Size() + kFXPChunkOffset, "FPCh", 1, pluginID, pluginVersion);
  PutBE32(f, static_cast<uint32_t>(nParams));
  PutName28(f, name);
  PutBE32(f, static_cast<uint32_t>(chunk.Size()));
  f.PutBytes(chunk.GetData(), chunk.Size());
  return f;
}

IByteChunk BuildFXB(uint32_t pluginID, int32_t pluginVersion, int32_t nPresets, int32_t current,
                    const IByteChunk& chunk) {
  IByteChunk f;
  PutFileHeader(f, chunk.Size() + kFXBChunkOffset, "FBCh", 2, pluginID, pluginVersion);
  PutBE32(f, static_cast<uint32_t>(nPresets));
  PutBE32(f, static_cast<uint32_t>(current));
  const uint8_t reserved[124] = {};
  f.PutBytes(reserved, sizeof reserved);
  PutBE32(f, static_cast<uint32_t>(chunk.Size()));
  f.PutBytes(chunk.GetData(), chunk.Size());
  return f;
}

namespace {
// The values of a parameter-form record at pos, when all nParams of them are in the file.
bool ReadParamRecord(const IByteChunk& file, int64_t pos, int nParams, FXPContents& out,
                     int64_t& end);
}  // namespace

bool ParseFXPRecord(const IByteChunk& file, int64_t pos, int nParams, FXPContents& out,
                    int64_t& end) {
  if (!file.InRange(pos, kFXPParamOffset)) return false;
  const uint8_t* p = file.GetData() + pos;
  if (ReadBE32(p) != FourCC("CcnK") || ReadBE32(p + 8) != FourCC("FxCk") || ReadBE32(p + 12) != 1 ||
      ReadBE32(p + 24) != static_cast<uint32_t>(nParams))
    return false;
  return ReadParamRecord(file, pos, nParams, out, end);
}

namespace {
bool ReadParamRecord(const IByteChunk& file, int64_t pos, int nParams, FXPContents& out,
                     int64_t& end) {
  // A record shorter than its values is refused whole: no value is made up.
  if (nParams < 0 || !file.InRange(pos, kFXPParamOffset + int64_t{4} * nParams)) return false;
  const uint8_t* p = file.GetData() + pos;
  FXPContents c;
  c.form = FXPContents::kParams;
  c.name = Name28(p + 28);
  c.values.resize(static_cast<size_t>(nParams));
  for (int i = 0; i < nParams; ++i) {
    const uint32_t bits = ReadBE32(p + kFXPParamOffset + 4 * i);
    std::memcpy(&c.values[i], &bits, 4);
    // No writer stores a value that is no number: the record is damaged, and refused whole.
    if (!std::isfinite(c.values[i])) return false;
  }
  end = pos + kFXPParamOffset + int64_t{4} * nParams;
  out = std::move(c);
  return true;
}
}  // namespace

bool ParseFXP(const IByteChunk& file, uint32_t pluginID, int nParams, FXPContents& out) {
  if (!file.InRange(0, kFXPParamOffset)) return false;
  const uint8_t* p = file.GetData();
  if (ReadBE32(p) != FourCC("CcnK") || ReadBE32(p + 12) != 1 || ReadBE32(p + 16) != pluginID)
    return false;
  const uint32_t form = ReadBE32(p + 8);
  if (form == FourCC("FPCh")) {
    if (!file.InRange(kFXPChunkOffset, 0)) return false;
    out.form = FXPContents::kChunk;
    out.name = Name28(file.GetData() + 28);  // the check above may have read on
    out.chunkPos = SkipChunkHeader(file, kFXPChunkOffset);
    out.values.clear();
    return true;
  }
  if (form == FourCC("FxCk")) {
    // The parameter form: the values stand in parameter order from offset 56; the file's own
    // count is not looked at, as long as the file holds a value for every parameter.
    int64_t end = 0;
    return ReadParamRecord(file, 0, nParams, out, end);
  }
  return false;
}

}  // namespace iplug
