// Chunk management of the reader's record arena, and the process-wide store
// of empty chunks that later reads reuse.
#include "RecordArena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "AllocationFailure.h"
#include "ArenaChunk.h"
#include "RecordGroup.h"
#include "TextBlockStore.h"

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

namespace {

constexpr std::size_t kAlign = VoxPrtLXMLRecordArena::kAlign;
static_assert(alignof(VoxPrtLXMLArenaNode) <= kAlign && alignof(VoxPrtLXMLArenaAttr) <= kAlign,
              "arena records need no more than pointer alignment");
static_assert(sizeof(VoxPrtLXMLArenaChunk) % kAlign == 0, "records start aligned after the header");

constexpr std::size_t kChunkSize = VoxPrtLXMLRecordArena::kChunkSize;
constexpr int kSlabChunks = 32;
constexpr std::size_t kSlabSize = kChunkSize * kSlabChunks;
// Empty chunks are kept for reuse: a read then writes its records to memory
// that is already mapped and faulted in, instead of fresh pages the kernel
// must first zero (which costs more than the scan itself on large
// documents). Slabs untouched by a read stay mostly unmapped; a slab goes
// back to the C allocator once all its chunks are empty and the store holds
// more than its limit. Unless a host sets the limit, the store keeps this
// much, or what the last read needed if that is more (with the trees still
// alive then, and counting a transform's output as a read): reading documents of
// one size again and again then faults nothing in, while one large
// document read once does not pin its records' memory for the rest of the
// process.
constexpr std::size_t kDefaultCachedBytes = 4u << 20;
// Slabs are placed on their own size's boundary, which is a huge page's on
// the common platforms. Once an arena has filled this many chunks its
// document is a large one: the slabs made for it from then on are offered to
// the kernel for huge pages, one fault each instead of one per small page
// (faulting in small pages cost more than carving the records). Small
// documents stay on small pages and never pay for a huge one.
constexpr std::size_t kHugePagesAfterChunks = kSlabChunks;

VoxPrtLXMLArenaChunk* ChunkOf(void* block) { return VoxPrtLXMLChunkOf(block); }

VoxPrtLXMLArenaChunk* ChunkAt(VoxPrtLXMLArenaChunk* slab, int index) {
  return reinterpret_cast<VoxPrtLXMLArenaChunk*>(reinterpret_cast<char*>(slab) + kChunkSize * index);
}

// The store of empty chunks: a doubly linked list, so that a slab's chunks
// can be taken out of it wherever they are. Built on first use and never
// destroyed: records may die during static destruction, after any ordinary
// global would be gone.
struct ChunkStore {
  std::mutex lock;
  VoxPrtLXMLArenaChunk* head = nullptr;
  std::size_t count = 0;
  std::size_t limit = kDefaultCachedBytes;
  bool limitSet = false;  // a host's limit replaces the default rule
  std::size_t lastRead = 0;  // bytes of chunks the last read took, in whole slabs
  // What every live tree held when the last read (or transform) ended, in
  // whole slabs: a job that reads a document, then a small stylesheet, and
  // builds a result, gets all three trees' chunks back into the store when
  // it drops them, and the same job run again faults nothing in.
  std::size_t liveAtRead = 0;
  // The slab whose chunks from its slabTaken on were never handed out: taken
  // when the list is empty, before a new slab.
  VoxPrtLXMLArenaChunk* fresh = nullptr;
  std::size_t inUse = 0;  // chunks handed out and not back

  std::size_t Limit() const {
    if (limitSet) return limit;
    std::size_t wanted = lastRead;
    if (liveAtRead > wanted) wanted = liveAtRead;
    return wanted > limit ? wanted : limit;
  }
  bool OverLimit() const { return count * kChunkSize > Limit(); }

