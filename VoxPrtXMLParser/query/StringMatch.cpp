// Wildcard matching: VoxStringMatch, where "*" stands for any run of bytes.
#include <cstring>

#include "VoxPrtXMLFunctions.h"

namespace {

// The first occurrence of needle (needleLength >= 1) in haystack, or null.
// memmem searches in time linear in both lengths (two-way search), which
// keeps the whole match linear: each piece is searched from where the
// previous one begins, so no byte of the text is scanned again beyond the
// length of the piece found there.
const char* Find(const char* haystack, std::size_t haystackLength, const char* needle,
                 std::size_t needleLength) {
  return static_cast<const char*>(memmem(haystack, haystackLength, needle, needleLength));
}

// The next non-empty run between stars at or after at; false when none is left.
bool NextPiece(const char*& at, const char*& piece, std::size_t& pieceLength) {
  while (*at == '*') ++at;
  if (!*at) return false;
  piece = at;
  while (*at && *at != '*') ++at;
  pieceLength = static_cast<std::size_t>(at - piece);
  return true;
}

}  // namespace

int VoxStringMatch(const char* text, const char* pattern) {
  if (!text) text = "";
  if (!pattern) pattern = "";

  // The rules apply in order; the first that decides gives the result.
  if (std::strcmp(pattern, "*") == 0) return 1;
  if (std::strcmp(text, pattern) == 0) return 1;

  const char* scan = pattern;
  const char* piece = nullptr;
  std::size_t pieceLength = 0;
  if (!NextPiece(scan, piece, pieceLength)) return 0;  // empty, or stars only

  const std::size_t textLength = std::strlen(text);
  const std::size_t patternLength = std::strlen(pattern);

  if (pattern[0] != '*') {
    if (pieceLength > textLength || std::memcmp(text, piece, pieceLength) != 0) return 0;
  }
  if (pattern[patternLength - 1] != '*') {
    // The last piece runs up to the end of the pattern. One longer than the
    // text is left to the search below, which cannot find it.
    const char* last = pattern + patternLength;
    while (last > pattern && last[-1] != '*') --last;
    const auto lastLength = static_cast<std::size_t>(pattern + patternLength - last);
    if (lastLength <= textLength && std::memcmp(text + textLength - lastLength, last, lastLength) != 0) {
      return 0;
    }
  }

  // Each piece is searched from where the previous one begins, so pieces may
  // share bytes of the text ('a*a' matches 'a').
  std::size_t position = 0;
  do {
    const char* found = Find(text + position, textLength - position, piece, pieceLength);
    if (!found) return 0;
    position = static_cast<std::size_t>(found - text);
  } while (NextPiece(scan, piece, pieceLength));
  return 1;
}
