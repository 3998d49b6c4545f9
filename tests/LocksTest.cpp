// The exported recursive lock and its scoped holder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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

// Many threads take one section in bursts of short, nested holds with pauses
// between them, so that waiters spin, sleep, are woken and take the lock
// from one another. Every increment must arrive (no two holders at once) and
// the run must end (no sleeper left without a wake-up).
TEST(CriticalSectionTest, ExcludesAndWakesUnderContention) {
  VoxPrtCriticalSection section;
  constexpr int kThreads = 8;
  constexpr int kBursts = 200;
  constexpr int kHoldsPerBurst = 50;
  long counter = 0;  // plain: only ever changed with the section held
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&section, &counter, t] {
      for (int burst = 0; burst < kBursts; ++burst) {
        for (int hold = 0; hold < kHoldsPerBurst; ++hold) {
          VoxPrtCriticalSectionLocker outer(section);
          VoxPrtCriticalSectionLocker inner(section);
          ++counter;
        }
        // Some threads hold the section across a sleep, so the others go
        // to sleep in turn and must be woken.
        if ((burst + t) % 16 == 0) {
          VoxPrtCriticalSectionLocker hold(section);
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        } else if (burst % 4 == 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(static_cast<long>(kThreads) * kBursts * kHoldsPerBurst, counter);
}

// A thread that leaves and enters again without pause keeps the lock for a
// while, but not for ever: a waiter gets in within a few watches of the lock.
TEST(CriticalSectionTest, AWaiterGetsInWhileAnotherKeepsReentering) {
  using Clock = std::chrono::steady_clock;
  VoxPrtCriticalSection section;
  std::atomic<bool> busyRunning{false};
  std::atomic<bool> waiterIn{false};
  std::thread busy([&] {
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
    while (!waiterIn && Clock::now() < giveUp) {
      VoxPrtCriticalSectionLocker hold(section);
      busyRunning = true;
    }
  });
  while (!busyRunning) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  std::thread waiter([&] {
    VoxPrtCriticalSectionLocker hold(section);
    waiterIn = true;
  });
  waiter.join();
  const auto waited = Clock::now() - start;
  busy.join();
  EXPECT_TRUE(waiterIn);
  EXPECT_LT(waited, std::chrono::seconds(5));
}
