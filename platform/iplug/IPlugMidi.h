#pragma once
// MIDI messages as the framework hands them to the plug-in, and the offset-sorted queue the
// instrument keeps them in until they are due.
#include <cstdint>
#include <memory>
#include <new>

namespace iplug {

// One short MIDI message with its sample offset (8 bytes).
struct IMidiMsg {
  enum EStatusMsg {
    kNone = 0,
    kNoteOff = 8,
    kNoteOn = 9,
    kPolyAftertouch = 10,
    kControlChange = 11,
    kProgramChange = 12,
    kChannelAftertouch = 13,
    kPitchWheel = 14,
  };

  int32_t mOffset = 0;
  uint8_t mStatus = 0;
  uint8_t mData1 = 0;
  uint8_t mData2 = 0;

  IMidiMsg() = default;
  IMidiMsg(int offset, uint8_t status, uint8_t data1, uint8_t data2)
      : mOffset(offset), mStatus(status), mData1(data1), mData2(data2) {}

  // The type from the status byte's high four bits, or kNone for data and system bytes.
  EStatusMsg StatusMsg() const {
    const unsigned t = mStatus >> 4;
    return t >= kNoteOff && t <= kPitchWheel ? static_cast<EStatusMsg>(t) : kNone;
  }
  int Channel() const { return mStatus & 0x0F; }
  int Velocity() const { return mData2; }
  int Program() const { return mData1; }
  // Pitch wheel as -1 .. 8191/8192.
  double PitchWheel() const { return ((mData2 << 7) + mData1 - 8192) / 8192.0; }

  void Clear() { *this = IMidiMsg(); }

  // A note-on that starts a note (velocity 0 is a note-off).
  bool IsSoundingNoteOn() const { return (mStatus >> 4) == kNoteOn && mData2 > 0; }
  // What ends a sound: a note-off (or note-on at velocity 0), the sustain pedal going up, All
  // Sound Off or All Notes Off.
  bool IsRelease() const {
    const unsigned t = mStatus >> 4;
    if (t == kNoteOff || (t == kNoteOn && mData2 == 0)) return true;
    return t == kControlChange && ((mData1 == 64 && mData2 == 0) || mData1 == 120 || mData1 == 123);
  }

  static uint8_t Byte7(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 127 ? 127 : v); }
  // A host's normalised value 0 .. 1 as a data byte, rounded to the nearest step: v / 127 comes
  // back as v, which truncation would not promise (100 / 127.f times 127 is 99.99999). NaN is 0.
  static uint8_t Byte7FromNormalized(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 1.0) return 127;
    return static_cast<uint8_t>(v * 127.0 + 0.5);
  }
  // A host's note-on velocity as a data byte: rounded, and never 0, which MIDI reads as note-off.
  static uint8_t NoteOnVelocity(double v) {
    const uint8_t b = Byte7FromNormalized(v);
    return b > 0 ? b : 1;
  }
  static uint8_t Status(EStatusMsg type, int channel) {
    return static_cast<uint8_t>((type << 4) | (channel & 0x0F));
  }

  void MakeNoteOnMsg(int note, int velocity, int offset, int channel = 0) {
    *this = IMidiMsg(offset, Status(kNoteOn, channel), Byte7(note), Byte7(velocity));
  }
  void MakeNoteOffMsg(int note, int offset, int channel = 0) {
    *this = IMidiMsg(offset, Status(kNoteOff, channel), Byte7(note), 0);
  }
  void MakePolyATMsg(int note, int pressure, int offset, int channel = 0) {
    *this = IMidiMsg(offset, Status(kPolyAftertouch, channel), Byte7(note), Byte7(pressure));
  }
  void MakeControlChangeMsg(int controller, int value, int offset, int channel = 0) {
    *this = IMidiMsg(offset, Status(kControlChange, channel), Byte7(controller), Byte7(value));
  }
  void MakeProgramChange(int program, int offset, int channel = 0) {
    *this = IMidiMsg(offset, Status(kProgramChange, channel), Byte7(program), 0);
  }
  void MakeChannelATMsg(int pressure, int offset, int channel = 0) {
    *this = IMidiMsg(offset, Status(kChannelAftertouch, channel), Byte7(pressure), 0);
  }
  // value14: 0 .. 16383, 8192 at rest.
  void MakePitchWheelMsg14(int value14, int offset, int channel = 0) {
    const int v = value14 < 0 ? 0 : value14 > 16383 ? 16383 : value14;
    *this = IMidiMsg(offset, Status(kPitchWheel, channel), static_cast<uint8_t>(v & 0x7F),
                     static_cast<uint8_t>(v >> 7));
  }
};
static_assert(sizeof(IMidiMsg) == 8, "a MIDI message is 8 bytes");

