// VoxPrtCriticalSection and VoxPrtCriticalSectionLocker over a recursive pthread mutex.
#include "VoxPrtCriticalSection.h"

namespace {

void InitRecursive(pthread_mutex_t* lock) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(lock, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

}  // namespace

VoxPrtCriticalSection::VoxPrtCriticalSection() { InitRecursive(&lock_); }

VoxPrtCriticalSection::VoxPrtCriticalSection(const VoxPrtCriticalSection&) { InitRecursive(&lock_); }

VoxPrtCriticalSection::~VoxPrtCriticalSection() { pthread_mutex_destroy(&lock_); }

VoxPrtCriticalSection& VoxPrtCriticalSection::operator=(const VoxPrtCriticalSection&) { return *this; }

void VoxPrtCriticalSection::Enter() { pthread_mutex_lock(&lock_); }

void VoxPrtCriticalSection::Leave() { pthread_mutex_unlock(&lock_); }

VoxPrtCriticalSectionLocker::VoxPrtCriticalSectionLocker(VoxPrtCriticalSection& section)
    : section_(&section) {
  section_->Enter();
}

VoxPrtCriticalSectionLocker::~VoxPrtCriticalSectionLocker() { section_->Leave(); }

VoxPrtCriticalSectionLocker& VoxPrtCriticalSectionLocker::operator=(const VoxPrtCriticalSectionLocker&) {
  return *this;
}
