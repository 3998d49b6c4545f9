// VoxPrtXMLNode content and tail texts, and their line-list forms.
#include <cstring>

#include "AllocationFailure.h"
#include "ElementRecord.h"
#include "ExportedOperation.h"
#include "RecordGroup.h"
#include "VoxPrtXMLNode.h"

namespace {

// Cuts the content into lines: position 0 is skipped (the newline the writer
// puts after a start tag), bytes after the last newline are dropped.
template <class Append>
void CutLines(const char* text, Append append) {
  if (!text) return;
  const std::size_t n = std::strlen(text);
  // A single byte is just the skipped position 0, so there is no line to find.
  if (n < 2) return;
  std::size_t start = 1;
  for (std::size_t i = 1; i < n; ++i) {
    if (text[i] == '\n') {
      // For "\nab\ncd\ne" the newline at 3 gives "ab" (start 1, length 2) and the one at 6 gives
      // "cd" (start 4, length 2); "e" has no newline and is dropped. Two newlines in a row give an
      // empty line.
      append(text + start, static_cast<int>(i - start));
      start = i + 1;
    }
  }
}

// Positions in the list count from 1. The last line gets a newline too, as CutLines would
// otherwise drop it: "ab" and "cd" become "ab\ncd\n".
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

// A text of record (text gives it) as a C string, read on the document's
// own holds, as attributes are: a text given in place is read alone; one
// that must first become a C string of its own (a slice the reader could
// not end in place) changes the record (charPtr), under the document's
// exclusive hold.
template <class Text, class CharPtr>
const char* ContentCharPtr(VoxPrtLXMLNode* record, Text text, CharPtr charPtr) {
  return VoxPrtLXMLDocumentRead(
      VoxPrtLXMLRecordGroup::DomainOf(record), VoxPrtXMLEmptyString,
      [record, &text](bool& exclusive) VOXPRT_READ_BODY -> const char* {
        const VoxPrtLXMLTextView value = text(record);
        exclusive = value.CopiesForCharPtr();
        return exclusive ? nullptr : value.CharPtrInPlace();
      },
      [record, &charPtr]() VOXPRT_OPERATION_BODY { return charPtr(record); });
}

}  // namespace

// The texts are set on the document's own holds too.
const char* VoxPrtXMLNode::GetFirstContent() const {
  if (!record) return nullptr;
  return ContentCharPtr(
      record, [](const VoxPrtLXMLNode* at) { return at->FirstContent(); },
      [](VoxPrtLXMLNode* at) VOXPRT_OPERATION_BODY { return at->FirstContentCharPtr(); });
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
  if (!record) return;
  VoxPrtLXMLDocumentOperation(VoxPrtLXMLRecordGroup::DomainOf(record), [this, text]() VOXPRT_OPERATION_BODY {
    record->SetFirstContent(VoxPrtLXMLText::BuildFromString(text, -1));
  });
}

// The lines are the caller's: they are joined with no lock held.
void VoxPrtXMLNode::SetFirstContent(VoxListValVoxUnicodeString lines) {
  VoxPrtLXMLFailuresGive([this, &lines] {
    if (lines.Size() <= 0) return;
    SetFirstContent(JoinLines(lines).CastToCharPtr());
  });
}

void VoxPrtXMLNode::SetFirstContent(VoxListValVoxString lines) {
  VoxPrtLXMLFailuresGive([this, &lines] {
    if (lines.Size() <= 0) return;
    SetFirstContent(JoinLines(lines).CastToCharPtr());
  });
}

// The cursor names the child whose tail text is read or set: the operation
// holds that child's document.
const char* VoxPrtXMLNode::GetNodeContent(void*& cursor) const {
  if (!record) return nullptr;
  if (!cursor) return VoxPrtXMLEmptyString;
  return ContentCharPtr(
      static_cast<VoxPrtLXMLNode*>(cursor), [](const VoxPrtLXMLNode* at) { return at->NodeContent(); },
      [](VoxPrtLXMLNode* at) VOXPRT_OPERATION_BODY { return at->NodeContentCharPtr(); });
}

void VoxPrtXMLNode::SetNodeContent(void*& cursor, const char* text) {
  if (!record || !cursor) return;
  auto* const child = static_cast<VoxPrtLXMLNode*>(cursor);
  VoxPrtLXMLDocumentOperation(VoxPrtLXMLRecordGroup::DomainOf(child), [child, text]() VOXPRT_OPERATION_BODY {
    child->SetNodeContent(VoxPrtLXMLText::BuildFromString(text, -1));
  });
}
