// Lock annotations for clang's thread-safety analysis (-Wthread-safety).
#ifndef VOXPRT_THREAD_ANNOTATIONS_H
#define VOXPRT_THREAD_ANNOTATIONS_H

// They name which lock guards what and which functions must be called with
// it held, so that the compiler checks it. They expand to nothing unless
// clang compiles with VOXPRT_THREAD_SAFETY_ANALYSIS defined: the library
// defines it for its own sources when built with its thread-safety option,
// and a host may define it to have its own use of VoxPrtCriticalSection
// checked. Nothing else changes: the annotations add no code.
#if defined(__clang__) && defined(VOXPRT_THREAD_SAFETY_ANALYSIS)
#define VOXPRT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VOXPRT_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks.
#define VOXPRT_CAPABILITY(name) VOXPRT_THREAD_ANNOTATION(capability(name))
// A class whose objects hold a lock for their lifetime.
#define VOXPRT_SCOPED_CAPABILITY VOXPRT_THREAD_ANNOTATION(scoped_lockable)
// Data read and written only with the lock held.
#define VOXPRT_GUARDED_BY(lock) VOXPRT_THREAD_ANNOTATION(guarded_by(lock))
// Functions called only with the locks held, or never with them held.
#define VOXPRT_REQUIRES(...) VOXPRT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The same for a lock held in shared mode (or exclusively).
#define VOXPRT_REQUIRES_SHARED(...) VOXPRT_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define VOXPRT_EXCLUDES(...) VOXPRT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// Functions that take or let go of a lock (none named: the object itself).
#define VOXPRT_ACQUIRE(...) VOXPRT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VOXPRT_RELEASE(...) VOXPRT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that takes a lock in shared mode.
#define VOXPRT_ACQUIRE_SHARED(...) VOXPRT_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
// A function that returns only when the calling thread holds the lock.
#define VOXPRT_ASSERT_CAPABILITY(lock) VOXPRT_THREAD_ANNOTATION(assert_capability(lock))
#define VOXPRT_ASSERT_SHARED_CAPABILITY(lock) VOXPRT_THREAD_ANNOTATION(assert_shared_capability(lock))
// A function that returns a reference to the lock named.
#define VOXPRT_RETURN_CAPABILITY(lock) VOXPRT_THREAD_ANNOTATION(lock_returned(lock))
// A function the analysis does not check; each use says why.
#define VOXPRT_NO_THREAD_SAFETY_ANALYSIS VOXPRT_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif
