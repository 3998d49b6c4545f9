// VoxPrtLXMLChildWalk: where a library walk over one element's children
// stands, and the rules by which such walks (writer, cloning, search, the
// transform's select steps) move on when listeners or streams change the
// tree under them.
#ifndef VOXPRT_TREE_CHILD_WALK_H
#define VOXPRT_TREE_CHILD_WALK_H

#include "ElementRecord.h"

// A walk takes one child at a time and may run caller code (listeners, a
// caller's stream) before it moves on. It therefore remembers, when it takes
// a child, that child's next sibling and the child it took before, and moves
// on from the first of them still under the parent:
//   - the child itself, still there: its next sibling as it is now;
//   - the child was taken out: the sibling that followed it (the next step
//     GetNextNode would have made);
//   - that one is gone too: whatever now follows the child taken before (or
//     the first child, when there was none);
//   - all three are gone: the walk of this parent ends.
// A child taken out before the walk reaches it is not visited. Counted walks
// hold a reference on all three records, so none of them can be freed while
// the walk may still read its links; a walk that runs no caller code may go
// uncounted (the tree cannot change under it).
//
// The transform's select walk keeps instead to the order of a child cursor
// (GetNextNode's), which moves to the sibling that followed the child when it
// was taken (NextByCursor):
//   - that sibling, still under the parent;
//   - it was taken out, the child itself still there: its next sibling now;
//   - otherwise, or when the child was the last one, the walk ends.
// So a child inserted right after the one being processed is not visited, and
// a walk whose child and following sibling were both taken out ends there.
//
// A walk's references are taken below a record its owner holds (the root of
// the write, copy or search, the transform's source document), so they are
// references on held records: while the owner's own reference is there, no
// tree can be freed from under them.
//
// Plain data, so that it can live in arrays that move: the owner calls Take,
// Hold and Drop with the same counted choice for the walk's whole life.
struct VoxPrtLXMLChildWalk {
  VoxPrtLXMLNode* taken = nullptr;       // the child last taken, or null
  VoxPrtLXMLNode* followedBy = nullptr;  // its next sibling when it was taken
  VoxPrtLXMLNode* before = nullptr;      // the child taken before it, or null

  // The child to take next from parent, or null when the walk is over.
  VoxPrtLXMLNode* Next(const VoxPrtLXMLNode* parent) const noexcept {
    if (!taken) return parent->FirstNode();
    if (taken->Father() == parent) return taken->Next();
    if (followedBy && followedBy->Father() == parent) return followedBy;
    if (!before) return parent->FirstNode();
    return before->Father() == parent ? before->Next() : nullptr;
  }

  // The child to take next from parent in a child cursor's order, or null
  // when the walk is over.
  VoxPrtLXMLNode* NextByCursor(const VoxPrtLXMLNode* parent) const noexcept {
    if (!taken) return parent->FirstNode();
    if (!followedBy) return nullptr;
    if (followedBy->Father() == parent) return followedBy;
    return taken->Father() == parent ? taken->Next() : nullptr;
  }

  // Takes child (the record NextByCursor returned) for a walk in a child
  // cursor's order, counted: child and its next sibling are held, before is
  // never set, as that order does not need it.
  void TakeByCursor(VoxPrtLXMLNode* child) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    VoxPrtLXMLNode* const oldTaken = taken;
    VoxPrtLXMLNode* const oldFollowedBy = followedBy;
    VoxPrtLXMLNode* const next = child->Next();
    child->AddRefHeld();
    if (next) next->AddRefHeld();
    taken = child;
    followedBy = next;
    if (oldFollowedBy) oldFollowedBy->Release();
    if (oldTaken) oldTaken->Release();
  }

  // Takes child (the record Next returned). The references move along: new
  // ones are taken before old ones go, as child is often the old followedBy.
  void Take(VoxPrtLXMLNode* child, bool counted) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    VoxPrtLXMLNode* const oldBefore = before;
    VoxPrtLXMLNode* const oldFollowedBy = followedBy;
    VoxPrtLXMLNode* const next = child->Next();
    if (counted) {
      child->AddRefHeld();
      if (next) next->AddRefHeld();
    }
    before = taken;
    taken = child;
    followedBy = next;
    if (counted) {
      if (oldFollowedBy) oldFollowedBy->Release();
      if (oldBefore) oldBefore->Release();
    }
  }

  // Makes an uncounted walk counted from now on.
  void Hold() const noexcept {
    if (taken) taken->AddRefHeld();
    if (followedBy) followedBy->AddRefHeld();
    if (before) before->AddRefHeld();
  }

  // Lets go of the references of a counted walk and empties it.
  void Drop(bool counted) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    if (counted) {
      if (followedBy) followedBy->Release();
      if (taken) taken->Release();
      if (before) before->Release();
    }
    taken = followedBy = before = nullptr;
  }
};

// One counted reference for a scope; null allowed.
class VoxPrtLXMLNodeHold {
 public:
  VoxPrtLXMLNodeHold() noexcept = default;
  explicit VoxPrtLXMLNodeHold(VoxPrtLXMLNode* record) noexcept : record_(record) {
    if (record_) record_->AddRef();
  }
  VoxPrtLXMLNodeHold(VoxPrtLXMLNodeHold&& other) noexcept : record_(other.record_) { other.record_ = nullptr; }
  VoxPrtLXMLNodeHold& operator=(VoxPrtLXMLNodeHold&& other) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    if (this != &other) {
      VoxPrtLXMLNode* const previous = record_;
      record_ = other.record_;
      other.record_ = nullptr;
      if (previous) previous->Release();
    }
    return *this;
  }
  VoxPrtLXMLNodeHold(const VoxPrtLXMLNodeHold&) = delete;
  VoxPrtLXMLNodeHold& operator=(const VoxPrtLXMLNodeHold&) = delete;
  ~VoxPrtLXMLNodeHold() {
    if (record_) record_->Release();
  }

  VoxPrtLXMLNode* Get() const noexcept { return record_; }

 private:
  VoxPrtLXMLNode* record_ = nullptr;
};

#endif
