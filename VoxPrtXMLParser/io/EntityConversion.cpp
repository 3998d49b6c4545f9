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

// The two entities and the bytes each adds over the character it stands for.
constexpr char kQuotEntity[] = "&quot;";
constexpr char kAmpEntity[] = "&amp;";
constexpr std::size_t kQuotLength = sizeof kQuotEntity - 1;
constexpr std::size_t kAmpLength = sizeof kAmpEntity - 1;
constexpr std::size_t kQuotGrowth = kQuotLength - 1;
constexpr std::size_t kAmpGrowth = kAmpLength - 1;

// A result buffer of size bytes: the stack one when it fits, else the heap.
class ResultBuffer {
 public:
  explicit ResultBuffer(std::size_t size)
      : bytes(size <= kStackBuffer ? onStack_ : static_cast<char*>(VoxPrtLXMLMalloc(size))) {}
  ~ResultBuffer() {
    if (bytes != onStack_) std::free(bytes);
  }
  ResultBuffer(const ResultBuffer&) = delete;
  ResultBuffer& operator=(const ResultBuffer&) = delete;

  char* bytes;  // null when the heap block could not be had

 private:
  char onStack_[kStackBuffer];
};

}  // namespace

long VoxPrtXMLParser::Text2Attribute(VoxUnicodeString& text) try {
  const char* source = text.CastToCharPtr();
  const std::size_t n = std::strlen(source);
  if (n == 0) return 0;
  std::size_t m = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (source[i] == '"') {
      m += kQuotGrowth;
    } else if (source[i] == '&') {
      m += kAmpGrowth;
    }
  }
  if (m == n) return 0;
  ResultBuffer result(m + 1);
  if (!result.bytes) return 0;  // left unchanged rather than cut short
  char* out = result.bytes;
  for (std::size_t i = 0; i < n; ++i) {
    if (source[i] == '"') {
      std::memcpy(out, kQuotEntity, kQuotLength);
      out += kQuotLength;
    } else if (source[i] == '&') {
      std::memcpy(out, kAmpEntity, kAmpLength);
      out += kAmpLength;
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
  if (!std::strstr(source, kAmpEntity) && !std::strstr(source, kQuotEntity)) return 0;
  const std::size_t n = std::strlen(source);
  ResultBuffer result(n + 1);
  if (!result.bytes) return 0;
  char* out = result.bytes;
  for (std::size_t i = 0; i < n;) {
    if (std::strncmp(source + i, kAmpEntity, kAmpLength) == 0) {
      *out++ = '&';
      i += kAmpLength;
    } else if (std::strncmp(source + i, kQuotEntity, kQuotLength) == 0) {
      *out++ = '"';
      i += kQuotLength;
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
