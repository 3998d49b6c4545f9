// The exported recursive lock and its scoped holder.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VoxPrtCriticalSection.h"

TEST(CriticalSectionTest, IsRecursiveForItsOwner) {
  VoxPrtCriticalSection section;
  section.Enter();
  section.Enter();
  {
    VoxPrtCriticalSectionLocker again(section);
  }
  section.Leave();
  section.Leave();
  // Free again: another thread can take it.
  std::atomic<bool> entered{false};
  std::thread other([&] {
    VoxPrtCriticalSectionLocker hold(section);
    entered = true;
  });
  other.join();
  EXPECT_TRUE(entered);
}

TEST(CriticalSectionTest, ExcludesOtherThreadsWhileHeld) {
  VoxPrtCriticalSection section;
  std::atomic<bool> entered{false};
  section.Enter();
  std::thread other([&] {
    VoxPrtCriticalSectionLocker hold(section);
    entered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered);
  section.Leave();
  other.join();
  EXPECT_TRUE(entered);
}

TEST(CriticalSectionTest, AssignmentKeepsEachLock) {
  VoxPrtCriticalSection a;
  VoxPrtCriticalSection b;
  a = b;
  a.Enter();
  std::atomic<bool> tookB{false};
  std::thread other([&] {
    VoxPrtCriticalSectionLocker hold(b);  // b is not held by a's owner
    tookB = true;
  });
  other.join();
  EXPECT_TRUE(tookB);
  a.Leave();

  VoxPrtCriticalSectionLocker first(a);
  VoxPrtCriticalSectionLocker second(b);
  first = second;  // each keeps the section it entered; both are left below
}
