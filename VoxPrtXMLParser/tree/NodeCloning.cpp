// VoxPrtXMLNode::Clone and CloneTree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "ChildWalk.h"
#include "ElementRecord.h"
#include "ExportedOperation.h"
#include "NodeAccess.h"
#include "RecordGroup.h"
#include "VoxPrtXMLNode.h"

namespace {

// The copy's attributes by name, for elements with many: open addressing
// over the records, keyed by the interned name pointer (equal interned names
// are one pointer). Sized once for the source's attribute count.
class AttrIndex {
 public:
  explicit AttrIndex(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, nullptr);
    mask_ = size - 1;
  }
  // The slot of key: holding its attribute, or empty (null) for a new name.
  VoxPrtLXMLAttr*& Slot(const char* key) {
    std::size_t index = Hash(key) & mask_;
    while (slots_[index] && slots_[index]->name.Bytes() != key) index = (index + 1) & mask_;
    return slots_[index];
  }

 private:
  static std::size_t Hash(const char* key) {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(key) >> 3) * 0x9E3779B97F4A7C15ull >> 20);
  }

  std::vector<VoxPrtLXMLAttr*> slots_;
  std::size_t mask_ = 0;
};

// A new parentless element with source's tag and attributes, as Clone gives
// it: interned names and owned values, read as C strings (so the source's
// slices become owned copies, as reading them does anywhere). Duplicate names
// give one attribute at the first one's position with the last one's value,
// as setting them one after the other would. Duplicates are found by a scan
// while the element has few attributes, by an index when it has many, which
// keeps the copy linear in the number of attributes. Runs no caller code.
VoxPrtXMLNode CopyElement(VoxPrtLXMLNode* source) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
  VoxPrtLXMLRecordGroup::Touch(source);
  VoxPrtXMLNode copy(source->tag.GetCharPtr());
  VoxPrtLXMLNode* const target = VoxPrtLXMLNodeAccess::Record(copy);
  if (!target) throw std::bad_alloc();  // the tag constructor gives null when memory runs out
  constexpr std::size_t kScanLimit = 16;
  std::size_t count = 0;
  for (const VoxPrtLXMLAttr* attr = source->firstAttr; attr && count <= kScanLimit; attr = attr->NextAttr())
    ++count;
  std::unique_ptr<AttrIndex> index;
  if (count > kScanLimit) {
    for (const VoxPrtLXMLAttr* attr = source->firstAttr; attr; attr = attr->NextAttr()) ++count;
    index.reset(new AttrIndex(count));
  }
  VoxPrtLXMLAttr* last = nullptr;  // the copy's last attribute
  for (VoxPrtLXMLAttr* attr = source->firstAttr; attr; attr = attr->NextAttr()) {
    const char* value = attr->value.GetCharPtr();
    VoxPrtLXMLText name = VoxPrtLXMLText::BuildFromName(attr->name.GetCharPtr());
    VoxPrtLXMLText valueText = VoxPrtLXMLText::BuildFromString(value, -1);
    const char* const key = name.Bytes();
    VoxPrtLXMLAttr* same = nullptr;
    VoxPrtLXMLAttr** slot = nullptr;
    if (index) {
      slot = &index->Slot(key);
      same = *slot;
    } else {
      for (VoxPrtLXMLAttr* at = target->firstAttr; at && !same; at = at->NextAttr()) {
        if (at->name.Bytes() == key) same = at;
      }
    }
    if (same) {
      same->value = std::move(valueText);
      continue;
    }
    auto* fresh = new VoxPrtLXMLAttr(std::move(name), std::move(valueText));
    target->AppendAttrAfter(last, fresh);
    last = fresh;
    if (slot) *slot = fresh;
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
    VoxPrtLXMLNodeAccess::Record(stack.Top().copy)->AppendNode(VoxPrtLXMLNodeAccess::Record(finished));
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
