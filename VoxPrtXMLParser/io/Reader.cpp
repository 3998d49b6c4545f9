// The one-pass scan of the reader, iterative: the open elements are found through their father links.
#include "Reader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "MarkupBytes.h"
#include "RecordBuilder.h"
#include "RecordGroup.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define VOXPRT_SCAN_SSE2 1
#endif

#if defined(__GNUC__)
#define VOXPRT_RARE_PATH __attribute__((noinline))
#define VOXPRT_RARELY(condition) __builtin_expect(!!(condition), 0)
#define VOXPRT_COLD __attribute__((cold))
#else
#define VOXPRT_RARE_PATH
#define VOXPRT_RARELY(condition) (condition)
#define VOXPRT_COLD
#endif

namespace {

using VoxPrtLXMLMarkupBytes::Is;
using VoxPrtLXMLMarkupBytes::kAttrNameEnd;
using VoxPrtLXMLMarkupBytes::kBlank;
using VoxPrtLXMLMarkupBytes::kExtentStop;
using VoxPrtLXMLMarkupBytes::kMarkupOpen;
using VoxPrtLXMLMarkupBytes::kPlainNameEnd;
using VoxPrtLXMLMarkupBytes::kTagNameEnd;

// The slices of the scan's hot paths take their buffer references at the
// end, all at once (one count bumped per slice costs a store the next bump
// waits for). Meanwhile a provisional count, above any number of slices a
// document can have, keeps the buffer alive when earlier slices are
// replaced. Settles also when the scan throws, before the tree is freed.
class SliceReferences {
 public:
  explicit SliceReferences(VoxPrtLXMLBuffer* buffer) noexcept : buffer_(buffer) {
    buffer_->refCount += kProvisional;
  }
  ~SliceReferences() { buffer_->refCount += made - kProvisional; }
  SliceReferences(const SliceReferences&) = delete;
  SliceReferences& operator=(const SliceReferences&) = delete;

  void Assign(VoxPrtLXMLRecordBuilder::Place place, std::int64_t start, std::int64_t count) noexcept {
    VoxPrtLXMLRecordBuilder::AssignSliceUnreferenced(place, buffer_, static_cast<int>(start),
                                                     static_cast<int>(count), made);
  }
  // An element record whose tag is a slice, in an arena whose text is the buffer.
  VoxPrtLXMLNode* MakeElement(VoxPrtLXMLRecordArena& arena, std::int64_t tagStart, std::int64_t tagCount) {
    VoxPrtLXMLNode* const element = new (arena)
        VoxPrtLXMLArenaSliceNode(static_cast<std::int32_t>(tagStart), static_cast<std::int32_t>(tagCount));
    made += tagCount != 0;
    return element;
  }
  // An attribute record of two slices, in an arena whose text is the buffer.
  VoxPrtLXMLAttr* MakeAttr(VoxPrtLXMLRecordArena& arena, std::int64_t nameStart, std::int64_t nameCount,
                           std::int64_t valueStart, std::int64_t valueCount) {
    VoxPrtLXMLAttr* const attr = new (arena) VoxPrtLXMLArenaSliceAttr(
        static_cast<std::int32_t>(nameStart), static_cast<std::int32_t>(nameCount),
        static_cast<std::int32_t>(valueStart), static_cast<std::int32_t>(valueCount));
    made += (nameCount != 0) + (valueCount != 0);
    return attr;
  }

  std::int64_t made = 0;

 private:
  // Documents hold fewer than 2^31 bytes, and every slice spans at least one.
  static constexpr std::int64_t kProvisional = std::int64_t{1} << 40;
  VoxPrtLXMLBuffer* const buffer_;
};

// Position of the first byte in [from, to) equal to byte, or to.
inline std::int64_t Find(const char* text, std::int64_t from, std::int64_t to, char byte) {
  const void* found = std::memchr(text + from, byte, static_cast<std::size_t>(to - from));
  return found ? static_cast<const char*>(found) - text : to;
}

#ifdef VOXPRT_SCAN_SSE2
// Sixteen bytes at a time: the exit of a byte loop is a mispredicted branch
// on nearly every name, value and text run, a test of a bit mask mostly is
// not. The buffer's zero padding keeps every load inside it.
inline __m128i Load16(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
// Bit k set when byte k is blank (32 or less, compared unsigned: bytes from
// 0x80 up are not blank).
inline unsigned BlankBits(__m128i bytes) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(32)), bytes)));
}
inline unsigned EqualBits(__m128i bytes, char byte) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte))));
}
inline std::int64_t FirstBit(unsigned bits) { return __builtin_ctz(bits); }
#endif

