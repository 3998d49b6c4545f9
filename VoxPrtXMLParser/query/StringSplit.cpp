// String splitting at whole-string separators: the four VoxSplitString forms.
#include "VoxPrtXMLFunctions.h"

namespace {

const char kBlank[] = " ";

// Cuts text at separator into list (emptied first). With limited set, at most
// fieldLimit - 1 separators are consumed; every consumed separator counts, also
// one that touched the one before and so produced no piece. An empty separator
// is never searched for: it would be found at every position without moving
// on, so the whole text is the one piece.
int SplitAt(const char* text, VoxListValVoxString& list, const char* separator, bool limited,
            int fieldLimit) {
  list.RemoveAll(VoxCollec::DestroyItems);
  const VoxString whole(text);  // null is ""
  const VoxString cut(separator);
  const int cutLength = cut.length();
  int start = 0;
  if (cutLength > 0) {
    for (int fieldsUsed = 1; !limited || fieldsUsed < fieldLimit; ++fieldsUsed) {
      const int found = whole.FindPosition(cut, start);
      if (found < 0) break;
      if (found > start) {
        list.Append(whole.SubString(static_cast<unsigned>(start), static_cast<unsigned>(found - start)));
      }
      start = found + cutLength;
    }
  }
  if (whole.length() > start) {
    list.Append(whole.SubString(static_cast<unsigned>(start), static_cast<unsigned>(whole.length() - start)));
  }
  return list.Size();
}

}  // namespace

int VoxSplitString(const char* text, VoxListValVoxString& list) {
  return VoxSplitString(text, list, kBlank);
}

int VoxSplitString(const char* text, VoxListValVoxString& list, const char* separator) {
  return SplitAt(text, list, separator, false, 0);
}

int VoxSplitString(const char* text, VoxListValVoxString& list, const char* separator, int count) {
  return SplitAt(text, list, separator, true, count);
}

int VoxSplitString(const char* text, VoxListValVoxString& list, int count) {
  VoxSplitString(text, list, kBlank, count);
  while (list.Size() < count) list.Append(VoxString());
  return count;
}
