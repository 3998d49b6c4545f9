// VoxPrtCriticalSection and VoxPrtCriticalSectionLocker: a recursive lock over a plain pthread mutex.
#include "VoxPrtCriticalSection.h"

namespace {

// A per-thread address that tells the owner of a section. The library is
// loaded at start-up or by dlopen into a process with static TLS to spare;
// the initial-exec model makes reading it one instruction.
thread_local char threadToken __attribute__((tls_model("initial-exec")));

}  // namespace

// Recursion is counted here rather than by a recursive pthread mutex: the
// owner's re-entry is a load and an increment, and the operations that call
// one another under the tree lock re-enter it many times per element.
VoxPrtCriticalSection::VoxPrtCriticalSection() : owner_(nullptr), depth_(0) { pthread_mutex_init(&lock_, nullptr); }

VoxPrtCriticalSection::VoxPrtCriticalSection(const VoxPrtCriticalSection&) : owner_(nullptr), depth_(0) {
  pthread_mutex_init(&lock_, nullptr);
}

VoxPrtCriticalSection::~VoxPrtCriticalSection() { pthread_mutex_destroy(&lock_); }

VoxPrtCriticalSection& VoxPrtCriticalSection::operator=(const VoxPrtCriticalSection&) { return *this; }

void VoxPrtCriticalSection::Enter() {
  const void* self = &threadToken;
  // Only this thread ever stores its own token, so seeing it means holding
  // the lock; any other value (null or another thread's) means not.
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return;
  }
  pthread_mutex_lock(&lock_);
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
}

void VoxPrtCriticalSection::Leave() {
  if (--depth_ > 0) return;
  owner_.store(nullptr, std::memory_order_relaxed);
  pthread_mutex_unlock(&lock_);
}

VoxPrtCriticalSectionLocker::VoxPrtCriticalSectionLocker(VoxPrtCriticalSection& section)
    : section_(&section) {
  section_->Enter();
}

VoxPrtCriticalSectionLocker::~VoxPrtCriticalSectionLocker() { section_->Leave(); }

VoxPrtCriticalSectionLocker& VoxPrtCriticalSectionLocker::operator=(const VoxPrtCriticalSectionLocker&) {
  return *this;
}
