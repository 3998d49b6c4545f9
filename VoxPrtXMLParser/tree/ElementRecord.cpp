// Element record operations: iterative destruction, the door through which
// published records change, attribute lookup and the listener walk.
#include "ElementRecord.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "RecordGroup.h"
#include "VoxPrtXMLNode.h"

std::uint32_t VoxPrtLXMLNode::deferDepth = 0;
std::size_t VoxPrtLXMLNode::deferredCount = 0;

namespace {

// The records kept for deferring walks, in the order they were let go; each
// entry is a reference. Never destroyed: records may die during static
// destruction.
std::vector<VoxPrtLXMLNode*>& Deferred() VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
  VoxPrtXMLAssertTreeLockHeld();
  static auto* deferred = new std::vector<VoxPrtLXMLNode*>();
  return *deferred;
}

// Every element's listener list, by record, for the records that have one.
// Never destroyed, like the deferred list.
using ListenerTable = std::unordered_map<const VoxPrtLXMLNode*, VoxPrtLXMLListenerEntry*>;
ListenerTable& ListenerStorage() noexcept {
  static auto* table = new ListenerTable();
  return *table;
}
ListenerTable& Listeners() VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
  VoxPrtXMLAssertTreeLockHeld();
  return ListenerStorage();
}

}  // namespace

void VoxPrtLXMLNode::Defer(VoxPrtLXMLNode* root) noexcept {
  // Nothing else can reach a record at zero but the walks' own pointers, so
  // the count is set back without a race; the entry owns that reference.
  root->refCount.store(1, std::memory_order_relaxed);
  try {
    Deferred().push_back(root);
    ++deferredCount;
  } catch (...) {
    // No room to remember it: it stays, unreleased, rather than be freed
    // under a walk that may still read it.
  }
}

void VoxPrtLXMLNode::ReleaseDeferred() noexcept {
  // Releasing one may let others go (its children); none of them is
  // deferred again, the walks being over. Entries are released in the order
  // they came: each holds its record, so none is freed before its turn.
  std::vector<VoxPrtLXMLNode*> deferred;
  deferred.swap(Deferred());
  deferredCount = 0;
  for (VoxPrtLXMLNode* record : deferred) record->Release();
}

VoxPrtLXMLNode::~VoxPrtLXMLNode() {
  for (VoxPrtLXMLAttr* attr = firstAttr; attr;) {
    VoxPrtLXMLAttr* next = attr->NextAttr();
    VoxPrtLXMLAttr::Destroy(attr);
    attr = next;
  }
  if (hasListeners) FreeListeners();
  father = nextNode = previousNode = firstNode = nullptr;
  firstAttr = nullptr;
}

void VoxPrtLXMLNode::DestroyUnreferenced(VoxPrtLXMLNode* root) noexcept {
  VoxPrtXMLAssertTreeLockHeld();
  if (deferDepth != 0) {
    Defer(root);
    return;
  }
  DestroyNow(root);
}

void VoxPrtLXMLNode::DestroyNow(VoxPrtLXMLNode* root) noexcept {
  VoxPrtXMLAssertTreeLockHeld();
  // Depth first in document order, the order in which the reader laid the
  // records out: each child is reached right after its parent or its
  // previous sibling's subtree, so the walk streams through memory once
  // instead of touching every child of a record before its subtrees. The way
  // back up is the father link of the record being destroyed (an
  // unreferenced record needs no other), so the stack stays flat whatever the
  // depth. A child that something else still holds is let go detached, its
  // own links as they were. A tree as the reader made it, which nothing else
  // holds or has changed, goes in one piece instead.
  if (root->inArena && VoxPrtLXMLRecordGroup::FreeWhole(root)) return;
  root->father = nullptr;
  VoxPrtLXMLNode* record = root;
  while (record) {
    VoxPrtLXMLNode* const child = record->firstNode;
    if (child) {
      record->firstNode = child->nextNode;
      child->father = nullptr;
      if (child->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        child->father = record;
        record = child;
      }
      continue;
    }
    VoxPrtLXMLNode* const parent = record->father;
    record->father = nullptr;
    Destroy(record);
    record = parent;
  }
}

