#pragma once
// Which role the calling thread plays for one plug-in instance: its main thread (the thread that
// made it: the host's GUI thread), inside one of its process calls (whatever thread the host
// processes on), or another thread. Every "may this thread do that here?" question asks this.
#include <thread>

enum class ThreadRole { Main, Process, Other };

class ThreadRoles {
 public:
  // The calling thread becomes the main thread.
  ThreadRoles() = default;
  ThreadRoles(const ThreadRoles&) = delete;
  ThreadRoles& operator=(const ThreadRoles&) = delete;

  // Process inside a process call (even on the main thread, as tests and offline hosts do), else
  // Main or Other.
  ThreadRole current() const noexcept;
  bool inProcess() const noexcept;
  bool onMainThread() const noexcept { return std::this_thread::get_id() == mMain; }
  // What the innermost mark of this instance on the calling thread carries (the adapter's
  // process data), or null outside a process call.
  void* processContext() const noexcept;

  // Marks the calling thread as inside a process call for its lifetime. Marks nest and each
  // restores on leaving what was there before, so no thread keeps the mark after its call; a
  // mark without a context keeps the one of an enclosing mark of the same instance. Never
  // allocates.
  class ProcessMark {
   public:
    explicit ProcessMark(const ThreadRoles& roles, void* context = nullptr) noexcept;
    ~ProcessMark();
    ProcessMark(const ProcessMark&) = delete;
    ProcessMark& operator=(const ProcessMark&) = delete;

   private:
    const ThreadRoles* mPreviousOwner;
    void* mPreviousContext;
  };

 private:
  const std::thread::id mMain = std::this_thread::get_id();
};
