// The one-pass scan of the reader, iterative over a stack of open elements.
#include "Reader.h"

#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VOXPRT_SCAN_SSE2 1
#endif

namespace {

// Byte classes. A blank byte is one whose signed value is 32 or less: the
// space, every control byte, NUL, and every byte from 0x80 up.
enum : unsigned char {
  kBlank = 1,
  kTagNameEnd = 2,   // blank, ">" or "/"
  kExtentStop = 4,   // ">", a double quote or NUL
  kAttrNameEnd = 8,  // blank or "="
  kPlainNameEnd = 16,  // blank, "=", a double quote or ">": ends a name on the fast path
};

struct ByteClasses {
  unsigned char of[256];
};

constexpr ByteClasses MakeByteClasses() {
  ByteClasses classes{};
  for (int byte = 0; byte < 256; ++byte) {
    const bool blank = byte <= 32 || byte >= 0x80;
    unsigned char bits = 0;
    if (blank) bits |= kBlank | kTagNameEnd | kAttrNameEnd;
    if (byte == '>' || byte == '/') bits |= kTagNameEnd;
    if (byte == '>' || byte == '"' || byte == 0) bits |= kExtentStop;
    if (byte == '=') bits |= kAttrNameEnd;
    if (blank || byte == '=' || byte == '"' || byte == '>') bits |= kPlainNameEnd;
    classes.of[byte] = bits;
  }
  return classes;
}

constexpr ByteClasses kClasses = MakeByteClasses();

inline bool Is(char byte, unsigned char bits) {
  return (kClasses.of[static_cast<unsigned char>(byte)] & bits) != 0;
}

inline VoxPrtLXMLText Slice(VoxPrtLXMLBuffer* buffer, std::int64_t start, std::int64_t count) {
  return VoxPrtLXMLText::BuildFromSlice(buffer, static_cast<int>(start), static_cast<int>(count));
}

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
// Bit k set when byte k is blank (signed value 32 or less).
inline unsigned BlankBits(__m128i bytes) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(33))));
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

// The end of an attribute name on the fast path: the first blank, "=", a
// double quote or ">".
inline std::int64_t PlainNameEnd(const char* text, std::int64_t i) {
#ifdef VOXPRT_SCAN_SSE2
  for (;; i += 16) {
    const __m128i bytes = Load16(text + i);
    const unsigned bits =
        BlankBits(bytes) | EqualBits(bytes, '=') | EqualBits(bytes, '"') | EqualBits(bytes, '>');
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
  // Attributes are nearly always set apart by one space.
  if (text[i] == ' ' && !Is(text[i + 1], kBlank)) return i + 1;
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

// True when "</" at at ends element: its tag is empty, or its tag's bytes
// follow the "</" (only those bytes are compared, the next is not looked at).
inline bool EndsElement(const VoxPrtLXMLNode* element, const char* text, std::int64_t at,
                        std::int64_t length) {
  const VoxPrtLXMLText& tag = element->tag;
  if (tag.IsEmpty()) return true;
  const std::int64_t tagLength = tag.Length();
  if (tagLength == 0 || tagLength > length - (at + 2)) return false;
  const char* bytes = tag.Bytes();
  const char* there = text + at + 2;
#ifdef VOXPRT_SCAN_SSE2
  // A tag read from this buffer lies inside it with its padding after it.
  if (tagLength <= 16 && tag.GetKind() == VoxPrtLXMLText::kSlice) {
    const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(bytes), Load16(there))));
    return (differ & ((1u << tagLength) - 1)) == 0;
  }
#endif
  if (tagLength <= 16) {
    for (std::int64_t i = 0; i < tagLength; ++i) {
      if (bytes[i] != there[i]) return false;
    }
    return true;
  }
  return std::memcmp(bytes, there, static_cast<std::size_t>(tagLength)) == 0;
}

// The tag's extent and attributes from from on, where from is the tag
// name's end or just past the closing quote of an attribute already read
// (outside any quotes either way). The extent ends at the first ">" outside
// double quotes, or at the NUL (n). Attributes: a name, then the next
// double-quoted string is its value; only pairs whose closing quote lies
// inside the extent count. Returns the extent's end.
std::int64_t ScanTagRest(VoxPrtLXMLNode* child, VoxPrtLXMLBuffer* buffer, std::int64_t from, std::int64_t n,
                         VoxPrtLXMLRecordArena& attributeArena) {
  const char* text = buffer->chars;
  std::int64_t extentEnd = from;
  for (;;) {
    while (!Is(text[extentEnd], kExtentStop)) ++extentEnd;
    if (text[extentEnd] != '"') break;
    const std::int64_t closing = Find(text, extentEnd + 1, n, '"');
    if (closing == n) {
      extentEnd = n;
      break;
    }
    extentEnd = closing + 1;
  }
  std::int64_t i = from;
  while (i < extentEnd) {
    while (i < extentEnd && Is(text[i], kBlank)) ++i;
    const std::int64_t attrName = i;
    while (i < extentEnd && !Is(text[i], kAttrNameEnd)) ++i;
    const std::int64_t attrNameEnd = i;
    const std::int64_t opening = Find(text, i, extentEnd, '"');
    if (opening == extentEnd) break;
    const std::int64_t closing = Find(text, opening + 1, extentEnd, '"');
    if (closing == extentEnd) break;
    child->AppendAttr(new (attributeArena) VoxPrtLXMLArenaAttr(
        Slice(buffer, attrName, attrNameEnd - attrName), Slice(buffer, opening + 1, closing - opening - 1)));
    i = closing + 1;
  }
  return extentEnd;
}

