// The tree lock's shared mode: the readers' slots and the exclusive wait.
#include "SharedTreeLock.h"

#include <sched.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Threads beyond this many that read at once take the lock exclusively for
// their reads; slots of threads that ended are used again.
constexpr std::uint32_t kSlots = 256;

VoxPrtLXMLReaderSlot slots[kSlots];
// Slots ever handed out: the exclusive wait looks at these.
alignas(64) std::atomic<std::uint32_t> slotsUsed{0};
std::mutex slotsLock;
std::uint32_t freeSlots[kSlots];  // given back by threads that ended
std::uint32_t freeCount = 0;

thread_local bool threadSlotTried __attribute__((tls_model("initial-exec"))) = false;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield" ::: "memory");
#endif
}

// Gives the slot back when its thread ends.
struct SlotReturn {
  ~SlotReturn() {
    if (!VoxPrtLXMLThreadSlot) return;
    const std::lock_guard<std::mutex> hold(slotsLock);
    freeSlots[freeCount++] = static_cast<std::uint32_t>(VoxPrtLXMLThreadSlot - slots);
    VoxPrtLXMLThreadSlot = nullptr;
  }
};

VoxPrtLXMLReaderSlot* ClaimSlot() noexcept {
  threadSlotTried = true;
  {
    const std::lock_guard<std::mutex> hold(slotsLock);
    if (freeCount != 0) {
      VoxPrtLXMLThreadSlot = &slots[freeSlots[--freeCount]];
    } else {
      const std::uint32_t used = slotsUsed.load(std::memory_order_relaxed);
      if (used == kSlots) return nullptr;
      VoxPrtLXMLThreadSlot = &slots[used];
      // Published before the slot is first marked: an exclusive holder that
      // does not see the new count cannot miss a reader, since that reader
      // then sees its pending flag.
      slotsUsed.store(used + 1, std::memory_order_seq_cst);
    }
  }
  static thread_local SlotReturn giveBack;
  (void)giveBack;
  return VoxPrtLXMLThreadSlot;
}

}  // namespace

alignas(64) std::atomic<std::uint32_t> VoxPrtLXMLExclusivePending{0};

__thread VoxPrtLXMLReaderSlot* VoxPrtLXMLThreadSlot __attribute__((tls_model("initial-exec"))) = nullptr;

VoxPrtLXMLReaderSlot* VoxPrtLXMLClaimThreadSlot() noexcept { return threadSlotTried ? nullptr : ClaimSlot(); }

void VoxPrtLXMLBeginExclusive() noexcept {
  VoxPrtLXMLReaderSlot* const own = VoxPrtLXMLThreadSlot;
#ifndef NDEBUG
  // A shared holder that took the lock exclusively would wait for itself
  // (or for another such holder) for ever.
  if (own && own->depth.load(std::memory_order_relaxed) != 0) {
    std::fputs("VoxPrtXMLParser: the tree lock taken exclusively inside shared mode\n", stderr);
    std::abort();
  }
#endif
  VoxPrtLXMLExclusivePending.store(1, std::memory_order_seq_cst);
  const std::uint32_t used = slotsUsed.load(std::memory_order_seq_cst);
  for (std::uint32_t index = 0; index < used; ++index) {
    VoxPrtLXMLReaderSlot& slot = slots[index];
    if (&slot == own) continue;
    // Shared holders run no caller code; most reads are short, but a save
    // produces its whole text in shared mode, so a long wait sleeps.
    for (int spins = 0; slot.depth.load(std::memory_order_seq_cst) != 0; ++spins) {
      if (spins < 4096) {
        Pause();
      } else if (spins < 4096 + 64) {
        sched_yield();
      } else {
        const timespec pause = {0, 20000};
        nanosleep(&pause, nullptr);
      }
    }
  }
}

bool VoxPrtXMLTreeSharedHolder::WaitShared() noexcept {
  // Roughly 50 microseconds of watching, enough for the short exclusive
  // operations (an edit, a free, the end of a read); beyond that the holder
  // is a long one and the reader queues on the section.
  constexpr int kPatience = 2048;
  for (int round = 0; round < 4; ++round) {
    slot_->depth.store(0, std::memory_order_release);
    int spins = 0;
    while (VoxPrtLXMLExclusivePending.load(std::memory_order_relaxed) != 0) {
      if (++spins > kPatience) return false;
      Pause();
    }
    slot_->depth.exchange(1, std::memory_order_seq_cst);
    if (VoxPrtLXMLExclusivePending.load(std::memory_order_seq_cst) == 0) return true;
  }
  slot_->depth.store(0, std::memory_order_release);
  return false;
}

bool VoxPrtLXMLTreeLockSharedByCaller() noexcept {
  if (VoxPrtXMLTreeLock.HeldByCaller()) return true;
  return VoxPrtLXMLThreadSlot && VoxPrtLXMLThreadSlot->depth.load(std::memory_order_relaxed) != 0;
}
