#include "threadrole.h"

namespace {
// The instance whose process call the calling thread is in (or null), and what that call carries.
thread_local const ThreadRoles* tOwner = nullptr;
thread_local void* tContext = nullptr;
}  // namespace

ThreadRole ThreadRoles::current() const noexcept {
  if (inProcess()) return ThreadRole::Process;
  return onMainThread() ? ThreadRole::Main : ThreadRole::Other;
}

bool ThreadRoles::inProcess() const noexcept { return tOwner == this; }

void* ThreadRoles::processContext() const noexcept { return tOwner == this ? tContext : nullptr; }

ThreadRoles::ProcessMark::ProcessMark(const ThreadRoles& roles, void* context) noexcept
    : mPreviousOwner(tOwner), mPreviousContext(tContext) {
  if (!context && tOwner == &roles) context = tContext;
  tOwner = &roles;
  tContext = context;
}

ThreadRoles::ProcessMark::~ProcessMark() {
  tOwner = mPreviousOwner;
  tContext = mPreviousContext;
}
