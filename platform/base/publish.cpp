#include "publish.h"

// Readers store the epoch they entered in a record of their own (0 while outside); writers bump the
// epoch when they retire a snapshot and scan the records. Ordering argument: the reader's record
// store and its snapshot-pointer loads, and the writer's unpublishing store, epoch bump and record
// loads, are all sequentially consistent (on x86 and ARMv8 a seq_cst load costs what an acquire
// load does), so they fall into one total order. If a writer's scan misses a reader's entry, that
// reader's later pointer loads come after the writer's unpublishing store and cannot see the
// retired snapshot; if the scan sees the entry, its epoch tells whether the reader entered before
// the retirement. No fences: ThreadSanitizer does not model them.
//
// Records live in a lock-free list that only grows; a released record is reused by the next
// ReadEpoch, so the list stays as long as the largest number of readers alive at once.

namespace publish {
namespace detail {

struct ReaderRecord {
  std::atomic<uint64_t> entered{0};  // 0: outside any read section
  std::atomic<bool> owned{false};
  ReaderRecord* next = nullptr;  // immutable once the record is in the list
};

namespace {
std::atomic<uint64_t> gEpoch{1};
std::atomic<ReaderRecord*> gRecords{nullptr};

ReaderRecord* claimRecord() {
  for (ReaderRecord* r = gRecords.load(std::memory_order_acquire); r; r = r->next) {
    bool expected = false;
    if (!r->owned.load(std::memory_order_relaxed) &&
        r->owned.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
      return r;
  }
  auto* r = new ReaderRecord;  // lives for the rest of the process, reachable from the list
  r->owned.store(true, std::memory_order_relaxed);
  r->next = gRecords.load(std::memory_order_acquire);
  while (!gRecords.compare_exchange_weak(r->next, r, std::memory_order_acq_rel)) {
  }
  return r;
}
}  // namespace

}  // namespace detail

ReadEpoch::ReadEpoch() : record_(detail::claimRecord()) {}

ReadEpoch::~ReadEpoch() {
  record_->entered.store(0, std::memory_order_seq_cst);
  record_->owned.store(false, std::memory_order_release);
}

void ReadEpoch::enter() noexcept {
  if (depth_++ > 0) return;
  record_->entered.store(detail::gEpoch.load(std::memory_order_seq_cst), std::memory_order_seq_cst);
}

void ReadEpoch::leave() noexcept {
  if (depth_ <= 0) return;
  if (--depth_ > 0) return;
  // Everything this reader read happens before the work of a writer that sees this 0.
  record_->entered.store(0, std::memory_order_seq_cst);
}

ReadEpoch& threadReadEpoch() {
  thread_local ReadEpoch epoch;
  return epoch;
}

uint64_t retireTag() noexcept {
  return detail::gEpoch.fetch_add(1, std::memory_order_seq_cst) + 1;
}

bool reclaimable(uint64_t tag) noexcept {
  for (detail::ReaderRecord* r = detail::gRecords.load(std::memory_order_acquire); r; r = r->next) {
    const uint64_t e = r->entered.load(std::memory_order_seq_cst);
    if (e != 0 && e < tag) return false;
  }
  return true;
}

}  // namespace publish