void VoxPrtLXMLNode::NoteArenaChange(const VoxPrtLXMLNode* record) noexcept {
  VoxPrtLXMLRecordGroup::Touch(record);
}

void VoxPrtLXMLNode::NoteArenaLink(const VoxPrtLXMLNode* child) const noexcept {
  VoxPrtLXMLRecordGroup::Touch(this);
  VoxPrtLXMLRecordGroup::Touch(child);
  VoxPrtLXMLRecordGroup::NoteLinked(this, child);
}

std::uint64_t VoxPrtLXMLSliceNode::TakeWord(VoxPrtLXMLText& text) const {
  switch (text.GetKind()) {
    case VoxPrtLXMLText::kEmpty:
      return 0;
    case VoxPrtLXMLText::kOwned:
      return reinterpret_cast<std::uintptr_t>(text.TakeOwnedBlock()) | kOwnedWord;
    case VoxPrtLXMLText::kSlice:
      if (text.SliceBuffer() == VoxPrtLXMLChunkTextOf(this)) {
        const std::uint64_t word = SliceWord(text.SliceStart(), text.Length());
        text.Forget();  // the word holds its reference now
        return word;
      }
      break;
    case VoxPrtLXMLText::kName:
      break;
  }
  VoxPrtLXMLText copy = VoxPrtLXMLText::BuildFromString(text.Bytes(), text.Length());
  if (copy.IsEmpty()) return 0;  // an empty name
  return reinterpret_cast<std::uintptr_t>(copy.TakeOwnedBlock()) | kOwnedWord;
}

void VoxPrtLXMLNode::SetText(int field, VoxPrtLXMLText text) {
  NoteChange(this);
  if (IsCompact()) {
    static_cast<VoxPrtLXMLSliceNode*>(this)->SetWord(field, std::move(text));
  } else {
    static_cast<VoxPrtLXMLTextNode*>(this)->texts_[field] = std::move(text);
  }
}

// A slice that turns into an owned copy is a change of the record.
template <class Record>
const char* VoxPrtLXMLNode::CharPtrOf(VoxPrtLXMLText& text, const Record* record) {
  if (text.CopiesForCharPtr()) VoxPrtLXMLRecordGroup::Touch(record);
  return text.GetCharPtr();
}

const char* VoxPrtLXMLNode::TextCharPtr(int field) {
  if (!IsCompact()) return CharPtrOf(static_cast<VoxPrtLXMLTextNode*>(this)->texts_[field], this);
  auto* const compact = static_cast<VoxPrtLXMLSliceNode*>(this);
  const VoxPrtLXMLTextView text = compact->WordText(field);
  if (!text.CopiesForCharPtr()) return text.CharPtrInPlace();
  // As VoxPrtLXMLText::GetCharPtr: the slice becomes an Owned copy.
  VoxPrtLXMLText copy = VoxPrtLXMLText::BuildFromString(text.Bytes(), text.Length());
  NoteChange(this);
  const char* const chars = copy.CharPtrInPlace();
  compact->SetWord(field, std::move(copy));
  return chars;
}

const char* VoxPrtLXMLNode::TagCharPtr() { return TextCharPtr(kTagField); }
const char* VoxPrtLXMLNode::FirstContentCharPtr() { return TextCharPtr(kFirstContentField); }
const char* VoxPrtLXMLNode::NodeContentCharPtr() { return TextCharPtr(kNodeContentField); }
// The reader ends every name and value it slices with a NUL in place, so a
// compact record's texts are C strings as they stand (as GetAttr reads them).
const char* VoxPrtLXMLNode::AttrNameCharPtr(VoxPrtLXMLAttr* attr) {
  if (attr->IsSliced()) return attr->Name().CharPtrInPlace();
  return CharPtrOf(static_cast<VoxPrtLXMLTextAttr*>(attr)->name, attr);
}
const char* VoxPrtLXMLNode::AttrValueCharPtr(VoxPrtLXMLAttr* attr) {
  if (attr->IsSliced()) return static_cast<VoxPrtLXMLSliceAttr*>(attr)->ValueInPlace();
  return CharPtrOf(static_cast<VoxPrtLXMLTextAttr*>(attr)->value, attr);
}

