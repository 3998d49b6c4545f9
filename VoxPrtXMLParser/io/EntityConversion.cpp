// VoxPrtXMLParser::Text2Attribute and Attribute2Text: the ampersand and the
// double quote, in place.
#include <cstdlib>
#include <cstring>
#include <new>

#include "AllocationFailure.h"
#include "VoxPrtXMLParser.h"

namespace {

// Results up to 511 bytes and their NUL are built on the stack.
constexpr std::size_t kStackBuffer = 512;

// A result buffer of size bytes: the stack one when it fits, else the heap.
class ResultBuffer {
 public:
  explicit ResultBuffer(std::size_t size)
      : bytes(size <= kStackBuffer ? onStack : static_cast<char*>(VoxPrtLXMLMalloc(size))) {}
  ~ResultBuffer() {
    if (bytes != onStack) std::free(bytes);
  }
  ResultBuffer(const ResultBuffer&) = delete;
  ResultBuffer& operator=(const ResultBuffer&) = delete;

  char* bytes;  // null when the heap block could not be had

 private:
  char onStack[kStackBuffer];
};

}  // namespace

long VoxPrtXMLParser::Text2Attribute(VoxUnicodeString& text) try {
  const char* source = text.CastToCharPtr();
  const std::size_t n = std::strlen(source);
  if (n == 0) return 0;
  std::size_t m = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (source[i] == '"') {
      m += 5;
    } else if (source[i] == '&') {
      m += 4;
    }
  }
  if (m == n) return 0;
  ResultBuffer result(m + 1);
  if (!result.bytes) return 0;  // left unchanged rather than cut short
  char* out = result.bytes;
  for (std::size_t i = 0; i < n; ++i) {
    if (source[i] == '"') {
      std::memcpy(out, "&quot;", 6);
      out += 6;
    } else if (source[i] == '&') {
      std::memcpy(out, "&amp;", 5);
      out += 5;
    } else {
      *out++ = source[i];
    }
  }
  *out = '\0';
  text = result.bytes;
  return 0;
} catch (const std::bad_alloc&) {
  return 0;  // left unchanged
}

long VoxPrtXMLParser::Attribute2Text(VoxUnicodeString& text) try {
  const char* source = text.CastToCharPtr();
  if (!std::strstr(source, "&amp;") && !std::strstr(source, "&quot;")) return 0;
  const std::size_t n = std::strlen(source);
  ResultBuffer result(n + 1);
  if (!result.bytes) return 0;
  char* out = result.bytes;
  for (std::size_t i = 0; i < n;) {
    if (source[i] == '&' && std::strncmp(source + i + 1, "amp;", 4) == 0) {
      *out++ = '&';
      i += 5;
    } else if (source[i] == '&' && std::strncmp(source + i + 1, "quot;", 5) == 0) {
      *out++ = '"';
      i += 6;
    } else {
      *out++ = source[i++];
    }
  }
  *out = '\0';
  text = VoxUnicodeString(result.bytes);
  return 0;
} catch (const std::bad_alloc&) {
  return 0;  // left unchanged
}
