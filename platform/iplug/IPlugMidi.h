#pragma once
// MIDI messages as the framework hands them to the plug-in, and the queue that keeps them in order
// of their sample offsets until they are due.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

namespace iplug {

struct IMidiMsg {
  int32_t mOffset = 0;  // sample offset
  uint8_t mStatus = 0;
  uint8_t mData1 = 0;
  uint8_t mData2 = 0;

  IMidiMsg() = default;
  IMidiMsg(int offset, uint8_t status, uint8_t d1, uint8_t d2)
      : mOffset(offset), mStatus(status), mData1(d1), mData2(d2) {}
  int StatusMsg() const { return mStatus >> 4; }
  int Channel() const { return mStatus & 0x0F; }
};

// Messages kept in ascending order of offset; a message goes after every queued message with an
// offset less than or equal to its own, so equal offsets keep their arrival order. Grows by its
// growth step when full (a message that cannot be stored then is dropped).
class IMidiQueue {
 public:
  explicit IMidiQueue(int size = 512) { Resize(size); }
  IMidiQueue(const IMidiQueue&) = delete;
  IMidiQueue& operator=(const IMidiQueue&) = delete;

  void Add(const IMidiMsg& msg) {
    if (mBack == mSize) {
      if (mFront > 0) {
        Compact();
      } else if (!Grow(mSize + mGrow)) {
        return;
      }
    }
    int i = mBack;
    while (i > mFront && mBuf[i - 1].mOffset > msg.mOffset) {
      mBuf[i] = mBuf[i - 1];
      --i;
    }
    mBuf[i] = msg;
    ++mBack;
  }
  void Remove() {
    if (mFront < mBack) ++mFront;
    if (mFront == mBack) mFront = mBack = 0;
  }
  bool Empty() const { return mFront == mBack; }
  int ToDo() const { return mBack - mFront; }
  const IMidiMsg& Peek() const { return mBuf[mFront]; }
  // Moves the remaining offsets nFrames earlier.
  void Flush(int nFrames) {
    for (int i = mFront; i < mBack; ++i) mBuf[i].mOffset -= nFrames;
  }
  void Clear() { mFront = mBack = 0; }
  // Capacity and growth step become size rounded up to whole 4096-byte units (never below the
  // messages queued); the queued messages are kept. A failed allocation keeps the old buffer.
  int Resize(int size) {
    constexpr int kUnit = 4096 / static_cast<int>(sizeof(IMidiMsg));
    int64_t n = size < 1 ? 1 : size;
    n = (n + kUnit - 1) / kUnit * kUnit;
    if (n > (1 << 24)) n = 1 << 24;
    if (n < ToDo()) n = ToDo();
    if (Grow(static_cast<int>(n))) mGrow = static_cast<int>(n);
    return mSize;
  }
  int GetSize() const { return mSize; }

 private:
  void Compact() {
    std::copy(mBuf.get() + mFront, mBuf.get() + mBack, mBuf.get());
    mBack -= mFront;
    mFront = 0;
  }
  bool Grow(int n) {
    std::unique_ptr<IMidiMsg[]> b(new (std::nothrow) IMidiMsg[n]);
    if (!b) return false;
    const int todo = ToDo();
    if (mBuf) std::copy(mBuf.get() + mFront, mBuf.get() + mBack, b.get());
    mBuf = std::move(b);
    mFront = 0;
    mBack = todo;
    mSize = n;
    return true;
  }

  std::unique_ptr<IMidiMsg[]> mBuf;
  int mSize = 0;
  int mGrow = 512;
  int mFront = 0;
  int mBack = 0;
};

}  // namespace iplug