const char* VoxPrtLXMLNode::TagCharPtrForCopy() {
  NoteChange(this);
  return TextCharPtr(kTagField);
}

void VoxPrtLXMLNode::SetAttr(const char* name, const char* value) {
  NoteChange(this);
  if (!value) {
    VoxPrtLXMLAttr* attr = FindAttr(VoxPrtLXMLText::BuildFromPointer(name));
    if (attr) {
      UnlinkAttr(attr);
      VoxPrtLXMLAttr::Destroy(attr);
    }
    return;
  }
  VoxPrtLXMLText valueText = VoxPrtLXMLText::BuildFromString(value, -1);
  VoxPrtLXMLText nameText = VoxPrtLXMLText::BuildFromName(name);
  VoxPrtLXMLAttr* attr = FindAttr(nameText);
  if (!attr) {
    LinkAttrAfter(LastAttr(), new VoxPrtLXMLTextAttr(std::move(nameText), std::move(valueText)));
  } else if (attr->IsSliced()) {
    static_cast<VoxPrtLXMLSliceAttr*>(attr)->SetValue(std::move(valueText));  // Owned or Empty
  } else {
    static_cast<VoxPrtLXMLTextAttr*>(attr)->value = std::move(valueText);
  }
}

void VoxPrtLXMLNode::UnlinkNode(VoxPrtLXMLNode* child) noexcept {
  NoteChange(this);
  NoteChange(child);
  // The first child's previous link is the last child (the ring).
  VoxPrtLXMLNode* const previous = child->previousNode;
  VoxPrtLXMLNode* const next = child->nextNode;
  if (child == firstNode) {
    firstNode = next;
    if (next) next->previousNode = previous;
  } else {
    previous->nextNode = next;
    (next ? next : firstNode)->previousNode = previous;
  }
  child->father = nullptr;
  child->Release();
}

std::atomic<std::uint32_t> VoxPrtLXMLAttrRemovals{0};

void VoxPrtLXMLNode::UnlinkAttr(VoxPrtLXMLAttr* attr) noexcept {
  VoxPrtXMLAssertTreeLockHeld();
  NoteChange(this);
  VoxPrtLXMLAttrRemovals.fetch_add(1, std::memory_order_relaxed);
  VoxPrtLXMLAttr* previous = nullptr;
  for (VoxPrtLXMLAttr* at = firstAttr; at != attr; at = at->NextAttr()) {
    if (!at) return;  // not this element's
    previous = at;
  }
  if (previous) {
    previous->SetNextAttr(attr->NextAttr());
  } else {
    firstAttr = attr->NextAttr();
  }
  attr->SetNextAttr(nullptr);
}

namespace {

// FindAttr for any name but a non-empty Name text: out of line, as is the
// rest of a list from its first record of two whole texts on, so that the
// common lookup below (a reader's records alone) calls nothing and needs no
// registers saved.
__attribute__((noinline)) VoxPrtLXMLAttr* FindAttrOfAnyName(VoxPrtLXMLAttr* attr,
                                                            const VoxPrtLXMLText& name) noexcept {
  for (; attr; attr = attr->NextAttr()) {
    // The searched name is on the left: a Name "" then finds an attribute
    // whose name is the Empty text (as an empty name read from XML is).
    if (name.Equals(attr->Name())) return attr;
  }
  return nullptr;
}

__attribute__((noinline)) VoxPrtLXMLAttr* FindAttrFrom(VoxPrtLXMLAttr* attr, const char* key,
                                                       int length) noexcept {
  for (; attr; attr = attr->NextAttr()) {
    if (attr->Name().EqualsBytes(key, length)) return attr;
  }
  return nullptr;
}

}  // namespace

VoxPrtLXMLAttr* VoxPrtLXMLNode::FindAttr(const VoxPrtLXMLText& name) const noexcept {
  if (name.GetKind() != VoxPrtLXMLText::kName || name.Length() <= 0)
    return FindAttrOfAnyName(firstAttr, name);
  // The common lookup, a caller's name among names read from XML: the
  // length and the first byte decide most comparisons, inline.
  const char* const key = name.Bytes();
  const int length = name.Length();
  for (VoxPrtLXMLAttr* attr = firstAttr; attr; attr = attr->NextAttr()) {
    if (!attr->IsSliced()) return FindAttrFrom(attr, key, length);
    if (static_cast<const VoxPrtLXMLSliceAttr*>(attr)->NameEquals(key, length)) return attr;
  }
  return nullptr;
}

