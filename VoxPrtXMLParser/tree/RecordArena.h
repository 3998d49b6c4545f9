// Chunked storage for the records the reader makes: VoxPrtLXMLRecordArena and
// the record types allocated from it.
#ifndef VOXPRT_TREE_RECORD_ARENA_H
#define VOXPRT_TREE_RECORD_ARENA_H

#include <cstddef>
#include <cstdint>

#include "AttributeRecord.h"
#include "ElementRecord.h"

struct VoxPrtLXMLArenaChunk;

// A reader's private record storage. Records are carved from aligned chunks
// by bumping a pointer; each chunk counts its live records and is freed when
// the last of them goes, once the arena that filled it has been closed.
//
// Thread safety: one arena belongs to one reader call. Until Close, only that
// thread touches its chunks; afterwards chunk counts change only as records
// die, which happens under the tree lock. Close must run with the tree lock
// held, before the tree is handed out.
class VoxPrtLXMLRecordArena {
 public:
  VoxPrtLXMLRecordArena() = default;
  ~VoxPrtLXMLRecordArena() { Close(); }
  VoxPrtLXMLRecordArena(const VoxPrtLXMLRecordArena&) = delete;
  VoxPrtLXMLRecordArena& operator=(const VoxPrtLXMLRecordArena&) = delete;

  // Storage for one record of size bytes (at most a few hundred).
  void* Allocate(std::size_t size);
  // Marks every chunk closed; frees those whose records are all gone.
  void Close() noexcept;

  // Called by the arena record types' operator delete.
  static void Free(void* block) noexcept;

  static constexpr std::size_t kChunkSize = 64 * 1024;

 private:
  void NewChunk();

  VoxPrtLXMLArenaChunk* current_ = nullptr;  // the chunk being filled
  VoxPrtLXMLArenaChunk* full_ = nullptr;     // chunks filled before it
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// An element record whose storage comes from an arena. It adds no field: the
// virtual destructor routes the last release to the arena's Free.
class VoxPrtLXMLArenaNode final : public VoxPrtLXMLNode {
 public:
  using VoxPrtLXMLNode::VoxPrtLXMLNode;
  static void* operator new(std::size_t size, VoxPrtLXMLRecordArena& arena) {
    return arena.Allocate(size);
  }
  // Only reached when a constructor throws, which these never do.
  static void operator delete(void* block, VoxPrtLXMLRecordArena&) noexcept {
    VoxPrtLXMLRecordArena::Free(block);
  }
  static void operator delete(void* block) noexcept { VoxPrtLXMLRecordArena::Free(block); }
};

// An attribute record whose storage comes from an arena.
class VoxPrtLXMLArenaAttr final : public VoxPrtLXMLAttr {
 public:
  using VoxPrtLXMLAttr::VoxPrtLXMLAttr;
  static void* operator new(std::size_t size, VoxPrtLXMLRecordArena& arena) {
    return arena.Allocate(size);
  }
  static void operator delete(void* block, VoxPrtLXMLRecordArena&) noexcept {
    VoxPrtLXMLRecordArena::Free(block);
  }
  static void operator delete(void* block) noexcept { VoxPrtLXMLRecordArena::Free(block); }
};

#endif