// Find for the short distances most searches cover (to no further than the
// NUL): the first sixteen bytes at once, memchr for whatever lies beyond.
inline std::int64_t FindNear(const char* text, std::int64_t from, std::int64_t to, char byte) {
#ifdef VOXPRT_SCAN_SSE2
  const unsigned bits = EqualBits(Load16(text + from), byte);
  if (bits) {
    const std::int64_t at = from + FirstBit(bits);
    return at < to ? at : to;
  }
  return to - from <= 16 ? to : Find(text, from + 16, to, byte);
#else
  return Find(text, from, to, byte);
#endif
}

// The end of a tag name from i on: the first blank (the NUL among them),
// ">" or "/".
inline std::int64_t TagNameEnd(const char* text, std::int64_t i) {
#ifdef VOXPRT_SCAN_SSE2
  // Most names are short: their first bytes one by one, as a loop whose
  // loads do not wait for each other (the wide test's position depends on
  // the load before it, which cost more on short names than the test saves).
  for (int k = 0; k < 8; ++k, ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte <= ' ' || byte == '>' || byte == '/') return i;  // the set the wide test stops at
  }
  for (;; i += 16) {
    const __m128i bytes = Load16(text + i);
    const unsigned bits = BlankBits(bytes) | EqualBits(bytes, '>') | EqualBits(bytes, '/');
    if (bits) return i + FirstBit(bits);
  }
#else
  while (!Is(text[i], kTagNameEnd)) ++i;
  return i;
#endif
}

// The end of an attribute name on the fast path: the first blank, "=",
// either quote or ">". The wide path tests a range to save instructions and
// also stops at "!" and "#" to "&", which no attribute name holds in
// well-formed text; there the caller hands the tag to ScanTagRest, which
// reads it the same way.
inline std::int64_t PlainNameEnd(const char* text, std::int64_t i) {
#ifdef VOXPRT_SCAN_SSE2
  // Most names are short: their first bytes one by one (see TagNameEnd).
  for (int k = 0; k < 8; ++k, ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte <= '\'' || byte == '=' || byte == '>') return i;  // the set the wide test stops at
  }
  for (;; i += 16) {
    const __m128i bytes = Load16(text + i);
    // Bytes up to the single quote (blanks, "!", the double quote, "#" to
    // "&"), "=" and ">".
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8('\'')), bytes);
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(low, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('>'))))));
    if (bits) return i + FirstBit(bits);
  }
#else
  while (!Is(text[i], kPlainNameEnd)) ++i;
  return i;
#endif
}

// The first byte from i on that is not blank, or n.
inline std::int64_t SkipBlanks(const char* text, std::int64_t i, std::int64_t n) {
#ifdef VOXPRT_SCAN_SSE2
  // Between attributes lie a few blanks at most (one space, or a line
  // break and an indent), and past the last one none: the first bytes are
  // tested one by one, since the wide test's result (and the load of the
  // byte it finds) waits on its load. Bytes from n on are the NUL and the
  // padding, blanks all, so no byte past n is returned.
  for (int k = 0; k < 4; ++k, ++i) {
    if (static_cast<unsigned char>(text[i]) > ' ') return i;
  }
  for (; i < n; i += 16) {
    const unsigned bits = ~BlankBits(Load16(text + i)) & 0xffffu;
    if (bits) return i + FirstBit(bits);  // before n: the NUL and padding are blank
  }
  return n;
#else
  while (i < n && Is(text[i], kBlank)) ++i;
  return i;
#endif
}

// The general case of EndTagLength: a record of any kind (the root the scan
// reads into).
VOXPRT_RARE_PATH std::int64_t EndTagLengthOfAny(const VoxPrtLXMLNode* element, const char* text,
                                                std::int64_t at, std::int64_t length) {
  const VoxPrtLXMLTextView tag = element->Tag();
  if (tag.IsEmpty()) return 0;
  const std::int64_t tagLength = tag.Length();
  if (tagLength == 0) return -1;
  return VoxPrtLXMLMarkupBytes::EndTagCloses(tag.Bytes(), tagLength, text, at, length) ? tagLength : -1;
}

