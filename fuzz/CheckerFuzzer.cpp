// fuzz_checker: arbitrary bytes through the document checker. Departures come in document
// order with lines and columns that agree with their offsets, a smaller limit keeps a prefix
// of the same list, and a text that libxml2 finds well-formed gives no departure unless the
// first is one where the reader itself reads well-formed XML otherwise.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "VoxPrtXML.h"

#ifdef VOXPRT_FUZZ_LIBXML2
#include <libxml/parser.h>
#endif

namespace {

using voxfuzz::Check;

constexpr int kMost = 1000;

#ifdef VOXPRT_FUZZ_LIBXML2
void Quiet(void*, const char*, ...) {}

// Well-formed UTF-8 (overlong forms and surrogates are let through: libxml2 judges them).
bool IsUtf8(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size;) {
    const auto byte = static_cast<unsigned char>(data[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 && byte < 0xF8 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || byte >= 0xF8 || i + length > size) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(data[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

bool WellFormed(const char* data, std::size_t size) {
  // Only UTF-8 texts are compared: the reader cannot read UTF-16 or UTF-32 (NUL bytes, a
  // byte-order mark), and libxml2's recovery from bytes that do not fit an encoding makes
  // it no judge of them.
  if (size == 0 || std::memchr(data, '\0', size) || !IsUtf8(data, size)) return false;
  xmlDocPtr document = xmlReadMemory(data, static_cast<int>(size), "fuzz.xml", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!document) return false;
  xmlFreeDoc(document);
  return true;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#ifdef VOXPRT_FUZZ_LIBXML2
  xmlInitParser();
  xmlSetGenericErrorFunc(nullptr, Quiet);
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const char* data = reinterpret_cast<const char*>(bytes);
  VoxPrtXMLChecker all;
  const int count = all.CheckBytes(data, size, kMost);
  Check(count >= 0 && count <= kMost, "count out of range");
  std::int64_t at = 0;
  long line = 1;
  std::int64_t lineStart = 0;
  for (int i = 0; i < count; ++i) {
    const VoxPrtXMLDeparture& departure = *all.GetDeparture(i);
    Check(departure.offset >= at && departure.offset <= static_cast<std::int64_t>(size),
          "departures out of document order");
    for (; at < departure.offset; ++at) {
      if (data[at] == '\n') {
        ++line;
        lineStart = at + 1;
      }
    }
    Check(departure.line == line && departure.column == departure.offset - lineStart + 1,
          "line or column does not match the offset");
    Check(departure.kind && *departure.kind && departure.message[0] && !std::strchr(departure.message, '\n'),
          "a departure without kind or one-line message");
  }
  if (count > 1) {
    VoxPrtXMLChecker fewer;
    Check(fewer.CheckBytes(data, size, count / 2) == count / 2 && fewer.IsStopped() == 1,
          "a smaller limit did not stop the check");
    for (int i = 0; i < count / 2; ++i) {
      Check(std::strcmp(fewer.GetDeparture(i)->message, all.GetDeparture(i)->message) == 0,
            "a smaller limit changed the departures");
    }
  }
#ifdef VOXPRT_FUZZ_LIBXML2
  if (count > 0 && WellFormed(data, size)) {
    const char* kind = all.GetDeparture(0)->kind;
    if (std::strcmp(kind, "first-pi") != 0) {
      std::fprintf(stderr, "%s: %s\n", kind, all.GetDeparture(0)->message);
      voxfuzz::Fail("a well-formed text gave a departure");
    }
  }
#endif
  return 0;
}
