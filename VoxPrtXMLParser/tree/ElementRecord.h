// VoxPrtLXMLNode: the reference-counted element record, its child list and
// its listener entries.
#ifndef VOXPRT_TREE_ELEMENT_RECORD_H
#define VOXPRT_TREE_ELEMENT_RECORD_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "AttributeRecord.h"
#include "LibraryObjects.h"
#include "TextValue.h"
#include "VoxPrtThreadAnnotations.h"

class VoxPrtXMLNodeListener;

// Adding a node operation (an exported function that reads or changes
// records):
// - Its body runs through VoxPrtLXMLOperation (foundation/ExportedOperation.h),
//   as a lambda marked VOXPRT_OPERATION_BODY, given the neutral result its
//   header promises on failure; VoxPrtLXMLCallerCode::kFails when what a
//   listener or a caller's stream throws must give that result too,
//   kPassesOn when it must reach the host. Nothing takes the tree lock or
//   catches std::bad_alloc by hand. An operation that only reads may run
//   through VoxPrtLXMLReadOperation instead (the lock in shared mode; see
//   foundation/Locking.md): its read body changes nothing, allocates
//   nothing and runs no caller code, and asks for the full body first when
//   it would. An operation on the elements of one document (they and what
//   they alone hold) runs through VoxPrtLXMLDocumentOperation or
//   VoxPrtLXMLDocumentRead, given VoxPrtLXMLRecordGroup::DomainOf(record).
// - References: AddRef on a record reached under the lock (a link, a
//   cursor, a search); AddRefHeld on one the caller already holds or that
//   lies below one it holds (a handle's copy, a walk's step); Release under
//   the lock; ReleaseUnlessLast without it (what handles do). A walk that
//   runs caller code either counts its steps (VoxPrtLXMLChildWalk, counted:
//   copies, searches) or runs as a deferring walk (BeginDeferring: the
//   writer), and never holds an uncounted record across caller code
//   otherwise.
// - Records change only through the door: the member operations of
//   VoxPrtLXMLNode under "the door" below (SetTag, SetFirstContent,
//   SetNodeContent, SetAttr, UnlinkAttr, AppendNode, AdoptNode, UnlinkNode,
//   the listener entries, and the *CharPtr getters that hand out a text as
//   a C string). Each notes the change for the record group itself, so that
//   a tree from the reader is then no longer freed whole (and links and
//   listeners mark its document mixed); the fields are private, and so are
//   VoxPrtLXMLRecordGroup's Touch, NoteLinked and NoteListener, so a change
//   that bypasses the door does not compile. A new kind of change is a new member
//   operation there, which calls NoteChange. Reads go through the const
//   accessors (Tag, FirstNode, Next, FirstAttr, ...) and change nothing: a
//   comparison reads a text in place (VoxPrtLXMLText::EqualsAsCharPtr)
//   rather than as a C string. Records nobody else can reach yet (the
//   reader's, a transform's output, a fresh copy) are filled through
//   VoxPrtLXMLRecordBuilder (tree/RecordBuilder.h) instead.
// - RecordGroupTest.WhatATreeWentThroughDecidesHowItIsFreed gets a row for
//   it: what the operation does to a tree just read, and whether that tree
//   must still go in one piece.

// One registration of a listener on an element. A null listener marks an
// entry removed while a notification walk of its element was running; the
// walk frees such entries when it ends.
struct VoxPrtLXMLListenerEntry {
  VoxPrtXMLNodeListener* listener;
  VoxPrtLXMLListenerEntry* next;
};

// The number of attributes taken out of their elements so far. A walk over
// an element's attributes that runs caller code between two steps (the
// writer) knows its attribute still exists while this has not changed.
// Atomic: documents' exclusive holders of different documents count at once
// (what the writer compares is read under the process-wide lock, which
// excludes them).
extern std::atomic<std::uint32_t> VoxPrtLXMLAttrRemovals;