// The length of element's tag when "</" at at ends element (its tag is
// empty, or its tag's bytes follow the "</": only those bytes are compared,
// the next is not looked at); -1 when it does not.
inline std::int64_t EndTagLength(const VoxPrtLXMLNode* element, const char* text, std::int64_t at,
                                 std::int64_t length) {
  // The scan's own records: their tags are slices of this text, or Empty.
  // Read from the record and from text, the scan's own pointer: no load of
  // the chunk's or the buffer's header on the way to the bytes, on every end
  // tag, whose element was read long before in a deep document.
  if (VOXPRT_RARELY(!element->IsCompact())) return EndTagLengthOfAny(element, text, at, length);
  const std::uint64_t word =
      static_cast<const VoxPrtLXMLSliceNode*>(element)->Word(VoxPrtLXMLNode::kTagField);
  if (word == 0) return 0;
  const std::int64_t tagStart = static_cast<std::uint32_t>(word);
  const std::int64_t tagLength = static_cast<std::int64_t>(word >> 32);
#ifdef VOXPRT_SCAN_SSE2
  // The tag lies inside the text with its padding after it.
  if (tagLength <= 16 && tagLength <= length - (at + 2)) {
    const unsigned differ = ~static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(Load16(text + tagStart), Load16(text + at + 2))));
    return (differ & ((1u << tagLength) - 1)) == 0 ? tagLength : -1;
  }
#endif
  return VoxPrtLXMLMarkupBytes::EndTagCloses(text + tagStart, tagLength, text, at, length) ? tagLength : -1;
}

// The tag's extent and attributes from from on, where from is the tag
// name's end or just past the closing quote of an attribute already read
// (outside any quotes either way). The extent ends at the first ">" outside
// quotes, or at the NUL (n); a double or a single quote opens a string that
// only its own kind closes. Attributes: a name, then the next quoted string
// (of either kind) is its value, which for name="v" and name='v' is that
// value and for a malformed b=1 c="2" is the "2"; only pairs whose closing
// quote lies inside the extent count. Returns the extent's end.
// last: the last attribute appended so far, or null.
// The extent's end alone, from from on (see ScanTagRest).
inline std::int64_t TagExtentEnd(const char* text, std::int64_t from, std::int64_t n) {
  std::int64_t extentEnd = from;
  for (;;) {
    while (!Is(text[extentEnd], kExtentStop)) ++extentEnd;
    const char quote = text[extentEnd];
    if (quote != '"' && quote != '\'') return extentEnd;
    const std::int64_t closing = Find(text, extentEnd + 1, n, quote);
    if (closing == n) return n;
    extentEnd = closing + 1;
  }
}

// Counts its slices' references with a SliceReferences of its own. The
// scan's, passed here, had its address escape (then every NUL the scan
// stores may change it) and took a seventh argument, passed on the stack;
// without them the scan's loop makes a quarter fewer stack accesses.
std::int64_t ScanTagRest(VoxPrtLXMLNode* child, VoxPrtLXMLBuffer* buffer, std::int64_t from, std::int64_t n,
                         VoxPrtLXMLRecordArena& attributeArena, VoxPrtLXMLAttr* last) {
  SliceReferences slices(buffer);
  char* const chars = buffer->chars;  // where slices are ended in place
  const char* const text = chars;
  const std::int64_t extentEnd = TagExtentEnd(text, from, n);
  std::int64_t i = from;
  while (i < extentEnd) {
    while (i < extentEnd && Is(text[i], kBlank)) ++i;
    const std::int64_t attrName = i;
    while (i < extentEnd && !Is(text[i], kAttrNameEnd)) ++i;
    const std::int64_t attrNameEnd = i;
    std::int64_t opening = i;
    while (opening < extentEnd && text[opening] != '"' && text[opening] != '\'') ++opening;
    if (opening == extentEnd) break;
    const std::int64_t closing = Find(text, opening + 1, extentEnd, text[opening]);
    if (closing == extentEnd) break;
    VoxPrtLXMLAttr* const attr =
        slices.MakeAttr(attributeArena, attrName, attrNameEnd - attrName, opening + 1, closing - opening - 1);
    VoxPrtLXMLRecordBuilder::AppendAttrAfter(child, last, attr);
    last = attr;
    // The blank or "=" after the name and the closing quote lie in no slice,
    // and the extent is known: both end their slices in place.
    chars[attrNameEnd] = '\0';
    chars[closing] = '\0';
    i = closing + 1;
  }
  return extentEnd;
}

