#pragma once
// A background thread that carries out what the audio thread asks for but may not do itself (a
// program recall, a wave-table build). The owner keeps its requests in atomics of its own (the
// latest request wins) and calls wake(), which neither blocks nor allocates: at most one semaphore
// post until the worker has looked again. The worker then runs the owner's job, which takes and
// carries out every waiting request. Other threads (the main thread: reset, deactivation, tests)
// wait for the worker with drain().
#include <semaphore.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class Worker {
 public:
  // job runs on the worker thread after each wake-up; hasWork tells whether requests are waiting
  // (any thread may ask). The thread starts at once and sleeps until the first wake().
  Worker(std::function<void()> job, std::function<bool()> hasWork);
  // Stops the thread (see stop()); waiting requests are dropped.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Real-time safe: never blocks, never allocates. While the thread is stopped, requests wait for
  // the next start().
  void wake() noexcept;
  // Returns once no request waits and no job runs, or once the thread is stopped: at once while
  // it is stopped, and within milliseconds when another thread stops it meanwhile (what the
  // stopped job gave up then still waits). Returns at once on the worker itself (a job cannot
  // wait for itself). Never call it while holding a lock that the job takes: the job would wait
  // for the caller and the caller for the job.
  void drain();
  // Stops the thread and joins it: a job that runs gives up at its next stopping point (see
  // stopRequested), and once stop() returns nothing runs on the worker until start(). The owner
  // calls it before anything the job uses goes away. start() brings the thread back and lets it
  // take the requests that wait, among them what a stopped job gave up. Both from one controlling
  // thread (never the worker); each does nothing when already done.
  void stop();
  void start();
  // Any thread may ask; false from the moment stop() begins.
  bool running() const noexcept { return active_.load(std::memory_order_acquire); }
  // For the job: whether stop() waits for it. A job looks at the points where it can give up
  // without leaving anything half made, and leaves what it gives up as a request.
  bool stopRequested() const noexcept { return stop_.load(std::memory_order_acquire); }
  // Whether the calling thread is this worker.
  bool onWorkerThread() const noexcept;
  // Whether a job runs right now (any thread may ask; tests).
  bool busy();

 private:
  void run();

  std::function<void()> job_;
  std::function<bool()> hasWork_;
  sem_t wakeUp_;
  std::atomic<bool> woken_{false};
  std::atomic<bool> stop_{false};
  std::mutex idleMutex_;
  std::condition_variable idle_;
  bool running_ = false;  // under idleMutex_
  // Whether the thread is started and not being stopped: what drain() looks at on every turn, as
  // thread_ itself may only be looked at by the controlling thread.
  std::atomic<bool> active_{false};
  std::thread thread_;    // last: starts once everything above exists
};
