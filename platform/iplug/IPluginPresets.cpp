#include "iplug/IPluginPresets.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace iplug {

IPluginPresets::IPluginPresets(const InstanceInfo& info, const Config& config)
    : IPlugVST3(info, config) {}

IPluginPresets::~IPluginPresets() = default;

int32_t IPluginPresets::FileVersion() const {
  const int v = GetConfig().vendorVersion;
  return ((v >> 16) & 0xFFFF) * 10000 + ((v >> 8) & 0xFF) * 100 + (v & 0xFF);
}

const char* IPluginPresets::GetPresetName(int idx) const {
  // A copy per thread: the program may be renamed on another thread meanwhile.
  thread_local char name[IPreset::kNameSize];
  name[0] = 0;
  PresetList::Ref r(mPresetList, idx);
  if (r) std::memcpy(name, r->mName, sizeof name);
  return name;
}

bool IPluginPresets::RestorePreset(int idx) {
  const auto lock = LockState();
  if (!RecallPreset(idx)) return false;
  OnPresetsModified();
  return true;
}

bool IPluginPresets::RecallPreset(int idx) {
  if (!PresetList::Valid(idx)) return false;
  const auto lock = LockState();
  if (!mPresetList.Initialized(idx)) {
    // An empty program takes the current sound under a new "user preset" name.
    int n = 1;
    for (int i = 0; i < PresetList::kNumPresets; ++i)
      if (mPresetList.Name(i).find("user preset") != std::string::npos) ++n;
    IPreset p;
    p.mInitialized = true;
    std::snprintf(p.mName, sizeof p.mName, "%s %d", "user preset", n);
    if (!SerializeState(p.mChunk)) return false;
    mPresetList.Replace(idx, std::move(p));
  } else {
    // A copy, so that no read section stays open around the wave-table builds that applying
    // the state starts (they could not recycle their buffers inside one).
    const IByteChunk state = mPresetList.Chunk(idx);
    if (UnserializeState(state, 0) < 1) return false;
  }
  mPresetList.SetCurrent(idx);
  return true;
}

void IPluginPresets::ModifyCurrentPreset(const char* name) {
  const auto lock = LockState();
  const int cur = mPresetList.Current();
  IByteChunk chunk;
  SerializeState(chunk);
  IPreset p;
  p.mInitialized = mPresetList.Initialized(cur);
  if (name && *name)
    p.SetName(name);
  else
    p.SetName(mPresetList.Name(cur).c_str());
  p.mChunk = std::move(chunk);
  mPresetList.Replace(cur, std::move(p));
}

bool IPluginPresets::SerializePresets(IByteChunk& chunk) const {
  for (int i = 0; i < PresetList::kNumPresets; ++i) {
    PresetList::Ref r(mPresetList, i);
    chunk.PutStr(r->mName);
    const uint8_t init = r->mInitialized ? 1 : 0;
    chunk.Put(&init);
    if (init) chunk.PutBytes(r->mChunk.GetData(), r->mChunk.Size());
  }
  return chunk.Size() > 0;
}

int IPluginPresets::UnserializePresets(const IByteChunk& chunk, int startPos) {
  const auto lock = LockState();
  // Read and check every program first; only a whole bank changes the list.
  std::vector<IPreset> bank(PresetList::kNumPresets);
  int pos = startPos;
  int lastInitialized = -1;
  for (int i = 0; i < PresetList::kNumPresets; ++i) {
    IPreset& p = bank[i];
    int32_t len = 0;
    if (chunk.Get(&len, pos) < 0) return -1;
    pos += 4;
    if (len > 0) {
      // A name longer than any we store marks a damaged bank: refused before its bytes are read,
      // so a bank that claims (or really carries) a huge name costs nothing to turn away.
      if (len > kMaxStoredNameBytes || !chunk.InRange(pos, len)) return -1;
      const char* s = reinterpret_cast<const char*>(chunk.GetData() + pos);
      // Up to the first zero, and at most what the name field holds, in whole characters.
      const size_t n = CutNameLength(s, strnlen(s, static_cast<size_t>(len)), IPreset::kNameSize - 1);
      std::memcpy(p.mName, s, n);
      p.mName[n] = 0;
      pos += len;
    } else {
      p.mName[0] = 0;
    }
    uint8_t init = 0;
    if (chunk.Get(&init, pos) < 0) return -1;
    pos += 1;
    p.mInitialized = init != 0;
    if (p.mInitialized) {
      pos = NormalizeState(chunk, pos, p.mChunk);
      if (pos < 0) return -1;
      lastInitialized = i;
    }
  }
  const int cur = mPresetList.Current();
  // An empty current program takes the sound of the bank's last program, which reading the bank
  // program by program would have left in the parameters.
  if (!bank[cur].mInitialized && lastInitialized >= 0) UnserializeState(bank[lastInitialized].mChunk, 0);
  for (int i = 0; i < PresetList::kNumPresets; ++i) mPresetList.Replace(i, std::move(bank[i]));
  RestorePreset(cur);
  return pos;
}

