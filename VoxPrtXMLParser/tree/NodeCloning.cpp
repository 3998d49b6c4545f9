// VoxPrtXMLNode::Clone and CloneTree.
#include <vector>

#include "AllocationFailure.h"
#include "ElementRecord.h"
#include "LibraryObjects.h"
#include "VoxPrtXMLNode.h"

VoxPrtXMLNode VoxPrtXMLNode::Clone() const try {
  const VoxPrtLXMLAllocationWatch watch;
  VoxPrtXMLTreeLockHolder hold;
  if (!record) return VoxPrtXMLNode();
  VoxPrtXMLNode copy(GetTag());
  for (void* cursor = GetFirstAttr(); cursor; GetNextAttr(cursor)) {
    const char* value = GetAttrValue(cursor);
    copy.SetAttr(GetAttrName(cursor), value);
  }
  watch.Check();
  return copy;
} catch (const std::bad_alloc&) {
  VoxPrtLXMLNoteAllocationFailure();
  return VoxPrtXMLNode();
}

VoxPrtXMLNode VoxPrtXMLNode::CloneTree() const try {
  const VoxPrtLXMLAllocationWatch watch;
  VoxPrtXMLTreeLockHolder hold;
  if (!record) return VoxPrtXMLNode();

  // An explicit stack in place of recursion, visiting in document order:
  // each element is copied, then its listeners run (GetFirstNode) before its
  // children are read, and a finished copy is attached to its parent's copy.
  struct Frame {
    VoxPrtXMLNode source;
    VoxPrtXMLNode copy;
    void* cursor;
  };
  VoxPrtXMLNode rootCopy = Clone();
  std::vector<Frame> stack;
  stack.push_back(Frame{*this, rootCopy, nullptr});
  stack.back().cursor = GetFirstNode();
  while (!stack.empty()) {
    VoxPrtXMLNode child = stack.back().source.GetNextNode(stack.back().cursor);
    if (child.IsNull()) {
      VoxPrtXMLNode finished = std::move(stack.back().copy);
      stack.pop_back();
      if (!stack.empty()) stack.back().copy.AddNode(finished);
      continue;
    }
    VoxPrtXMLNode childCopy = child.Clone();
    stack.push_back(Frame{child, childCopy, nullptr});
    stack.back().cursor = child.GetFirstNode();
  }
  watch.Check();
  return rootCopy;
} catch (const std::bad_alloc&) {
  VoxPrtLXMLNoteAllocationFailure();
  return VoxPrtXMLNode();
}