// Reads the table's size, which only exclusive holders change; the table's
// accessor requires the lock exclusively for everything else it serves.
bool VoxPrtLXMLNode::AnyListeners() noexcept VOXPRT_NO_THREAD_SAFETY_ANALYSIS {
  VoxPrtXMLAssertTreeLockShared();
  return !ListenerStorage().empty();
}

VoxPrtLXMLListenerEntry* VoxPrtLXMLNode::ListenerHead() const noexcept {
  if (!hasListeners) return nullptr;
  const auto found = Listeners().find(this);
  return found == Listeners().end() ? nullptr : found->second;
}

void VoxPrtLXMLNode::FreeListeners() noexcept {
  const auto found = Listeners().find(this);
  if (found != Listeners().end()) {
    for (VoxPrtLXMLListenerEntry* entry = found->second; entry;) {
      VoxPrtLXMLListenerEntry* next = entry->next;
      delete entry;
      entry = next;
    }
    Listeners().erase(found);
  }
  hasListeners = 0;
}

void VoxPrtLXMLNode::AddListenerEntry(VoxPrtXMLNodeListener* listener) {
  NoteChange(this);
  VoxPrtLXMLRecordGroup::NoteListener(this);
  auto* entry = new VoxPrtLXMLListenerEntry{listener, nullptr};
  VoxPrtLXMLListenerEntry** head;
  try {
    head = &Listeners()[this];  // references to values outlive rehashing
  } catch (...) {
    delete entry;
    throw;
  }
  hasListeners = 1;
  VoxPrtLXMLListenerEntry** link = head;
  while (*link) link = &(*link)->next;
  *link = entry;
}

void VoxPrtLXMLNode::RemoveListenerEntry(VoxPrtXMLNodeListener* listener) {
  NoteChange(this);
  if (!hasListeners) return;
  const auto found = Listeners().find(this);
  if (found == Listeners().end()) return;
  VoxPrtLXMLListenerEntry** link = &found->second;
  while (*link && (*link)->listener != listener) link = &(*link)->next;
  VoxPrtLXMLListenerEntry* entry = *link;
  if (!entry) return;
  if (notifyDepth > 0) {
    // A running walk may already hold this entry as its successor: keep the
    // memory until the walk is over, but never call it again.
    entry->listener = nullptr;
    return;
  }
  *link = entry->next;
  delete entry;
  if (!found->second) {
    Listeners().erase(found);
    hasListeners = 0;
  }
}

void VoxPrtLXMLNode::SweepRemovedListeners() noexcept {
  if (!hasListeners) return;
  const auto found = Listeners().find(this);
  if (found == Listeners().end()) return;
  VoxPrtLXMLListenerEntry** link = &found->second;
  while (*link) {
    VoxPrtLXMLListenerEntry* entry = *link;
    if (entry->listener) {
      link = &entry->next;
    } else {
      *link = entry->next;
      delete entry;
    }
  }
  if (!found->second) {
    Listeners().erase(found);
    hasListeners = 0;
  }
}

void VoxPrtLXMLNode::NotifyListeners() {
  // The walk holds a reference of its own so that a listener that drops
  // every handle on the element cannot free it (or its entries) mid-walk.
  // Both the reference and the walk's depth are given back also when a
  // listener throws.
  class WalkScope {
   public:
    explicit WalkScope(VoxPrtLXMLNode* element) noexcept : element_(element) {
      element_->AddRef();
      ++element_->notifyDepth;
    }
    ~WalkScope() {
      if (--element_->notifyDepth == 0) element_->SweepRemovedListeners();
      element_->Release();
    }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

   private:
    VoxPrtLXMLNode* const element_;
  };
  const WalkScope scope(this);
  VoxPrtLXMLListenerEntry* entry = ListenerHead();
  while (entry) {
    VoxPrtXMLNode handle(this);
    VoxPrtLXMLListenerEntry* next = entry->next;
    if (entry->listener) entry->listener->Notify(handle);
    entry = next;
  }
}