// The fields are private: read through the const accessors, changed through
// the door under the tree lock, or through VoxPrtLXMLRecordBuilder on a
// record nobody else can reach yet. Parent and sibling links are not counted;
// a parent holds one reference on each child. The count is atomic so that a
// handle can take another reference on a record it already holds, or drop
// one that is not the last, without the lock; a count only ever reaches zero
// under the lock, so nothing can find a record (through a parent link, a
// child list or a search) while it is being destroyed.
//
// This is the part every element record shares: counts and links. The
// texts (tag, content, tail) follow in one of two forms: three whole texts
// (VoxPrtLXMLTextNode: records the API, a copy or a transform makes) or three
// words (VoxPrtLXMLSliceNode: the reader's records, 72 bytes where whole
// texts take 96). The accessors give either as views.
class VoxPrtLXMLNode {
 public:
  VoxPrtLXMLNode(const VoxPrtLXMLNode&) = delete;
  VoxPrtLXMLNode& operator=(const VoxPrtLXMLNode&) = delete;

  // The texts of a record, by position.
  enum TextField : int { kTagField = 0, kFirstContentField = 1, kNodeContentField = 2 };

  // Another reference on a record reached under the tree lock, exclusively
  // or in shared mode (through a link, a search, a walk). A record of a
  // reader's tree notes it there, so that freeing the tree knows whether it
  // must look for held records.
  void AddRef() noexcept VOXPRT_REQUIRES_SHARED(VoxPrtXMLTreeLock) {
    if (inArena) NoteArenaReference();
    refCount.fetch_add(1, std::memory_order_relaxed);
  }
  // Another reference on a record the caller already holds one on (a copy
  // of a handle), or on one below a record it holds (a walk under its root):
  // needs no lock.
  void AddRefHeld() noexcept { refCount.fetch_add(1, std::memory_order_relaxed); }
  // Tree lock held. At zero the record and every descendant that nothing
  // else holds are destroyed, iteratively: any depth is safe.
  void Release() noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    VoxPrtXMLAssertTreeLockHeld();
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) DestroyUnreferenced(this);
  }
  // Without the tree lock: drops one reference unless it is the last, and
  // says whether it did. The last one is left for Release under the lock.
  bool ReleaseUnlessLast() noexcept {
    std::int32_t count = refCount.load(std::memory_order_relaxed);
    while (count > 1) {
      if (refCount.compare_exchange_weak(count, count - 1, std::memory_order_release, std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }

  // Walks that read records without holding them (the writer) run between
  // BeginDeferring and EndDeferring, under the tree lock: a record whose
  // last reference goes meanwhile, whatever lets it go (a listener, a
  // caller's stream), is kept whole, with one reference the library holds,
  // until the last such walk ends. The walk can then follow the links of
  // any record it has seen, taken out or not, without a reference per step.
  static void BeginDeferring() noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    VoxPrtXMLAssertTreeLockHeld();
    ++deferDepth;
  }
  static void EndDeferring() noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    VoxPrtXMLAssertTreeLockHeld();
    if (--deferDepth == 0 && deferredCount != 0) ReleaseDeferred();
  }
  // Release for a record no walk can have seen (the rest of a reader's
  // document, before its tree is handed out): at zero it is destroyed at
  // once, also inside a deferring walk of this thread, since the reader
  // counts on the buffer references of those records being gone. Tree lock
  // held, like Release.
  void ReleaseUnseen() noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) DestroyNow(this);
  }

  // ---- reading: const accessors, inline for the walks ----
  VoxPrtLXMLNode* Father() const noexcept { return father; }
  // The next sibling, or null for the last child.
  VoxPrtLXMLNode* Next() const noexcept { return nextNode; }
  VoxPrtLXMLNode* FirstNode() const noexcept { return firstNode; }
  VoxPrtLXMLAttr* FirstAttr() const noexcept { return firstAttr; }
  // The texts, as views: valid while the record lives and the text is not
  // changed (a copy that must outlast that takes VoxPrtLXMLText::Share).
  VoxPrtLXMLTextView Tag() const noexcept { return TextAt(kTagField); }
  // The text before the first child (or all of it for an element without).
  VoxPrtLXMLTextView FirstContent() const noexcept { return TextAt(kFirstContentField); }
  // The text after this element, inside its father.
  VoxPrtLXMLTextView NodeContent() const noexcept { return TextAt(kNodeContentField); }
  inline VoxPrtLXMLTextView TextAt(int field) const noexcept;
  // The references held on the record now (a relaxed read).
  std::int32_t References() const noexcept { return refCount.load(std::memory_order_relaxed); }
  // Listener walks running on this element now.
  std::uint32_t NotifyDepth() const noexcept { return notifyDepth; }
  // The raw previous link: for the first child, the last one (the ring).
  VoxPrtLXMLNode* PreviousLink() const noexcept { return previousNode; }
  bool InArena() const noexcept { return inArena != 0; }
  // Whether the texts are the three words of a VoxPrtLXMLSliceNode.
  bool IsCompact() const noexcept { return (inArena & kCompactRecord) != 0; }
  // Children are linked forwards along nextNode and backwards in a ring:
  // the first child's previous link names the last one, so the record needs
  // no last-child field.
  VoxPrtLXMLNode* LastNode() const noexcept { return firstNode ? firstNode->previousNode : nullptr; }
  // Asks for the memory a walk in document order reads soon after this
  // record: the document's text some way past this tag, and the attribute
  // records some way past this one's. A reader's tree lays both out in
  // document order, but a walk reads them sparsely (a tag here, an
  // attribute there), which the processor's own prefetching does not
  // follow: each such read waited for memory. Only a hint: nothing is read.
  // Always inlined: GCC takes a function whose only effect is a prefetch
  // for one without any, and drops the calls to it.
  __attribute__((always_inline)) void PrefetchAhead() const noexcept {
    constexpr int kAhead = 512;  // bytes: about the time a miss takes, at a walk's pace
    const VoxPrtLXMLTextView tag = Tag();
    if (tag.IsSlice()) __builtin_prefetch(tag.Bytes() + kAhead);
    if (firstAttr) __builtin_prefetch(reinterpret_cast<const char*>(firstAttr) + kAhead);
  }
  // The sibling before this child of its father, or null for the first.
  VoxPrtLXMLNode* PreviousSibling() const noexcept {
    return father && father->firstNode == this ? nullptr : previousNode;
  }
  // The record under cursor, with the cursor advanced; null stays null.
  static VoxPrtLXMLNode* NextNode(void*& cursor) noexcept {
    auto* current = static_cast<VoxPrtLXMLNode*>(cursor);
    if (current) cursor = current->nextNode;
    return current;
  }
  // The first attribute whose name equals name (same length, same bytes).
  VoxPrtLXMLAttr* FindAttr(const VoxPrtLXMLText& name) const noexcept;
  bool HasListeners() const noexcept { return hasListeners != 0; }
  // Whether any element has a listener. Listeners are added only under the
  // exclusive lock, so the answer holds while the caller holds it shared.
  static bool AnyListeners() noexcept VOXPRT_REQUIRES_SHARED(VoxPrtXMLTreeLock);
  // The first entry of the list, or null.
  VoxPrtLXMLListenerEntry* ListenerHead() const noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);

  // ---- the door: every change to a published record ----
  // Each of these notes the change for the record's group (a tree from the
  // reader is then no longer freed whole). Records nobody else can reach
  // yet are filled through VoxPrtLXMLRecordBuilder instead.

  // Texts. The setters take the new text by value (a copy or a moved text).
  // A compact record keeps a name, or a slice of a text other than its
  // chunk's, as an Owned copy: they throw std::bad_alloc, with nothing
  // changed but the note, when it cannot be made.
  void SetTag(VoxPrtLXMLText text) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) { SetText(kTagField, std::move(text)); }
  void SetFirstContent(VoxPrtLXMLText text) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    SetText(kFirstContentField, std::move(text));
  }
  void SetNodeContent(VoxPrtLXMLText text) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    SetText(kNodeContentField, std::move(text));
  }
  // The texts as C strings (VoxPrtLXMLText::GetCharPtr): a change only when
  // a slice turns into an owned copy. Throw std::bad_alloc when the copy
  // cannot be made.
  const char* TagCharPtr() VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  const char* FirstContentCharPtr() VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  const char* NodeContentCharPtr() VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  // The tag as a C string for a copy of the element, which reads its every
  // text that way (AttrNameCharPtr and AttrValueCharPtr too): counts as a
  // change of the element whatever the texts were.
  const char* TagCharPtrForCopy() VOXPRT_REQUIRES(VoxPrtXMLTreeLock);

  // Attributes, as VoxPrtXMLNode::SetAttr: value (null: removes the
  // attribute) goes to the attribute named name, or to a new one appended.
  // Throws std::bad_alloc with nothing changed but the note.
  void SetAttr(const char* name, const char* value) VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  // Unlinks attr (the caller frees it) and counts the removal in
  // VoxPrtLXMLAttrRemovals.
  void UnlinkAttr(VoxPrtLXMLAttr* attr) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  // An attribute's texts as C strings, as TagCharPtr.
  static const char* AttrNameCharPtr(VoxPrtLXMLAttr* attr) VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  static const char* AttrValueCharPtr(VoxPrtLXMLAttr* attr) VOXPRT_REQUIRES(VoxPrtXMLTreeLock);

  // Links. AppendNode links child last and takes a reference on it;
  // AdoptNode links it last, handing over the reference the caller owns.
  // Both count as a change of both trees (records moved in), and mix their
  // documents when they differ.
  void AppendNode(VoxPrtLXMLNode* child) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    AdoptNode(child);
    child->AddRef();
  }
  void AdoptNode(VoxPrtLXMLNode* child) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    if (inArena | child->inArena) NoteArenaLink(child);
    LinkLast(child);
  }
  // Unlinks child and releases the parent's reference; the child's own
  // sibling links are left as they were.
  void UnlinkNode(VoxPrtLXMLNode* child) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);

  // Runs the listeners (tree lock held), then returns the first child.
  VoxPrtLXMLNode* NotifyAndGetFirstNode() VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    if (hasListeners) NotifyListeners();
    return firstNode;
  }
  // Listener list. Few elements have one, so the lists live in a table of
  // their own, keyed by record (tree lock held); hasListeners says whether
  // this record has an entry there.
  void AddListenerEntry(VoxPrtXMLNodeListener* listener) VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  void RemoveListenerEntry(VoxPrtXMLNodeListener* listener) VOXPRT_REQUIRES(VoxPrtXMLTreeLock);

 protected:
  // Values of inArena.
  static constexpr std::uint8_t kArenaRecord = 1;
  static constexpr std::uint8_t kCompactRecord = 2;  // with kArenaRecord: a VoxPrtLXMLSliceNode

  explicit VoxPrtLXMLNode(std::uint8_t kind) noexcept
      : refCount(1),
        notifyDepth(0),
        hasListeners(0),
        inArena(kind),
        father(nullptr),
        nextNode(nullptr),
        previousNode(nullptr),
        firstNode(nullptr),
        firstAttr(nullptr) {}
  // Frees the attributes and listener entries; the record types release
  // their texts. The children have already been let go by Release, which
  // never recurses. Not virtual: records are destroyed only by
  // DestroyUnreferenced, which knows from inArena what a record is and
  // where its storage came from.
  ~VoxPrtLXMLNode();

 private:
  friend class VoxPrtLXMLRecordBuilder;
  friend class VoxPrtLXMLTextNode;
  friend class VoxPrtLXMLSliceNode;
  friend class VoxPrtLXMLArenaNode;  // sets inArena

  void SetText(int field, VoxPrtLXMLText text) VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  const char* TextCharPtr(int field) VOXPRT_REQUIRES(VoxPrtXMLTreeLock);

  // Marks the group of record (if it is an arena record of one) changed.
  static void NoteChange(const VoxPrtLXMLNode* record) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    if (record->inArena) NoteArenaChange(record);
  }
  static void NoteArenaChange(const VoxPrtLXMLNode* record) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  // child, of which it or this is an arena record, is being linked under
  // this: both trees change, and records of different documents mix.
  void NoteArenaLink(const VoxPrtLXMLNode* child) const noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  // text (of record) as a C string, noting the change when a slice turns
  // into an owned copy.
  template <class Record>
  static const char* CharPtrOf(VoxPrtLXMLText& text, const Record* record) VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  // Links child last, with no note: for AdoptNode and the builder.
  void LinkLast(VoxPrtLXMLNode* child) noexcept {
    child->nextNode = nullptr;
    if (firstNode) {
      VoxPrtLXMLNode* const last = firstNode->previousNode;
      last->nextNode = child;
      child->previousNode = last;
      firstNode->previousNode = child;
    } else {
      firstNode = child;
      child->previousNode = child;
    }
    child->father = this;
  }
  // Links attr after last, which is the last attribute (null: there is
  // none), with no note.
  void LinkAttrAfter(VoxPrtLXMLAttr* last, VoxPrtLXMLAttr* attr) noexcept {
    attr->SetNextAttr(nullptr);
    if (last) {
      last->SetNextAttr(attr);
    } else {
      firstAttr = attr;
    }
  }
  VoxPrtLXMLAttr* LastAttr() const noexcept {
    VoxPrtLXMLAttr* last = firstAttr;
    if (last) {
      while (VoxPrtLXMLAttr* next = last->NextAttr()) last = next;
    }
    return last;
  }

  static void DestroyUnreferenced(VoxPrtLXMLNode* root) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  static void DestroyNow(VoxPrtLXMLNode* root) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  static void Destroy(VoxPrtLXMLNode* record) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  static void Defer(VoxPrtLXMLNode* root) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  static void ReleaseDeferred() noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  // Deferring walks running, and the records kept for them. Only the thread
  // that holds the tree lock runs walks, and only it lets records go, so
  // both belong to it while it holds the lock.
  static std::uint32_t deferDepth VOXPRT_GUARDED_BY(VoxPrtXMLTreeLock);
  static std::size_t deferredCount VOXPRT_GUARDED_BY(VoxPrtXMLTreeLock);
  void NoteArenaReference() const noexcept VOXPRT_REQUIRES_SHARED(VoxPrtXMLTreeLock);
  void NotifyListeners() VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  void SweepRemovedListeners() noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  void FreeListeners() noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);

  std::atomic<std::int32_t> refCount;
  // Nesting of listener walks running on this element (see the entry note).
  std::uint32_t notifyDepth : 23;
  // Set while the record has a list in the listener table.
  std::uint32_t hasListeners : 1;
  // Non-zero when the record's storage comes from an arena (kArenaRecord,
  // with kCompactRecord for the reader's), and never changed after: a byte
  // of its own (not part of the bit-fields above, which change under the
  // lock), so that an operation may read it before it knows which lock to
  // take (VoxPrtLXMLRecordGroup::DomainOf).
  std::uint8_t inArena;
  VoxPrtLXMLNode* father;
  VoxPrtLXMLNode* nextNode;
  VoxPrtLXMLNode* previousNode;  // for the first child, the last one
  VoxPrtLXMLNode* firstNode;
  VoxPrtLXMLAttr* firstAttr;
};

