// The tree lock's shared mode: read-only operations of several threads run
// at once, while an exclusive holder of the tree lock runs alone.
#ifndef VOXPRT_FOUNDATION_SHARED_TREE_LOCK_H
#define VOXPRT_FOUNDATION_SHARED_TREE_LOCK_H

#include <atomic>
#include <cstdint>

#include "VoxPrtCriticalSection.h"
#include "VoxPrtThreadAnnotations.h"

extern VoxPrtCriticalSection VoxPrtXMLTreeLock;

// Each thread has a slot of its own, on a cache line no other thread
// writes. A shared holder marks its slot (one exchange, which orders it
// before the read of the pending flag) and goes ahead when no exclusive
// holder is pending; an exclusive holder takes the tree lock's section,
// raises the pending flag and waits until every other slot is clear. So a
// shared acquisition costs one atomic exchange on a line of the thread's
// own and its release a plain store, and readers never write a line that
// another reader reads.
//
// A shared holder must not take the lock exclusively (its own slot would
// never clear for the exclusive wait of another thread), run caller code or
// change records; an exclusive holder may enter shared mode again (it
// already excludes everybody). Shared holds are short, but for one: a save
// to a file while no element has a listener produces its text in shared
// mode.
struct alignas(64) VoxPrtLXMLReaderSlot {
  std::atomic<std::uint32_t> depth{0};  // shared entries of the owner not yet left
};

// Set while a thread holds the tree lock exclusively, or is about to.
extern std::atomic<std::uint32_t> VoxPrtLXMLExclusivePending;

// The calling thread's slot once it has one (initial-exec: one instruction
// to read), and the claim of one.
extern __thread VoxPrtLXMLReaderSlot* VoxPrtLXMLThreadSlot __attribute__((tls_model("initial-exec")));
VoxPrtLXMLReaderSlot* VoxPrtLXMLClaimThreadSlot() noexcept;

// The calling thread's slot, or null when every slot is taken (the thread
// then takes the lock exclusively for reads too).
inline VoxPrtLXMLReaderSlot* VoxPrtLXMLThisThreadSlot() noexcept {
  VoxPrtLXMLReaderSlot* const slot = VoxPrtLXMLThreadSlot;
  return slot ? slot : VoxPrtLXMLClaimThreadSlot();
}

// Exclusive side: called right after a first Enter of the section, and
// right before its last Leave.
void VoxPrtLXMLBeginExclusive() noexcept;
inline void VoxPrtLXMLEndExclusive() noexcept {
  VoxPrtLXMLExclusivePending.store(0, std::memory_order_release);
}

// Whether the calling thread holds the tree lock in shared mode (or
// exclusively).
bool VoxPrtLXMLTreeLockSharedByCaller() noexcept;

// Holds the tree lock exclusively for a scope: the section, and every
// reader drained.
class VOXPRT_SCOPED_CAPABILITY VoxPrtXMLTreeLockHolder {
 public:
  VoxPrtXMLTreeLockHolder() VOXPRT_ACQUIRE(VoxPrtXMLTreeLock) : first_(!VoxPrtXMLTreeLock.HeldByCaller()) {
    VoxPrtXMLTreeLock.Enter();
    if (first_) VoxPrtLXMLBeginExclusive();
  }
  ~VoxPrtXMLTreeLockHolder() VOXPRT_RELEASE() {
    if (first_) VoxPrtLXMLEndExclusive();
    VoxPrtXMLTreeLock.Leave();
  }
  VoxPrtXMLTreeLockHolder(const VoxPrtXMLTreeLockHolder&) = delete;
  VoxPrtXMLTreeLockHolder& operator=(const VoxPrtXMLTreeLockHolder&) = delete;

 private:
  const bool first_;
};

// Holds the tree lock in shared mode for a scope, or exclusively when the
// thread already holds it so, has no slot, or an exclusive holder keeps it
// for long (a transform, a save): the reader then waits in the section's
// queue instead of spinning.
class VOXPRT_SCOPED_CAPABILITY VoxPrtXMLTreeSharedHolder {
 public:
  VoxPrtXMLTreeSharedHolder() VOXPRT_ACQUIRE_SHARED(VoxPrtXMLTreeLock) {
    slot_ = VoxPrtLXMLThisThreadSlot();
    if (!slot_) {
      if (!VoxPrtXMLTreeLock.HeldByCaller()) Exclusive();
      return;
    }
    const std::uint32_t depth = slot_->depth.load(std::memory_order_relaxed);
    if (depth != 0) {
      slot_->depth.store(depth + 1, std::memory_order_relaxed);
      return;
    }
    slot_->depth.exchange(1, std::memory_order_seq_cst);
    if (VoxPrtLXMLExclusivePending.load(std::memory_order_seq_cst) == 0) return;
    // Pending: another thread's exclusive hold, or this thread's own (which
    // is why nothing asks whether this thread holds the section until now).
    if (VoxPrtXMLTreeLock.HeldByCaller()) {
      slot_->depth.store(0, std::memory_order_relaxed);
      slot_ = nullptr;
      return;
    }
    if (!WaitShared()) Exclusive();
  }
  ~VoxPrtXMLTreeSharedHolder() VOXPRT_RELEASE() {
    if (slot_) {
      slot_->depth.store(slot_->depth.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    } else if (exclusive_) {
      VoxPrtLXMLEndExclusive();
      VoxPrtXMLTreeLock.Leave();
    }
  }
  VoxPrtXMLTreeSharedHolder(const VoxPrtXMLTreeSharedHolder&) = delete;
  VoxPrtXMLTreeSharedHolder& operator=(const VoxPrtXMLTreeSharedHolder&) = delete;

 private:
  // An exclusive holder is pending: clears the slot, waits a little for it
  // to go and tries again; false when it keeps the lock.
  bool WaitShared() noexcept;
  void Exclusive() noexcept VOXPRT_NO_THREAD_SAFETY_ANALYSIS {
    slot_ = nullptr;
    VoxPrtXMLTreeLock.Enter();
    VoxPrtLXMLBeginExclusive();
    exclusive_ = true;
  }

  VoxPrtLXMLReaderSlot* slot_;  // the slot entered, or null
  bool exclusive_ = false;      // took the section itself
};

#endif
