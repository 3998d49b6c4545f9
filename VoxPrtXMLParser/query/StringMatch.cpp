// Wildcard matching: VoxStringMatch, where "*" stands for any run of bytes.
#include <cstring>

#include "VoxPrtXMLFunctions.h"

int VoxStringMatch(const char* text, const char* pattern) {
  if (!text) text = "";
  if (!pattern) pattern = "";

  // The rules apply in order; the first that decides gives the result.
  if (std::strcmp(pattern, "*") == 0) return 1;
  if (std::strcmp(text, pattern) == 0) return 1;

  VoxListValVoxString pieces;
  const int pieceCount = VoxSplitString(pattern, pieces, "*");
  if (pieceCount == 0) return 0;

  const VoxString whole(text);
  const int textLength = whole.length();
  const std::size_t patternLength = std::strlen(pattern);

  if (pattern[0] != '*') {
    const VoxString& first = pieces[1];
    if (!(whole.SubString(0, static_cast<unsigned>(first.length())) == first)) return 0;
  }
  if (pattern[patternLength - 1] != '*') {
    // A last piece longer than the text is left to the search below, which
    // cannot find it.
    const VoxString& last = pieces[pieceCount];
    const int lastLength = last.length();
    if (lastLength <= textLength &&
        !(whole.SubString(static_cast<unsigned>(textLength - lastLength), static_cast<unsigned>(lastLength)) ==
          last)) {
      return 0;
    }
  }

  // Each piece is searched from where the previous one begins, so pieces may
  // share bytes of the text ('a*a' matches 'a').
  int position = 0;
  for (int index = 1; index <= pieceCount; ++index) {
    const int found = whole.FindPosition(pieces[index], position);
    if (found < 0) return 0;
    position = found;
  }
  return 1;
}
