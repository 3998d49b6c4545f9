// VoxPrtXMLNode::Clone and CloneTree.
#include <new>
#include <utility>
#include <vector>

#include "AttributeListBuilder.h"
#include "ChildWalk.h"
#include "ElementRecord.h"
#include "ExportedOperation.h"
#include "NodeAccess.h"
#include "RecordBuilder.h"
#include "VoxPrtXMLNode.h"

namespace {

VoxPrtLXMLAttr* NewAttr(const VoxPrtLXMLText& name, VoxPrtLXMLText&& value) {
  return new VoxPrtLXMLTextAttr(VoxPrtLXMLText(name), std::move(value));
}

// A new parentless element with source's tag and attributes, as Clone gives
// it: interned names and owned values, read as C strings (so the source's
// slices become owned copies, as reading them does anywhere), set one after
// the other as SetAttr would (a repeated name keeps its first position and
// takes the last value). Runs no caller code.
VoxPrtXMLNode CopyElement(VoxPrtLXMLNode* source) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
  VoxPrtXMLNode copy(source->TagCharPtrForCopy());
  VoxPrtLXMLNode* const target = VoxPrtLXMLNodeAccess::Record(copy);
  if (!target) throw std::bad_alloc();  // the tag constructor gives null when memory runs out
  VoxPrtLXMLAttrListBuilder attributes(target);
  for (VoxPrtLXMLAttr* attr = source->FirstAttr(); attr; attr = attr->NextAttr()) {
    const char* value = VoxPrtLXMLNode::AttrValueCharPtr(attr);
    const VoxPrtLXMLText name = VoxPrtLXMLText::BuildFromName(VoxPrtLXMLNode::AttrNameCharPtr(attr));
    attributes.Set(name, VoxPrtLXMLText::BuildFromString(value, -1), NewAttr);
  }
  return copy;
}

// One element being copied: the source and the walk over its children (both
// counted), and its copy, which gets its children's copies as they finish.
struct CopyFrame {
  VoxPrtLXMLNode* source;
  VoxPrtXMLNode copy;
  VoxPrtLXMLChildWalk walk;
};

// The elements being copied, innermost last; lets go of every reference also
// when a listener throws.
class CopyStack {
 public:
  CopyStack() = default;
  CopyStack(const CopyStack&) = delete;
  CopyStack& operator=(const CopyStack&) = delete;
  ~CopyStack() {
    while (!frames_.empty()) Pop();
  }

  bool Empty() const { return frames_.empty(); }
  CopyFrame& Top() { return frames_.back(); }

  // Copies source and runs its listeners, which may change it and add the
  // children about to be read.
  void Push(VoxPrtLXMLNode* source) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    frames_.push_back(CopyFrame{source, VoxPrtXMLNode(), VoxPrtLXMLChildWalk{}});
    source->AddRef();
    frames_.back().copy = CopyElement(source);
    source->NotifyAndGetFirstNode();
  }
  // Removes the innermost frame and gives its copy.
  VoxPrtXMLNode Pop() noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    CopyFrame& frame = frames_.back();
    frame.walk.Drop(true);
    VoxPrtXMLNode copy = std::move(frame.copy);
    VoxPrtLXMLNode* const source = frame.source;
    frames_.pop_back();
    source->Release();
    return copy;
  }

 private:
  std::vector<CopyFrame> frames_;
};

// CloneTree of root, in document order with an explicit stack in place of
// recursion: each element is copied, then its listeners run before its
// children are read, and a finished copy is attached to its parent's copy.
VoxPrtXMLNode CopySubtree(VoxPrtLXMLNode* root) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
  CopyStack stack;
  stack.Push(root);
  for (;;) {
    CopyFrame& frame = stack.Top();
    VoxPrtLXMLNode* const child = frame.walk.Next(frame.source);
    if (child) {
      frame.walk.Take(child, true);
      stack.Push(child);
      continue;
    }
    VoxPrtXMLNode finished = stack.Pop();
    if (stack.Empty()) return finished;
    VoxPrtLXMLRecordBuilder::AppendNode(VoxPrtLXMLNodeAccess::Record(stack.Top().copy),
                                        VoxPrtLXMLNodeAccess::Record(finished));
  }
}

}  // namespace

VoxPrtXMLNode VoxPrtXMLNode::Clone() const {
  // When memory runs out the partial copy has been let go.
  return VoxPrtLXMLOperation(VoxPrtXMLNode(), [this]() VOXPRT_OPERATION_BODY {
    return record ? CopyElement(record) : VoxPrtXMLNode();
  });
}

VoxPrtXMLNode VoxPrtXMLNode::CloneTree() const {
  // When memory runs out or a listener throws, the partial copy and every
  // reference of the walk have been let go.
  return VoxPrtLXMLOperation<VoxPrtLXMLCallerCode::kFails>(VoxPrtXMLNode(), [this]() VOXPRT_OPERATION_BODY {
    return record ? CopySubtree(record) : VoxPrtXMLNode();
  });
}
