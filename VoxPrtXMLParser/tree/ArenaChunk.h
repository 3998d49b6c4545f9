// VoxPrtLXMLArenaChunk: the header at the start of every record arena chunk.
#ifndef VOXPRT_TREE_ARENA_CHUNK_H
#define VOXPRT_TREE_ARENA_CHUNK_H

#include <cstddef>
#include <cstdint>

#include "RecordArena.h"

class VoxPrtLXMLRecordGroup;

// The header sits at the chunk's aligned start, so a record finds its chunk
// by masking its own address. Chunks come in slabs of adjacent chunks, one
// C-allocator block each: a block of its own per chunk would waste a page or
// two of allocator bookkeeping around every chunk.
struct VoxPrtLXMLArenaChunk {
  // First: found by VoxPrtLXMLChunkTextOf (AttributeRecord.h). The document
  // text of the compact attribute records in the chunk, or null.
  const VoxPrtLXMLBuffer* text;
  std::int64_t live;               // records carved from this chunk and not yet freed
  std::int32_t closed;             // set once the arena is done with the chunk
  std::int32_t slabFree;           // in a slab's first chunk: its chunks in the store
  VoxPrtLXMLArenaChunk* next;      // in the store, or in an arena's list
  VoxPrtLXMLArenaChunk* previous;  // in the store
  VoxPrtLXMLArenaChunk* slab;      // the slab's first chunk
  VoxPrtLXMLRecordGroup* group;    // the read whose records it holds, or null
  std::int32_t carved;             // bytes carved from the chunk, header included, once it is full or closed
  std::int32_t slabTaken;          // in a slab's first chunk: its chunks ever handed out, taken in order
};

static_assert(offsetof(VoxPrtLXMLArenaChunk, text) == 0, "records find their text at their chunk's start");

inline VoxPrtLXMLArenaChunk* VoxPrtLXMLChunkOf(const void* block) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  return reinterpret_cast<VoxPrtLXMLArenaChunk*>(address & ~(VoxPrtLXMLRecordArena::kChunkSize - 1));
}

#endif
