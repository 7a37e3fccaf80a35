#include "wdl/privateprofile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wdl/safefile.h"

namespace {

// Names match without regard to (ASCII) case: the index keys are folded to lower case.
std::string fold(std::string_view s) {
  std::string f(s);
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return f;
}

struct Entry {
  std::string key, value;
};

// One section with an index over its keys, so that a lookup does not grow with the section.
struct Section {
  std::string name;
  std::vector<Entry> entries;
  std::unordered_map<std::string, size_t> index;

  const Entry* find(const char* key) const {
    const auto it = index.find(fold(key));
    return it == index.end() ? nullptr : &entries[it->second];
  }
  // Adds the key unless the section has it already (the first occurrence wins, as on Windows).
  void add(const std::string& key, const std::string& value) {
    if (index.emplace(fold(key), entries.size()).second) entries.push_back({key, value});
  }
  void set(const std::string& key, const std::string& value) {
    const auto it = index.find(fold(key));
    if (it != index.end())
      entries[it->second].value = value;
    else
      add(key, value);
  }
  void remove(const std::string& key) {
    const auto it = index.find(fold(key));
    if (it == index.end()) return;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(it->second));
    reindex();
  }
  void assign(const std::vector<Entry>& lines) {
    entries.clear();
    index.clear();
    for (const auto& e : lines) add(e.key, e.value);
  }
  void reindex() {
    index.clear();
    for (size_t i = 0; i < entries.size(); ++i) index.emplace(fold(entries[i].key), i);
  }
};

struct Profile {
  std::vector<Section> sections;
  std::unordered_map<std::string, size_t> index;

  const Section* find(const char* name) const {
    const auto it = index.find(fold(name));
    return it == index.end() ? nullptr : &sections[it->second];
  }
  Section& get(const std::string& name) {
    const auto [it, added] = index.emplace(fold(name), sections.size());
    if (added) sections.push_back({name, {}, {}});
    return sections[it->second];
  }
};

std::recursive_mutex& processLock() {
  static std::recursive_mutex m;
  return m;
}

std::string_view trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

void parse(std::string_view text, Profile& out) {
  out = Profile();
  Section* cur = nullptr;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view t = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      const size_t close = t.find(']');
      cur = &out.get(std::string(trim(t.substr(1, close == std::string_view::npos ? close : close - 1))));
      continue;
    }
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos || !cur) continue;
    cur->add(std::string(trim(t.substr(0, eq))), std::string(trim(t.substr(eq + 1))));
  }
}

// Far beyond any settings file; a larger one is not read (and so not rewritten).
constexpr int64_t kMaxFileBytes = int64_t{64} << 20;

enum class ReadResult { kRead, kMissing, kFailed };

// Reads and parses the file. kMissing only when nothing is there; a file that exists but cannot be
// read (permissions, an I/O error, no regular file) is kFailed, never taken for an empty one.
ReadResult readProfile(const char* file, Profile& out, struct stat* st = nullptr) {
  out = Profile();
  std::string text;
  if (!safefile::readRegular(file, text, kMaxFileBytes, st))
    return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  parse(text, out);
  return ReadResult::kRead;
}

// ---- the parsed files kept in memory ----
// A read of one key looks at the file's identity (stat) and parses the file again only when it
// changed on disk, so that reading all the settings parses the file once, however large, and
// instances still see one another's writes.

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

struct Kept {
  std::string file;
  struct stat identity {};
  std::shared_ptr<const Profile> profile;
};
// A few files at most (instances share one); the oldest goes first.
constexpr size_t kKeptFiles = 4;
std::vector<Kept>& keptFiles() {
  static std::vector<Kept> kept;
  return kept;
}

