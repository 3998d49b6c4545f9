// Chunk management of the reader's record arena.
#include "RecordArena.h"

#include <cstdint>
#include <cstdlib>
#include <new>

// The chunk header sits at the chunk's aligned start, so a record finds its
// chunk by masking its own address.
struct VoxPrtLXMLArenaChunk {
  std::int64_t live;   // records carved from this chunk and not yet freed
  std::int64_t closed; // set once the arena is done with the chunk
  VoxPrtLXMLArenaChunk* next;
  std::int64_t spare;
};

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);

VoxPrtLXMLArenaChunk* ChunkOf(void* block) {
  auto address = reinterpret_cast<std::uintptr_t>(block);
  return reinterpret_cast<VoxPrtLXMLArenaChunk*>(address & ~(VoxPrtLXMLRecordArena::kChunkSize - 1));
}

}  // namespace

void VoxPrtLXMLRecordArena::NewChunk() {
  void* memory = std::aligned_alloc(kChunkSize, kChunkSize);
  if (!memory) throw std::bad_alloc();
  auto* chunk = static_cast<VoxPrtLXMLArenaChunk*>(memory);
  chunk->live = 0;
  chunk->closed = 0;
  chunk->next = nullptr;
  if (current_) {
    current_->next = full_;
    full_ = current_;
  }
  current_ = chunk;
  next_ = static_cast<char*>(memory) + sizeof(VoxPrtLXMLArenaChunk);
  end_ = static_cast<char*>(memory) + kChunkSize;
}

void* VoxPrtLXMLRecordArena::Allocate(std::size_t size) {
  size = (size + kAlign - 1) & ~(kAlign - 1);
  if (static_cast<std::size_t>(end_ - next_) < size) NewChunk();
  void* block = next_;
  next_ += size;
  ++current_->live;
  return block;
}

void VoxPrtLXMLRecordArena::Free(void* block) noexcept {
  VoxPrtLXMLArenaChunk* chunk = ChunkOf(block);
  if (--chunk->live == 0 && chunk->closed) std::free(chunk);
}

void VoxPrtLXMLRecordArena::Close() noexcept {
  if (current_) {
    current_->next = full_;
    full_ = current_;
    current_ = nullptr;
  }
  while (full_) {
    VoxPrtLXMLArenaChunk* chunk = full_;
    full_ = chunk->next;
    chunk->closed = 1;
    if (chunk->live == 0) std::free(chunk);
  }
  next_ = end_ = nullptr;
}
