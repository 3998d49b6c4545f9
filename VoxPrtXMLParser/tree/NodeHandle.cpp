// VoxPrtXMLNode lifetime, tag and navigation.
#include "ElementRecord.h"
#include "ExportedOperation.h"
#include "RecordGroup.h"
#include "VoxPrtXMLNode.h"

const VoxPrtXMLNode VoxPrtXMLNullNode;

namespace {

VoxPrtLXMLDomain DomainOf(const VoxPrtLXMLNode* record) {
  return record ? VoxPrtLXMLRecordGroup::DomainOf(record) : VoxPrtLXMLDomain{nullptr, nullptr};
}

// The document of an operation that links one record into another or
// unlinks it: theirs when both belong to one document, else none (the
// process-wide lock: linking across documents mixes both).
VoxPrtLXMLDomain CommonDomain(const VoxPrtLXMLNode* parent, const VoxPrtLXMLNode* child) {
  const VoxPrtLXMLDomain domain = VoxPrtLXMLRecordGroup::DomainOf(parent);
  return domain.key && domain.key == VoxPrtLXMLRecordGroup::DomainOf(child).key
             ? domain
             : VoxPrtLXMLDomain{nullptr, nullptr};
}

VoxPrtLXMLNode* const kNoRecord = nullptr;

}  // namespace

// A reference taken in shared mode, as a walk takes one: this also serves
// code that holds one document's exclusive hold (the end of a read).
VoxPrtXMLNode::VoxPrtXMLNode(VoxPrtLXMLNode* held) : record(held) {
  if (record) {
    VoxPrtLXMLDocumentRead(DomainOf(record), 0, [this]() VOXPRT_READ_BODY {
      record->AddRef();
      return 0;
    });
  }
}

VoxPrtXMLNode::VoxPrtXMLNode(const char* tag) : record(nullptr) {
  VoxPrtLXMLOperation([this, tag]() VOXPRT_OPERATION_BODY {
    record = new VoxPrtLXMLTextNode(VoxPrtLXMLText::BuildFromName(tag));
  });
}

// Copies and releases take the tree lock only to drop a last reference: the
// copied handle already keeps its element alive, so one more reference is an
// atomic increment, and a reference that is not the last goes with an atomic
// decrement. Only the last one destroys, and only under the lock.
VoxPrtXMLNode::VoxPrtXMLNode(const VoxPrtXMLNode& other) : record(other.record) {
  if (record) record->AddRefHeld();
}

VoxPrtXMLNode& VoxPrtXMLNode::operator=(const VoxPrtXMLNode& other) {
  // Take the new reference before dropping the old one: assigning a handle to
  // itself (or to another handle on the same element) never destroys it.
  VoxPrtLXMLNode* previous = record;
  record = other.record;
  if (record) record->AddRefHeld();
  if (previous) Drop(previous);
  return *this;
}

VoxPrtXMLNode& VoxPrtXMLNode::operator=(VoxPrtXMLNode&& other) noexcept {
  if (this != &other) {
    VoxPrtLXMLNode* previous = record;
    record = other.record;
    other.record = nullptr;
    if (previous) Drop(previous);
  }
  return *this;
}

void VoxPrtXMLNode::ReleaseRecord() {
  VoxPrtLXMLNode* held = record;
  record = nullptr;
  Drop(held);
}

void VoxPrtXMLNode::Drop(VoxPrtLXMLNode* held) noexcept {
  if (held->ReleaseUnlessLast()) return;
  // The last reference: the element, and what only it holds, goes under its
  // document's hold, beside other documents' work.
  VoxPrtLXMLDocumentOperation(DomainOf(held), [held]() VOXPRT_OPERATION_BODY { held->Release(); });
}

// Both read only the caller's own handles.
int VoxPrtXMLNode::IsNull() const { return record ? 0 : 1; }

int VoxPrtXMLNode::operator==(const VoxPrtXMLNode& other) const { return record == other.record ? 1 : 0; }

