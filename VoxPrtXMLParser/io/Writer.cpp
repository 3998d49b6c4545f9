// The element writer, iterative over an explicit stack of open elements.
#include "Writer.h"

#include <vector>

const char VoxPrtXMLDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

namespace {

// Writes the start tag and its attributes, runs the listeners and decides on
// the form. Returns false for "/>" (nothing left to write for the element);
// otherwise the content has been written and firstChild is set.
bool OpenElement(VoxPrtLXMLNode* element, VoxPrtXMLStream& stream, VoxPrtLXMLNode*& firstChild) {
  stream.Write("<", 1);
  element->tag.WriteTo(stream);
  for (VoxPrtLXMLAttr* attr = element->firstAttr; attr; attr = attr->nextAttr) {
    stream.Write(" ", 1);
    attr->name.WriteTo(stream);
    stream.Write("=\"", 2);
    attr->value.WriteTo(stream);
    stream.Write("\"", 1);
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
  // When memory runs out mid-walk, the references the walk holds go with it.
  struct HeldReferences {
    std::vector<OpenFrame>& frames;  // all but the root's frame hold one
    VoxPrtLXMLNode* loose;  // one held outside the frames
    ~HeldReferences() {
      if (loose) loose->Release();
      while (frames.size() > 1) {
        frames.back().element->Release();
        frames.pop_back();
      }
    }
  } held{open, nullptr};
  while (!open.empty()) {
    VoxPrtLXMLNode* child = open.back().nextChild;
    VoxPrtLXMLNode* finished;
    if (child) {
      child->AddRef();
      held.loose = child;
      VoxPrtLXMLNode* grandChild = nullptr;
      if (OpenElement(child, stream, grandChild)) {
        open.push_back({child, grandChild});
        held.loose = nullptr;
        continue;
      }
      finished = child;
    } else {
      finished = open.back().element;
      CloseElement(finished, stream);
      open.pop_back();
      if (open.empty()) break;
      held.loose = finished;
    }
    // The finished child's tail text, then on to its next sibling.
    stream << finished->nodeContent.GetCharPtr();
    open.back().nextChild = finished->nextNode;
    held.loose = nullptr;
    finished->Release();
  }
  return 0;
}