  void Push(VoxPrtLXMLArenaChunk* chunk) {
    chunk->previous = nullptr;
    chunk->next = head;
    if (head) head->previous = chunk;
    head = chunk;
    ++count;
    --inUse;
    ++chunk->slab->slabFree;
  }
  // Every chunk the slab has handed out is back here.
  static bool Empty(const VoxPrtLXMLArenaChunk* slab) { return slab->slabFree == slab->slabTaken; }
  // Takes an empty slab out of the store, to be freed.
  void UnlinkSlab(VoxPrtLXMLArenaChunk* slab);
  void Unlink(VoxPrtLXMLArenaChunk* chunk) {
    if (chunk->previous) {
      chunk->previous->next = chunk->next;
    } else {
      head = chunk->next;
    }
    if (chunk->next) chunk->next->previous = chunk->previous;
    chunk->next = chunk->previous = nullptr;
    --count;
    --chunk->slab->slabFree;
  }
};

void ChunkStore::UnlinkSlab(VoxPrtLXMLArenaChunk* slab) {
  for (int index = 0, taken = slab->slabTaken; index < taken; ++index) Unlink(ChunkAt(slab, index));
  if (fresh == slab) fresh = nullptr;
}

ChunkStore& Store() {
  alignas(ChunkStore) static unsigned char storage[sizeof(ChunkStore)];
  static ChunkStore* store = new (storage) ChunkStore();
  return *store;
}

// A chunk's header, written when the chunk is first handed out.
VoxPrtLXMLArenaChunk* FirstUse(VoxPrtLXMLArenaChunk* slab, int index) {
  VoxPrtLXMLArenaChunk* chunk = ChunkAt(slab, index);
  chunk->slab = slab;
  chunk->next = chunk->previous = nullptr;
  chunk->group = nullptr;
  return chunk;
}

// hugePages: a fresh slab made for this chunk is offered for huge pages.
VoxPrtLXMLArenaChunk* TakeChunk(bool hugePages) {
  ChunkStore& store = Store();
  std::unique_lock<std::mutex> hold(store.lock);
  if (VoxPrtLXMLArenaChunk* chunk = store.head) {
    store.Unlink(chunk);
    ++store.inUse;
    hold.unlock();
    VOXPRT_UNPOISON(chunk, kChunkSize);
    return chunk;
  }
  if (VoxPrtLXMLArenaChunk* slab = store.fresh) {
    const int index = slab->slabTaken++;
    ++store.inUse;
    if (slab->slabTaken == kSlabChunks) store.fresh = nullptr;
    hold.unlock();
    return FirstUse(slab, index);
  }
  hold.unlock();
  void* memory = VoxPrtLXMLAlignedAlloc(kSlabSize, kSlabSize);
  if (!memory) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (hugePages) madvise(memory, kSlabSize, MADV_HUGEPAGE);  // only advice: failure changes nothing
#else
  (void)hugePages;
#endif
  // Only the first chunk's header is written: the rest of the slab stays
  // untouched (and, for the C allocator's large blocks, unmapped) until its
  // chunks are used, so that a small document faults in a page or two, not
  // one per chunk.
  auto* slab = static_cast<VoxPrtLXMLArenaChunk*>(memory);
  slab->slabFree = 0;
  slab->slabTaken = 1;
  hold.lock();
  // Another thread's fresh slab may be there by now: its untaken chunks
  // then stay unused (never touched) until it is freed.
  store.fresh = slab;
  ++store.inUse;
  hold.unlock();
  return FirstUse(slab, 0);
}

void GiveChunk(VoxPrtLXMLArenaChunk* chunk) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
  if (VoxPrtLXMLRecordGroup* group = chunk->group) {
    chunk->group = nullptr;
    VoxPrtLXMLRecordGroup::ChunkGiven(group);
  }
  VOXPRT_POISON(reinterpret_cast<char*>(chunk) + sizeof(VoxPrtLXMLArenaChunk),
                kChunkSize - sizeof(VoxPrtLXMLArenaChunk));
  ChunkStore& store = Store();
  VoxPrtLXMLArenaChunk* slab = chunk->slab;
  {
    std::lock_guard<std::mutex> hold(store.lock);
    store.Push(chunk);
    if (!store.OverLimit() || !ChunkStore::Empty(slab)) return;
    store.UnlinkSlab(slab);
  }
  VOXPRT_UNPOISON(slab, kSlabSize);
  std::free(slab);
}

// Frees wholly empty slabs while the store holds more than keep bytes.
void TrimStore(std::size_t keep) {
  ChunkStore& store = Store();
  for (;;) {
    VoxPrtLXMLArenaChunk* slab = nullptr;
    {
      std::lock_guard<std::mutex> hold(store.lock);
      if (store.count * kChunkSize <= keep) return;
      for (VoxPrtLXMLArenaChunk* chunk = store.head; chunk && !slab; chunk = chunk->next) {
        if (ChunkStore::Empty(chunk->slab)) slab = chunk->slab;
      }
      if (!slab) return;
      store.UnlinkSlab(slab);
    }
    VOXPRT_UNPOISON(slab, kSlabSize);
    std::free(slab);
  }
}

void SetLimit(std::size_t bytes, bool limitSet) {
  std::size_t keep;
  {
    ChunkStore& store = Store();
    std::lock_guard<std::mutex> hold(store.lock);
    store.limit = bytes;
    store.limitSet = limitSet;
    keep = store.Limit();
  }
  TrimStore(keep);
}

}  // namespace

void VoxPrtLXMLRecordArena::NewChunk() {
  VoxPrtLXMLArenaChunk* chunk = TakeChunk(chunks_ >= kHugePagesAfterChunks);
  ++chunks_;
  chunk->text = text_;
  chunk->live = 0;
  chunk->closed = 0;
  chunk->next = nullptr;
  chunk->previous = nullptr;
  chunk->group = group_;
  if (group_) group_->ChunkTaken();
  SettleCurrent();
  if (current_) {
    current_->carved = static_cast<std::int32_t>(next_ - reinterpret_cast<char*>(current_));
    current_->next = full_;
    full_ = current_;
  }
  current_ = chunk;
  next_ = reinterpret_cast<char*>(chunk) + sizeof(VoxPrtLXMLArenaChunk);
  end_ = reinterpret_cast<char*>(chunk) + kChunkSize;
}

