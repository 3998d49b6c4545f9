// VoxPrtCriticalSection and VoxPrtCriticalSectionLocker: a recursive lock
// built on the kernel's futex.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "SpinPause.h"
#include "VoxPrtCriticalSection.h"

namespace {

// A per-thread address that tells the owner of a section. The library is
// loaded at start-up or by dlopen into a process with static TLS to spare;
// the initial-exec model makes reading it one instruction.
thread_local char threadToken __attribute__((tls_model("initial-exec")));

// The state word: bit 0 the lock, bit 1 a wake-up on its way (a sleeper was
// woken and is watching the lock, or has not looked at it yet), bit 2 a
// waiter that has waited too long, the rest the number of threads that
// sleep on the lock or are about to.
constexpr std::uint32_t kLocked = 1;
constexpr std::uint32_t kWaking = 2;
// A woken sleeper that watched a whole kWatchTime without finding the lock
// let go: until it takes the lock, nobody else may take it, and it takes it
// at first sight. This bounds how long a thread that keeps leaving and
// entering again can keep others out.
constexpr std::uint32_t kHungry = 4;
constexpr std::uint32_t kSleeper = 8;

// A newly arrived waiter reads a held lock this many times, kSpinPauses
// pauses apart (a pause is some tens of nanoseconds), before it sleeps:
// long enough to catch a lock released within a short operation, short
// enough that a waiter behind a long holder sleeps instead of pulling the
// holder's cache line.
constexpr int kSpins = 16;
constexpr int kSpinPauses = 64;
// A woken sleeper watches the lock for kWatchTime, reading it kWatchPauses
// pauses apart, before it sleeps again. While it watches, Leave wakes
// nobody else, so a holder that leaves and enters again in quick succession
// pays one wake-up per watch, not one per Leave; the reads are rare enough
// to leave the holder's cache line alone.
constexpr int kWatchPauses = 1024;
constexpr std::chrono::microseconds kWatchTime(5000);

inline void Pauses(int count) {
  for (int pause = 0; pause < count; ++pause) VoxPrtLXMLSpinPause();
}

// Sleeps while the word holds expected. True when woken; false when the word
// had changed already (or a signal interrupted the wait).
inline bool FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected) {
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr,
                 0) == 0;
}

// Wakes one thread sleeping on the word; false when none was asleep.
inline bool FutexWakeOne(std::atomic<std::uint32_t>* word) {
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0) > 0;
}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the kernel waits on these words");

}  // namespace

// Recursion is counted here by the owner alone: re-entry is a load and an
// increment, and the operations that call one another under the tree lock
// re-enter it often. Only the first Enter and the last Leave touch the
// state word.
VoxPrtCriticalSection::VoxPrtCriticalSection()
    : state_(0), wakes_(0), owner_(nullptr), acquisitions_(0), depth_(0) {}

VoxPrtCriticalSection::VoxPrtCriticalSection(const VoxPrtCriticalSection&)
    : state_(0), wakes_(0), owner_(nullptr), acquisitions_(0), depth_(0) {}

VoxPrtCriticalSection::~VoxPrtCriticalSection() = default;

VoxPrtCriticalSection& VoxPrtCriticalSection::operator=(const VoxPrtCriticalSection&) { return *this; }

void VoxPrtCriticalSection::Enter() {
  const void* self = &threadToken;
  // Only this thread ever stores its own token, so seeing it means holding
  // the lock; any other value (null or another thread's) means not.
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return;
  }
  // A thread that finds the lock free takes it at once, ahead of any
  // sleepers: it is running already, and waking one would cost more.
  std::uint32_t seen = state_.load(std::memory_order_relaxed);
  if ((seen & (kLocked | kHungry)) ||
      !state_.compare_exchange_strong(seen, seen | kLocked, std::memory_order_acquire, std::memory_order_relaxed)) {
    Acquire();
  }
  owner_.store(self, std::memory_order_relaxed);
  acquisitions_.store(acquisitions_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  depth_ = 1;
}

void VoxPrtCriticalSection::Leave() {
  if (--depth_ > 0) return;
  owner_.store(nullptr, std::memory_order_relaxed);
  const std::uint32_t before = state_.fetch_sub(kLocked, std::memory_order_release);
  if (before >= kSleeper && !(before & kWaking)) WakeOne(before - kLocked);
}

bool VoxPrtCriticalSection::HeldByCaller() const noexcept {
  return owner_.load(std::memory_order_relaxed) == &threadToken;
}

void VoxPrtCriticalSection::AssertHeld() const noexcept {
#ifndef NDEBUG
  if (!HeldByCaller()) {
    std::fputs("VoxPrtXMLParser: a lock that must be held is not held by this thread\n", stderr);
    std::abort();
  }
#endif
}

