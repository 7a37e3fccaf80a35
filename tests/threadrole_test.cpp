// The calling thread's role for one instance: main (the thread that made it), inside a process
// call (marks nest and carry the adapter's data), or other.
#include <gtest/gtest.h>

#include <thread>

#include "threadrole.h"

TEST(ThreadRoles, MainProcessAndOtherThreads) {
  ThreadRoles a, b;
  EXPECT_EQ(a.current(), ThreadRole::Main);
  int data = 0;
  {
    const ThreadRoles::ProcessMark outer(a, &data);
    EXPECT_EQ(a.current(), ThreadRole::Process);
    EXPECT_EQ(b.current(), ThreadRole::Main);  // only the instance whose call this is
    EXPECT_EQ(a.processContext(), &data);
    EXPECT_EQ(b.processContext(), nullptr);
    {
      // The instance's own entry point marks again without data: the adapter's data stays.
      const ThreadRoles::ProcessMark inner(a);
      EXPECT_EQ(a.processContext(), &data);
      {
        // Another instance processed from inside this call has its own mark, then gives it back.
        const ThreadRoles::ProcessMark other(b);
        EXPECT_TRUE(b.inProcess());
        EXPECT_FALSE(a.inProcess());
      }
      EXPECT_TRUE(a.inProcess());
      EXPECT_EQ(a.processContext(), &data);
    }
    EXPECT_EQ(a.current(), ThreadRole::Process);
    std::thread([&] {
      EXPECT_EQ(a.current(), ThreadRole::Other);  // the mark stays on its thread
      const ThreadRoles::ProcessMark host(a);
      EXPECT_EQ(a.current(), ThreadRole::Process);
      EXPECT_EQ(a.processContext(), nullptr);
    }).join();
  }
  EXPECT_EQ(a.current(), ThreadRole::Main);
  EXPECT_EQ(a.processContext(), nullptr);
}
