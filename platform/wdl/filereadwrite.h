#pragma once
// Our stand-in for WDL's buffered file reader: only what the instrument calls of it (open a file,
// its size, read a number of bytes). Only regular files open; everything else reads as not open,
// and opening never waits (a named pipe is refused at once).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "wdl/safefile.h"

class WDL_FileRead {
 public:
  explicit WDL_FileRead(const char* filename) {
    if (!filename) return;
    struct stat st {};
    const int fd = safefile::openRegular(filename, &st);
    if (fd < 0) return;
    mFile = fdopen(fd, "rb");
    if (!mFile) {
      ::close(fd);
      return;
    }
    mSize = static_cast<int64_t>(st.st_size);
  }
  ~WDL_FileRead() {
    if (mFile) std::fclose(mFile);
  }
  WDL_FileRead(const WDL_FileRead&) = delete;
  WDL_FileRead& operator=(const WDL_FileRead&) = delete;

  bool IsOpen() const { return mFile != nullptr; }
  // The file's size in bytes when it was opened; -1 when not open.
  int64_t GetSize() const { return mFile ? mSize : -1; }
  // Reads up to len bytes at the current position; returns the number read (0 at the end).
  int Read(void* buf, int len) {
    if (!mFile || !buf || len <= 0) return 0;
    return static_cast<int>(std::fread(buf, 1, static_cast<size_t>(len), mFile));
  }

 private:
  std::FILE* mFile = nullptr;
  int64_t mSize = -1;
};
