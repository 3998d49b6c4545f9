// Chunk management of the reader's record arena, and the process-wide store
// of empty chunks that later reads reuse.
#include "RecordArena.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#ifdef VOXPRT_ARENA_POISONING
#include <sanitizer/asan_interface.h>
// Freed records and cached chunks are poisoned, so that AddressSanitizer
// still reports a use of a record after its release.
#define VOXPRT_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VOXPRT_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VOXPRT_POISON(address, size) ((void)(address), (void)(size))
#define VOXPRT_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

// The chunk header sits at the chunk's aligned start, so a record finds its
// chunk by masking its own address.
struct VoxPrtLXMLArenaChunk {
  std::int64_t live;   // records carved from this chunk and not yet freed
  std::int64_t closed; // set once the arena is done with the chunk
  VoxPrtLXMLArenaChunk* next;
  std::int64_t spare;
};

namespace {

constexpr std::size_t kAlign = VoxPrtLXMLRecordArena::kAlign;
static_assert(alignof(VoxPrtLXMLArenaNode) <= kAlign && alignof(VoxPrtLXMLArenaAttr) <= kAlign,
              "arena records need no more than pointer alignment");
static_assert(sizeof(VoxPrtLXMLArenaChunk) % kAlign == 0, "records start aligned after the header");

constexpr std::size_t kChunkSize = VoxPrtLXMLRecordArena::kChunkSize;
// Empty chunks kept for reuse, up to this many bytes: a read then writes its
// records to memory that is already mapped and faulted in, instead of fresh
// pages the kernel must first zero (which costs more than the scan itself on
// large documents). Past the limit, chunks go back to the C allocator. The
// limit covers the records of a document of about 200 MB.
constexpr std::size_t kCachedBytes = 1024u << 20;

VoxPrtLXMLArenaChunk* ChunkOf(void* block) {
  auto address = reinterpret_cast<std::uintptr_t>(block);
  return reinterpret_cast<VoxPrtLXMLArenaChunk*>(address & ~(kChunkSize - 1));
}

// Built on first use and never destroyed: records may die during static
// destruction, after any ordinary global would be gone.
struct ChunkStore {
  std::mutex lock;
  VoxPrtLXMLArenaChunk* head = nullptr;
  std::size_t count = 0;
};

ChunkStore& Store() {
  alignas(ChunkStore) static unsigned char storage[sizeof(ChunkStore)];
  static ChunkStore* store = new (storage) ChunkStore();
  return *store;
}

VoxPrtLXMLArenaChunk* TakeChunk() {
  ChunkStore& store = Store();
  VoxPrtLXMLArenaChunk* chunk = nullptr;
  {
    std::lock_guard<std::mutex> hold(store.lock);
    chunk = store.head;
    if (chunk) {
      store.head = chunk->next;
      --store.count;
    }
  }
  if (chunk) {
    VOXPRT_UNPOISON(chunk, kChunkSize);
    return chunk;
  }
  void* memory = std::aligned_alloc(kChunkSize, kChunkSize);
  if (!memory) throw std::bad_alloc();
  return static_cast<VoxPrtLXMLArenaChunk*>(memory);
}

void GiveChunk(VoxPrtLXMLArenaChunk* chunk) noexcept {
  ChunkStore& store = Store();
  std::size_t cached;
  {
    std::lock_guard<std::mutex> hold(store.lock);
    cached = store.count * kChunkSize;
    if (cached < kCachedBytes) {
      chunk->next = store.head;
      store.head = chunk;
      ++store.count;
    }
  }
  if (cached >= kCachedBytes) {
    VOXPRT_UNPOISON(chunk, kChunkSize);
    std::free(chunk);
    return;
  }
  VOXPRT_POISON(reinterpret_cast<char*>(chunk) + sizeof(VoxPrtLXMLArenaChunk),
                kChunkSize - sizeof(VoxPrtLXMLArenaChunk));
}

}  // namespace

void VoxPrtLXMLRecordArena::NewChunk() {
  VoxPrtLXMLArenaChunk* chunk = TakeChunk();
  chunk->live = 0;
  chunk->closed = 0;
  chunk->next = nullptr;
  SettleCurrent();
  if (current_) {
    current_->next = full_;
    full_ = current_;
  }
  current_ = chunk;
  next_ = reinterpret_cast<char*>(chunk) + sizeof(VoxPrtLXMLArenaChunk);
  end_ = reinterpret_cast<char*>(chunk) + kChunkSize;
}

void VoxPrtLXMLRecordArena::SettleCurrent() noexcept {
  if (current_) current_->live += pending_;
  pending_ = 0;
}

void VoxPrtLXMLRecordArena::Unpoison(void* block, std::size_t size) noexcept {
  VOXPRT_UNPOISON(block, size);
}

void VoxPrtLXMLRecordArena::Free(void* block, std::size_t size) noexcept {
  VOXPRT_POISON(block, size);
  VoxPrtLXMLArenaChunk* chunk = ChunkOf(block);
  if (--chunk->live == 0 && chunk->closed) GiveChunk(chunk);
}

void VoxPrtLXMLRecordArena::Close() noexcept {
  SettleCurrent();
  if (current_) {
    current_->next = full_;
    full_ = current_;
    current_ = nullptr;
  }
  while (full_) {
    VoxPrtLXMLArenaChunk* chunk = full_;
    full_ = chunk->next;
    chunk->closed = 1;
    if (chunk->live == 0) GiveChunk(chunk);
  }
  next_ = end_ = nullptr;
}
