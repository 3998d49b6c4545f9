// VoxPrtXMLNode content and tail texts, and their line-list forms.
#include <cstring>

#include "ElementRecord.h"
#include "LibraryObjects.h"
#include "VoxPrtXMLNode.h"

namespace {

// Cuts the content into lines: position 0 is skipped (the newline the writer
// puts after a start tag), bytes after the last newline are dropped.
template <class Append>
void CutLines(const char* text, Append append) {
  if (!text) return;
  const std::size_t n = std::strlen(text);
  if (n < 2) return;
  std::size_t start = 1;
  for (std::size_t i = 1; i < n; ++i) {
    if (text[i] == '\n') {
      append(text + start, static_cast<int>(i - start));
      start = i + 1;
    }
  }
}

template <class List>
VoxUnicodeString JoinLines(const List& lines) {
  VoxUnicodeString joined;
  for (int i = 1; i <= lines.Size(); ++i) {
    joined += VoxUnicodeString(static_cast<const char*>(lines[i]));
    joined += "\n";
  }
  return joined;
}

}  // namespace

const char* VoxPrtXMLNode::GetFirstContent() const {
  VoxPrtXMLTreeLockHolder hold;
  return record ? record->firstContent.GetCharPtr() : nullptr;
}

void VoxPrtXMLNode::GetFirstContent(VoxListValVoxUnicodeString& lines) const {
  VoxPrtXMLTreeLockHolder hold;
  CutLines(GetFirstContent(), [&lines](const char* bytes, int count) {
    lines.Append(VoxUnicodeString(bytes, count));
  });
}

void VoxPrtXMLNode::GetFirstContent(VoxListValVoxString& lines) const {
  VoxPrtXMLTreeLockHolder hold;
  CutLines(GetFirstContent(), [&lines](const char* bytes, int count) {
    VoxUnicodeString piece(bytes, count);
    lines.Append(VoxString(piece.CastToCharPtr()));
  });
}

void VoxPrtXMLNode::SetFirstContent(const char* text) {
  VoxPrtXMLTreeLockHolder hold;
  if (record) record->firstContent = VoxPrtLXMLText::BuildFromString(text, -1);
}

void VoxPrtXMLNode::SetFirstContent(VoxListValVoxUnicodeString lines) {
  if (lines.Size() <= 0) return;
  SetFirstContent(JoinLines(lines).CastToCharPtr());
}

void VoxPrtXMLNode::SetFirstContent(VoxListValVoxString lines) {
  if (lines.Size() <= 0) return;
  SetFirstContent(JoinLines(lines).CastToCharPtr());
}

const char* VoxPrtXMLNode::GetNodeContent(void*& cursor) const {
  VoxPrtXMLTreeLockHolder hold;
  if (!record) return nullptr;
  if (!cursor) return VoxPrtXMLEmptyString;
  return static_cast<VoxPrtLXMLNode*>(cursor)->nodeContent.GetCharPtr();
}

void VoxPrtXMLNode::SetNodeContent(void*& cursor, const char* text) {
  VoxPrtXMLTreeLockHolder hold;
  if (!record || !cursor) return;
  static_cast<VoxPrtLXMLNode*>(cursor)->nodeContent = VoxPrtLXMLText::BuildFromString(text, -1);
}
