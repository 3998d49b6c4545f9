// Recursive locks: VoxPrtCriticalSection and its scoped holder.
#ifndef VOXPRT_CRITICAL_SECTION_H
#define VOXPRT_CRITICAL_SECTION_H

#include <atomic>
#include <cstdint>

#include "VoxPrtThreadAnnotations.h"
#include "VoxPrtXMLExport.h"

// One recursive lock. The owning thread may Enter again; the lock is free
// when every Enter has been matched by a Leave. Must not be held by any
// thread when destroyed.
//
// What a caller may rely on: while one thread holds a section, no other
// thread's Enter on it returns; what one holder wrote before its last Leave,
// the next holder sees after its Enter. Enter and Leave never fail and throw
// nothing. There is no order among waiters: a thread that leaves and enters
// again in quick succession keeps the lock, and a waiter waits until it
// pauses for a microsecond or more, or (when it never pauses) for about five
// milliseconds, after which the waiter gets the next release.
// Costs: entering again costs no atomic operation; a first Enter of a free
// lock costs one compare-and-swap and its Leave one atomic subtraction; a
// waiter reads the lock briefly and then sleeps in the kernel (it never
// spins with writes on a held lock), and a Leave wakes at most one sleeper,
// none while a woken one is still watching.
class VOXPRT_API VOXPRT_CAPABILITY("mutex") VoxPrtCriticalSection {
 public:
  VoxPrtCriticalSection();
  // A copy gets a lock of its own; nothing is shared.
  VoxPrtCriticalSection(const VoxPrtCriticalSection&);
  ~VoxPrtCriticalSection();

  // Each object keeps its own lock; nothing is copied. Returns this object.
  VoxPrtCriticalSection& operator=(const VoxPrtCriticalSection&);

  // Blocks until the calling thread owns the lock; re-entrant.
  void Enter() VOXPRT_ACQUIRE();
  // Undoes one Enter of the calling thread.
  void Leave() VOXPRT_RELEASE();
  // Whether the calling thread owns the lock. Reads no other thread's state
  // in a way that could race: only the owner stores its own token.
  bool HeldByCaller() const noexcept;
  // For code that must run with the lock held: a debug build of the library
  // (NDEBUG not defined) aborts when the calling thread does not own it;
  // other builds check nothing.
  void AssertHeld() const noexcept VOXPRT_ASSERT_CAPABILITY(this);

 private:
  void Acquire();
  void WakeOne(std::uint32_t seen);

  // Locked bit, waking bit and the number of sleepers. On a cache line of
  // its own: the owner's fields below change without disturbing waiters
  // that watch this word.
  alignas(64) std::atomic<std::uint32_t> state_;
  std::atomic<std::uint32_t> wakes_;  // wake-ups sent; sleepers wait on it
  alignas(64) std::atomic<const void*> owner_;  // the owning thread's token, or null
  // First Enters so far, written by each new owner; lets a waiter tell a
  // lock let go from one taken again in between.
  std::atomic<std::uint32_t> acquisitions_;
  int depth_;  // Enters of the owner not yet left
};

// Enters a section on construction and leaves it on destruction, also when an
// exception passes.
class VOXPRT_API VOXPRT_SCOPED_CAPABILITY VoxPrtCriticalSectionLocker {
 public:
  explicit VoxPrtCriticalSectionLocker(VoxPrtCriticalSection& section) VOXPRT_ACQUIRE(section);
  ~VoxPrtCriticalSectionLocker() VOXPRT_RELEASE();
  VoxPrtCriticalSectionLocker(const VoxPrtCriticalSectionLocker&) = delete;

  // The target keeps the section it entered; nothing is copied.
  VoxPrtCriticalSectionLocker& operator=(const VoxPrtCriticalSectionLocker&);

 private:
  VoxPrtCriticalSection* section_;
};

#endif
