// VoxPrtXMLNode content and tail texts, and their line-list forms.
#include <cstring>

#include "AllocationFailure.h"
#include "ElementRecord.h"
#include "ExportedOperation.h"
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

// Appends the lines of the content to lines; when memory runs out, the
// lines appended so far are taken off again.
template <class List, class Append>
void AppendLines(VoxPrtLXMLNode* record, List& lines, Append append) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
  if (!record) return;
  const int before = lines.Size();
  try {
    CutLines(record->FirstContentCharPtr(),
             [&](const char* bytes, int count) { append(lines, bytes, count); });
  } catch (const std::bad_alloc&) {
    while (lines.Size() > before) lines.RemovePosition(lines.Size());
    VoxPrtLXMLNoteAllocationFailure();
  }
}

}  // namespace

const char* VoxPrtXMLNode::GetFirstContent() const {
  return VoxPrtLXMLOperation(VoxPrtXMLEmptyString, [this]() VOXPRT_OPERATION_BODY -> const char* {
    return record ? record->FirstContentCharPtr() : nullptr;
  });
}

void VoxPrtXMLNode::GetFirstContent(VoxListValVoxUnicodeString& lines) const {
  VoxPrtLXMLOperation([this, &lines]() VOXPRT_OPERATION_BODY {
    AppendLines(record, lines, [](VoxListValVoxUnicodeString& list, const char* bytes, int count) {
      list.Append(VoxUnicodeString(bytes, count));
    });
  });
}

void VoxPrtXMLNode::GetFirstContent(VoxListValVoxString& lines) const {
  VoxPrtLXMLOperation([this, &lines]() VOXPRT_OPERATION_BODY {
    AppendLines(record, lines, [](VoxListValVoxString& list, const char* bytes, int count) {
      VoxUnicodeString piece(bytes, count);
      list.Append(VoxString(piece.CastToCharPtr()));
    });
  });
}

void VoxPrtXMLNode::SetFirstContent(const char* text) {
  VoxPrtLXMLOperation([this, text]() VOXPRT_OPERATION_BODY {
    if (record) record->SetFirstContent(VoxPrtLXMLText::BuildFromString(text, -1));
  });
}

void VoxPrtXMLNode::SetFirstContent(VoxListValVoxUnicodeString lines) {
  VoxPrtLXMLOperation([this, &lines]() VOXPRT_OPERATION_BODY {
    if (lines.Size() <= 0) return;
    SetFirstContent(JoinLines(lines).CastToCharPtr());
  });
}

void VoxPrtXMLNode::SetFirstContent(VoxListValVoxString lines) {
  VoxPrtLXMLOperation([this, &lines]() VOXPRT_OPERATION_BODY {
    if (lines.Size() <= 0) return;
    SetFirstContent(JoinLines(lines).CastToCharPtr());
  });
}

const char* VoxPrtXMLNode::GetNodeContent(void*& cursor) const {
  return VoxPrtLXMLOperation(VoxPrtXMLEmptyString, [this, &cursor]() VOXPRT_OPERATION_BODY -> const char* {
    if (!record) return nullptr;
    if (!cursor) return VoxPrtXMLEmptyString;
    return static_cast<VoxPrtLXMLNode*>(cursor)->NodeContentCharPtr();
  });
}

void VoxPrtXMLNode::SetNodeContent(void*& cursor, const char* text) {
  VoxPrtLXMLOperation([this, &cursor, text]() VOXPRT_OPERATION_BODY {
    if (!record || !cursor) return;
    static_cast<VoxPrtLXMLNode*>(cursor)->SetNodeContent(VoxPrtLXMLText::BuildFromString(text, -1));
  });
}
