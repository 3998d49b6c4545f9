// Recursive locks: VoxPrtCriticalSection and its scoped holder.
#ifndef VOXPRT_CRITICAL_SECTION_H
#define VOXPRT_CRITICAL_SECTION_H

#include <pthread.h>

#include <atomic>

#include "VoxPrtXMLExport.h"

// One recursive lock. The owning thread may Enter again; the lock is free
// when every Enter has been matched by a Leave. Must not be held by any
// thread when destroyed. Entering again costs no atomic operation; a first
// Enter costs one uncontended operating-system mutex acquisition.
class VOXPRT_API VoxPrtCriticalSection {
 public:
  VoxPrtCriticalSection();
  // A copy gets a lock of its own; nothing is shared.
  VoxPrtCriticalSection(const VoxPrtCriticalSection&);
  ~VoxPrtCriticalSection();

  // Each object keeps its own lock; nothing is copied. Returns this object.
  VoxPrtCriticalSection& operator=(const VoxPrtCriticalSection&);

  // Blocks until the calling thread owns the lock; re-entrant.
  void Enter();
  // Undoes one Enter of the calling thread.
  void Leave();

 private:
  pthread_mutex_t lock_;             // a plain (non-recursive) mutex
  std::atomic<const void*> owner_;  // the owning thread's token, or null
  int depth_;                       // Enters of the owner not yet left
};

// Enters a section on construction and leaves it on destruction, also when an
// exception passes.
class VOXPRT_API VoxPrtCriticalSectionLocker {
 public:
  explicit VoxPrtCriticalSectionLocker(VoxPrtCriticalSection& section);
  ~VoxPrtCriticalSectionLocker();
  VoxPrtCriticalSectionLocker(const VoxPrtCriticalSectionLocker&) = delete;

  // The target keeps the section it entered; nothing is copied.
  VoxPrtCriticalSectionLocker& operator=(const VoxPrtCriticalSectionLocker&);

 private:
  VoxPrtCriticalSection* section_;
};

#endif
