// VoxString: an 8-bit text with value semantics.
#ifndef VOX_STRING_H
#define VOX_STRING_H

#include <string>

#include "VoxBaseExport.h"

// Bytes are kept as they are (no character set); the text may not hold a NUL
// byte other than its terminator. Not thread-safe: one object, one thread at a
// time; distinct objects are independent.
class VOXBASE_API VoxString {
 public:
  VoxString() = default;
  // Copies the C string; a null pointer gives the empty string.
  VoxString(const char* text);  // NOLINT: implicit by design
  VoxString(const char* bytes, unsigned count);
  VoxString(const VoxString&) = default;
  VoxString(VoxString&&) noexcept = default;
  ~VoxString() = default;

  VoxString& operator=(const VoxString&) = default;
  VoxString& operator=(VoxString&&) noexcept = default;
  VoxString& operator=(const char* text);

  // The text, NUL-terminated; valid until this string changes or is destroyed.
  operator const char*() const { return text_.c_str(); }  // NOLINT
  const char* c_str() const { return text_.c_str(); }

  VoxString& operator+=(const VoxString& other);
  VoxString& operator+=(const char* text);

  // Non-zero when equal, byte for byte; a null pointer equals the empty string.
  int operator==(const VoxString& other) const;
  int operator==(const char* text) const;
  int operator!=(const VoxString& other) const { return !(*this == other); }
  int operator!=(const char* text) const { return !(*this == text); }

  // Number of bytes.
  int length() const { return static_cast<int>(text_.size()); }

  // The count bytes from the 0-based start, clipped to the text.
  VoxString SubString(unsigned start, unsigned count) const;

  // 0-based position of the first occurrence of what at or after from; negative
  // when there is none (also when from is at or past the end, or what is empty
  // and from is past the end).
  int FindPosition(const VoxString& what, int from = 0) const;

 private:
  std::string text_;
};

#endif