// The record of an element made by the API, a copy or a transform: three
// whole texts.
class VoxPrtLXMLTextNode : public VoxPrtLXMLNode {
 public:
  // Takes the tag by value: a copy (one more reference) or a moved text.
  explicit VoxPrtLXMLTextNode(VoxPrtLXMLText tagText) noexcept : VoxPrtLXMLNode(0) {
    texts_[kTagField] = std::move(tagText);
  }

  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;

 protected:
  ~VoxPrtLXMLTextNode() = default;  // texts release themselves

 private:
  friend class VoxPrtLXMLNode;
  friend class VoxPrtLXMLRecordBuilder;
  VoxPrtLXMLText texts_[3];  // by TextField
};

// The reader's record: each text a word. A slice of the document text of
// the arena chunk the record lives in (VoxPrtLXMLChunkTextOf) is its offset
// and its length (high half, never 0); an Owned block is its address with
// the top bit set; Empty is 0. A word that is not 0 holds one reference, as
// the text it stands for does. Arena records only (VoxPrtLXMLArenaSliceNode).
class VoxPrtLXMLSliceNode : public VoxPrtLXMLNode {
 public:
  VoxPrtLXMLTextView WordText(int field) const noexcept {
    const std::uint64_t word = words_[field];
    if (word & kOwnedWord)
      return VoxPrtLXMLTextView::OfOwnedBlock(reinterpret_cast<const void*>(word & ~kOwnedWord));
    return VoxPrtLXMLTextView::OfSlice(VoxPrtLXMLChunkTextOf(this), static_cast<std::int32_t>(word),
                                       static_cast<std::int32_t>(word >> 32));
  }
  // The raw word, for the reader, which knows its tags are slices of its
  // own text or Empty.
  std::uint64_t Word(int field) const noexcept { return words_[field]; }

