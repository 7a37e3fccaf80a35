#pragma once
// Hand-over of immutable snapshots between a writer and lock-free readers on other threads.
//
// A writer publishes a snapshot through an atomic pointer and, when it replaces one, first takes the
// old one out of sight and then retires it with a tag from `retireTag()`. A retired snapshot may be
// refilled or freed only once `reclaimable(tag)` says so: that is, once every reader that entered
// its read section before the retirement has left it. Neither side ever blocks or waits: a writer
// that finds its retired snapshots still held simply keeps them for later and uses another buffer.
//
// Both sides use sequentially consistent atomics: the writer unpublishes with a seq_cst store (or
// exchange) before `retireTag()`, and readers load the snapshot pointer with a seq_cst load inside
// their read section (as cheap as an acquire load on x86 and ARMv8).
//
// Readers announce themselves with a `ReadEpoch`:
//   - The instrument owns one ReadEpoch for its audio thread. The process call enters it around
//     rendering (per block, or per control tick) and leaves it at the end, so a retired table is
//     reused at the latest one block after retirement. The audio thread never builds a table
//     (the instrument's worker does, and the main thread); a build by a thread that is itself
//     inside a read section still works but cannot recycle the buffer it retires, so it falls
//     back to fresh memory.
//   - The editor enters a ReadEpoch around each drawing pass that reads tables.
//   - Any other thread that reads a table while another thread may rebuild it does the same around
//     each batch of reads, and never keeps a pointer from a snapshot past `leave()`.
//   - A single thread that both builds and reads needs no ReadEpoch.
// `enter()`/`leave()` nest; each costs one atomic store. One ReadEpoch must not be
// entered from two threads at once (the host's audio thread may change between blocks: that is fine).
#include <atomic>
#include <cstdint>

namespace publish {

namespace detail {
struct ReaderRecord;
}

class ReadEpoch {
 public:
  ReadEpoch();   // registers a reader record (allocates only when no free record exists)
  ~ReadEpoch();  // returns the record for reuse; must not be inside a read section
  ReadEpoch(const ReadEpoch&) = delete;
  ReadEpoch& operator=(const ReadEpoch&) = delete;

  void enter() noexcept;
  void leave() noexcept;
  bool inside() const noexcept { return depth_ > 0; }

  // Enters for the lifetime of the scope.
  class Scope {
   public:
    explicit Scope(ReadEpoch& e) noexcept : e_(e) { e_.enter(); }
    ~Scope() { e_.leave(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ReadEpoch& e_;
  };

 private:
  detail::ReaderRecord* record_;
  int depth_ = 0;
};

// The calling thread's own ReadEpoch, for short internal read sections (e.g. a table build reading
// a user wave that the main thread may replace). Created on first use in each thread.
ReadEpoch& threadReadEpoch();

// Called by a writer after it took a snapshot out of sight (the unpublishing store happens before
// this call): returns the tag to keep with the retired snapshot.
uint64_t retireTag() noexcept;

// Whether no reader can still hold a snapshot retired with `tag`.
bool reclaimable(uint64_t tag) noexcept;

}  // namespace publish
