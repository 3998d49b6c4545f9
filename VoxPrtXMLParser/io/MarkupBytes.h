// The byte classes and end-tag rules of the reader's scan, shared with the
// document checker, which must read every place the way the scan does.
#ifndef VOXPRT_IO_MARKUP_BYTES_H
#define VOXPRT_IO_MARKUP_BYTES_H

#include <cstdint>
#include <cstring>

namespace VoxPrtLXMLMarkupBytes {

// Byte classes. A blank byte is one of 32 or less: the space, every control
// byte and NUL. Bytes from 0x80 up are letters like any other, so UTF-8
// names stay whole.
enum : unsigned char {
  kBlank = 1,
  kTagNameEnd = 2,     // blank, ">" or "/"
  kExtentStop = 4,     // ">", either quote or NUL
  kAttrNameEnd = 8,    // blank or "="
  kPlainNameEnd = 16,  // blank, "=", either quote or ">": ends a name on the fast path
  kMarkupOpen = 32,    // "!" or "?" after a "<"
};

struct ByteClasses {
  unsigned char of[256];
};

constexpr ByteClasses MakeByteClasses() {
  ByteClasses classes{};
  for (int byte = 0; byte < 256; ++byte) {
    const bool blank = byte <= 32;
    const bool quote = byte == '"' || byte == '\'';
    unsigned char bits = 0;
    if (blank) bits |= kBlank | kTagNameEnd | kAttrNameEnd;
    if (byte == '>' || byte == '/') bits |= kTagNameEnd;
    if (byte == '>' || quote || byte == 0) bits |= kExtentStop;
    if (byte == '=') bits |= kAttrNameEnd;
    if (blank || byte == '=' || quote || byte == '>') bits |= kPlainNameEnd;
    if (byte == '!' || byte == '?') bits |= kMarkupOpen;
    classes.of[byte] = bits;
  }
  return classes;
}

inline constexpr ByteClasses kClasses = MakeByteClasses();

inline bool Is(char byte, unsigned char bits) {
  return (kClasses.of[static_cast<unsigned char>(byte)] & bits) != 0;
}

// An end tag: "</" at at closes the open element whose tag is the tagLength
// bytes at tag (tagLength > 0) when those bytes follow the "</". Only they
// are compared; the byte after them is not looked at, so "</abc>" closes an
// element tagged "ab". n: the text's length. (An element with an empty tag
// is closed by any end tag; the caller decides that before asking.)
inline bool EndTagCloses(const char* tag, std::int64_t tagLength, const char* text, std::int64_t at,
                         std::int64_t n) {
  if (tagLength > n - (at + 2)) return false;
  const char* there = text + at + 2;
  if (tagLength <= 16) {
    for (std::int64_t i = 0; i < tagLength; ++i) {
      if (tag[i] != there[i]) return false;
    }
    return true;
  }
  return std::memcmp(tag, there, static_cast<std::size_t>(tagLength)) == 0;
}

// Where the text goes on after an end tag that closed an element: after is
// just past the tag's bytes. One byte there is taken to be ">" (it may lie
// beyond the text's end, which ends every scan); blanks and then ">" there
// (a well-formed "</a >") end the tag with that ">".
inline std::int64_t EndTagResume(const char* text, std::int64_t after, std::int64_t n) {
  if (after < n && text[after] != '>' && Is(text[after], kBlank)) {
    std::int64_t i = after + 1;
    while (i < n && Is(text[i], kBlank)) ++i;
    if (i < n && text[i] == '>') return i + 1;
  }
  return after + 1;
}

}  // namespace VoxPrtLXMLMarkupBytes

#endif