std::size_t VoxPrtLXMLRecordArena::ChunksInUse() {
  ChunkStore& store = Store();
  std::lock_guard<std::mutex> hold(store.lock);
  return store.inUse;
}

std::size_t VoxPrtLXMLRecordArena::StoredChunks() {
  ChunkStore& store = Store();
  std::lock_guard<std::mutex> hold(store.lock);
  return store.count;
}

// The large text blocks of documents follow the same limit, in a store of
// their own.
void VoxPrtLXMLRecordArena::SetStoreLimit(std::size_t bytes) {
  SetLimit(bytes, true);
  VoxPrtLXMLSetTextBlockLimit(bytes, true);
}

void VoxPrtLXMLRecordArena::RestoreDefaultStoreLimit() {
  SetLimit(kDefaultCachedBytes, false);
  VoxPrtLXMLSetTextBlockLimit(0, false);
}

void VoxPrtLXMLRecordArena::ReleaseStore() {
  TrimStore(0);
  VoxPrtLXMLReleaseTextBlocks();
}

void VoxPrtLXMLRecordArena::NoteRead(std::size_t chunks) {
  // In whole slabs, and one more: a read's chunks may come from the ends of
  // two slabs that other trees still partly use.
  const std::size_t slabs = (chunks + kSlabChunks - 1) / kSlabChunks + 1;
  ChunkStore& store = Store();
  std::size_t keep;
  {
    std::lock_guard<std::mutex> hold(store.lock);
    const std::size_t live = (store.inUse + kSlabChunks - 1) / kSlabChunks + 1;
    store.liveAtRead = live * kSlabSize;
    store.lastRead = slabs * kSlabSize;
    keep = store.Limit();
  }
  // What an earlier, larger read left in the store goes back now.
  TrimStore(keep);
}

void VoxPrtLXMLRecordArena::SettleCurrent() noexcept {
  if (current_) current_->live += pending_;
  pending_ = 0;
}

void VoxPrtLXMLRecordArena::Unpoison(void* block, std::size_t size) noexcept {
  VOXPRT_UNPOISON(block, size);
}

void VoxPrtLXMLRecordArena::Free(void* block, std::size_t size) noexcept {
  VoxPrtXMLAssertTreeLockHeld();
  VOXPRT_POISON(block, size);
  VoxPrtLXMLArenaChunk* chunk = ChunkOf(block);
  if (--chunk->live == 0 && chunk->closed) GiveChunk(chunk);
}

void VoxPrtLXMLRecordArena::Close() noexcept {
  SettleCurrent();
  if (current_) {
    current_->carved = static_cast<std::int32_t>(next_ - reinterpret_cast<char*>(current_));
    current_->next = full_;
    full_ = current_;
    current_ = nullptr;
  }
  while (full_) {
    VoxPrtLXMLArenaChunk* chunk = full_;
    full_ = chunk->next;
    chunk->closed = 1;
    if (chunk->live == 0) {
      GiveChunk(chunk);
    } else if (group_) {
      group_->KeepChunk(chunk, elementsOnly_);
    }
  }
  next_ = end_ = nullptr;
}

void VoxPrtLXMLRecordArena::GiveBackWhole(VoxPrtLXMLArenaChunk* chunks) noexcept {
  ChunkStore& store = Store();
  VoxPrtLXMLArenaChunk* freed = nullptr;  // slabs to free, linked through their first chunk's next
  {
    std::lock_guard<std::mutex> hold(store.lock);
    while (chunks) {
      VoxPrtLXMLArenaChunk* const chunk = chunks;
      chunks = chunk->next;
      chunk->group = nullptr;
      VOXPRT_POISON(reinterpret_cast<char*>(chunk) + sizeof(VoxPrtLXMLArenaChunk),
                    kChunkSize - sizeof(VoxPrtLXMLArenaChunk));
      store.Push(chunk);
      VoxPrtLXMLArenaChunk* const slab = chunk->slab;
      if (store.OverLimit() && ChunkStore::Empty(slab)) {
        store.UnlinkSlab(slab);
        slab->next = freed;
        freed = slab;
      }
    }
  }
  while (freed) {
    VoxPrtLXMLArenaChunk* const slab = freed;
    freed = slab->next;
    VOXPRT_UNPOISON(slab, kSlabSize);
    std::free(slab);
  }
}

VoxPrtLXMLRecordGroup* VoxPrtLXMLRecordArena::GroupOf(const void* block) noexcept {
  return VoxPrtLXMLChunkOf(block)->group;
}
