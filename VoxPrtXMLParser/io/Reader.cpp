// The one-pass scan of the reader, iterative over a stack of open elements.
#include "Reader.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

// Byte classes. A blank byte is one whose signed value is 32 or less: the
// space, every control byte, NUL, and every byte from 0x80 up.
enum : unsigned char {
  kBlank = 1,
  kTagNameEnd = 2,   // blank, ">" or "/"
  kExtentStop = 4,   // ">", a double quote or NUL
  kAttrNameEnd = 8,  // blank or "="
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

// True when "</" at at ends element: its tag is empty, or its tag's bytes
// follow the "</" (only those bytes are compared, the next is not looked at).
inline bool EndsElement(const VoxPrtLXMLNode* element, const char* text, std::int64_t at,
                        std::int64_t length) {
  const VoxPrtLXMLText& tag = element->tag;
  if (tag.IsEmpty()) return true;
  const std::int64_t tagLength = tag.Length();
  if (tagLength == 0 || tagLength > length - (at + 2)) return false;
  return std::memcmp(tag.Bytes(), text + at + 2, static_cast<std::size_t>(tagLength)) == 0;
}

}  // namespace

std::int64_t VoxPrtLXMLScan(VoxPrtLXMLNode* root, VoxPrtLXMLBuffer* buffer, std::int64_t length,
                            VoxPrtLXMLRecordArena& arena) {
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
      const std::int64_t end = Find(text, a, n, '<');
      VoxPrtLXMLText segment = Slice(buffer, a, end - a);
      if (element->firstNode) {
        element->lastNode->nodeContent = std::move(segment);
      } else {
        element->firstContent = std::move(segment);
      }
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
    std::int64_t nameEnd = nameStart;
    while (!Is(text[nameEnd], kTagNameEnd)) ++nameEnd;
    VoxPrtLXMLNode* child = new (arena) VoxPrtLXMLArenaNode(Slice(buffer, nameStart, nameEnd - nameStart));

    // The tag extent ends at the first ">" outside double quotes, or at the NUL.
    std::int64_t extentEnd = nameEnd;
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

    // Attributes: a name, then the next double-quoted string is its value.
    // Only pairs whose closing quote lies inside the extent count, so every
    // search stops at the extent's end.
    std::int64_t i = nameEnd;
    while (i < extentEnd) {
      while (i < extentEnd && Is(text[i], kBlank)) ++i;
      const std::int64_t attrName = i;
      while (i < extentEnd && !Is(text[i], kAttrNameEnd)) ++i;
      const std::int64_t attrNameEnd = i;
      const std::int64_t opening = Find(text, i, extentEnd, '"');
      if (opening == extentEnd) break;
      const std::int64_t closing = Find(text, opening + 1, extentEnd, '"');
      if (closing == extentEnd) break;
      child->AppendAttr(new (arena) VoxPrtLXMLArenaAttr(Slice(buffer, attrName, attrNameEnd - attrName),
                                                        Slice(buffer, opening + 1, closing - opening - 1)));
      i = closing + 1;
    }

    // Comments, declarations of document types and other "!" tags are
    // dropped with their attributes; only the tag itself is skipped.
    const bool bang = nameEnd > nameStart && text[nameStart] == '!';
    if (bang) {
      child->Release();
    } else {
      element->AdoptNode(child);  // the creation reference becomes the parent's
    }
    if (extentEnd >= n) return n + 1;  // the text ends inside this start tag
    a = extentEnd + 1;
    if (!bang && text[extentEnd - 1] != '/') {
      ancestors.push_back(element);
      element = child;
    }
  }
  return a;
}
