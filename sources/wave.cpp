#include "wave.h"

#include <cmath>

#include "iplug/IPlugStructs.h"
#include "publish.h"

namespace {
const std::string kNoName;

int16_t toSample(double v) {
  if (!std::isfinite(v)) return 0;  // NaN and infinities would make the cast undefined
  if (v > 1.0) v = 1.0;
  if (v < -1.0) v = -1.0;
  return static_cast<int16_t>(v * 32767.0);  // truncation toward zero
}
}  // namespace

Wave::Wave() = default;

Wave::~Wave() {
  delete data_.exchange(nullptr, std::memory_order_acq_rel);
  reclaim(true);
}

Wave::View::View(const Wave& w) {
  publish::threadReadEpoch().enter();
  d_ = w.data_.load(std::memory_order_seq_cst);
}

Wave::View::~View() { publish::threadReadEpoch().leave(); }

const std::string& Wave::View::name() const { return d_ ? d_->name : kNoName; }

bool Wave::isValid() const { return View(*this).valid(); }

uint32_t Wave::getSize() const { return View(*this).size(); }

std::string Wave::getName() const {
  View v(*this);
  return v.valid() ? v.name() : std::string();
}

void Wave::clear() { replace(nullptr); }

void Wave::putFrom(const double* values, int n, const std::string& name) {
  auto d = std::make_unique<Data>();
  d->name = name;
  if (n > 0 && values) {
    d->size = static_cast<uint32_t>(n);
    d->samples = std::make_unique<int16_t[]>(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) d->samples[i] = toSample(values[i]);
  }
  replace(d.release());
}

void Wave::putInto(double* out) const {
  View v(*this);
  const int16_t* s = v.samples();
  if (!s) return;
  for (uint32_t i = 0; i < v.size(); ++i) out[i] = s[i] / 32767.0;
}

void Wave::serialize(iplug::IByteChunk* chunk) const {
  View v(*this);
  // Never a record that the reader would refuse: at most the samples a slot can hold.
  const uint32_t size = v.samples() ? v.size() : 0;
  const int32_t n = static_cast<int32_t>(size > kMaxSamples ? kMaxSamples : size);
  chunk->Put(&n);
  if (n > 0) chunk->PutBytes(v.samples(), n * 2);
  // The name up to its first NUL.
  chunk->PutStr(v.name().c_str());
}

int Wave::unserialize(const iplug::IByteChunk* chunk, int pos) {
  if (!chunk || pos < 0) return -1;
  int32_t n = 0;
  pos = chunk->Get(&n, pos);
  if (pos < 0 || n < 0 || static_cast<uint32_t>(n) > kMaxSamples) return -1;
  // The count is untrusted: check that its samples are really there before allocating for them.
  const int64_t bytes = static_cast<int64_t>(n) * 2;
  if (!chunk->InRange(pos, bytes)) return -1;
  auto d = std::make_unique<Data>();
  if (n > 0) {
    d->size = static_cast<uint32_t>(n);
    d->samples = std::make_unique<int16_t[]>(static_cast<size_t>(n));
    pos = chunk->GetBytes(d->samples.get(), static_cast<int>(bytes), pos);
    if (pos < 0) return -1;
  }
  int32_t len = 0;
  if (chunk->Get(&len, pos) < 0 || len < 0) return -1;
  WDL_String name;
  pos = chunk->GetStr(name, pos);
  if (pos < 0) return -1;
  d->name = name.Get();
  replace(d.release());
  return pos;
}

void Wave::replace(Data* d) {
  // Room for the retired record first: a failed allocation then leaves the wave as it was, d freed.
  std::unique_ptr<const Data> owned(d);
  retired_.reserve(retired_.size() + 1);
  const Data* old = data_.exchange(owned.release(), std::memory_order_seq_cst);
  if (old) retired_.emplace_back(old, publish::retireTag());
  reclaim(false);
}

void Wave::reclaim(bool all) {
  size_t kept = 0;
  for (auto& [d, tag] : retired_) {
    if (all || publish::reclaimable(tag))
      delete d;
    else
      retired_[kept++] = {d, tag};
  }
  retired_.resize(kept);
}