// The same for the shape nearly every tag has: blanks, then name="value"
// (or name='value') pairs separated by blanks, then ">" or "/>". Gives the same extent and
// attributes as ScanTagRest: each pair read here is the next quote pair of
// the extent scan, and the ">" that ends the loop lies outside quotes. On
// anything else it hands the rest of the tag, from past the last pair read,
// to ScanTagRest.
// chars: the buffer's bytes, where slices are ended in place. Passed in:
// after a byte is stored there, buffer->chars would have to be read again
// (a byte store may change any object), on the way to every tag's bytes.
inline std::int64_t ScanTag(VoxPrtLXMLNode* child, VoxPrtLXMLBuffer* buffer, char* chars,
                            std::int64_t nameEnd, std::int64_t n, VoxPrtLXMLRecordArena& attributeArena,
                            SliceReferences& slices) {
  const char* const text = chars;
  std::int64_t i = nameEnd;
  VoxPrtLXMLAttr* last = nullptr;  // the child is new: no attribute yet
  for (;;) {
    const std::int64_t resume = i;
    i = SkipBlanks(text, i, n);
    if (text[i] == '>') return i;
    const std::int64_t attrName = i;
    i = PlainNameEnd(text, i);
    if (text[i] == '>') return i;  // a name without a value: no attribute
    // Single-quoted values are read by the complete rules.
    if (text[i] != '=' || text[i + 1] != '"')
      return ScanTagRest(child, buffer, resume, n, attributeArena, last);
    const std::int64_t opening = i + 1;
    const std::int64_t closing = FindNear(text, opening + 1, n, '"');
    if (closing == n) return ScanTagRest(child, buffer, resume, n, attributeArena, last);
    VoxPrtLXMLAttr* const attr =
        slices.MakeAttr(attributeArena, attrName, i - attrName, opening + 1, closing - opening - 1);
    VoxPrtLXMLRecordBuilder::AppendAttrAfter(child, last, attr);
    last = attr;
    // The "=" and the closing quote: read, and in no slice (ScanTagRest
    // would start past them).
    chars[i] = '\0';
    chars[closing] = '\0';
    i = closing + 1;
  }
}

// Just past the first ">" at from or later whose k bytes before it, also
// at from or later, are before; -1 when the text ends first.
inline std::int64_t FindCloser(const char* text, std::int64_t from, std::int64_t n, const char* before,
                               std::int64_t k) {
  for (std::int64_t p = from + k; p < n; ++p) {
    p = Find(text, p, n, '>');
    if (p == n) break;
    if (std::memcmp(text + p - k, before, static_cast<std::size_t>(k)) == 0) return p + 1;
  }
  return -1;
}

// Where a search for a closer found none: none lies further on either, so
// a text full of openers that never close still reads in one pass.
struct MissingClosers {
  std::int64_t comment = INT64_MAX;      // "-->"
  std::int64_t section = INT64_MAX;      // "]]>"
  std::int64_t instruction = INT64_MAX;  // "?>"
  // Only the first document type is read with an internal subset (a
  // document has one): a text of many unclosed ones still reads in one pass.
  bool documentTypeRead = false;
};

// FindCloser from from, or -1 at once when an earlier search from no later
// than from found none.
inline std::int64_t FindCloserFrom(const char* text, std::int64_t from, std::int64_t n, const char* before,
                                   std::int64_t k, std::int64_t& missingFrom) {
  if (from >= missingFrom) return -1;
  const std::int64_t end = FindCloser(text, from, n, before, k);
  if (end < 0) missingFrom = from;
  return end;
}

// The padding after the NUL keeps these short compares inside the buffer.
inline bool OpensCData(const char* at) { return std::memcmp(at, "<![CDATA[", 9) == 0; }

