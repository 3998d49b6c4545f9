// The document checker's pass: one walk that follows the reader's reading and says where it
// departs from well-formed XML.
#include "DocumentChecker.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The reader's blank: a byte whose value is 32 or less (bytes from 0x80 up belong to names).
inline bool IsBlank(unsigned char byte) { return byte <= 32; }
inline bool IsQuote(char byte) { return byte == '"' || byte == '\''; }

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
  std::string Name(std::int64_t start, std::int64_t length) const {
    constexpr std::int64_t kMost = 40;
    if (length <= kMost) return std::string(text_ + start, static_cast<std::size_t>(length));
    return std::string(text_ + start, kMost) + "...";
  }
  std::string NameOf(const OpenElement& element) const { return Name(element.nameStart, element.nameLength); }

  void Report(std::int64_t offset, const char* kind, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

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
  // The end of a tag name from from on: a blank, ">" or "/".
  std::int64_t TagNameEnd(std::int64_t from) const {
    while (from < length_ && !IsBlank(static_cast<unsigned char>(text_[from])) && text_[from] != '>' &&
           text_[from] != '/')
      ++from;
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
  OpenElement root_{};
  int furtherRoots_ = 0;
  // Text other than blanks lies in the current place (the content or the last child's tail)
  // since the last element boundary: an unmatched end tag's text replaces it.
  bool textBefore_ = false;
};

void Pass::Report(std::int64_t offset, const char* kind, const char* format, ...) {
  char message[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  long line = 0;
  long column = 0;
  positions_.Locate(offset, line, column);
  if (!sink_(context_, offset, line, column, kind, message)) throw Stop{};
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
      tagLength == 0 || (tagLength <= length_ - (a + 2) &&
                         std::memcmp(tag, text_ + a + 2, static_cast<std::size_t>(tagLength)) == 0);
  if (!closes) {
    if (open_.empty() || (declarationOpen_ && open_.size() == 1)) {
      Report(a, "unmatched-end-tag", "end tag </%s> matches no open element; read as text", written().c_str());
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
    Report(a, "document-closed", "end tag </%s> closes the document; the rest is not read", written().c_str());
    a = length_;
    return false;
  }
  const OpenElement closed = open_.back();
  open_.pop_back();
  textBefore_ = false;
  const std::int64_t after = a + 2 + tagLength;  // the one byte the reader takes to be ">"
  const std::int64_t resume = after + 1;
  if (after >= length_ || text_[after] != '>') {
    const std::int64_t blanksEnd = SkipBlanks(after, length_);
    if (after < length_ && IsBlank(static_cast<unsigned char>(text_[after])) && blanksEnd < length_ &&
        text_[blanksEnd] == '>') {
      // Blanks before the ">": the reader ends the tag there too. Only a
      // longer name ("</abc >" closing <ab>) is a departure.
      if (nameEnd == after) {
        a = blanksEnd + 1;
        return a < length_;
      }
      Report(a, "end-tag-prefix",
             "end tag </%s> closes <%s> (opened at %ld:%ld) by its first %lld bytes; the rest is read as text",
             written().c_str(), NameOf(closed).c_str(), closed.line, closed.column,
             static_cast<long long>(tagLength));
    } else if (tagLength == 0) {
      Report(a, "end-tag-prefix", "end tag </%s> closes the tag that '<' at %ld:%ld started; the rest is read as text",
             written().c_str(), closed.line, closed.column);
    } else if (nameEnd > after) {
      Report(a, "end-tag-prefix",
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
  return BangAsTag(a, "unknown-markup",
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
  std::int64_t nameEnd = a + 2;
  while (nameEnd < length_ && !IsBlank(static_cast<unsigned char>(text_[nameEnd])) && text_[nameEnd] != '>' &&
         text_[nameEnd] != '/')
    ++nameEnd;
  const std::string target = Name(a + 2, nameEnd - a - 2);
  const bool isDeclaration = nameEnd - a - 2 == 3 && std::memcmp(text_ + a + 2, "xml", 3) == 0;
  if (!seenFirstTag_) {
    seenFirstTag_ = true;
    long line = 0;
    long column = 0;
    positions_.Locate(a, line, column);
    std::int64_t openQuote = -1;
    std::int64_t extentEnd = TagExtent(nameEnd, openQuote);
    const std::int64_t end = FindMarker(a + 2, "?>");
    if (extentEnd >= length_) {
      if (end < 0) {
        Unterminated(a, ("tag <?" + target).c_str());
      } else {
        Report(a, "first-pi",
               "the first tag <?%s is read as a start tag, whose quote is never closed; the document ends inside it",
               target.c_str());
      }
      return false;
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
      Report(a, "first-pi",
             "the first tag <?%s is read as a start tag, which ends at the first '>' in it; the rest is read as text",
             target.c_str());
    }
    if (isDeclaration) {
      const std::int64_t limit =
          extentEnd > nameEnd && text_[extentEnd - 1] == '?' ? extentEnd - 1 : extentEnd;
      Attributes(a + 1, nameEnd - a - 1, nameEnd, limit);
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
    Report(a, "misplaced-declaration", "declaration <?xml is not at the start; dropped as a processing instruction");
  }
  a = end + 2;
  return true;
}

bool Pass::StartTag(std::int64_t& a, bool unclosedMarkup) {
  const std::int64_t nameStart = a + 1;
  std::int64_t nameEnd = nameStart;
  while (nameEnd < length_ && !IsBlank(static_cast<unsigned char>(text_[nameEnd])) && text_[nameEnd] != '>' &&
         text_[nameEnd] != '/')
    ++nameEnd;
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
  positions_.Locate(a, line, column);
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
  if (extentEnd >= length_) {
    if (openQuote >= 0) {
      long quoteLine = 0;
      long quoteColumn = 0;
      Positions fromTag = positions_;  // the tag's report comes first, at the earlier offset
      fromTag.Locate(openQuote, quoteLine, quoteColumn);
      Report(a, "unterminated", "tag <%s never closed; the document ends inside it (its quote at %ld:%ld is never closed)",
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
  for (;;) {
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
        Report(nameStart, "bad-name", "attribute name '%s' in <%s is not an XML name", name().c_str(), tag().c_str());
      }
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
        Report(nameStart, "duplicate-attribute", "attribute %s appears twice in <%s; both are kept", name().c_str(),
               tag().c_str());
      } else if (attributeNames_.size() < 256) {
        attributeNames_.emplace_back(nameStart, length);
      }
    }
    i = static_cast<const char*>(closing) - text_ + 1;
  }
}

bool Pass::Run(std::int64_t nulAt) {
  try {
    std::int64_t a = 0;
    bool more = true;
    if (length_ >= 2 && (std::memcmp(text_, "\xFF\xFE", 2) == 0 || std::memcmp(text_, "\xFE\xFF", 2) == 0)) {
      // Every other byte is a NUL: the reader's text ends at the first of them.
      Report(0, "utf-16", "the text is UTF-16; the reader reads bytes, and finds no markup in it");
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
    if (nulAt >= 0) Report(nulAt, "nul-byte", "NUL byte; the document ends here and the rest is not read");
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

bool VoxPrtLXMLCheckDocument(const char* text, std::size_t length, VoxPrtLXMLDepartureSink sink, void* context) {
  if (!text) length = 0;
  const void* nul = length ? std::memchr(text, '\0', length) : nullptr;
  const std::int64_t nulAt = nul ? static_cast<const char*>(nul) - text : -1;
  Pass pass(text ? text : "", nul ? nulAt : static_cast<std::int64_t>(length), sink, context);
  return pass.Run(nulAt);
}
