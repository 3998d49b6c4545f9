// The library's process-wide objects: the tree lock, the name pool and the
// name lock. They are all defined in LibraryObjects.cpp, in load order.
#ifndef VOXPRT_FOUNDATION_LIBRARY_OBJECTS_H
#define VOXPRT_FOUNDATION_LIBRARY_OBJECTS_H

#include "NamePool.h"
#include "SharedTreeLock.h"
#include "TextValue.h"
#include "VoxPrtCriticalSection.h"

// Guards every element, attribute, text, handle and search object; held
// exclusively (VoxPrtXMLTreeLockHolder) or, by read-only operations, in
// shared mode (VoxPrtXMLTreeSharedHolder, SharedTreeLock.h). Taken before
// the name lock, never while holding it or the pool's lock.
extern VoxPrtCriticalSection VoxPrtXMLTreeLock;
// Guards the making of interned name texts.
extern VoxPrtCriticalSection VoxPrtXMLNameLock;
extern VoxPrtLXMLNamePool VoxPrtXMLNamePool;

// Tells the analysis, and checks in debug builds, that the calling thread
// holds the tree lock: for code the analysis cannot follow to where the lock
// was taken (a caller's callback, a walk entered through a function pointer).
// A document's exclusive hold counts: code that runs under one changes the
// elements of that document alone.
inline void VoxPrtXMLAssertTreeLockHeld() noexcept VOXPRT_ASSERT_CAPABILITY(VoxPrtXMLTreeLock) {
#ifndef NDEBUG
  if (!VoxPrtLXMLHeldDomain) VoxPrtXMLTreeLock.AssertHeld();
#endif
}

// The same for the tree lock held in shared mode or exclusively.
inline void VoxPrtXMLAssertTreeLockShared() noexcept VOXPRT_ASSERT_SHARED_CAPABILITY(VoxPrtXMLTreeLock) {
#ifndef NDEBUG
  if (!VoxPrtLXMLTreeLockSharedByCaller()) VoxPrtXMLTreeLock.AssertHeld();
#endif
}

#endif