// Which of n queued messages (at(i), oldest first) gives way to a release that finds a full
// queue: the newest note-on, else the newest message that ends no sound, else (every message is a
// release then) the first release that repeats an earlier one: the same key let go again, the
// pedal lifted again, All Notes or Sound Off again. With no strike or press between them the
// repeat changes nothing, so it merges into the earlier one. -1 when none qualifies, which takes
// a queue of no more distinct releases than 128 keys, the pedal and one All Off. Dropping a
// note-on loses a note; dropping any other release would leave one hanging. The scan keeps its
// marks on the stack: no allocation.
template <class At>
int DropVictim(int n, At&& at) {
  for (int i = n - 1; i >= 0; --i)
    if (at(i).IsSoundingNoteOn()) return i;
  for (int i = n - 1; i >= 0; --i)
    if (!at(i).IsRelease()) return i;
  bool keyOff[128] = {};
  bool pedalUp = false, allOff = false;
  for (int i = 0; i < n; ++i) {
    const IMidiMsg& m = at(i);
    bool& seen = (m.mStatus >> 4) != IMidiMsg::kControlChange ? keyOff[m.mData1 & 127]
                 : m.mData1 == 64                              ? pedalUp
                                                               : allOff;
    if (seen) return i;
    seen = true;
  }
  return -1;
}

// Messages kept in ascending order of offset; a message goes behind every queued one whose offset
// is not greater than its own, so equal offsets keep their arrival order. The buffer is sized up
// front (Resize, on the main thread) and adding never allocates: a full queue first moves its
// contents to the front of its buffer; when that gains nothing, a release takes the place of the
// newest note-on or of a repeated release (DropVictim) and anything else is dropped.
class IMidiQueue {
 public:
  static constexpr int kUnit = 4096 / static_cast<int>(sizeof(IMidiMsg));  // 512 messages

  explicit IMidiQueue(int size = kUnit) {
    const int n = size > 0 ? size : kUnit;
    mBuf.reset(new (std::nothrow) IMidiMsg[n]);
    mSize = mBuf ? n : 0;
  }
  IMidiQueue(const IMidiQueue&) = delete;
  IMidiQueue& operator=(const IMidiQueue&) = delete;

  // Adds a copy in offset order; false when the message was dropped (see above). Real-time safe.
  bool Add(const IMidiMsg& msg) {
    if (mBack == mSize && !MakeRoom(msg)) return false;
    int i = mBack;
    while (i > mFront && mBuf[i - 1].mOffset > msg.mOffset) {
      mBuf[i] = mBuf[i - 1];
      --i;
    }
    mBuf[i] = msg;
    ++mBack;
    return true;
  }

  bool Empty() const { return mFront == mBack; }
  int ToDo() const { return mBack - mFront; }
  // The first (earliest) and the last (latest) message; only valid when not empty.
  IMidiMsg& Peek() { return mBuf[mFront]; }
  const IMidiMsg& Peek() const { return mBuf[mFront]; }
  const IMidiMsg& Back() const { return mBuf[mBack - 1]; }
  // Removes the first message.
  void Remove() {
    if (mFront < mBack) ++mFront;
    if (mFront == mBack) mFront = mBack = 0;
  }
  void Clear() { mFront = mBack = 0; }
  // Removes every message for which drop(msg) holds; the others keep their order.
  template <class Pred>
  void RemoveIf(Pred&& drop) {
    int to = mFront;
    for (int i = mFront; i < mBack; ++i)
      if (!drop(mBuf[i])) mBuf[to++] = mBuf[i];
    mBack = to;
    if (mFront == mBack) mFront = mBack = 0;
  }
  // Subtracts n from the offset of every queued message.
  void Flush(int n) {
    for (int i = mFront; i < mBack; ++i) mBuf[i].mOffset -= n;
  }

  // Capacity for at least n messages in whole 512-message units (never below the queued count).
  // Queued messages move to the front and stay. When the new buffer cannot be allocated the old
  // one stays. A buffer of the right size is kept as it is, so a reset with unchanged settings
  // allocates nothing.
  void Resize(int n) {
    const int64_t units = (static_cast<int64_t>(n > 0 ? n : 1) + kUnit - 1) / kUnit;
    int64_t want = units * kUnit;
    if (want > (1 << 24)) want = 1 << 24;
    const int size = static_cast<int>(want) < ToDo() ? ToDo() : static_cast<int>(want);
    if (size == mSize && mBuf)
      Compact();
    else
      Reallocate(size);
  }

  int GetSize() const { return mSize; }

 private:
  void Compact() {
    const int n = ToDo();
    for (int i = 0; i < n; ++i) mBuf[i] = mBuf[mFront + i];
    mFront = 0;
    mBack = n;
  }
  // Room for one more message without allocating; false when msg is to be dropped.
  bool MakeRoom(const IMidiMsg& msg) {
    if (mFront > 0) {
      Compact();
      return true;
    }
    if (mBack == 0 || !msg.IsRelease()) return false;
    const int victim = DropVictim(mBack, [this](int i) -> const IMidiMsg& { return mBuf[i]; });
    if (victim < 0) return false;
    for (int i = victim; i < mBack - 1; ++i) mBuf[i] = mBuf[i + 1];
    --mBack;
    return true;
  }
  bool Reallocate(int size) {
    std::unique_ptr<IMidiMsg[]> buf(new (std::nothrow) IMidiMsg[size]);
    if (!buf) return false;
    const int n = ToDo();
    for (int i = 0; i < n; ++i) buf[i] = mBuf[mFront + i];
    mBuf = std::move(buf);
    mSize = size;
    mFront = 0;
    mBack = n;
    return true;
  }

  std::unique_ptr<IMidiMsg[]> mBuf;
  int mSize = 0;
  int mFront = 0;
  int mBack = 0;
};

}  // namespace iplug
