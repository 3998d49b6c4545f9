// fuzz_checker: arbitrary bytes through the document checker. Departures come in document
// order with lines and columns that agree with their offsets, a smaller limit keeps a prefix
// of the same list; a text that libxml2 finds well-formed gives no error, and a text it
// rejects for a reason the checker judges gives at least one.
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

// The parser's errors of the last read. A rejection counts only when every error is one the
// checker judges: undeclared entities (names are not looked up) and unknown or unsupported
// encodings are not, nor anything outside the parser itself (namespaces).
struct Verdict {
  bool judged = true;
  int errors = 0;
  int firstCode = 0;
  int warnings = 0;
};
Verdict verdict;

void Collect(void*, xmlErrorPtr error) {
  if (!error || error->domain != XML_FROM_PARSER) return;
  // libxml2 accepts some texts the standard rejects with a warning alone
  // (version="1." without a digit, no blank between declaration
  // attributes): no verdict on those.
  if (error->level == XML_ERR_WARNING) ++verdict.warnings;
  if (error->level < XML_ERR_ERROR) return;
  if (verdict.errors++ == 0) verdict.firstCode = error->code;
  switch (error->code) {
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
    case XML_ERR_UNPARSED_ENTITY:
    case XML_ERR_ENTITY_IS_EXTERNAL:
    case XML_ERR_ENTITY_IS_PARAMETER:
    case XML_ERR_ENTITY_LOOP:
    case XML_ERR_ENTITY_BOUNDARY:
    case XML_ERR_ENTITY_PE_INTERNAL:
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
    case XML_ERR_INTERNAL_ERROR:
    case XML_ERR_NO_MEMORY:
      verdict.judged = false;
      break;
    default:
      if (error->code >= XML_I18N_CONV_FAILED) verdict.judged = false;  // conversions
      break;
  }
}

// A character of more than one byte in well-formed UTF-8: names are judged byte by byte (any
// byte from 0x80 up may stand in a name), so what libxml2 says of such a name is no verdict
// the checker shares.
bool HasMultibyteCharacter(const char* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i + 1 < size; ++i) {
    if (bytes[i] >= 0xC2 && bytes[i] <= 0xF4 && (bytes[i + 1] & 0xC0) == 0x80) return true;
  }
  return false;
}

bool Contains(const char* data, std::size_t size, const char* word) {
  const std::size_t length = std::strlen(word);
  for (std::size_t i = 0; i + length <= size; ++i) {
    if (std::memcmp(data + i, word, length) == 0) return true;
  }
  return false;
}

// True when the XML declaration at the start has two attributes with no blank between them
// (encoding="UTF-8"standalone="yes"), which libxml2 accepts without a word although the
// standard requires the blank.
bool DeclarationLacksBlank(const char* data, std::size_t size) {
  if (size < 5 || std::memcmp(data, "<?xml", 5) != 0) return false;
  char quote = 0;
  for (std::size_t i = 5; i + 1 < size; ++i) {
    const char c = data[i];
    if (quote) {
      if (c != quote) continue;
      quote = 0;
      const char next = data[i + 1];
      if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) return true;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '?' || c == '>') {
      return false;
    }
  }
  return false;
}

// 1 when libxml2 finds the text well-formed, 0 when it rejects it for reasons the checker
// judges, -1 when it is no judge of it.
int LibxmlVerdict(const char* data, std::size_t size) {
  // Texts the reader cannot read as bytes (UTF-16 or UTF-32, with or without a byte-order
  // mark, EBCDIC) are no comparison: libxml2 reads them after detecting their encoding.
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  if (size == 0) return 0;
  if (bytes[0] == 0 || (size >= 2 && bytes[1] == 0) ||
      (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) ||
      (size >= 4 && std::memcmp(bytes, "\x4C\x6F\xA7\x94", 4) == 0)) {
    return -1;
  }
  verdict = Verdict{};
  xmlDocPtr document = xmlReadMemory(data, static_cast<int>(size), "fuzz.xml", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (document) {
    xmlFreeDoc(document);
    // A NUL byte ends the reader's text; libxml2 may read past it.
    return std::memchr(data, '\0', size) || verdict.warnings > 0 || DeclarationLacksBlank(data, size) ? -1
                                                                                                      : 1;
  }
  return verdict.judged && verdict.errors > 0 ? 0 : -1;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#ifdef VOXPRT_FUZZ_LIBXML2
  xmlInitParser();
  xmlSetGenericErrorFunc(nullptr, Quiet);
  xmlSetStructuredErrorFunc(nullptr, Collect);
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
  // Both ways: a text libxml2 finds well-formed gives no error (warnings are for well-formed
  // text); a text it rejects for what the checker judges gives at least one. The document
  // type's internal subset is skipped, not judged, so texts with one are compared one way,
  // and so are texts in declared encodings, whose bytes are not judged, and texts with
  // characters beyond ASCII, which may stand in names.
  int errors = 0;
  bool declaredEncoding = false;
  const VoxPrtXMLDeparture* firstError = nullptr;
  for (int i = 0; i < count; ++i) {
    const VoxPrtXMLDeparture& departure = *all.GetDeparture(i);
    if (departure.departureClass == VoxPrtXMLDepartureError && errors++ == 0) firstError = &departure;
    declaredEncoding |= std::strcmp(departure.kind, "declared-encoding") == 0;
  }
  const int judged = LibxmlVerdict(data, size);
  if (judged == 1 && firstError) {
    std::fprintf(stderr, "%s: %s\n", firstError->kind, firstError->message);
    voxfuzz::Fail("a well-formed text gave an error");
  }
  if (judged == 0 && errors == 0 && count < kMost && !declaredEncoding &&
      !Contains(data, size, "<!DOCTYPE") && !HasMultibyteCharacter(data, size)) {
    std::fprintf(stderr, "libxml2 error %d\n", verdict.firstCode);
    voxfuzz::Fail("a text libxml2 rejects gave no error");
  }
#endif
  return 0;
}