void VoxPrtCriticalSection::Acquire() {
  // A waiter takes the lock only when it has seen it free twice, a pause
  // apart, with no acquisition in between. A holder that leaves and enters
  // again between operations keeps it, so a run of short operations is not
  // broken into hand-overs (each of which moves the lock's and the work's
  // cache lines to another core and sends the old holder to sleep); a lock
  // that is really let go is taken a pause later. Which waiter takes it, and
  // whether the patience is right, decides speed only: the exchange on the
  // state word alone decides who holds the lock.
  bool sleeper = false;   // counted among the sleepers
  int spins = kSpins;     // reads of a held lock left before sleeping
  bool woken = false;     // woken, and the wake-up bit not yet cleared
  bool watching = false;  // woken, watching until watchEnd
  std::chrono::steady_clock::time_point watchEnd;
  bool hungry = false;    // this thread set kHungry
  bool sawFree = false;
  std::uint32_t freeAt = 0;  // acquisitions_ when last seen free
  for (;;) {
    // Read before the state word: a wake-up that the state shows as not yet
    // sent changes this word before it is sent, so the sleep below cannot
    // miss it.
    const std::uint32_t wakes = wakes_.load(std::memory_order_acquire);
    std::uint32_t seen = state_.load(std::memory_order_acquire);
    // Another thread's hunger keeps the lock for that thread.
    if (!(seen & kLocked) && (hungry || !(seen & kHungry))) {
      const std::uint32_t count = acquisitions_.load(std::memory_order_relaxed);
      if (hungry || (sawFree && count == freeAt)) {
        // A woken thread that takes the lock ends its wake-up; any other
        // leaves the bit to the thread that was woken, which goes on
        // watching, so that no second sleeper is woken meanwhile.
        const std::uint32_t taken =
            sleeper ? ((seen | kLocked) - kSleeper) & ~(woken ? kWaking : 0u) & ~(hungry ? kHungry : 0u)
                    : seen | kLocked;
        if (state_.compare_exchange_weak(seen, taken, std::memory_order_acquire, std::memory_order_relaxed)) return;
        continue;
      }
      sawFree = true;
      freeAt = count;
    } else {
      sawFree = false;
      if (watching) {
        if (std::chrono::steady_clock::now() >= watchEnd) {
          watchEnd = std::chrono::steady_clock::now() + kWatchTime;
          if (hungry) {
            // Held throughout a second watch: a long holder, not one that
            // keeps leaving and entering. Give the claim up and sleep.
            if (!state_.compare_exchange_weak(seen, seen & ~kHungry, std::memory_order_relaxed,
                                              std::memory_order_relaxed)) {
              continue;
            }
            hungry = false;
            watching = false;
          } else if (!(seen & kHungry) && (seen & kLocked)) {
            // Not let go once in a whole watch: claim the next release.
            if (!state_.compare_exchange_weak(seen, seen | kHungry, std::memory_order_relaxed,
                                              std::memory_order_relaxed)) {
              continue;
            }
            hungry = true;
          } else {
            watching = false;
          }
        }
      } else if (--spins < 0) {
        if (!sleeper) {
          state_.fetch_add(kSleeper, std::memory_order_relaxed);
          sleeper = true;
          continue;
        }
        // The woken thread ends its wake-up before sleeping again, so that
        // the next Leave wakes one more; other sleepers leave the bit alone
        // (a wake-up that finds nobody asleep is ended by its sender).
        if (woken) {
          if ((seen & kWaking) && !state_.compare_exchange_strong(seen, seen & ~kWaking, std::memory_order_relaxed,
                                                                  std::memory_order_relaxed)) {
            continue;
          }
          woken = false;
          continue;
        }
        // Returns at once when a wake-up was sent since wakes was read;
        // only a thread that was woken watches.
        if (FutexWait(&wakes_, wakes)) {
          woken = true;
          watching = true;
          watchEnd = std::chrono::steady_clock::now() + kWatchTime;
        }
        continue;
      }
    }
    Pauses(sleeper && !hungry ? kWatchPauses : kSpinPauses);
  }
}

void VoxPrtCriticalSection::WakeOne(std::uint32_t seen) {
  // Wake one sleeper unless the lock was taken again (its next Leave will)
  // or a wake-up is already on its way. The woken thread is then the one
  // that ends the wake-up. A wake-up that finds nobody asleep (the counted
  // sleepers are still on their way to the kernel) is ended here and sent
  // again while the lock stays free: those threads read the counter before
  // it changed, so their sleep returns at once and they look again, but a
  // thread counted later might otherwise sleep behind a set bit.
  while (seen >= kSleeper && !(seen & (kLocked | kWaking))) {
    if (!state_.compare_exchange_weak(seen, seen | kWaking, std::memory_order_relaxed, std::memory_order_relaxed)) {
      continue;
    }
    wakes_.fetch_add(1, std::memory_order_release);
    if (FutexWakeOne(&wakes_)) return;
    seen |= kWaking;
    while (!state_.compare_exchange_weak(seen, seen & ~kWaking, std::memory_order_relaxed,
                                         std::memory_order_relaxed)) {
    }
    seen &= ~kWaking;
    VoxPrtLXMLSpinPause();
  }
}

VoxPrtCriticalSectionLocker::VoxPrtCriticalSectionLocker(VoxPrtCriticalSection& section)
    : section_(&section) {
  section_->Enter();
}

VoxPrtCriticalSectionLocker::~VoxPrtCriticalSectionLocker() { section_->Leave(); }

VoxPrtCriticalSectionLocker& VoxPrtCriticalSectionLocker::operator=(const VoxPrtCriticalSectionLocker&) {
  return *this;
}
