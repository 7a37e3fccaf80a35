#pragma once
// One user wave-table slot: 1..64 (or more) single-cycle waves of 2048 samples back to back, as
// imported from a user's file, with a display name. Serialised into the saved state.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace iplug {
class IByteChunk;
}

class Wave {
 public:
  Wave();
  ~Wave();
  Wave(const Wave&) = delete;
  Wave& operator=(const Wave&) = delete;

  // The most samples a slot ever holds: 64 waves of 2048 from a WAV file, 64 messages of a SysEx
  // file. A stored record that claims more is damaged and is refused.
  static constexpr uint32_t kMaxSamples = 64 * 2048;

  bool isValid() const;
  uint32_t getSize() const;
  std::string getName() const;  // "" when not valid
  void clear();
  // Stores n samples, each (int16) truncate(clamp(v, -1, 1) * 32767); NaN and infinities become 0.
  void putFrom(const double* values, int n, const std::string& name);
  // Writes getSize() samples as v / 32767.0; out has room for getSize() values.
  void putInto(double* out) const;
  void serialize(iplug::IByteChunk* chunk) const;
  // Reads the record at pos; returns the position after it, or -1 (the wave is then unchanged),
  // also for a record of more than kMaxSamples samples.
  int unserialize(const iplug::IByteChunk* chunk, int pos);

  // One store of the wave's contents; immutable once published.
  struct Data {
    uint32_t size = 0;
    std::unique_ptr<int16_t[]> samples;
    std::string name;
  };

  // A consistent look at the wave's contents (size, samples and name from one and the same store)
  // that stays valid while the View lives, even if another thread replaces the wave meanwhile
  // (putFrom, clear, unserialize): it holds the calling thread's read epoch. Keep it short-lived;
  // the readers above each take one internally.
  class View {
   public:
    explicit View(const Wave& w);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    uint32_t size() const { return d_ ? d_->size : 0; }
    const int16_t* samples() const { return d_ ? d_->samples.get() : nullptr; }
    bool valid() const { return size() > 0 && samples() != nullptr; }
    const std::string& name() const;

   private:
    const Data* d_;
  };

  // (implementation detail below: owned by the wave-table foundation)
  //
  // Threads: one writer at a time (the main thread: import, state restore, the Init program; or
  // the instrument's worker recalling a program; the state lock makes them take turns) may
  // replace the contents while builds on any thread read them. Each store is an immutable Data
  // published through an atomic pointer; a replaced Data is freed only when no reader can still
  // hold it (publish.h), at a later replacement or in the destructor. The destructor must not run
  // while another thread reads the wave.

 private:
  void replace(Data* d);  // publishes d (may be null), retires the old contents
  void reclaim(bool all);

  std::atomic<const Data*> data_{nullptr};
  std::vector<std::pair<const Data*, uint64_t>> retired_;  // writer side only
};