// The same for the shape nearly every tag has: blanks, then name="value"
// pairs separated by blanks, then ">" or "/>". Gives the same extent and
// attributes as ScanTagRest: each pair read here is the next quote pair of
// the extent scan, and the ">" that ends the loop lies outside quotes. On
// anything else it hands the rest of the tag, from past the last pair read,
// to ScanTagRest.
inline std::int64_t ScanTag(VoxPrtLXMLNode* child, VoxPrtLXMLBuffer* buffer, std::int64_t nameEnd, std::int64_t n,
                            VoxPrtLXMLRecordArena& attributeArena) {
  const char* text = buffer->chars;
  std::int64_t i = nameEnd;
  for (;;) {
    const std::int64_t resume = i;
    i = SkipBlanks(text, i, n);
    if (text[i] == '>') return i;
    const std::int64_t attrName = i;
    i = PlainNameEnd(text, i);
    if (text[i] == '>') return i;  // a name without a value: no attribute
    if (text[i] != '=' || text[i + 1] != '"') return ScanTagRest(child, buffer, resume, n, attributeArena);
    const std::int64_t opening = i + 1;
    const std::int64_t closing = FindNear(text, opening + 1, n, '"');
    if (closing == n) return ScanTagRest(child, buffer, resume, n, attributeArena);
    child->AppendAttr(new (attributeArena) VoxPrtLXMLArenaAttr(
        Slice(buffer, attrName, i - attrName), Slice(buffer, opening + 1, closing - opening - 1)));
    i = closing + 1;
  }
}

}  // namespace

std::int64_t VoxPrtLXMLScan(VoxPrtLXMLNode* root, VoxPrtLXMLBuffer* buffer, std::int64_t length,
                            VoxPrtLXMLRecordArena& elementArena, VoxPrtLXMLRecordArena& attributeArena) {
  const char* text = buffer->chars;
  const std::int64_t n = length;
  // The open ancestors of element; element is the one whose scan runs.
  std::vector<VoxPrtLXMLNode*> ancestors;
  ancestors.reserve(64);
  VoxPrtLXMLNode* element = root;
  std::int64_t a = 0;

  while (a < n) {
    if (text[a] != '<') {
      // Text up to the next "<": the content, or the tail of the last child.
      // A later segment in the same place replaces the earlier one.
      const std::int64_t end = FindNear(text, a, n, '<');
      VoxPrtLXMLText& place = element->firstNode ? element->lastNode->nodeContent : element->firstContent;
      place.AssignSlice(buffer, static_cast<int>(a), static_cast<int>(end - a));
      a = end;
      continue;
    }

    if (text[a + 1] == '/') {
      if (EndsElement(element, text, a, n)) {
        // Resume past "</", the tag and one byte taken to be ">"; this may
        // lie beyond the NUL, which ends every scan.
        a += element->tag.Length() + 3;
        if (ancestors.empty()) return a;
        element = ancestors.back();
        ancestors.pop_back();
      } else {
        ++a;  // an unmatched end tag is text beginning with "/"
      }
      continue;
    }

    // Start tag: the name runs to NUL, ">", "/" or a blank.
    const std::int64_t nameStart = a + 1;
    const std::int64_t nameEnd = TagNameEnd(text, nameStart);
    VoxPrtLXMLNode* child =
        new (elementArena) VoxPrtLXMLArenaNode(Slice(buffer, nameStart, nameEnd - nameStart));

    // Linked at once (the creation reference becomes the parent's), so that
    // a failure to get memory for its attributes leaves nothing unowned.
    element->AdoptNode(child);
    const std::int64_t extentEnd = ScanTag(child, buffer, nameEnd, n, attributeArena);

    // Comments, declarations of document types and other "!" tags are
    // dropped with their attributes; only the tag itself is skipped.
    const bool bang = nameEnd > nameStart && text[nameStart] == '!';
    if (bang) element->UnlinkNode(child);
    if (extentEnd >= n) return n + 1;  // the text ends inside this start tag
    a = extentEnd + 1;
    if (!bang && text[extentEnd - 1] != '/') {
      ancestors.push_back(element);
      element = child;
    }
  }
  return a;
}
