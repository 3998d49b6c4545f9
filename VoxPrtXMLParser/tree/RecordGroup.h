// VoxPrtLXMLRecordGroup: the records one read made, freed together when
// their tree goes and nothing else holds or has changed any of them.
#ifndef VOXPRT_TREE_RECORD_GROUP_H
#define VOXPRT_TREE_RECORD_GROUP_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ArenaChunk.h"
#include "AttributeRecord.h"
#include "ElementRecord.h"
#include "SharedTreeLock.h"
#include "TextValue.h"

struct VoxPrtLXMLArenaChunk;

// Freeing a tree record by record costs a visit of every element, attribute
// and text. A tree straight from the reader needs none of that: its records
// fill the read's arena chunks, its slices share one buffer, and its few
// owned texts (text joined around a comment) are known. While nothing has
// changed the tree since, the group frees it by giving back its chunks, the
// buffer references of its slices and its owned texts, after checking that
// no element of it is held by anything but its parent.
//
// What makes a tree ineligible is noted by Touch, which only the records'
// own changing operations call (the door of VoxPrtLXMLNode): every one that
// changes a record of the group, moves records in or out of its tree,
// gives out a text of it as a C string by turning a slice into an owned
// copy (a slice the reader ended with a NUL is given as it stands and
// changes nothing), or registers a listener. The reader's own changes come before Seal
// and do not count.
//
// Thread safety: everything here runs under the tree lock, except what the
// reader does before Seal, when the tree is still its own. The group lives
// while it has chunks or the reader still holds it.
class VoxPrtLXMLRecordGroup {
 public:
  VoxPrtLXMLRecordGroup() = default;
  VoxPrtLXMLRecordGroup(const VoxPrtLXMLRecordGroup&) = delete;
  VoxPrtLXMLRecordGroup& operator=(const VoxPrtLXMLRecordGroup&) = delete;

  // The document record belongs to, as the tree lock sees it: its group,
  // for a record of a read's arena; none (the process-wide lock) otherwise.
  // record is held by the caller, so its group lives.
  static VoxPrtLXMLDomain DomainOf(const VoxPrtLXMLNode* record) noexcept {
    VoxPrtLXMLRecordGroup* const group = record->InArena() ? VoxPrtLXMLChunkOf(record)->group : nullptr;
    return group ? VoxPrtLXMLDomain{group, &group->mixed_} : VoxPrtLXMLDomain{nullptr, nullptr};
  }
  // The document of a read's group (null: none).
  static VoxPrtLXMLDomain DomainOf(VoxPrtLXMLRecordGroup* group) noexcept {
    return group ? VoxPrtLXMLDomain{group, &group->mixed_} : VoxPrtLXMLDomain{nullptr, nullptr};
  }
  // A reference on an arena record was taken under the tree lock, perhaps
  // in shared mode: readers of several threads may note one at once.
  static void NoteReference(const VoxPrtLXMLNode* record) noexcept VOXPRT_REQUIRES_SHARED(VoxPrtXMLTreeLock);

  // ---- the reader and its arenas ----
  void ChunkTaken() noexcept { ++chunks_; }
  // A chunk that still holds records when its arena closes. Linked through
  // the chunk's own list link, which nothing else uses until the chunk goes
  // back to the store (and then the group is touched).
  // elements: the chunk holds element records alone.
  void KeepChunk(VoxPrtLXMLArenaChunk* chunk, bool elements) noexcept;
  // An owned text the reader stored in a record of the group. Throws
  // std::bad_alloc when the list cannot grow.
  void KeepOwnedText(const VoxPrtLXMLText& text);
  // The read is complete and root (an arena record whose chunks are the
  // group's) is its tree; buffer holds the tree's slices and one reference
  // of the reader's own, which it drops next.
  void Seal(VoxPrtLXMLNode* root, VoxPrtLXMLBuffer* buffer) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  // The reader lets go of the group; it is freed if no chunk holds it.
  void ReleaseByReader() noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);

  // A chunk of the group went back to the store one by one.
  static void ChunkGiven(VoxPrtLXMLRecordGroup* group) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);

  // Called with root's last reference gone. When root is the tree of an
  // untouched group and every other element is held by its parent alone,
  // frees the whole tree and the group and returns true; otherwise returns
  // false (the group is then touched) and the caller frees record by record.
  static bool FreeWhole(VoxPrtLXMLNode* root) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  // Trees freed whole so far in this process (for tests).
  static std::uint64_t TreesFreedWhole() noexcept;

 private:
  // Changes reach the group only through the records' own operations (the
  // door of VoxPrtLXMLNode), which call Touch themselves.
  friend class VoxPrtLXMLNode;
  // Marks the group of an arena record (if it has one) as changed.
  static void Touch(const VoxPrtLXMLNode* record) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    if (record && record->InArena()) TouchBlock(record);
  }
  static void Touch(const VoxPrtLXMLAttr* attr) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    if (attr && attr->InArena()) TouchBlock(attr);
  }

  // child is being linked under parent: when they belong to different
  // documents (or one to none), both documents are mixed from now on, and
  // change only under the exclusive lock.
  static void NoteLinked(const VoxPrtLXMLNode* parent, const VoxPrtLXMLNode* child) noexcept
      VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  // record is getting a listener: its document is mixed from now on.
  static void NoteListener(const VoxPrtLXMLNode* record) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);

  static void TouchBlock(const void* block) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);
  bool HeldOnlyByParents() const noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);

  std::size_t chunks_ = 0;  // chunks taken and not yet given back
  bool readerHolds_ = true;
  bool sealed_ = false;
  bool touched_ = false;
  // Some element besides the root was given a reference; set by readers in
  // shared mode too, read under the exclusive lock.
  std::atomic<bool> referenced_{false};
  // Set, exclusively, once records of the group are linked with records of
  // other trees or get listeners; read by everybody (VoxPrtLXMLDomain).
  std::atomic<bool> mixed_{false};
  VoxPrtLXMLNode* root_ = nullptr;
  VoxPrtLXMLBuffer* buffer_ = nullptr;
  std::int64_t sliceReferences_ = 0;      // buffer references the tree's slices hold
  VoxPrtLXMLArenaChunk* kept_ = nullptr;  // the element chunks first, then the others
  VoxPrtLXMLArenaChunk* lastElementChunk_ = nullptr;
  std::vector<VoxPrtLXMLText> ownedTexts_;  // one reference each besides the record's
};

#endif
