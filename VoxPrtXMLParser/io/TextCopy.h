// VoxPrtLXMLCopyUntilNul: a caller's C string copied while its end is looked
// for, in one pass over its bytes.
#ifndef VOXPRT_IO_TEXT_COPY_H
#define VOXPRT_IO_TEXT_COPY_H

#include <cstddef>
#include <cstdint>

// Copies from's bytes, its NUL included, to to while they fit in room bytes.
// Returns the length (the NUL's index) when the NUL was among them, else -1
// (to then holds room bytes of from, and from is longer). For large texts:
// strlen and then memcpy read a text that is not in the caches from memory
// twice, this once.
std::int64_t VoxPrtLXMLCopyUntilNul(char* to, const char* from, std::size_t room) noexcept;

#endif
