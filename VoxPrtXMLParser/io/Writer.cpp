// The element writer, iterative over an explicit stack of open elements.
#include "Writer.h"

#include <cstring>
#include <vector>

const char VoxPrtXMLDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

namespace {

// A value that holds a double quote and no single quote is written between
// single quotes, so that it reads back whole; every other value between
// double quotes.
bool QuotesSingly(const VoxPrtLXMLText& value) {
  const char* bytes = value.Bytes();
  const std::size_t length = static_cast<std::size_t>(value.Length());
  return bytes && std::memchr(bytes, '"', length) && !std::memchr(bytes, '\'', length);
}

// Writes the start tag and its attributes, runs the listeners and decides on
// the form. Returns false for "/>" (nothing left to write for the element);
// otherwise the content has been written and firstChild is set.
bool OpenElement(VoxPrtLXMLNode* element, VoxPrtXMLStream& stream, VoxPrtLXMLNode*& firstChild) {
  stream.Write("<", 1);
  element->tag.WriteTo(stream);
  for (VoxPrtLXMLAttr* attr = element->firstAttr; attr; attr = attr->nextAttr) {
    stream.Write(" ", 1);
    attr->name.WriteTo(stream);
    const bool single = QuotesSingly(attr->value);
    stream.Write(single ? "='" : "=\"", 2);
    attr->value.WriteTo(stream);
    stream.Write(single ? "'" : "\"", 1);
  }
  element->firstContent.GetCharPtr();
  firstChild = element->NotifyAndGetFirstNode();
  if (element->firstContent.Length() == 0 && !firstChild) {
    stream.Write("/>\n", 3);
    return false;
  }
  stream.Write(">\n", 2);
  // Taken again just before writing: a listener or the stream itself may
  // have replaced the content since, and the old pointer would be gone.
  stream << element->firstContent.GetCharPtr();
  return true;
}

void CloseElement(VoxPrtLXMLNode* element, VoxPrtXMLStream& stream) {
  stream.Write("</", 2);
  element->tag.WriteTo(stream);
  stream.Write(">\n", 2);
}

struct OpenFrame {
  VoxPrtLXMLNode* element;
  VoxPrtLXMLNode* nextChild;  // the next child to write, or null: close
};

}  // namespace

int VoxPrtLXMLWriteElement(VoxPrtLXMLNode* root, VoxPrtXMLStream& stream) {
  VoxPrtLXMLNode* firstChild = nullptr;
  if (!OpenElement(root, stream, firstChild)) return 0;
  // Same calls, in the same order, as writing each child by recursion. Each
  // child being written holds a reference of the writer's, so a listener or
  // stream that detaches it cannot free it under the writer.
  std::vector<OpenFrame> open;
  open.push_back({root, firstChild});
  while (!open.empty()) {
    VoxPrtLXMLNode* child = open.back().nextChild;
    VoxPrtLXMLNode* finished;
    if (child) {
      child->AddRef();
      VoxPrtLXMLNode* grandChild = nullptr;
      if (OpenElement(child, stream, grandChild)) {
        open.push_back({child, grandChild});
        continue;
      }
      finished = child;
    } else {
      finished = open.back().element;
      CloseElement(finished, stream);
      open.pop_back();
      if (open.empty()) break;
    }
    // The finished child's tail text, then on to its next sibling.
    stream << finished->nodeContent.GetCharPtr();
    open.back().nextChild = finished->nextNode;
    finished->Release();
  }
  return 0;
}
