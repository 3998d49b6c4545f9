// How large the reliability tests' cases are: full size normally, smaller
// under sanitizers, and small for valgrind runs (VOXPRT_SMALL=1).
#ifndef VOXPRT_TESTS_SIZING_H
#define VOXPRT_TESTS_SIZING_H

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VOXPRT_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VOXPRT_TEST_UNDER_SANITIZER 1
#endif
#endif

namespace voxtest {

inline bool UnderSanitizer() {
#ifdef VOXPRT_TEST_UNDER_SANITIZER
  return true;
#else
  return false;
#endif
}

// True in a build without optimisation (CMake's Debug), where the largest
// cases take several times as long as in a release build.
inline bool Unoptimised() {
#ifdef __OPTIMIZE__
  return false;
#else
  return true;
#endif
}

// The stack of the threads that show a walk does not recurse per level:
// 256 KiB, four times that under a sanitizer, whose frames carry red zones
// (clang's unoptimised ones most of all). Per-level recursion over a deep
// tree overflows either long before its end.
inline long SmallStackBytes() { return (UnderSanitizer() ? 4 : 1) * 256L * 1024L; }

// Set by tests/run_valgrind.sh: every case shrinks to a quick size.
inline bool SmallRun() {
  const char* small = std::getenv("VOXPRT_SMALL");
  return small && *small && *small != '0';
}

// full normally, sanitized under a sanitizer, small for valgrind.
inline long Sized(long full, long sanitized, long small) {
  if (SmallRun()) return small;
  return UnderSanitizer() ? sanitized : full;
}

}  // namespace voxtest

#endif
