// The one-pass copy of a C string: 64 bytes at a time, in aligned groups.
#include "TextCopy.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The wide loads read whole aligned groups of 64 bytes, so the group that
// holds the NUL is read past it: never into another page (a group lies in
// one), but past the end of the caller's object, which is sound on the
// hardware and which the sanitizers must not count as a read of the object.
// Bytes past the NUL are never copied or used.
__attribute__((no_sanitize("address", "thread"))) std::int64_t VoxPrtLXMLCopyUntilNul(
    char* to, const char* from, std::size_t room) noexcept {
  std::size_t at = 0;
#if defined(__SSE2__)
  constexpr std::size_t kGroup = 64;
  // Byte by byte up to the first group's boundary.
  while (at < room && (reinterpret_cast<std::uintptr_t>(from + at) & (kGroup - 1)) != 0) {
    if ((to[at] = from[at]) == '\0') return static_cast<std::int64_t>(at);
    ++at;
  }
  const __m128i zero = _mm_setzero_si128();
  while (room - at >= kGroup) {
    const auto* group = reinterpret_cast<const __m128i*>(from + at);
    const __m128i a = _mm_load_si128(group);
    const __m128i b = _mm_load_si128(group + 1);
    const __m128i c = _mm_load_si128(group + 2);
    const __m128i d = _mm_load_si128(group + 3);
    const __m128i least = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(least, zero)) != 0) break;  // the NUL is in this group
    auto* out = reinterpret_cast<__m128i*>(to + at);
    _mm_storeu_si128(out, a);
    _mm_storeu_si128(out + 1, b);
    _mm_storeu_si128(out + 2, c);
    _mm_storeu_si128(out + 3, d);
    at += kGroup;
  }
#endif
  while (at < room) {
    if ((to[at] = from[at]) == '\0') return static_cast<std::int64_t>(at);
    ++at;
  }
  return -1;
}
