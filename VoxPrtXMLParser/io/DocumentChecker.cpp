// The document checker's pass: one walk that follows the reader's reading and says where it
// departs from well-formed XML.
#include "DocumentChecker.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "MarkupBytes.h"

namespace {

using VoxPrtLXMLMarkupBytes::Is;
using VoxPrtLXMLMarkupBytes::kBlank;
using VoxPrtLXMLMarkupBytes::kTagNameEnd;

// The reader's blank: a byte whose value is 32 or less (bytes from 0x80 up belong to names).
inline bool IsBlank(unsigned char byte) { return Is(static_cast<char>(byte), kBlank); }
inline bool IsQuote(char byte) { return byte == '"' || byte == '\''; }
// The blanks of XML itself: space, tab, line feed, carriage return.
inline bool IsXmlSpace(char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }
inline bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }
inline bool IsHexDigit(char byte) {
  return IsDigit(byte) || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}
inline bool IsAsciiLetter(char byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

// The length bytes at text equal word, ignoring ASCII case.
bool EqualsIgnoringCase(const char* text, std::int64_t length, const char* word) {
  if (length != static_cast<std::int64_t>(std::strlen(word))) return false;
  for (std::int64_t i = 0; i < length; ++i) {
    char byte = text[i];
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
    char other = word[i];
    if (other >= 'A' && other <= 'Z') other = static_cast<char>(other - 'A' + 'a');
    if (byte != other) return false;
  }
  return true;
}

// A code point that XML text may hold (the Char production), for character references.
bool IsXmlCharacter(unsigned long code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The length of the UTF-8 sequence at text (at most available bytes), 0 when it is not one:
// overlong forms, surrogates and code points above U+10FFFF included. code: its code point.
int Utf8Sequence(const unsigned char* text, std::int64_t available, unsigned long& code) {
  const unsigned char lead = text[0];
  int length = 0;
  unsigned long least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (available < length) return 0;
  for (int k = 1; k < length; ++k) {
    if ((text[k] & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (text[k] & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

inline bool IsNameStart(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' || byte == ':' ||
         byte >= 0x80;
}
inline bool IsNameByte(unsigned char byte) {
  return IsNameStart(byte) || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.';
}

// Names are judged as bytes, whatever the encoding: a byte from 0x80 up may begin a character
// whose next byte lies in 0x40-0x7E (as in Shift_JIS or Big5), so such a byte counts as part
// of the name too.
bool IsXmlName(const char* name, std::int64_t length) {
  if (length <= 0 || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
  for (std::int64_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const bool trail = static_cast<unsigned char>(name[i - 1]) >= 0x80 && byte >= 0x40 && byte <= 0x7E;
    if (!IsNameByte(byte) && !trail) return false;
  }
  return true;
}

// Line and column of offsets met in increasing order: one newline count over the text in all.
class Positions {
 public:
  explicit Positions(const char* text) : text_(text) {}
  void Locate(std::int64_t offset, long& line, long& column) {
    if (offset < at_) {  // never happens in document order; counted again from the start
      at_ = 0;
      lineNumber_ = 1;
      lineStart_ = 0;
    }
    while (at_ < offset) {
      const void* newline = std::memchr(text_ + at_, '\n', static_cast<std::size_t>(offset - at_));
      if (!newline) break;
      at_ = static_cast<const char*>(newline) - text_ + 1;
      ++lineNumber_;
      lineStart_ = at_;
    }
    at_ = offset;
    line = lineNumber_;
    column = static_cast<long>(offset - lineStart_ + 1);
  }

 private:
  const char* text_;
  std::int64_t at_ = 0;
  long lineNumber_ = 1;
  std::int64_t lineStart_ = 0;
};

struct OpenElement {
  std::int64_t nameStart;
  std::int64_t nameLength;
  long line;
  long column;
  bool stray;  // opened by a "<" in text: its end is reported with the "<"
};

// Thrown inside the pass when the sink asks to stop; caught at its top.
struct Stop {};

class Pass {
 public:
  Pass(const char* text, std::int64_t length, VoxPrtLXMLDepartureSink sink, void* context)
      : text_(text), length_(length), sink_(sink), context_(context), positions_(text) {}

  bool Run(std::int64_t nulAt);

 private:
  // A name for messages: at most 40 bytes, "..." after a shortened one.
  // Control bytes show as "?", so that a message stays one line.
  std::string Name(std::int64_t start, std::int64_t length) const {
    constexpr std::int64_t kMost = 40;
    std::string name(text_ + start, static_cast<std::size_t>(std::min(length, kMost)));
    for (char& byte : name) {
      if (static_cast<unsigned char>(byte) < 0x20) byte = '?';
    }
    return length <= kMost ? name : name + "...";
  }
  std::string NameOf(const OpenElement& element) const { return Name(element.nameStart, element.nameLength); }

  // An error: text that is not well-formed XML.
  void Report(std::int64_t offset, const char* kind, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // A warning: well-formed text that the library will not give back as it stands.
  void Warn(std::int64_t offset, const char* kind, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void Depart(VoxPrtXMLDepartureClass departureClass, std::int64_t offset, const char* kind,
              const char* format, va_list args) __attribute__((format(printf, 5, 0)));
  void Emit(VoxPrtXMLDepartureClass departureClass, std::int64_t offset, const char* kind,
            const char* message);
  // Reports the bytes before to (and not yet looked at) that XML text may not hold: control
  // bytes, and in a text read as UTF-8 whatever is not UTF-8 or is no XML character. Every
  // departure first calls it for its own offset, so that these come in document order.
  void CharactersUpTo(std::int64_t to);
  // Character data (content or tail text) in [from, to): references and "]]>".
  void CharacterData(std::int64_t from, std::int64_t to);
  // An attribute value in [from, to): references and "<".
  void AttributeValue(std::int64_t from, std::int64_t to, std::int64_t name, std::int64_t nameLength);
  // The reference whose "&" is at at, ending no later than to. Returns where the text goes on.
  std::int64_t Reference(std::int64_t at, std::int64_t to);
  // The declaration's version, encoding and standalone, from from to its "?>" or ">" at end.
  void Declaration(std::int64_t from, std::int64_t end);
  // The target of the processing instruction at a, which runs to nameEnd.
  // first: it is the first tag, which the reader reads in the declaration's role.
  void InstructionTarget(std::int64_t a, std::int64_t targetEnd, bool first);
  // The entity names the document type's internal subset declares, from the "<!ENTITY" at at.
  void EntityDeclaration(std::int64_t at, std::int64_t end);
  // The element at start is the first child of the root in a text without a declaration.
  void NoDeclaration(std::int64_t at, bool child, std::int64_t childName, std::int64_t childNameLength);

  bool AtTopLevel() const { return open_.size() == (declarationOpen_ ? 1u : 0u); }
  std::int64_t SkipBlanks(std::int64_t i, std::int64_t end) const {
    while (i < end && IsBlank(static_cast<unsigned char>(text_[i]))) ++i;
    return i;
  }
  // Position of the first occurrence of marker from from on, or -1.
  std::int64_t FindMarker(std::int64_t from, const char* marker) const;
  // The first ">" outside quotes of either kind from from on; length_ when the text ends first,
  // with openQuote set to the quote left open (or -1).
  std::int64_t TagExtent(std::int64_t from, std::int64_t& openQuote) const;

  void Text(std::int64_t& a);
  bool EndTag(std::int64_t& a);
  bool Bang(std::int64_t& a);
  // "<!" markup the reader reads as a tag after all, dropped up to its ">"; what says why.
  bool BangAsTag(std::int64_t& a, const char* kind, const std::string& what);
  bool Question(std::int64_t& a);
  // unclosedMarkup: a "<?" without "?>", which the reader reads as a start tag (reported).
  bool StartTag(std::int64_t& a, bool unclosedMarkup = false);
  // The end of a tag name from from on: a blank, ">" or "/", as the reader's scan ends it.
  std::int64_t TagNameEnd(std::int64_t from) const {
    while (from < length_ && !Is(text_[from], kTagNameEnd)) ++from;
    return from;
  }
  // tagName, tagLength: the tag's name ("?xml" for the declaration), for messages.
  void Attributes(std::int64_t tagName, std::int64_t tagLength, std::int64_t from, std::int64_t limit);
  void Unterminated(std::int64_t at, const char* what);

  const char* text_;
  const std::int64_t length_;
  VoxPrtLXMLDepartureSink sink_;
  void* context_;
  Positions positions_;
  std::vector<OpenElement> open_;
  std::vector<std::pair<std::int64_t, std::int64_t>> attributeNames_;  // offset, length
  bool seenFirstTag_ = false;     // the first top-level tag decides the declaration's role
  bool declarationOpen_ = false;  // that tag began with "<?" and is open as the outermost element
  bool haveRoot_ = false;
  bool documentTypeSeen_ = false;  // the reader skips the first "<!DOCTYPE" only
  OpenElement root_{};
  int furtherRoots_ = 0;
  // Text other than blanks lies in the current place (the content or the last child's tail)
  // since the last element boundary: an unmatched end tag's text replaces it.
  bool textBefore_ = false;
  bool utf8_ = true;          // bytes are judged as UTF-8 (no declared encoding, or UTF-8 or ASCII)
  std::int64_t charsAt_ = 0;  // CharactersUpTo has looked at the bytes before this
  std::unordered_set<std::string> entities_;  // general entities the internal subset declares
  bool entitiesWarned_ = false;
  bool rootChildSeen_ = false;  // the root's first child (or its end) has been met
};

void Pass::Report(std::int64_t offset, const char* kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Depart(VoxPrtXMLDepartureError, offset, kind, format, args);
  va_end(args);
}

void Pass::Warn(std::int64_t offset, const char* kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Depart(VoxPrtXMLDepartureWarning, offset, kind, format, args);
  va_end(args);
}

void Pass::Depart(VoxPrtXMLDepartureClass departureClass, std::int64_t offset, const char* kind,
                  const char* format, va_list args) {
  char message[256];
  std::vsnprintf(message, sizeof message, format, args);
  CharactersUpTo(offset);
  Emit(departureClass, offset, kind, message);
}

void Pass::Emit(VoxPrtXMLDepartureClass departureClass, std::int64_t offset, const char* kind,
                const char* message) {
  long line = 0;
  long column = 0;
  positions_.Locate(offset, line, column);
  if (!sink_(context_, offset, line, column, kind, departureClass, message)) throw Stop{};
}

void Pass::CharactersUpTo(std::int64_t to) {
  to = std::min(to, length_);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_);
  char message[128];
  for (std::int64_t i = charsAt_; i < to;) {
    const unsigned char byte = bytes[i];
    if (byte >= 0x20 && byte < 0x80) {
      // Eight at a time while all are printable ASCII (a byte below 0x20 borrows from the
      // subtraction, one from 0x80 up has its high bit set; either sends the look back to
      // single bytes).
      ++i;
      std::uint64_t word = 0;
      while (to - i >= 8 && (std::memcpy(&word, bytes + i, 8),
                             ((word - 0x2020202020202020ull) | word) & 0x8080808080808080ull) == 0) {
        i += 8;
      }
    } else if (byte < 0x20) {
      charsAt_ = ++i;
      if (byte == '\t' || byte == '\n' || byte == '\r') continue;
      std::snprintf(message, sizeof message,
                    "control byte 0x%02X, which XML text may not hold; the reader keeps it as it stands",
                    byte);
      Emit(VoxPrtXMLDepartureError, i - 1, "control-byte", message);
    } else if (!utf8_) {
      ++i;
    } else {
      unsigned long code = 0;
      const int length = Utf8Sequence(bytes + i, length_ - i, code);
      if (length > 0 && code != 0xFFFE && code != 0xFFFF) {
        i += length;
        continue;
      }
      const std::int64_t at = i;
      if (length > 0) {
        charsAt_ = i += length;
        std::snprintf(message, sizeof message,
                      "U+%04lX is not an XML character; the reader keeps its bytes as they stand", code);
        Emit(VoxPrtXMLDepartureError, at, "non-character", message);
        continue;
      }
      // One departure for a run of bytes that are not UTF-8.
      do {
        ++i;
      } while (i < length_ && bytes[i] >= 0x80 && Utf8Sequence(bytes + i, length_ - i, code) == 0);
      charsAt_ = i;
      std::snprintf(
          message, sizeof message,
          "%lld byte%s (0x%02X...) not UTF-8, as the text is read; the reader keeps %s as %s stand%s, and "
          "a save declares UTF-8 over %s",
          static_cast<long long>(i - at), i - at == 1 ? "" : "s", bytes[at], i - at == 1 ? "it" : "them",
          i - at == 1 ? "it" : "they", i - at == 1 ? "s" : "", i - at == 1 ? "it" : "them");
      Emit(VoxPrtXMLDepartureError, at, "invalid-utf8", message);
    }
  }
  charsAt_ = std::max(charsAt_, to);
}

std::int64_t Pass::Reference(std::int64_t at, std::int64_t to) {
  std::int64_t i = at + 1;
  bool good = false;
  bool character = false;
  unsigned long code = 0;
  if (i < to && text_[i] == '#') {
    character = true;
    ++i;
    const bool hex = i < to && text_[i] == 'x';
    if (hex) ++i;
    const std::int64_t digits = i;
    while (i < to && (hex ? IsHexDigit(text_[i]) : IsDigit(text_[i]))) {
      const char byte = text_[i];
      const unsigned long digit = IsDigit(byte) ? static_cast<unsigned long>(byte - '0')
                                                : static_cast<unsigned long>((byte | 0x20) - 'a' + 10);
      if (code <= 0x10FFFF) code = code * (hex ? 16 : 10) + digit;
      ++i;
    }
    good = i > digits && i < to && text_[i] == ';';
  } else {
    const std::int64_t name = i;
    while (i < to && text_[i] != ';' && !IsBlank(static_cast<unsigned char>(text_[i])) && text_[i] != '&' &&
           text_[i] != '<')
      ++i;
    good = i < to && text_[i] == ';' && IsXmlName(text_ + name, i - name);
    if (good && !entities_.empty() && !entitiesWarned_) {
      const std::string wanted(text_ + name, static_cast<std::size_t>(i - name));
      if (entities_.count(wanted) != 0) {
        entitiesWarned_ = true;
        Warn(at, "doctype-entities",
             "&%s; names an entity of the document type, which a save does not keep: the reader keeps the "
             "reference as it stands, and in a saved copy it resolves to nothing",
             Name(name, i - name).c_str());
      }
    }
  }
  if (!good) {
    Report(at, "bad-reference",
           "'&' that begins no reference (&name;, &#n; or &#xh;); the reader keeps it as it stands");
    return at + 1;
  }
  if (character && !IsXmlCharacter(code)) {
    Report(at, "bad-reference",
           "character reference %s names no XML character; the reader keeps it as it stands",
           Name(at, i + 1 - at).c_str());
  }
  return i + 1;
}

void Pass::CharacterData(std::int64_t from, std::int64_t to) {
  // Texts are long and these bytes rare: two searches rather than a look at every byte.
  auto find = [&](std::int64_t at, char byte) {
    const void* found = at < to ? std::memchr(text_ + at, byte, static_cast<std::size_t>(to - at)) : nullptr;
    return found ? static_cast<const char*>(found) - text_ : to;
  };
  std::int64_t ampersand = find(from, '&');
  std::int64_t bracket = find(from, ']');
  while (ampersand < to || bracket < to) {
    if (ampersand < bracket) {
      const std::int64_t next = Reference(ampersand, to);
      ampersand = find(next, '&');
      if (bracket < next) bracket = find(next, ']');
    } else {
      if (to - bracket >= 3 && text_[bracket + 1] == ']' && text_[bracket + 2] == '>') {
        Report(bracket, "cdata-end-in-text",
               "']]>' in text, where only a CDATA section may end; the reader keeps it as text");
        bracket += 2;
      }
      bracket = find(bracket + 1, ']');
    }
  }
}

void Pass::AttributeValue(std::int64_t from, std::int64_t to, std::int64_t name, std::int64_t nameLength) {
  for (std::int64_t i = from; i < to;) {
    // Most values hold neither byte: one pass over the value says so.
    while (i < to && text_[i] != '&' && text_[i] != '<') ++i;
    if (i >= to) return;
    if (text_[i] == '&') {
      i = Reference(i, to);
    } else {
      Report(i, "lt-in-value", "'<' in the value of %s; the reader keeps it in the value",
             Name(name, nameLength).c_str());
      ++i;
    }
  }
}

std::int64_t Pass::FindMarker(std::int64_t from, const char* marker) const {
  const std::size_t size = std::strlen(marker);
  while (from + static_cast<std::int64_t>(size) <= length_) {
    const void* first = std::memchr(text_ + from, marker[0], static_cast<std::size_t>(length_ - from));
    if (!first) return -1;
    from = static_cast<const char*>(first) - text_;
    if (from + static_cast<std::int64_t>(size) > length_) return -1;
    if (std::memcmp(text_ + from, marker, size) == 0) return from;
    ++from;
  }
  return -1;
}

std::int64_t Pass::TagExtent(std::int64_t from, std::int64_t& openQuote) const {
  openQuote = -1;
  for (std::int64_t i = from; i < length_; ++i) {
    const char byte = text_[i];
    if (byte == '>') return i;
    if (IsQuote(byte)) {
      const void* closing = std::memchr(text_ + i + 1, byte, static_cast<std::size_t>(length_ - i - 1));
      if (!closing) {
        openQuote = i;
        return length_;
      }
      i = static_cast<const char*>(closing) - text_;
    }
  }
  return length_;
}

void Pass::Unterminated(std::int64_t at, const char* what) {
  Report(at, "unterminated", "%s never closed; the document ends inside it", what);
}

// Text up to the next "<". Outside the root element only blanks (and a byte-order mark at the
// very start) belong to well-formed XML.
void Pass::Text(std::int64_t& a) {
  const void* lt = std::memchr(text_ + a, '<', static_cast<std::size_t>(length_ - a));
  const std::int64_t end = lt ? static_cast<const char*>(lt) - text_ : length_;
  if (AtTopLevel()) {
    std::int64_t i = a;
    if (i == 0 && length_ >= 3 && std::memcmp(text_, "\xEF\xBB\xBF", 3) == 0) i = 3;
    i = SkipBlanks(i, end);
    if (i < end) Report(i, "text-outside-root", "text outside the root element is dropped");
  } else {
    CharacterData(a, end);
  }
  if (SkipBlanks(a, end) < end) textBefore_ = true;
  a = end;
}

bool Pass::EndTag(std::int64_t& a) {
  // The element the reader compares with: the innermost open one, else the pseudo-root "XML".
  static const char kPseudoRoot[] = "XML";
  const char* tag = kPseudoRoot;
  std::int64_t tagLength = 3;
  if (!open_.empty()) {
    tag = text_ + open_.back().nameStart;
    tagLength = open_.back().nameLength;
  }
  std::int64_t nameEnd = a + 2;
  while (nameEnd < length_ && !IsBlank(static_cast<unsigned char>(text_[nameEnd])) && text_[nameEnd] != '>' &&
         text_[nameEnd] != '<')
    ++nameEnd;
  auto written = [&]() { return Name(a + 2, nameEnd - a - 2); };  // for messages only
  const bool closes =
      tagLength == 0 || VoxPrtLXMLMarkupBytes::EndTagCloses(tag, tagLength, text_, a, length_);
  if (!closes) {
    if (open_.empty() || (declarationOpen_ && open_.size() == 1)) {
      Report(a, "unmatched-end-tag", "end tag </%s> matches no open element; read as text",
             written().c_str());
    } else {
      const OpenElement& inner = open_.back();
      Report(a, "unmatched-end-tag", "end tag </%s> does not close <%s> (opened at %ld:%ld); read as text%s",
             written().c_str(), NameOf(inner).c_str(), inner.line, inner.column,
             textBefore_ ? ", which replaces the text before it" : "");
    }
    textBefore_ = true;
    // The reader's text runs on from the "/"; judge what follows the end tag as text.
    std::int64_t i = a + 2;
    while (i < length_ && text_[i] != '>' && text_[i] != '<') ++i;
    a = (i < length_ && text_[i] == '>') ? i + 1 : i;
    return true;
  }
  if (open_.empty()) {
    Report(a, "document-closed", "end tag </%s> closes the document; the rest is not read",
           written().c_str());
    a = length_;
    return false;
  }
  if (!declarationOpen_ && !rootChildSeen_ && open_.size() == 1) NoDeclaration(a, false, 0, 0);
  const OpenElement closed = open_.back();
  open_.pop_back();
  textBefore_ = false;
  const std::int64_t after = a + 2 + tagLength;  // the one byte the reader takes to be ">"
  const std::int64_t resume = after + 1;
  if (after >= length_ || text_[after] != '>') {
    const std::int64_t pastBlanks = VoxPrtLXMLMarkupBytes::EndTagResume(text_, after, length_);
    if (pastBlanks != resume) {
      // Blanks before the ">": the reader ends the tag there too. Only a
      // longer name ("</abc >" closing <ab>) is a departure.
      if (nameEnd == after) {
        a = pastBlanks;
        return a < length_;
      }
      Report(
          a, "end-tag-prefix",
          "end tag </%s> closes <%s> (opened at %ld:%ld) by its first %lld bytes; the rest is read as text",
          written().c_str(), NameOf(closed).c_str(), closed.line, closed.column,
          static_cast<long long>(tagLength));
    } else if (tagLength == 0) {
      Report(a, "end-tag-prefix",
             "end tag </%s> closes the tag that '<' at %ld:%ld started; the rest is read as text",
             written().c_str(), closed.line, closed.column);
    } else if (nameEnd > after) {
      Report(
          a, "end-tag-prefix",
          "end tag </%s> closes <%s> (opened at %ld:%ld) by its first %lld bytes; the rest is read as text",
          written().c_str(), NameOf(closed).c_str(), closed.line, closed.column,
          static_cast<long long>(tagLength));
    } else {
      Report(a, "end-tag-prefix",
             "end tag </%s has no '>'; it closes <%s> (opened at %ld:%ld) and the byte after it is skipped",
             written().c_str(), NameOf(closed).c_str(), closed.line, closed.column);
    }
    // The rest of the end tag, read as text, is part of this departure.
    textBefore_ = true;
    std::int64_t i = after;
    while (i < length_ && text_[i] != '>' && text_[i] != '<') ++i;
    a = (i < length_ && text_[i] == '>') ? i + 1 : resume;
    return a < length_;
  }
  a = resume;
  return a < length_;
}

// "<!": comments, CDATA sections (text) and document-type declarations; the reader reads anything
// else, and any of these that is never closed, as a tag that it drops up to its ">".
bool Pass::Bang(std::int64_t& a) {
  if (length_ - a >= 4 && std::memcmp(text_ + a, "<!--", 4) == 0) {
    const std::int64_t end = FindMarker(a + 4, "-->");
    if (end < 0) return BangAsTag(a, "unterminated", "comment never closed ('-->' missing)");
    // "--" may only begin the "-->" itself (which rules out "--->" too).
    for (std::int64_t i = a + 4; i < end; ++i) {
      if (text_[i] == '-' && text_[i + 1] == '-') {
        Report(i, "comment-double-hyphen",
               "'--' inside a comment; the reader skips the comment up to its first '-->' all the same");
        break;
      }
    }
    a = end + 3;
    return true;
  }
  if (length_ - a >= 9 && std::memcmp(text_ + a, "<![CDATA[", 9) == 0) {
    const std::int64_t end = FindMarker(a + 9, "]]>");
    if (end < 0) return BangAsTag(a, "unterminated", "CDATA section never closed (']]>' missing)");
    if (AtTopLevel()) Report(a, "text-outside-root", "text outside the root element is dropped");
    textBefore_ = true;
    a = end + 3;
    return true;
  }
  if (length_ - a >= 9 && std::memcmp(text_ + a, "<!DOCTYPE", 9) == 0) {
    // The reader skips only the first one, wherever it stands; a later one is a tag to it.
    if (documentTypeSeen_) {
      return BangAsTag(a, "misplaced-doctype", "a second document type declaration");
    }
    documentTypeSeen_ = true;
    if (haveRoot_ || !AtTopLevel()) {
      Report(a, "misplaced-doctype",
             "document type declaration %s the root element; the reader skips it all the same",
             AtTopLevel() ? "after" : "inside");
    }
    // Ends at the first ">" after its internal subset; quoted strings count everywhere, and
    // comments and processing instructions inside the subset.
    bool inSubset = false;
    for (std::int64_t i = a + 9; i < length_; ++i) {
      const char byte = text_[i];
      if (IsQuote(byte)) {
        const void* closing = std::memchr(text_ + i + 1, byte, static_cast<std::size_t>(length_ - i - 1));
        if (!closing) break;
        i = static_cast<const char*>(closing) - text_;
      } else if (inSubset && byte == '<' && length_ - i >= 4 && std::memcmp(text_ + i, "<!--", 4) == 0) {
        const std::int64_t end = FindMarker(i + 4, "-->");
        if (end < 0) break;
        i = end + 2;
      } else if (inSubset && byte == '<' && length_ - i >= 8 && std::memcmp(text_ + i, "<!ENTITY", 8) == 0) {
        EntityDeclaration(i + 8, length_);
        i += 7;
      } else if (inSubset && byte == '<' && length_ - i >= 2 && text_[i + 1] == '?') {
        const std::int64_t end = FindMarker(i + 2, "?>");
        if (end < 0) break;
        i = end + 1;
      } else if (byte == '[') {
        inSubset = true;
      } else if (byte == ']') {
        inSubset = false;
      } else if (byte == '>' && !inSubset) {
        a = i + 1;
        return true;
      }
    }
    return BangAsTag(a, "unterminated", "document type declaration never closed");
  }
  const std::int64_t nameEnd = TagNameEnd(a + 2);
  return BangAsTag(
      a, "unknown-markup",
      "<!" + Name(a + 2, nameEnd - a - 2) + " is not a comment, CDATA section or document type declaration");
}

bool Pass::BangAsTag(std::int64_t& a, const char* kind, const std::string& what) {
  std::int64_t openQuote = -1;
  const std::int64_t extentEnd = TagExtent(TagNameEnd(a + 1), openQuote);
  if (extentEnd >= length_) {
    Report(a, kind, "%s; the document ends inside it", what.c_str());
    return false;
  }
  long line = 0;
  long column = 0;
  Positions ahead = positions_;  // the report comes first, at the earlier offset
  ahead.Locate(extentEnd, line, column);
  Report(a, kind, "%s; read as a tag up to the '>' at %ld:%ld and dropped", what.c_str(), line, column);
  a = extentEnd + 1;
  return true;
}

// "<?": the first top-level tag is read as an element that holds the document (the
// declaration's role); every later one is a processing instruction, dropped up to "?>".
bool Pass::Question(std::int64_t& a) {
  const std::int64_t nameEnd = TagNameEnd(a + 2);
  const std::string target = Name(a + 2, nameEnd - a - 2);
  // The target as XML reads it: up to a blank or the "?>".
  std::int64_t targetEnd = a + 2;
  while (targetEnd < length_ && !IsBlank(static_cast<unsigned char>(text_[targetEnd])) &&
         !(text_[targetEnd] == '?' && targetEnd + 1 < length_ && text_[targetEnd + 1] == '>'))
    ++targetEnd;
  const bool isDeclaration = targetEnd - a - 2 == 3 && std::memcmp(text_ + a + 2, "xml", 3) == 0;
  if (!seenFirstTag_) {
    seenFirstTag_ = true;
    long line = 0;
    long column = 0;
    CharactersUpTo(a);  // their departures come first, in document order
    positions_.Locate(a, line, column);
    std::int64_t openQuote = -1;
    std::int64_t extentEnd = TagExtent(nameEnd, openQuote);
    const std::int64_t end = FindMarker(a + 2, "?>");
    if (extentEnd >= length_) {
      if (end < 0) {
        Unterminated(a, ("tag <?" + target).c_str());
        return false;
      }
      Warn(a, "first-pi",
           "the first tag <?%s is read as a start tag, whose quote is never closed; the document ends inside "
           "it",
           target.c_str());
      // The rest is judged as XML reads it: the instruction ends at its "?>".
      extentEnd = end + 1;
    }
    if (end < 0 && !isDeclaration) {
      Report(
          a, "unterminated",
          "processing instruction <?%s never closed ('?>' missing); read as the first tag, a start tag up to "
          "its '>'",
          target.c_str());
    }
    // A ">" inside it ends the tag early; the rest is text of the element the tag opens,
    // dropped as the instruction would be, unless markup follows in it.
    bool early = end >= 0 && extentEnd != end + 1;
    if (early && extentEnd < end &&
        !std::memchr(text_ + extentEnd, '<', static_cast<std::size_t>(end - extentEnd))) {
      early = false;
      extentEnd = end + 1;
    }
    if (early) {
      Warn(a, "first-pi",
           "the first tag <?%s is read as a start tag, which ends at the first '>' in it; the rest is read "
           "as text",
           target.c_str());
      // The rest is judged as XML reads it (the text is well-formed there): the instruction
      // ends at its "?>".
      extentEnd = end + 1;
    }
    if (isDeclaration) {
      const std::int64_t start = length_ >= 3 && std::memcmp(text_, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
      if (a != start) {
        Report(a, "misplaced-declaration",
               "the XML declaration does not begin the text; the reader reads it in the declaration's role "
               "all the "
               "same");
      }
      Declaration(targetEnd, extentEnd);
    } else {
      InstructionTarget(a, targetEnd, true);
    }
    if (text_[extentEnd - 1] != '/') {
      open_.push_back(OpenElement{a + 1, nameEnd - a - 1, line, column, false});
      declarationOpen_ = true;
      textBefore_ = false;
    }
    a = extentEnd + 1;
    return true;
  }
  const std::int64_t end = FindMarker(a + 2, "?>");
  if (end < 0) {
    // The reader reads it as a start tag, which opens an element.
    std::int64_t openQuote = -1;
    const std::int64_t extentEnd = TagExtent(nameEnd, openQuote);
    if (extentEnd >= length_) {
      Unterminated(a, ("processing instruction <?" + target).c_str());
      return false;
    }
    Report(a, "unterminated",
           "processing instruction <?%s never closed ('?>' missing); read as a start tag <?%s%s",
           target.c_str(), target.c_str(), text_[extentEnd - 1] == '/' ? "/>" : ", which opens an element");
    return StartTag(a, true);
  }
  if (isDeclaration) {
    Report(a, "misplaced-declaration",
           "declaration <?xml is not at the start; dropped as a processing instruction");
  } else {
    InstructionTarget(a, std::min(targetEnd, end), false);
  }
  a = end + 2;
  return true;
}

void Pass::InstructionTarget(std::int64_t a, std::int64_t targetEnd, bool first) {
  const std::int64_t length = targetEnd - (a + 2);
  const char* skipped =
      first ? "the reader reads it as the first tag all the same" : "the reader skips it all the same";
  if (length <= 0) {
    Report(a, "bad-pi-target", "processing instruction without a target; %s", skipped);
  } else if (EqualsIgnoringCase(text_ + a + 2, length, "xml")) {
    Report(a, "bad-pi-target", "processing instruction target '%s' is reserved (xml in any case); %s",
           Name(a + 2, length).c_str(), skipped);
  } else if (!IsXmlName(text_ + a + 2, length)) {
    Report(a, "bad-pi-target",
           "processing instruction target '%s' is not an XML name or no blank follows it; %s",
           Name(a + 2, length).c_str(), skipped);
  }
}

void Pass::Declaration(std::int64_t from, std::int64_t end) {
  static const char* const kNames[] = {"version", "encoding", "standalone"};
  const char* const kRead = "the reader reads the declaration as a tag all the same";
  const bool closed = end > from && text_[end - 1] == '?';
  const std::int64_t limit = closed ? end - 1 : end;
  int next = 0;  // the first pseudo-attribute still allowed
  std::int64_t i = from;
  bool problem = false;
  while (!problem) {
    const std::int64_t blanks = i;
    while (i < limit && IsXmlSpace(text_[i])) ++i;
    if (i >= limit) break;
    const std::int64_t name = i;
    while (i < limit && !IsXmlSpace(text_[i]) && text_[i] != '=' && !IsQuote(text_[i])) ++i;
    const std::string written = Name(name, i - name);
    int which = -1;
    for (int k = 0; k < 3; ++k) {
      if (written == kNames[k]) which = k;
    }
    problem = true;
    if (name == blanks) {
      Report(name, "bad-declaration", "no blank before '%s' in the XML declaration; %s", written.c_str(),
             kRead);
    } else if (which < 0) {
      Report(name, "bad-declaration",
             "'%s' in the XML declaration is none of version, encoding and standalone; %s", written.c_str(),
             kRead);
    } else if (which < next) {
      Report(name, "bad-declaration",
             "'%s' out of order in the XML declaration (version, then encoding, then standalone); %s",
             written.c_str(), kRead);
    } else if (which > 0 && next == 0) {
      Report(name, "bad-declaration", "the XML declaration gives %s before its version; %s", written.c_str(),
             kRead);
    } else {
      while (i < limit && IsXmlSpace(text_[i])) ++i;
      const bool equals = i < limit && text_[i] == '=';
      if (equals) ++i;
      while (i < limit && IsXmlSpace(text_[i])) ++i;
      const void* closing =
          equals && i < limit && IsQuote(text_[i])
              ? std::memchr(text_ + i + 1, text_[i], static_cast<std::size_t>(limit - i - 1))
              : nullptr;
      if (!closing) {
        Report(name, "bad-declaration", "%s in the XML declaration has no quoted value; %s", written.c_str(),
               kRead);
        break;
      }
      const std::int64_t value = i + 1;
      const std::int64_t valueEnd = static_cast<const char*>(closing) - text_;
      const std::int64_t length = valueEnd - value;
      const char* bytes = text_ + value;
      problem = false;
      if (which == 0) {
        bool good = length >= 3 && bytes[0] == '1' && bytes[1] == '.';
        for (std::int64_t k = 2; good && k < length; ++k) good = IsDigit(bytes[k]);
        if (!good) {
          Report(value, "bad-declaration", "version '%s' in the XML declaration is not 1.x; %s",
                 Name(value, length).c_str(), kRead);
          problem = true;
        }
      } else if (which == 1) {
        bool good = length >= 1 && IsAsciiLetter(bytes[0]);
        for (std::int64_t k = 1; good && k < length; ++k) {
          good = IsAsciiLetter(bytes[k]) || IsDigit(bytes[k]) || bytes[k] == '.' || bytes[k] == '_' ||
                 bytes[k] == '-';
        }
        if (!good) {
          Report(value, "bad-declaration", "encoding '%s' in the XML declaration is not an encoding name; %s",
                 Name(value, length).c_str(), kRead);
          problem = true;
        } else if (EqualsIgnoringCase(bytes, length, "UTF-8") ||
                   EqualsIgnoringCase(bytes, length, "US-ASCII") ||
                   EqualsIgnoringCase(bytes, length, "ASCII")) {
          utf8_ = true;
        } else {
          utf8_ = false;  // bytes of other encodings are not judged
          Warn(value, "declared-encoding",
               "the text declares the encoding %s; the reader keeps its bytes as they stand, and a save "
               "declares "
               "UTF-8 over the same bytes",
               Name(value, length).c_str());
        }
      } else if (!(length == 3 && std::memcmp(bytes, "yes", 3) == 0) &&
                 !(length == 2 && std::memcmp(bytes, "no", 2) == 0)) {
        Report(value, "bad-declaration", "standalone '%s' in the XML declaration is neither yes nor no; %s",
               Name(value, length).c_str(), kRead);
        problem = true;
      }
      next = which + 1;
      i = valueEnd + 1;
    }
  }
  if (!problem && next == 0) {
    Report(limit, "bad-declaration", "the XML declaration gives no version; %s", kRead);
  }
  if (!closed) {
    Report(end, "bad-declaration",
           "the XML declaration ends with '>', not '?>'; the reader ends its tag there all the same");
  }
}

void Pass::EntityDeclaration(std::int64_t at, std::int64_t end) {
  std::int64_t i = at;
  while (i < end && IsXmlSpace(text_[i])) ++i;
  if (i == at || i >= end || text_[i] == '%') return;  // parameter entities are the subset's own
  const std::int64_t name = i;
  while (i < end && !IsXmlSpace(text_[i]) && text_[i] != '>' && !IsQuote(text_[i])) ++i;
  if (i == name) return;
  // The predefined five may be declared again (as themselves): they resolve in a saved copy too.
  static const char* const kPredefined[] = {"lt", "gt", "amp", "apos", "quot"};
  const std::string declared(text_ + name, static_cast<std::size_t>(i - name));
  if (std::find(std::begin(kPredefined), std::end(kPredefined), declared) != std::end(kPredefined)) return;
  entities_.insert(declared);
}

void Pass::NoDeclaration(std::int64_t at, bool child, std::int64_t childName, std::int64_t childNameLength) {
  rootChildSeen_ = true;
  if (child) {
    Warn(
        at, "no-declaration",
        "no XML declaration: the reader returns this <%s> alone, the first child of the root <%s> (opened at "
        "%ld:%ld), and drops <%s> with everything else in it",
        Name(childName, childNameLength).c_str(), NameOf(root_).c_str(), root_.line, root_.column,
        NameOf(root_).c_str());
  } else {
    Warn(at, "no-declaration",
         "no XML declaration: the reader returns the first child of the root <%s>, which has none, so it "
         "returns "
         "no element and drops <%s>",
         NameOf(root_).c_str(), NameOf(root_).c_str());
  }
}

bool Pass::StartTag(std::int64_t& a, bool unclosedMarkup) {
  const std::int64_t nameStart = a + 1;
  const std::int64_t nameEnd = TagNameEnd(nameStart);
  const std::int64_t nameLength = nameEnd - nameStart;
  // Built for messages only: most tags have none.
  auto name = [&]() { return Name(nameStart, nameLength); };
  // A "<?" read as a start tag counts as stray: its end and its content were reported with it.
  const bool stray =
      unclosedMarkup || nameLength == 0 || !IsNameStart(static_cast<unsigned char>(text_[nameStart]));
  if (!unclosedMarkup) {
    if (stray) {
      Report(a, "stray-lt", "'<' in text starts a tag here");
    } else if (!IsXmlName(text_ + nameStart, nameLength)) {
      Report(a, "bad-name", "tag name '%s' is not an XML name", name().c_str());
    }
  }
  const bool topLevel = AtTopLevel();
  seenFirstTag_ = true;
  long line = 0;
  long column = 0;
  CharactersUpTo(a);  // their departures come first, in document order
  positions_.Locate(a, line, column);
  const bool rootChild = !declarationOpen_ && haveRoot_ && !rootChildSeen_ && open_.size() == 1;
  if (topLevel) {
    if (!haveRoot_) {
      haveRoot_ = true;
      root_ = OpenElement{nameStart, nameLength, line, column, stray};
    } else if (!stray) {
      if (furtherRoots_++ == 0) {
        Report(a, "second-root",
               "second top-level element <%s> is dropped; the root is <%s> (opened at %ld:%ld)",
               name().c_str(), NameOf(root_).c_str(), root_.line, root_.column);
      } else {
        Report(a, "second-root", "another top-level element <%s> is dropped", name().c_str());
      }
    }
  }
  std::int64_t openQuote = -1;
  const std::int64_t extentEnd = TagExtent(nameEnd, openQuote);
  const bool selfClosing = extentEnd < length_ && extentEnd > nameStart && text_[extentEnd - 1] == '/';
  if (rootChild) {
    NoDeclaration(a, true, nameStart, nameLength);
  } else if (topLevel && !declarationOpen_ && !rootChildSeen_ && selfClosing && open_.empty()) {
    NoDeclaration(a, false, 0, 0);
  }
  if (extentEnd >= length_) {
    if (openQuote >= 0) {
      long quoteLine = 0;
      long quoteColumn = 0;
      Positions fromTag = positions_;  // the tag's report comes first, at the earlier offset
      fromTag.Locate(openQuote, quoteLine, quoteColumn);
      Report(a, "unterminated",
             "tag <%s never closed; the document ends inside it (its quote at %ld:%ld is never closed)",
             name().c_str(), quoteLine, quoteColumn);
    } else {
      Report(a, "unterminated", "tag <%s never closed; the document ends inside it", name().c_str());
    }
    return false;
  }
  // What a stray "<" makes of the text after it is no attribute list worth judging.
  if (!stray) Attributes(nameStart, nameLength, nameEnd, selfClosing ? extentEnd - 1 : extentEnd);
  if (!selfClosing) open_.push_back(OpenElement{nameStart, nameLength, line, column, stray});
  textBefore_ = false;
  a = extentEnd + 1;
  return true;
}

// The attributes of the tag named tag, between from and limit (the ">", or a "/" or "?" just
// before it), as the reader pairs names with quoted values.
void Pass::Attributes(std::int64_t tagName, std::int64_t tagLength, std::int64_t from, std::int64_t limit) {
  attributeNames_.clear();
  auto tag = [&]() { return Name(tagName, tagLength); };
  std::int64_t i = from;
  for (bool first = true;; first = false) {
    const std::int64_t nameStart = SkipBlanks(i, limit);
    if (nameStart >= limit) return;
    std::int64_t nameEnd = nameStart;
    while (nameEnd < limit && !IsBlank(static_cast<unsigned char>(text_[nameEnd])) && text_[nameEnd] != '=' &&
           !IsQuote(text_[nameEnd]))
      ++nameEnd;
    auto name = [&]() { return Name(nameStart, nameEnd - nameStart); };
    if (nameEnd == nameStart) {
      Report(nameStart, "bad-name", "attribute without a name in <%s; its value is read with an empty name",
             tag().c_str());
    } else if (!IsXmlName(text_ + nameStart, nameEnd - nameStart)) {
      if (text_[nameStart] == '/') {
        Report(nameStart, "bad-name", "'/' in <%s is not just before '>'; the element is not self-closing",
               tag().c_str());
        i = nameEnd;
        continue;
      } else {
        Report(nameStart, "bad-name", "attribute name '%s' in <%s is not an XML name", name().c_str(),
               tag().c_str());
      }
    }
    if (!first && nameStart == i && nameEnd > nameStart) {
      Report(nameStart, "missing-blank",
             "no blank between the attributes of <%s> before %s; the reader reads %s all "
             "the same",
             tag().c_str(), name().c_str(), name().c_str());
    }
    std::int64_t opening = SkipBlanks(nameEnd, limit);
    const bool equals = opening < limit && text_[opening] == '=';
    if (equals) opening = SkipBlanks(opening + 1, limit);
    if (!equals || opening >= limit || !IsQuote(text_[opening])) {
      // No "=" and quote: the reader pairs the name with the next quoted string, if any.
      opening = nameEnd;
      while (opening < limit && !IsQuote(text_[opening])) ++opening;
      const void* closing = opening < limit ? std::memchr(text_ + opening + 1, text_[opening],
                                                          static_cast<std::size_t>(limit - opening - 1))
                                            : nullptr;
      if (nameEnd > nameStart) {
        Report(nameStart, "unquoted-value",
               closing ? "attribute %s has no quoted value; it takes the next quoted string"
                       : "attribute %s has no quoted value; it is dropped",
               name().c_str());
      }
      if (!closing) return;
      i = static_cast<const char*>(closing) - text_ + 1;
      continue;
    }
    const void* closing =
        std::memchr(text_ + opening + 1, text_[opening], static_cast<std::size_t>(limit - opening - 1));
    if (!closing) return;  // the tag's extent runs to the end: reported as unterminated
    if (nameEnd > nameStart) {
      const std::int64_t length = nameEnd - nameStart;
      bool twice = false;
      for (const auto& seen : attributeNames_) {
        twice = twice || (seen.second == length && std::memcmp(text_ + seen.first, text_ + nameStart,
                                                               static_cast<std::size_t>(length)) == 0);
      }
      if (twice) {
        Report(nameStart, "duplicate-attribute", "attribute %s appears twice in <%s; both are kept",
               name().c_str(), tag().c_str());
      } else if (attributeNames_.size() < 256) {
        attributeNames_.emplace_back(nameStart, length);
      }
    }
    AttributeValue(opening + 1, static_cast<const char*>(closing) - text_, nameStart, nameEnd - nameStart);
    i = static_cast<const char*>(closing) - text_ + 1;
  }
}

bool Pass::Run(std::int64_t nulAt) {
  try {
    std::int64_t a = 0;
    bool more = true;
    if (length_ >= 2 && (std::memcmp(text_, "\xFF\xFE", 2) == 0 || std::memcmp(text_, "\xFE\xFF", 2) == 0)) {
      // Every other byte is a NUL: the reader's text ends at the first of them.
      Warn(0, "utf-16", "the text is UTF-16; the reader reads bytes, and finds no markup in it");
      return true;
    }
    while (more && a < length_) {
      if (text_[a] != '<') {
        Text(a);
      } else if (a + 1 < length_ && text_[a + 1] == '/') {
        more = EndTag(a);
      } else if (a + 1 < length_ && text_[a + 1] == '!') {
        more = Bang(a);
      } else if (a + 1 < length_ && text_[a + 1] == '?') {
        more = Question(a);
      } else {
        more = StartTag(a);
      }
    }
    const bool endedInMarkup = more == false && a < length_;
    CharactersUpTo(length_);
    if (nulAt >= 0) Report(nulAt, "nul-byte", "NUL byte; the document ends here and the rest is not read");
    if (!haveRoot_ && !endedInMarkup)
      Report(length_, "no-root", "the text has no root element; the reader returns no element");
    if (!endedInMarkup && a >= length_) {
      for (std::size_t k = open_.size(); k-- > (declarationOpen_ ? 1u : 0u);) {
        const OpenElement& element = open_[k];
        if (element.stray) continue;
        Report(length_, "unclosed-element",
               "the document ends inside <%s> (opened at %ld:%ld); its end tag is missing",
               NameOf(element).c_str(), element.line, element.column);
      }
    }
  } catch (const Stop&) {
    return false;
  }
  return true;
}

}  // namespace

bool VoxPrtLXMLCheckDocument(const char* text, std::size_t length, VoxPrtLXMLDepartureSink sink,
                             void* context) {
  if (!text) length = 0;
  const void* nul = length ? std::memchr(text, '\0', length) : nullptr;
  const std::int64_t nulAt = nul ? static_cast<const char*>(nul) - text : -1;
  Pass pass(text ? text : "", nul ? nulAt : static_cast<std::int64_t>(length), sink, context);
  return pass.Run(nulAt);
}