 protected:
  explicit VoxPrtLXMLSliceNode(std::int32_t tagOffset, std::int32_t tagLength) noexcept
      : VoxPrtLXMLNode(kArenaRecord | kCompactRecord), words_{SliceWord(tagOffset, tagLength), 0, 0} {}
  ~VoxPrtLXMLSliceNode() {
    ReleaseWord(words_[0]);
    ReleaseWord(words_[1]);
    ReleaseWord(words_[2]);
  }

 private:
  friend class VoxPrtLXMLNode;
  friend class VoxPrtLXMLRecordBuilder;
  static constexpr std::uint64_t kOwnedWord = std::uint64_t{1} << 63;
  static constexpr std::uint64_t SliceWord(std::int32_t offset, std::int32_t length) noexcept {
    return length == 0 ? 0
                       : static_cast<std::uint32_t>(offset) |
                             (static_cast<std::uint64_t>(static_cast<std::uint32_t>(length)) << 32);
  }
  // Drops what word holds: a reference on the chunk's text, or an Owned block.
  void ReleaseWord(std::uint64_t word) noexcept {
    if (word & kOwnedWord) {
      VoxPrtLXMLText::ReleaseOwnedBlock(reinterpret_cast<void*>(word & ~kOwnedWord));
    } else if ((word >> 32) != 0) {
      const_cast<VoxPrtLXMLBuffer*>(VoxPrtLXMLChunkTextOf(this))->Release();
    }
  }
  // The word for text, taking over its reference: a slice of the chunk's
  // text or an Owned block as it is, any other text as an Owned copy (which
  // throws std::bad_alloc when it cannot be made; text is then unchanged).
  std::uint64_t TakeWord(VoxPrtLXMLText& text) const;
  // Makes text the field's text, releasing the old one; throws as TakeWord,
  // with nothing changed.
  void SetWord(int field, VoxPrtLXMLText&& text) {
    const std::uint64_t word = TakeWord(text);
    ReleaseWord(words_[field]);
    words_[field] = word;
  }

  std::uint64_t words_[3];  // by TextField
};

inline VoxPrtLXMLTextView VoxPrtLXMLNode::TextAt(int field) const noexcept {
  if (IsCompact()) return static_cast<const VoxPrtLXMLSliceNode*>(this)->WordText(field);
  return static_cast<const VoxPrtLXMLTextNode*>(this)->texts_[field];
}

static_assert(sizeof(VoxPrtLXMLNode) == 48, "the shared part of an element record is six words");
static_assert(sizeof(VoxPrtLXMLTextNode) == 96, "element records stay compact");
static_assert(sizeof(VoxPrtLXMLSliceNode) == 72, "the reader's element records are nine words");
static_assert(sizeof(VoxPrtLXMLTextAttr) == 40, "attribute records stay compact");

#endif
