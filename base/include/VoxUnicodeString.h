// VoxUnicodeString: Unicode text whose 8-bit form is UTF-8.
#ifndef VOX_UNICODE_STRING_H
#define VOX_UNICODE_STRING_H

#include <string>

#include "VoxBaseExport.h"

// The text is stored as UTF-8 bytes. Not thread-safe per object.
class VOXBASE_API VoxUnicodeString {
 public:
  VoxUnicodeString() = default;
  // A null pointer gives the empty string.
  VoxUnicodeString(const char* text);  // NOLINT: implicit by design
  // The first count bytes (a null pointer gives the empty string).
  VoxUnicodeString(const char* bytes, int count);
  VoxUnicodeString(const VoxUnicodeString&) = default;
  VoxUnicodeString(VoxUnicodeString&&) noexcept = default;
  ~VoxUnicodeString() = default;

  VoxUnicodeString& operator=(const VoxUnicodeString&) = default;
  VoxUnicodeString& operator=(VoxUnicodeString&&) noexcept = default;
  VoxUnicodeString& operator=(const char* text);

  VoxUnicodeString operator+(const VoxUnicodeString& other) const;
  VoxUnicodeString operator+(const char* text) const;
  VoxUnicodeString& operator+=(const VoxUnicodeString& other);
  VoxUnicodeString& operator+=(const char* text);

  int operator==(const VoxUnicodeString& other) const { return text_ == other.text_; }

  // The 8-bit (UTF-8) text, NUL-terminated; valid until the string changes.
  const char* CastToCharPtr() const { return text_.c_str(); }
  operator const char*() const { return text_.c_str(); }  // NOLINT

  // Number of bytes of the 8-bit form.
  int Length() const { return static_cast<int>(text_.size()); }

  // Replace the contents by the number printed with a printf-style format that
  // takes exactly one int (or one double). Returns 0.
  int BuildFromNum(int value, const char* format);
  int BuildFromNum(double value, const char* format);

  // Replace the contents by a NUL-terminated UTF-16 text converted to UTF-8;
  // surrogate pairs are joined, a lone surrogate becomes U+FFFD, a null
  // pointer gives the empty string. Returns 0.
  int BuildFromWChar(const char16_t* text);

 private:
  std::string text_;
};

#endif
