#include "worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {
// The worker the calling thread is, or null.
thread_local const Worker* tWorker = nullptr;
}  // namespace

Worker::Worker(std::function<void()> job, std::function<bool()> hasWork)
    : job_(std::move(job)), hasWork_(std::move(hasWork)) {
  sem_init(&wakeUp_, 0, 0);
  start();
}

Worker::~Worker() {
  stop();
  sem_destroy(&wakeUp_);
}

void Worker::stop() {
  if (!thread_.joinable() || onWorkerThread()) return;
  {
    // Under the mutex: a drain() between its look at active_ and its wait still gets the signal.
    std::lock_guard<std::mutex> lock(idleMutex_);
    active_.store(false, std::memory_order_release);
    stop_.store(true, std::memory_order_release);
  }
  idle_.notify_all();
  sem_post(&wakeUp_);
  thread_.join();
}

void Worker::start() {
  if (thread_.joinable()) return;
  stop_.store(false, std::memory_order_release);
  thread_ = std::thread([this] { run(); });
  active_.store(true, std::memory_order_release);
  // Requests made while it was stopped (a wake-up posted then is still in the semaphore).
  if (hasWork_()) wake();
}

void Worker::wake() noexcept {
  if (!woken_.exchange(true, std::memory_order_acq_rel)) sem_post(&wakeUp_);
}

bool Worker::onWorkerThread() const noexcept { return tWorker == this; }

bool Worker::busy() {
  std::lock_guard<std::mutex> lock(idleMutex_);
  return running_;
}

void Worker::drain() {
  if (onWorkerThread()) return;
  std::unique_lock<std::mutex> lock(idleMutex_);
  // Looked at on every turn: a stop meanwhile ends the wait, though the given-up work still waits.
  while (active_.load(std::memory_order_acquire) && (running_ || hasWork_())) {
    // Not while a job runs: a wake-up left over after it would start the worker again later, at
    // a moment nobody chose.
    if (!running_) wake();
    // The worker signals after every job; the time-out only guards against a missed signal.
    idle_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

void Worker::run() {
  tWorker = this;
  // Below the host's threads: a long build never takes a processor the audio thread wants.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
  for (;;) {
    while (sem_wait(&wakeUp_) != 0 && errno == EINTR) {
    }
    if (stop_.load(std::memory_order_acquire)) break;
    {
      // Running before the requests are taken: drain() never sees neither.
      std::lock_guard<std::mutex> lock(idleMutex_);
      running_ = true;
    }
    // Requests made from here on wake the worker again.
    woken_.store(false, std::memory_order_release);
    try {
      job_();
    } catch (...) {
      // Out of memory in a recall or a build: the request is dropped, the worker goes on.
    }
    {
      std::lock_guard<std::mutex> lock(idleMutex_);
      running_ = false;
    }
    idle_.notify_all();
  }
}
