// String splitting at whole-string separators: the four VoxSplitString forms.
#include <cstring>

#include "AllocationFailure.h"
#include "VoxPrtXMLFunctions.h"

namespace {

const char kBlank[] = " ";

// Cuts text at separator into list (emptied first), in one pass: each
// separator is searched from the end of the previous one with memmem, which
// is linear in the bytes it passes. With limited set, at most fieldLimit - 1
// separators are consumed; every consumed separator counts, also one that
// touched the one before and so produced no piece. An empty separator is
// never searched for: it would be found at every position without moving
// on, so the whole text is the one piece.
int SplitAt(const char* text, VoxListValVoxString& list, const char* separator, bool limited,
            int fieldLimit) try {
  list.RemoveAll(VoxCollec::DestroyItems);
  if (!text) text = "";
  if (!separator) separator = "";
  const std::size_t textLength = std::strlen(text);
  const std::size_t cutLength = std::strlen(separator);
  std::size_t start = 0;
  if (cutLength > 0) {
    for (int fieldsUsed = 1; !limited || fieldsUsed < fieldLimit; ++fieldsUsed) {
      const auto* found =
          static_cast<const char*>(memmem(text + start, textLength - start, separator, cutLength));
      if (!found) break;
      const auto at = static_cast<std::size_t>(found - text);
      if (at > start) list.Append(VoxString(text + start, static_cast<unsigned>(at - start)));
      start = at + cutLength;
    }
  }
  if (textLength > start) list.Append(VoxString(text + start, static_cast<unsigned>(textLength - start)));
  return list.Size();
} catch (const std::bad_alloc&) {
  // Out of memory: no pieces rather than some.
  list.RemoveAll(VoxCollec::DestroyItems);
  VoxPrtLXMLNoteAllocationFailure();
  return 0;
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

int VoxSplitString(const char* text, VoxListValVoxString& list, int count) try {
  const VoxPrtLXMLAllocationWatch watch;
  VoxSplitString(text, list, kBlank, count);
  while (list.Size() < count) list.Append(VoxString());
  watch.Check();
  return count;
} catch (const std::bad_alloc&) {
  list.RemoveAll(VoxCollec::DestroyItems);
  VoxPrtLXMLNoteAllocationFailure();
  return 0;
}
