#include "wdl/privateprofile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string key, value;
};
struct Section {
  std::string name;
  std::vector<Entry> entries;
};
using Profile = std::vector<Section>;

std::recursive_mutex& processLock() {
  static std::recursive_mutex m;
  return m;
}

bool sameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Reads the file; false when it does not exist or cannot be read.
bool readProfile(const char* file, Profile& out) {
  out.clear();
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string line;
  Section* cur = nullptr;
  while (std::getline(in, line)) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      const size_t close = t.find(']');
      const std::string name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      cur = nullptr;
      for (auto& s : out)
        if (sameName(s.name, name.c_str())) cur = &s;
      if (!cur) {
        out.push_back({name, {}});
        cur = &out.back();
      }
      continue;
    }
    const size_t eq = t.find('=');
    if (eq == std::string::npos || !cur) continue;
    const std::string key = trim(t.substr(0, eq));
    const std::string value = trim(t.substr(eq + 1));
    bool found = false;
    for (auto& e : cur->entries)
      if (sameName(e.key, key.c_str())) {  // the first occurrence wins, as on Windows
        found = true;
        break;
      }
    if (!found) cur->entries.push_back({key, value});
  }
  return !in.bad();
}

std::string render(const Profile& p) {
  std::string s;
  for (const auto& sec : p) {
    s += "[" + sec.name + "]\n";
    for (const auto& e : sec.entries) s += e.key + "=" + e.value + "\n";
    s += "\n";
  }
  return s;
}

std::string dirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}
std::string baseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Holds the cross-process lock file for one INI file.
class FileLock {
 public:
  explicit FileLock(const std::string& file) {
    const std::string path = dirOf(file) + "/." + baseOf(file) + ".lock";
    mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (mFd >= 0 && ::flock(mFd, LOCK_EX) != 0) {
      ::close(mFd);
      mFd = -1;
    }
  }
  ~FileLock() {
    if (mFd >= 0) ::close(mFd);  // closing releases the lock
  }
  bool ok() const { return mFd >= 0; }

 private:
  int mFd = -1;
};

bool replaceFile(const std::string& file, const Profile& p) {
  const std::string tmp = dirOf(file) + "/." + baseOf(file) + ".new";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = writeAll(fd, render(p)) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// A batch open on this thread: its file and the profile being edited.
struct Batch {
  std::string file;
  Profile profile;
  bool dirty = false;
  bool failed = false;
  FileLock* lock = nullptr;
};
thread_local Batch* tBatch = nullptr;

// Runs edit on the file's profile and writes it back, unless a batch collects the edits.
bool modify(const char* file, const std::function<void(Profile&)>& edit) {
  if (!file || !*file) return false;
  try {
    std::lock_guard<std::recursive_mutex> g(processLock());
    if (tBatch && tBatch->file == file) {
      edit(tBatch->profile);
      tBatch->dirty = true;
      return !tBatch->failed;
    }
    FileLock lock(file);
    if (!lock.ok()) return false;
    Profile p;
    readProfile(file, p);
    edit(p);
    return replaceFile(file, p);
  } catch (...) {
    return false;
  }
}

Section& sectionOf(Profile& p, const char* name) {
  for (auto& s : p)
    if (sameName(s.name, name)) return s;
  p.push_back({name, {}});
  return p.back();
}

}  // namespace

int GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf,
                            int size, const char* file) {
  if (!buf || size <= 0) return 0;
  std::string value = def ? def : "";
  try {
    std::lock_guard<std::recursive_mutex> g(processLock());
    Profile local;
    const Profile* p = nullptr;
    if (tBatch && file && tBatch->file == file)
      p = &tBatch->profile;
    else if (file && readProfile(file, local))
      p = &local;
    if (p && section && key)
      for (const auto& s : *p)
        if (sameName(s.name, section)) {
          for (const auto& e : s.entries)
            if (sameName(e.key, key)) {
              value = e.value;
              break;
            }
          break;
        }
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
  const std::string v = value ? trim(value) : "";
  return modify(file, [&](Profile& p) {
    Section& s = sectionOf(p, sec.c_str());
    for (auto it = s.entries.begin(); it != s.entries.end(); ++it)
      if (sameName(it->key, k.c_str())) {
        if (remove)
          s.entries.erase(it);
        else
          it->value = v;
        return;
      }
    if (!remove) s.entries.push_back({k, v});
  });
}

bool WritePrivateProfileSection(const char* section, const char* text, const char* file) {
  if (!section) return false;
  const std::string sec = section;
  std::vector<Entry> lines;
  if (text)  // Windows passes "key=value\0key=value\0\0"; one pair per string
    for (const char* t = text; *t; t += std::strlen(t) + 1) {
      const std::string line = t;
      const size_t eq = line.find('=');
      if (eq != std::string::npos) lines.push_back({trim(line.substr(0, eq)), trim(line.substr(eq + 1))});
    }
  return modify(file, [&](Profile& p) { sectionOf(p, sec.c_str()).entries = lines; });
}

WDL_PrivateProfileBatch::WDL_PrivateProfileBatch(const char* file) {
  if (!file || !*file || tBatch) return;  // batches do not nest
  processLock().lock();
  auto* b = new Batch;
  b->file = file;
  b->lock = new FileLock(file);
  b->failed = !b->lock->ok();
  readProfile(file, b->profile);
  tBatch = b;
  mOpen = true;
}

bool WDL_PrivateProfileBatch::commit() {
  if (!mOpen) return false;
  Batch* b = tBatch;
  bool ok = !b->failed;
  if (ok && b->dirty) ok = replaceFile(b->file, b->profile);
  tBatch = nullptr;
  delete b->lock;
  delete b;
  mOpen = false;
  processLock().unlock();
  return ok;
}

WDL_PrivateProfileBatch::~WDL_PrivateProfileBatch() {
  if (mOpen) commit();
}
