// Freeing a tree from the reader in one go.
#include "RecordGroup.h"

#include <atomic>

#include "ArenaChunk.h"
#include "RecordArena.h"

namespace {

std::atomic<std::uint64_t> treesFreedWhole{0};

}  // namespace

std::uint64_t VoxPrtLXMLRecordGroup::TreesFreedWhole() noexcept {
  return treesFreedWhole.load(std::memory_order_relaxed);
}

void VoxPrtLXMLRecordGroup::TouchBlock(const void* block) noexcept {
  VoxPrtXMLAssertTreeLockHeld();
  if (VoxPrtLXMLRecordGroup* group = VoxPrtLXMLRecordArena::GroupOf(block)) group->touched_ = true;
}

void VoxPrtLXMLRecordGroup::NoteLinked(const VoxPrtLXMLNode* parent, const VoxPrtLXMLNode* child) noexcept {
  VoxPrtXMLAssertTreeLockHeld();
  VoxPrtLXMLRecordGroup* const parentGroup =
      parent->InArena() ? VoxPrtLXMLRecordArena::GroupOf(parent) : nullptr;
  VoxPrtLXMLRecordGroup* const childGroup =
      child->InArena() ? VoxPrtLXMLRecordArena::GroupOf(child) : nullptr;
  if (parentGroup == childGroup) return;
  if (parentGroup) parentGroup->mixed_.store(true, std::memory_order_relaxed);
  if (childGroup) childGroup->mixed_.store(true, std::memory_order_relaxed);
}

void VoxPrtLXMLRecordGroup::NoteListener(const VoxPrtLXMLNode* record) noexcept {
  VoxPrtXMLAssertTreeLockHeld();
  VoxPrtLXMLRecordGroup* const group = record->InArena() ? VoxPrtLXMLRecordArena::GroupOf(record) : nullptr;
  if (group) group->mixed_.store(true, std::memory_order_relaxed);
}

void VoxPrtLXMLRecordGroup::NoteReference(const VoxPrtLXMLNode* record) noexcept {
  VoxPrtXMLAssertTreeLockShared();
  VoxPrtLXMLRecordGroup* const group = VoxPrtLXMLChunkOf(record)->group;
  if (group && !group->referenced_.load(std::memory_order_relaxed) && record != group->root_) {
    group->referenced_.store(true, std::memory_order_relaxed);
  }
}

void VoxPrtLXMLNode::NoteArenaReference() const noexcept { VoxPrtLXMLRecordGroup::NoteReference(this); }

void VoxPrtLXMLRecordGroup::KeepChunk(VoxPrtLXMLArenaChunk* chunk, bool elements) noexcept {
  if (!elements) {  // after the element chunks
    VoxPrtLXMLArenaChunk** link = lastElementChunk_ ? &lastElementChunk_->next : &kept_;
    chunk->next = *link;
    *link = chunk;
    return;
  }
  chunk->next = kept_;
  kept_ = chunk;
  if (!lastElementChunk_) lastElementChunk_ = chunk;
}

void VoxPrtLXMLRecordGroup::KeepOwnedText(const VoxPrtLXMLText& text) {
  if (text.GetKind() == VoxPrtLXMLText::kOwned) ownedTexts_.push_back(text);
}

void VoxPrtLXMLRecordGroup::Seal(VoxPrtLXMLNode* root, VoxPrtLXMLBuffer* buffer) noexcept {
  // Texts the reader replaced or whose records died during the read are
  // held by the list alone: let them go now. Every other one is held by
  // exactly one record as well (the reader never shares a block).
  std::size_t keep = 0;
  for (VoxPrtLXMLText& text : ownedTexts_) {
    if (text.SharesBlock()) {
      if (&ownedTexts_[keep] != &text) ownedTexts_[keep] = std::move(text);
      ++keep;
    }
  }
  ownedTexts_.resize(keep);
  root_ = root;
  // Besides the tree's slices, only the reader holds the buffer now; with no
  // slice the reader's release frees it.
  sliceReferences_ = buffer ? buffer->refCount - 1 : 0;
  buffer_ = sliceReferences_ > 0 ? buffer : nullptr;
  sealed_ = root != nullptr;
  touched_ = false;
  referenced_ = false;
}

void VoxPrtLXMLRecordGroup::ReleaseByReader() noexcept {
  readerHolds_ = false;
  if (chunks_ == 0) delete this;
}

void VoxPrtLXMLRecordGroup::ChunkGiven(VoxPrtLXMLRecordGroup* group) noexcept {
  // A chunk goes back alone only when its records die one by one, which a
  // tree freed whole never does; the group can no longer be freed whole.
  group->touched_ = true;
  if (--group->chunks_ == 0 && !group->readerHolds_) delete group;
}

bool VoxPrtLXMLRecordGroup::HeldOnlyByParents() const noexcept {
  // A count can only grow without the tree lock on a record that something
  // else already holds, so a count of 1 read here stays 1.
#ifndef VOXPRT_ARENA_POISONING
  // Chunk by chunk over the element records, each read independently of the
  // last (a walk through the links waits for every load in turn). A record
  // that died during the read shows 0, the root too.
  if (lastElementChunk_) {
    constexpr std::size_t kSize = sizeof(VoxPrtLXMLArenaSliceNode);  // the reader makes no other
    for (const VoxPrtLXMLArenaChunk* chunk = kept_;; chunk = chunk->next) {
      const char* const start = reinterpret_cast<const char*>(chunk);
      const char* const end = start + chunk->carved;
      for (const char* at = start + sizeof(VoxPrtLXMLArenaChunk); at + kSize <= end; at += kSize) {
        if (reinterpret_cast<const VoxPrtLXMLNode*>(at)->References() > 1) return false;
      }
      if (chunk == lastElementChunk_) return true;
    }
  }
#endif
  // Pre-order through the links: poisoned dead records may not be read.
  const VoxPrtLXMLNode* node = root_->FirstNode();
  while (node) {
    if (node->References() != 1) return false;
    if (node->FirstNode()) {
      node = node->FirstNode();
      continue;
    }
    while (!node->Next()) {
      node = node->Father();
      if (node == root_) return true;
    }
    node = node->Next();
  }
  return true;
}

bool VoxPrtLXMLRecordGroup::FreeWhole(VoxPrtLXMLNode* root) noexcept {
  VoxPrtLXMLRecordGroup* const group = VoxPrtLXMLRecordArena::GroupOf(root);
  if (!group) return false;
  // Every reference on an element but the root starts as one taken under
  // the lock (copies of a handle copy a reference that was), so when none
  // was taken since the read, every element is held by its parent alone.
  if (!group->sealed_ || group->touched_ || root != group->root_ || group->readerHolds_ ||
      (group->referenced_ && !group->HeldOnlyByParents())) {
    group->touched_ = true;
    return false;
  }
  // The records are not destroyed: what they hold outside their chunks is
  // let go here, all at once.
  for (const VoxPrtLXMLText& text : group->ownedTexts_) text.DropSharerReference();
  group->ownedTexts_.clear();
  if (group->buffer_) group->buffer_->ReleaseMany(group->sliceReferences_);
  VoxPrtLXMLRecordArena::GiveBackWhole(group->kept_);
  delete group;
  treesFreedWhole.fetch_add(1, std::memory_order_relaxed);
  return true;
}