bool IPluginPresets::SavePresetAsFXP(const char* path) const {
  if (!path || !*path) return false;
  IByteChunk file;
  {
    // One consistent sound: no recall runs while it is gathered (the file is written after).
    const auto lock = LockState();
    IByteChunk chunk;
    PutChunkHeader(chunk);
    if (!SerializeState(chunk)) return false;
    file = BuildFXP(GetConfig().uniqueID, FileVersion(), NParams(),
                    GetPresetName(GetCurrentPresetIdx()), chunk);
  }
  return WriteFileAtomically(path, file.GetData(), file.Size());
}

bool IPluginPresets::SaveBankAsFXB(const char* path) const {
  if (!path || !*path) return false;
  IByteChunk file;
  {
    const auto lock = LockState();
    IByteChunk chunk;
    PutChunkHeader(chunk);
    if (!SerializePresets(chunk)) return false;
    file = BuildFXB(GetConfig().uniqueID, FileVersion(), PresetList::kNumPresets,
                    GetCurrentPresetIdx(), chunk);
  }
  return WriteFileAtomically(path, file.GetData(), file.Size());
}

void IPluginPresets::ApplyNormalizedValues(const FXPContents& c) {
  for (int i = 0; i < NParams() && i < static_cast<int>(c.values.size()); ++i)
    GetParam(i)->SetNormalized(c.values[i]);
}

bool IPluginPresets::LoadPresetFromFXP(const char* path) {
  IByteChunk file;
  return OpenFileChunk(path, file, kMaxPresetFileSize) && LoadPresetFromFXPData(file);
}

bool IPluginPresets::LoadBankFromFXB(const char* path) {
  IByteChunk file;
  return OpenFileChunk(path, file, kMaxPresetFileSize) && LoadBankFromFXBData(file);
}

bool IPluginPresets::LoadPresetFromFXPData(const IByteChunk& file) {
  const auto lock = LockState();
  FXPContents c;
  if (!ParseFXP(file, GetConfig().uniqueID, NParams(), c)) return false;
  if (c.form == FXPContents::kChunk) {
    // The state reader applies nothing from a state that is not whole.
    if (c.chunkPos > INT32_MAX || UnserializeState(file, static_cast<int>(c.chunkPos)) < 0)
      return false;
  } else {
    ApplyNormalizedValues(c);
  }
  ModifyCurrentPreset(c.name.c_str());
  RestorePreset(GetCurrentPresetIdx());
  InformHostOfPresetChange();
  return true;
}

bool IPluginPresets::LoadBankFromFXBData(const IByteChunk& file) {
  const auto lock = LockState();
  if (!file.InRange(0, kFXBParamOffset)) return false;
  const uint8_t* p = file.GetData();
  if (ReadBE32(p) != FourCC("CcnK") || ReadBE32(p + 16) != GetConfig().uniqueID) return false;
  const uint32_t form = ReadBE32(p + 8);
  if (form == FourCC("FBCh")) {
    if (!file.InRange(kFXBChunkOffset, 0)) return false;
    const int64_t pos = SkipChunkHeader(file, kFXBChunkOffset);
    if (UnserializePresets(file, static_cast<int>(pos)) < 0) return false;
    InformHostOfPresetChange();
    return true;
  }
  if (form == FourCC("FxBk")) {
    const uint32_t count = ReadBE32(p + 24);
    const uint32_t current = ReadBE32(p + 28);
    // A bank of no programs would load nothing and still report success.
    if (count == 0 || count > PresetList::kNumPresets || current >= PresetList::kNumPresets) return false;
    std::vector<FXPContents> records(count);
    int64_t pos = kFXBParamOffset;
    for (uint32_t i = 0; i < count; ++i)
      if (!ParseFXPRecord(file, pos, NParams(), records[i], pos)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const int idx = static_cast<int>(i);
      RestorePreset(idx);
      ApplyNormalizedValues(records[i]);
      IByteChunk state;
      SerializeState(state);
      mPresetList.SetChunk(idx, std::move(state));
      if (!records[i].name.empty()) mPresetList.SetName(idx, records[i].name.c_str());
    }
    RestorePreset(static_cast<int>(current));
    InformHostOfPresetChange();
    return true;
  }
  return false;
}

}  // namespace iplug
