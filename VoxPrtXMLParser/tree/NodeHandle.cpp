// VoxPrtXMLNode lifetime, tag and navigation.
#include "AllocationFailure.h"
#include "ElementRecord.h"
#include "LibraryObjects.h"
#include "RecordGroup.h"
#include "VoxPrtXMLNode.h"

const VoxPrtXMLNode VoxPrtXMLNullNode;

VoxPrtXMLNode::VoxPrtXMLNode(VoxPrtLXMLNode* held) : record(held) {
  if (record) {
    VoxPrtXMLTreeLockHolder hold;
    record->AddRef();
  }
}

VoxPrtXMLNode::VoxPrtXMLNode(const char* tag) : record(nullptr) {
  try {
  VoxPrtXMLTreeLockHolder hold;
  record = new VoxPrtLXMLNode(VoxPrtLXMLText::BuildFromName(tag));
  } catch (const std::bad_alloc&) { VoxPrtLXMLNoteAllocationFailure(); }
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
  VoxPrtXMLTreeLockHolder hold;
  held->Release();
}

// Both read only the caller's own handles.
int VoxPrtXMLNode::IsNull() const { return record ? 0 : 1; }

int VoxPrtXMLNode::operator==(const VoxPrtXMLNode& other) const { return record == other.record ? 1 : 0; }

const char* VoxPrtXMLNode::GetTag() const try {
  VoxPrtXMLTreeLockHolder hold;
  if (!record) return nullptr;
  if (record->tag.CopiesForCharPtr()) VoxPrtLXMLRecordGroup::Touch(record);
  return record->tag.GetCharPtr();
} catch (const std::bad_alloc&) { VoxPrtLXMLNoteAllocationFailure(); return VoxPrtXMLEmptyString; }

int VoxPrtXMLNode::TagIs(const char* tag) const {
  VoxPrtXMLTreeLockHolder hold;
  if (!record) return tag ? 0 : 1;
  return record->tag.Equals(tag, -1);
}

void VoxPrtXMLNode::SetTag(const char* tag) try {
  VoxPrtXMLTreeLockHolder hold;
  if (!record) {
    record = new VoxPrtLXMLNode(VoxPrtLXMLText::BuildFromName(tag));
    return;
  }
  VoxPrtLXMLRecordGroup::Touch(record);
  record->tag = VoxPrtLXMLText::BuildFromName(tag);
} catch (const std::bad_alloc&) { VoxPrtLXMLNoteAllocationFailure(); }

void* VoxPrtXMLNode::GetFirstNode() const {
  VoxPrtXMLTreeLockHolder hold;
  return record ? record->NotifyAndGetFirstNode() : nullptr;
}

VoxPrtXMLNode VoxPrtXMLNode::GetNextNode(void*& cursor) const {
  // The handle returned is made here, inside this one acquisition.
  VoxPrtXMLNode next;
  if (!record) return next;
  VoxPrtXMLTreeLockHolder hold;
  next.record = VoxPrtLXMLNode::NextNode(cursor);
  if (next.record) next.record->AddRef();
  return next;
}

VoxPrtXMLNode VoxPrtXMLNode::GetFather() const {
  VoxPrtXMLNode father;
  if (!record) return father;
  VoxPrtXMLTreeLockHolder hold;
  father.record = record->father;
  if (father.record) father.record->AddRef();
  return father;
}

void VoxPrtXMLNode::AddNode(const VoxPrtXMLNode& child) {
  VoxPrtXMLTreeLockHolder hold;
  VoxPrtLXMLNode* element = child.record;
  if (!record || !element || element->father) return;
  // A parentless child closes a cycle only by being this element or the root
  // of its tree; a child without children can be neither but this element,
  // which keeps the common case (appending a new leaf) free of the walk up.
  if (element == record) return;
  if (element->firstNode) {
    VoxPrtLXMLNode* root = record;
    while (root->father) root = root->father;
    if (root == element) return;
  }
  VoxPrtLXMLRecordGroup::Touch(record);
  VoxPrtLXMLRecordGroup::Touch(element);
  record->AppendNode(element);
}

void VoxPrtXMLNode::RemoveNode(const VoxPrtXMLNode& child) {
  VoxPrtXMLTreeLockHolder hold;
  VoxPrtLXMLNode* element = child.record;
  if (!record || !element || element->father != record) return;
  record->UnlinkNode(element);
}
