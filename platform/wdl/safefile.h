#pragma once
// File access for paths that come from users and settings: reading never blocks on something that
// is not a regular file (a named pipe, a device), links are followed only where a caller asks, and
// temporary names stay within the file system's limit on a name.
#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace safefile {

// Opens path for reading only when it names a regular file (links followed), without blocking on
// anything else: the open itself is non-blocking, the check looks at what was really opened, and
// the descriptor is made blocking again for ordinary reads. Returns the descriptor (close-on-exec),
// or -1 with errno: ENOENT when nothing is there, EINVAL when it is no regular file, else the
// open's own error. st, when given, receives what fstat said.
int openRegular(const char* path, struct stat* st = nullptr);

// Reads a whole regular file of at most maxBytes into out (untouched on failure). False with
// errno as openRegular, EFBIG when the file is larger, EIO when it changed size while read. st, when
// given, receives what fstat said of the file that was read.
bool readRegular(const char* path, std::string& out, int64_t maxBytes, struct stat* st = nullptr);

// The file a path names once symbolic links are followed (the path itself when it is no link).
// A link may point at a file that does not exist yet. False for a loop or an unreadable link.
bool resolveLinks(std::string path, std::string& out);

// Longest name in one folder (NAME_MAX of Linux file systems).
constexpr size_t kNameMax = 255;

// A path beside target for a temporary file: prefix + target's final component + suffix, with the
// component shortened as needed so that the new name fits in kNameMax bytes.
std::string besideName(const std::string& target, const std::string& prefix, const std::string& suffix);

// The folder part of a path ("." when it has none, "/" for a file at the root).
std::string folderOf(const std::string& path);

// Writes all of data to fd, going on after a signal. False when a write fails or takes nothing.
bool writeAll(int fd, const void* data, size_t size);

// Puts the file written at tmp (open as fd) in target's place: with modeOf's permission bits when
// given (the file it replaces), on disk before the rename so that a crash never leaves a short
// file under target's name. fd is always closed; on any failure, !written included, tmp is removed.
bool commitReplace(int fd, bool written, const std::string& tmp, const std::string& target,
                   const struct stat* modeOf);

}  // namespace safefile
