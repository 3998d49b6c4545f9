// The library's process-wide objects: the tree lock, the name pool and the
// name lock. They are all defined in LibraryObjects.cpp, in load order.
#ifndef VOXPRT_FOUNDATION_LIBRARY_OBJECTS_H
#define VOXPRT_FOUNDATION_LIBRARY_OBJECTS_H

#include "NamePool.h"
#include "TextValue.h"
#include "VoxPrtCriticalSection.h"

// Guards every element, attribute, text, handle and search object. Taken
// before the name lock, never while holding it or the pool's lock.
extern VoxPrtCriticalSection VoxPrtXMLTreeLock;
// Guards the making of interned name texts.
extern VoxPrtCriticalSection VoxPrtXMLNameLock;
extern VoxPrtLXMLNamePool VoxPrtXMLNamePool;

// Tells the analysis, and checks in debug builds, that the calling thread
// holds the tree lock: for code the analysis cannot follow to where the lock
// was taken (a caller's callback, a walk entered through a function pointer).
inline void VoxPrtXMLAssertTreeLockHeld() noexcept VOXPRT_ASSERT_CAPABILITY(VoxPrtXMLTreeLock) {
#ifndef NDEBUG
  VoxPrtXMLTreeLock.AssertHeld();
#endif
}

// Holds the tree lock for a scope.
class VOXPRT_SCOPED_CAPABILITY VoxPrtXMLTreeLockHolder {
 public:
  VoxPrtXMLTreeLockHolder() VOXPRT_ACQUIRE(VoxPrtXMLTreeLock) { VoxPrtXMLTreeLock.Enter(); }
  ~VoxPrtXMLTreeLockHolder() VOXPRT_RELEASE() { VoxPrtXMLTreeLock.Leave(); }
  VoxPrtXMLTreeLockHolder(const VoxPrtXMLTreeLockHolder&) = delete;
  VoxPrtXMLTreeLockHolder& operator=(const VoxPrtXMLTreeLockHolder&) = delete;
};

#endif
