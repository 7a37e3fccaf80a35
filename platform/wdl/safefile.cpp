/*
 * Provides POSIX file helpers for paths that come from settings. They open and read only regular
 * files without blocking on pipes or devices, follow symbolic links by hand, name temporary files
 * beside a target within the name limit, and write a file and then rename it into place.
 * readRegular builds on openRegular. The write path is writeAll into a file named by besideName,
 * finished by commitReplace.
 */
#include "wdl/safefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace safefile {

int openRegular(const char* path, struct stat* st) {
  if (!path || !*path) {
    errno = ENOENT;
    return -1;
  }
  // Non-blocking: opening a named pipe for reading would otherwise wait for a writer for ever.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat s {};
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_size < 0) {
    // When fstat itself fails, s stays zeroed and is not regular, so that case reports EINVAL as
    // well; errno is saved before close, which may change it.
    const int err = S_ISREG(s.st_mode) ? errno : EINVAL;
    ::close(fd);
    errno = err;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (st) *st = s;
  return fd;
}

bool readRegular(const char* path, std::string& out, int64_t maxBytes, struct stat* identity) {
  struct stat st {};
  const int fd = openRegular(path, &st);
  if (fd < 0) return false;
  // The size is checked before any memory is allocated, so an oversized file costs only the open.
  if (st.st_size > maxBytes) {
    ::close(fd);
    errno = EFBIG;
    return false;
  }
  std::string data;
  data.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  int err = 0;
  // Partial reads accumulate and EINTR retries until the size fstat reported is filled.
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;  // a read error, or the file shrank under us
      break;
    }
    got += static_cast<size_t>(n);
  }
  if (!err) {
    // A file that grew meanwhile is not the file that was measured.
    char extra;
    ssize_t n;
    // One extra byte is read past the measured end. A result of 0 confirms the end of the file; a
    // byte means the file grew, which is reported as EIO.
    while ((n = ::read(fd, &extra, 1)) < 0 && errno == EINTR) {
    }
    if (n != 0) err = n < 0 ? errno : EIO;
  }
  ::close(fd);
  if (err) {
    errno = err;
    return false;
  }
  out.swap(data);
  if (identity) *identity = st;
  return true;
}

bool resolveLinks(std::string path, std::string& out) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    // A path that does not exist, or is not a link, ends the walk, so a link to a missing file
    // resolves to that missing path.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = path;
      return true;
    }
    // The buffer is st_size + 1 bytes, or 256 when lstat reports 0. A result that fills the buffer
    // means the link is longer than measured, so it is rejected.
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return false;
    target.resize(static_cast<size_t>(n));
    // A relative target is taken from the link's folder: link a/b/cfg pointing to x.ini resolves
    // to a/b/x.ini.
    if (target[0] != '/') {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  return false;
}

namespace {

std::string finalComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string besideName(const std::string& target, const std::string& prefix, const std::string& suffix) {
  std::string name = finalComponent(target);
  // room is what the final component may keep, 255 minus the prefix and suffix lengths, or 0 when
  // those alone reach the limit. With "." and ".lock" the name keeps 249 bytes.
  const size_t room = prefix.size() + suffix.size() < kNameMax ? kNameMax - prefix.size() - suffix.size() : 0;
  if (name.size() > room) {
    size_t n = room;
    // Whole characters only, so the temporary name is still readable text.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    name.resize(n);
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  return folder + prefix + name + suffix;
}

bool writeAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    // At most 1 GiB per call: larger counts are up to the system, and Linux cuts them anyway.
    const size_t chunk = size - done < (size_t{1} << 30) ? size - done : (size_t{1} << 30);
    const ssize_t n = ::write(fd, p + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes 0 bytes would make the loop spin, so it fails like an error does.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool commitReplace(int fd, bool written, const std::string& tmp, const std::string& target,
                   const struct stat* modeOf) {
  bool ok = written;
  // Only the permission, set-id and sticky bits are copied from the replaced file; the file-type
  // bits are masked off.
  if (ok && modeOf) ok = ::fchmod(fd, modeOf->st_mode & 07777) == 0;
  ok = ok && ::fsync(fd) == 0;
  // close runs even after an earlier failure, so fd is always released, and an error from close
  // also fails the commit.
  ok = (::close(fd) == 0) && ok;
  // The rename swaps target in one step because tmp sits in the same folder.
  if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace safefile