// The end of a run of text and CDATA sections from a: the next "<" that
// does not open a section. A section is text, markers included, up to its
// "]]>"; one that never closes ends the run at its "<" and is read as any
// "!" tag.
std::int64_t SectionsEnd(const char* text, std::int64_t a, std::int64_t n, MissingClosers& missing) {
  std::int64_t end = FindNear(text, a, n, '<');
  while (end < n && text[end + 1] == '!' && OpensCData(text + end)) {
    const std::int64_t closed = FindCloserFrom(text, end + 9, n, "]]", 2, missing.section);
    if (closed < 0) break;
    end = FindNear(text, closed, n, '<');
  }
  return end;
}

// Just past the ">" that ends the document type declaration at a, skipping
// quoted strings anywhere and, inside the internal subset ("[" to "]"),
// comments and processing instructions whole; -1 when the text ends first.
std::int64_t DoctypeEnd(const char* text, std::int64_t a, std::int64_t n, MissingClosers& missing) {
  bool subset = false;
  for (std::int64_t i = a + 9; i < n; ++i) {
    const char byte = text[i];
    if (byte == '"' || byte == '\'') {
      i = Find(text, i + 1, n, byte);
      if (i == n) return -1;
    } else if (byte == '[') {
      subset = true;
    } else if (byte == ']') {
      subset = false;
    } else if (byte == '>') {
      if (!subset) return i + 1;
    } else if (byte == '<' && subset && (text[i + 1] == '?' || (text[i + 1] == '!' && text[i + 2] == '-' &&
                                                                  text[i + 3] == '-'))) {
      const std::int64_t end =
          text[i + 1] == '?' ? FindCloserFrom(text, i + 2, n, "?", 1, missing.instruction)
                             : FindCloserFrom(text, i + 4, n, "--", 2, missing.comment);
      if (end < 0) return -1;
      i = end - 1;
    }
  }
  return -1;
}

enum class Markup {
  kTag,        // read as a start tag ("!" tags are then dropped)
  kDiscarded,  // a comment, processing instruction or document type: skipped whole
  kText,       // CDATA sections and the text after them
};

// What the "<!" or "<?" at a is, with its end when it is not a tag. Every
// form that does not close is a tag, read as before.
Markup ReadMarkup(const char* text, std::int64_t a, std::int64_t n, bool instructions, MissingClosers& missing,
                  std::int64_t& end) {
  if (text[a + 1] == '?') {
    if (!instructions) return Markup::kTag;
    end = FindCloserFrom(text, a + 2, n, "?", 1, missing.instruction);
  } else if (text[a + 2] == '-' && text[a + 3] == '-') {
    end = FindCloserFrom(text, a + 4, n, "--", 2, missing.comment);
  } else if (OpensCData(text + a)) {
    end = SectionsEnd(text, a, n, missing);
    return end == a ? Markup::kTag : Markup::kText;
  } else if (!missing.documentTypeRead && std::memcmp(text + a, "<!DOCTYPE", 9) == 0) {
    missing.documentTypeRead = true;
    end = DoctypeEnd(text, a, n, missing);
  } else {
    return Markup::kTag;
  }
  return end < 0 ? Markup::kTag : Markup::kDiscarded;
}

// What the scan's rare paths keep (one object, so that the scan of ordinary
// markup has one pointer to carry for them): text segments that fall in one
// place on both sides of discarded markup, joined in order, and where
// searches for closers found none. Joins are rare, so the place keeps its
// first slice until the scan moves on to another join or ends, and only then
// gets the joined copy.
class RareMarkupState {
 public:
  using Place = VoxPrtLXMLRecordBuilder::Place;

  // Joined copies are noted in group (when there is one), which frees them
  // with the tree.
  explicit RareMarkupState(VoxPrtLXMLRecordGroup* group) : group_(group) {}