const char* VoxPrtXMLNode::GetTag() const {
  return VoxPrtLXMLDocumentRead(
      DomainOf(record), VoxPrtXMLEmptyString,
      [this](bool& exclusive) VOXPRT_READ_BODY -> const char* {
        if (!record) return nullptr;
        exclusive = record->Tag().CopiesForCharPtr();
        return exclusive ? nullptr : record->Tag().CharPtrInPlace();
      },
      [this]() VOXPRT_OPERATION_BODY -> const char* { return record ? record->TagCharPtr() : nullptr; });
}

int VoxPrtXMLNode::TagIs(const char* tag) const {
  return VoxPrtLXMLDocumentRead(DomainOf(record), 0, [this, tag]() VOXPRT_READ_BODY {
    if (!record) return tag ? 0 : 1;
    return record->Tag().Equals(tag, -1);
  });
}

void VoxPrtXMLNode::SetTag(const char* tag) {
  VoxPrtLXMLDocumentOperation(DomainOf(record), [this, tag]() VOXPRT_OPERATION_BODY {
    if (!record) {
      record = new VoxPrtLXMLTextNode(VoxPrtLXMLText::BuildFromName(tag));
      return;
    }
    record->SetTag(VoxPrtLXMLText::BuildFromName(tag));
  });
}

void* VoxPrtXMLNode::GetFirstNode() const {
  if (!record) return nullptr;
  // Listeners run with the lock held exclusively; what they throw reaches
  // the caller. Listeners are added and removed only under the exclusive
  // lock, so the flag read in shared mode holds until the read ends.
  return VoxPrtLXMLDocumentRead<VoxPrtLXMLCallerCode::kPassesOn>(
      DomainOf(record), static_cast<void*>(nullptr),
      [this](bool& exclusive) VOXPRT_READ_BODY -> void* {
        exclusive = record->HasListeners();
        return exclusive ? nullptr : record->FirstNode();
      },
      [this]() VOXPRT_OPERATION_BODY -> void* { return record->NotifyAndGetFirstNode(); });
}

VoxPrtXMLNode VoxPrtXMLNode::GetNextNode(void*& cursor) const {
  VoxPrtXMLNode next;
  if (!record) return next;
  // The reference is taken inside this one acquisition; the handle around it
  // needs no lock (a plain pointer comes out: a handle would cost moves).
  // The cursor names a child of this element: its document's.
  const VoxPrtLXMLDomain domain = DomainOf(record);
  next.record = VoxPrtLXMLDocumentRead(domain, kNoRecord, [&cursor]() VOXPRT_READ_BODY {
    VoxPrtLXMLNode* const child = VoxPrtLXMLNode::NextNode(cursor);
    if (child) {
      child->AddRef();
      child->PrefetchAhead();
    }
    return child;
  });
  return next;
}

VoxPrtXMLNode VoxPrtXMLNode::GetFather() const {
  VoxPrtXMLNode father;
  if (!record) return father;
  const VoxPrtLXMLDomain domain = DomainOf(record);
  father.record = VoxPrtLXMLDocumentRead(domain, kNoRecord, [this]() VOXPRT_READ_BODY {
    VoxPrtLXMLNode* const parent = record->Father();
    if (parent) parent->AddRef();
    return parent;
  });
  return father;
}

void VoxPrtXMLNode::AddNode(const VoxPrtXMLNode& child) {
  VoxPrtLXMLNode* const element = child.record;
  if (!record || !element) return;
  VoxPrtLXMLDocumentOperation(CommonDomain(record, element), [this, element]() VOXPRT_OPERATION_BODY {
    if (element->Father()) return;
    // A parentless child closes a cycle only by being this element or the
    // root of its tree; a child without children can be neither but this
    // element, which keeps the common case (appending a new leaf) free of
    // the walk up.
    if (element == record) return;
    if (element->FirstNode()) {
      VoxPrtLXMLNode* root = record;
      while (root->Father()) root = root->Father();
      if (root == element) return;
    }
    record->AppendNode(element);
  });
}

void VoxPrtXMLNode::RemoveNode(const VoxPrtXMLNode& child) {
  VoxPrtLXMLNode* const element = child.record;
  if (!record || !element) return;
  VoxPrtLXMLDocumentOperation(CommonDomain(record, element), [this, element]() VOXPRT_OPERATION_BODY {
    if (element->Father() != record) return;
    record->UnlinkNode(element);
  });
}
