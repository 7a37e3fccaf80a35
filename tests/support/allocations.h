#pragma once
// Counts the calls of operator new that this thread makes while f runs (the test binary replaces
// operator new with a counting one, in allocation_counter.cpp).
#include <functional>

namespace testsupport {
long allocationsDuring(const std::function<void()>& f);
}  // namespace testsupport