  // The text run after discarded markup that ends at from, if there is
  // one, joined to the text before the markup. Returns where the run ends.
  VOXPRT_RARE_PATH std::int64_t JoinTextAfter(VoxPrtLXMLNode* element, VoxPrtLXMLBuffer* buffer, std::int64_t from,
                                              std::int64_t n) {
    const char* text = buffer->chars;
    const std::int64_t end = SectionsEnd(text, from, n, missing);
    if (end == from) return from;
    const Place place = VoxPrtLXMLRecordBuilder::TextAfterLast(element);
    if (VoxPrtLXMLRecordBuilder::Read(place).IsEmpty()) {
      VoxPrtLXMLRecordBuilder::AssignSlice(place, buffer, static_cast<int>(from),
                                           static_cast<int>(end - from));
    } else {
      Add(place, text + from, end - from);
    }
    return end;
  }
  // Bytes [from, end) of the buffer, which directly follow the text in
  // place (or start it): the slice grows over them, no copy, unless the
  // place already waits for a joined copy.
  void Continue(Place place, VoxPrtLXMLBuffer* buffer, std::int64_t from, std::int64_t end) {
    const VoxPrtLXMLTextView now = VoxPrtLXMLRecordBuilder::Read(place);
    if (place == place_) {
      Add(place, buffer->chars + from, end - from);
    } else if (now.GetKind() == VoxPrtLXMLText::kSlice &&
               now.Bytes() + now.Length() == buffer->chars + from) {
      const std::int64_t start = now.Bytes() - buffer->chars;
      VoxPrtLXMLRecordBuilder::AssignSlice(place, buffer, static_cast<int>(start),
                                           static_cast<int>(end - start));
    } else {
      VoxPrtLXMLRecordBuilder::AssignSlice(place, buffer, static_cast<int>(from),
                                           static_cast<int>(end - from));
    }
  }
  void Add(Place place, const char* bytes, std::int64_t count) {
    if (place != place_) {
      Flush();
      const VoxPrtLXMLTextView now = VoxPrtLXMLRecordBuilder::Read(place);
      joined_.assign(now.Bytes(), static_cast<std::size_t>(now.Length()));
      place_ = place;
    }
    joined_.append(bytes, static_cast<std::size_t>(count));
  }
  void Flush() {
    if (VOXPRT_RARELY(place_.record != nullptr)) FlushJoined();
  }

 private:
  VOXPRT_RARE_PATH void FlushJoined() {
    VoxPrtLXMLText joined = VoxPrtLXMLText::BuildFromString(joined_.data(), static_cast<int>(joined_.size()));
    if (group_) group_->KeepOwnedText(joined);
    VoxPrtLXMLRecordBuilder::Assign(place_, std::move(joined));  // an Owned block: nothing to copy
    place_ = Place{nullptr, 0};
  }

  VoxPrtLXMLRecordGroup* const group_;
  Place place_{nullptr, 0};
  std::string joined_;

 public:
  MissingClosers missing;
};

// A "<!" or "<?" at a that is not read as a tag: a comment, processing
// instruction or document type, skipped with the text after it joined to
// the text before it; or a CDATA section, read as text. Returns where the
// scan goes on, or -1 when the markup is read as a tag after all.
VOXPRT_RARE_PATH std::int64_t ScanMarkup(VoxPrtLXMLNode* root, VoxPrtLXMLNode* element, VoxPrtLXMLBuffer* buffer,
                                         std::int64_t a, std::int64_t n, RareMarkupState& rare) {
  MissingClosers& missing = rare.missing;
  const char* text = buffer->chars;
  // The first top-level tag (the declaration) keeps its role; every later
  // "<?" is a processing instruction.
  std::int64_t end = -1;
  switch (ReadMarkup(text, a, n, element != root || root->FirstNode(), missing, end)) {
    case Markup::kTag: return -1;
    case Markup::kDiscarded:
      buffer->chars[a] = '\0';  // ends the text before it in place; the markup is in no slice
      return rare.JoinTextAfter(element, buffer, end, n);
    case Markup::kText: break;
  }
  // Sections continue the text they follow, which ends just before them.
  rare.Continue(VoxPrtLXMLRecordBuilder::TextAfterLast(element), buffer, a, end);
  return end;
}

// The "!" tag whose name ends at nameEnd, dropped: where the scan goes on
// (past the text after it, joined to the text before it), or n + 1 when the
// text ends inside the tag. Out of line and cold: inlined, its extent scan
// (a loop with calls) took registers from the attribute loop, which then
// kept its sixteen-byte search for the closing quote on the stack, a store
// and a load more on the path from one attribute to the next.
VOXPRT_RARE_PATH VOXPRT_COLD std::int64_t DropBangTag(VoxPrtLXMLNode* element, VoxPrtLXMLBuffer* buffer,
                                                      std::int64_t nameEnd, std::int64_t n,
                                                      RareMarkupState& rare) {
  const std::int64_t extentEnd = TagExtentEnd(buffer->chars, nameEnd, n);
  if (extentEnd >= n) return n + 1;
  return rare.JoinTextAfter(element, buffer, extentEnd + 1, n);
}