void forget(const std::string& file) {
  auto& kept = keptFiles();
  for (size_t i = 0; i < kept.size(); ++i)
    if (kept[i].file == file) {
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// The parsed file as it is now on disk; null when it is missing or cannot be read.
std::shared_ptr<const Profile> currentProfile(const char* file) {
  struct stat now {};
  if (::stat(file, &now) != 0) {
    forget(file);
    return nullptr;
  }
  auto& kept = keptFiles();
  for (const auto& k : kept)
    if (k.file == file && sameFile(k.identity, now)) return k.profile;
  forget(file);
  auto p = std::make_shared<Profile>();
  struct stat identity {};
  if (readProfile(file, *p, &identity) != ReadResult::kRead) return nullptr;
  if (kept.size() >= kKeptFiles) kept.erase(kept.begin());
  kept.push_back({file, identity, p});
  return p;
}

// Opens one of our own files beside the INI file ("." + name + suffix): never through a link, and
// created exclusively when missing. A link found there is not ours; it is removed, never followed.
int openOwnFile(const std::string& path, int flags) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (flags & O_TRUNC) {
      // A fresh file every time: whatever a crashed writer or anyone else left there goes first.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0 || errno != EEXIST) return fd;
      continue;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
      ::close(fd);
      return -1;
    }
    if (errno == EEXIST) continue;  // another process created it just now
    struct stat st {};
    if (errno != ELOOP || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
    if (::unlink(path.c_str()) != 0) return -1;
  }
  return -1;
}

// Holds the cross-process lock file for one INI file.
class FileLock {
 public:
  explicit FileLock(const std::string& file) {
    mFd = openOwnFile(safefile::besideName(file, ".", ".lock"), O_RDWR);
    if (mFd >= 0 && ::flock(mFd, LOCK_EX) != 0) {
      ::close(mFd);
      mFd = -1;
    }
  }
  ~FileLock() {
    if (mFd >= 0) ::close(mFd);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool ok() const { return mFd >= 0; }

 private:
  int mFd = -1;
};

std::string render(const Profile& p) {
  std::string s;
  for (const auto& sec : p.sections) {
    s += "[" + sec.name + "]\n";
    for (const auto& e : sec.entries) s += e.key + "=" + e.value + "\n";
    s += "\n";
  }
  return s;
}

// The file that a write replaces: the INI file itself, or the existing file that a link there
// points to (a settings file kept elsewhere stays where it is, and the link stays a link). False
// for a link that leads nowhere: nothing is created at the end of a link.
bool writeTarget(const std::string& file, std::string& target) {
  if (!safefile::resolveLinks(file, target)) return false;
  if (target == file) return true;
  struct stat st {};
  return ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes the profile to a new file beside the target and renames it over the target.
bool replaceFile(const std::string& target, const Profile& p) {
  const std::string tmp = safefile::besideName(target, ".", ".new");
  const int fd = openOwnFile(tmp, O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  const std::string text = render(p);
  const bool written = safefile::writeAll(fd, text.data(), text.size());
  // An existing file keeps its permission bits.
  struct stat old {};
  const bool exists = written && ::stat(target.c_str(), &old) == 0;
  return safefile::commitReplace(fd, written, tmp, target, exists ? &old : nullptr);
}

// A batch open on this thread: its file and the profile being edited.
struct Batch {
  std::string file;
  std::string target;
  Profile profile;
  bool dirty = false;
  bool failed = false;
  std::unique_ptr<FileLock> lock;
};
thread_local Batch* tBatch = nullptr;

// Locks the file and reads what a write will replace. False when the file cannot be read: a
// rewrite from nothing would lose every other setting in it.
bool beginRewrite(const std::string& file, std::string& target, Profile& p) {
  if (!writeTarget(file, target)) return false;
  return readProfile(target.c_str(), p) != ReadResult::kFailed;
}

// Runs edit on the file's profile and writes it back, unless a batch collects the edits.
bool modify(const char* file, const std::function<void(Profile&)>& edit) {
  if (!file || !*file) return false;
  try {
    std::lock_guard<std::recursive_mutex> g(processLock());
    if (tBatch && tBatch->file == file) {
      if (tBatch->failed) return false;
      edit(tBatch->profile);
      tBatch->dirty = true;
      return true;
    }
    FileLock lock(file);
    if (!lock.ok()) return false;
    std::string target;
    Profile p;
    if (!beginRewrite(file, target, p)) return false;
    edit(p);
    forget(file);
    return replaceFile(target, p);
  } catch (...) {
    return false;
  }
}

}  // namespace

int GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf,
                            int size, const char* file) {
  if (!buf || size <= 0) return 0;
  std::string value = def ? def : "";
  try {
    std::lock_guard<std::recursive_mutex> g(processLock());
    std::shared_ptr<const Profile> kept;
    const Profile* p = nullptr;
    if (tBatch && file && tBatch->file == file) {
      p = &tBatch->profile;
    } else if (file && *file) {
      kept = currentProfile(file);
      p = kept.get();
    }
    if (p && section && key)
      if (const Section* s = p->find(section))
        if (const Entry* e = s->find(key)) value = e->value;
  } catch (...) {
  }
  const size_t n = std::min(value.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, value.data(), n);
  buf[n] = 0;
  return static_cast<int>(n);
}

int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file) {
  char buf[64];
  if (GetPrivateProfileString(section, key, "", buf, sizeof buf, file) == 0) return def;
  return static_cast<int>(std::strtol(buf, nullptr, 10));
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
  if (!section || !key) return false;
  const std::string sec = section, k = key;
  const bool remove = value == nullptr;
  const std::string v = value ? std::string(trim(value)) : "";
  return modify(file, [&](Profile& p) {
    Section& s = p.get(sec);
    if (remove)
      s.remove(k);
    else
      s.set(k, v);
  });
}

bool WritePrivateProfileSection(const char* section, const char* text, const char* file) {
  if (!section) return false;
  const std::string sec = section;
  std::vector<Entry> lines;
  if (text)  // Windows passes "key=value\0key=value\0\0"; one pair per string
    for (const char* t = text; *t; t += std::strlen(t) + 1) {
      const std::string_view line = t;
      const size_t eq = line.find('=');
      if (eq != std::string_view::npos)
        lines.push_back({std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1)))});
    }
  return modify(file, [&](Profile& p) { p.get(sec).assign(lines); });
}

WDL_PrivateProfileBatch::WDL_PrivateProfileBatch(const char* file) {
  if (!file || !*file || tBatch) return;  // batches do not nest
  processLock().lock();
  auto* b = new Batch;
  b->file = file;
  try {
    b->lock = std::make_unique<FileLock>(file);
    b->failed = !b->lock->ok() || !beginRewrite(file, b->target, b->profile);
  } catch (...) {
    b->failed = true;
  }
  tBatch = b;
  mOpen = true;
}

bool WDL_PrivateProfileBatch::commit() {
  if (!mOpen) return false;
  Batch* b = tBatch;
  bool ok = !b->failed;
  if (ok && b->dirty) {
    forget(b->file);
    try {
      ok = replaceFile(b->target, b->profile);
    } catch (...) {
      ok = false;
    }
  }
  tBatch = nullptr;
  delete b;
  mOpen = false;
  processLock().unlock();
  return ok;
}

WDL_PrivateProfileBatch::~WDL_PrivateProfileBatch() {
  if (mOpen) commit();
}