std::int64_t ScanElements(VoxPrtLXMLNode* root, VoxPrtLXMLBuffer* buffer, std::int64_t length,
                          VoxPrtLXMLRecordArena& elementArena, VoxPrtLXMLRecordArena& attributeArena,
                          RareMarkupState& rare, SliceReferences& slices) {
  char* const chars = buffer->chars;  // where slices are ended in place
  const char* const text = chars;
  const std::int64_t n = length;
  // The element whose scan runs; its open ancestors are its father links
  // (the scan never moves a record), so no stack of them is kept.
  VoxPrtLXMLNode* element = root;
  std::int64_t a = 0;

  while (a < n) {
    if (text[a] != '<') {
      // Text up to the next "<": the content, or the tail of the last child.
      // After an unmatched end tag it replaces the text before it.
      const std::int64_t end = FindNear(text, a, n, '<');
      slices.Assign(VoxPrtLXMLRecordBuilder::TextAfterLast(element), a, end - a);
      a = end;
      continue;
    }

    if (text[a + 1] == '/') {
      const std::int64_t tagLength = EndTagLength(element, text, a, n);
      if (tagLength >= 0) {
        chars[a] = '\0';  // ends the text before it in place
        // Resume past "</", the tag and one byte taken to be ">"; this may
        // lie beyond the NUL, which ends every scan. Blanks before the ">"
        // (a well-formed "</a >") end the tag with it.
        a = VoxPrtLXMLMarkupBytes::EndTagResume(text, a + 2 + tagLength, n);
        if (element == root) return a;
        element = element->Father();
      } else {
        // An unmatched end tag is text beginning with "/" (which replaces a
        // joined text as well).
        rare.Flush();
        ++a;
      }
      continue;
    }

    if (VOXPRT_RARELY(Is(text[a + 1], kMarkupOpen))) {
      const std::int64_t next = ScanMarkup(root, element, buffer, a, n, rare);
      if (next >= 0) {
        a = next;
        continue;
      }
    }

    // Start tag: the name runs to NUL, ">", "/" or a blank. Its "<" is in
    // no slice (a CDATA section's "<" is never here) and is read no more: it
    // ends the text before it in place.
    chars[a] = '\0';
    const std::int64_t nameStart = a + 1;
    const std::int64_t nameEnd = TagNameEnd(text, nameStart);

    // Other "!" tags are dropped with their attributes; only the tag itself
    // is skipped, and the text after it joins the text before it. Decided
    // before any record is made: the scan never lets a record go, so it
    // never frees one (freeing consults state that walks on other threads
    // share, under the tree lock this scan does not hold).
    if (VOXPRT_RARELY(text[nameStart] == '!')) {
      a = DropBangTag(element, buffer, nameEnd, n, rare);
      if (a > n) return a;  // the text ends inside this tag
      continue;
    }

    VoxPrtLXMLNode* const child = slices.MakeElement(elementArena, nameStart, nameEnd - nameStart);

    // Linked at once (the creation reference becomes the parent's), so that
    // a failure to get memory for its attributes leaves nothing unowned.
    VoxPrtLXMLRecordBuilder::AdoptNode(element, child);
    const std::int64_t extentEnd = ScanTag(child, buffer, chars, nameEnd, n, attributeArena, slices);
    if (extentEnd >= n) return n + 1;  // the text ends inside this start tag
    a = extentEnd + 1;
    const bool empty = text[extentEnd - 1] == '/';
    // The byte after the name ends it in place, once read: a blank or ">",
    // or the "/" of "<a/>"; another "/" may begin an attribute's name.
    if (text[nameEnd] != '/' || nameEnd + 1 == extentEnd) chars[nameEnd] = '\0';
    if (!empty) element = child;
  }
  return a;
}

}  // namespace

std::int64_t VoxPrtLXMLScan(VoxPrtLXMLNode* root, VoxPrtLXMLBuffer* buffer, std::int64_t length,
                            VoxPrtLXMLRecordArena& elementArena, VoxPrtLXMLRecordArena& attributeArena) {
  RareMarkupState rare(elementArena.Group());
  SliceReferences slices(buffer);
  buffer->slicesEndInPlace = true;
  const std::int64_t stopped = ScanElements(root, buffer, length, elementArena, attributeArena, rare, slices);
  rare.Flush();
  return stopped;
}
