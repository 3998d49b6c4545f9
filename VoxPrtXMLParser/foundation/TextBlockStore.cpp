// The store of large text blocks: a few blocks kept under one mutex.
#include "TextBlockStore.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "AllocationFailure.h"

namespace {

constexpr std::size_t kDefaultKeptBytes = 4u << 20;
constexpr int kSlots = 32;  // blocks kept at most; one per thread that reads large documents at once

// Guarded by lock; nothing else is locked while it is held, and no block is
// allocated or freed under it. Built on first use and never destroyed:
// texts may die during static destruction.
struct BlockStore {
  std::mutex lock;
  char* blocks[kSlots] = {};
  std::size_t capacities[kSlots] = {};
  int count = 0;
  std::size_t kept = 0;   // bytes of the blocks above
  std::size_t inUse = 0;  // bytes of blocks taken and not given back
  std::size_t limit = kDefaultKeptBytes;
  bool limitSet = false;
  std::size_t lastTaken = 0;
  std::size_t inUseAtTake = 0;

  std::size_t Limit() const {
    if (limitSet) return limit;
    std::size_t wanted = lastTaken > inUseAtTake ? lastTaken : inUseAtTake;
    return wanted > limit ? wanted : limit;
  }
  // Takes the smallest kept block of at least need bytes, and no more than
  // twice that (a small text must not pin a large block); null when none.
  char* TakeFit(std::size_t need, std::size_t& capacity) {
    int best = -1;
    for (int index = 0; index < count; ++index) {
      const std::size_t size = capacities[index];
      if (size >= need && size <= 2 * need && (best < 0 || size < capacities[best])) best = index;
    }
    if (best < 0) return nullptr;
    char* const block = blocks[best];
    capacity = capacities[best];
    Remove(best);
    return block;
  }
  void Remove(int index) {
    kept -= capacities[index];
    --count;
    blocks[index] = blocks[count];
    capacities[index] = capacities[count];
  }
  void NoteTaken(std::size_t capacity) {
    inUse += capacity;
    lastTaken = capacity;
    inUseAtTake = inUse;
  }
  // The index of the largest kept block (count above 0).
  int Largest() const {
    int largest = 0;
    for (int index = 1; index < count; ++index) {
      if (capacities[index] > capacities[largest]) largest = index;
    }
    return largest;
  }
  // Moves the largest kept blocks to out until the store is within bytes;
  // returns how many.
  int TrimTo(std::size_t bytes, char** out) {
    int moved = 0;
    while (kept > bytes && count > 0) {
      const int largest = Largest();
      out[moved++] = blocks[largest];
      Remove(largest);
    }
    return moved;
  }
};

BlockStore& Store() {
  alignas(BlockStore) static unsigned char storage[sizeof(BlockStore)];
  static BlockStore* store = new (storage) BlockStore();
  return *store;
}

void FreeBlocks(char* const* blocks, int count) {
  for (int index = 0; index < count; ++index) std::free(blocks[index]);
}

// A fresh block of need bytes (a multiple of the unit) on the unit's
// boundary, its whole units below bytes (what the caller asked for) offered
// for huge pages: a huge page over the last, partly used unit would be all
// resident as soon as its first byte is written, up to a unit more than the
// text needs. From the C allocator: what the store gives back goes to it,
// and a host whose allocator keeps freed memory (mallopt) gets it back from
// there as for any other allocation.
char* NewBlock(std::size_t need, std::size_t bytes) {
  auto* block = static_cast<char*>(VoxPrtLXMLAlignedAlloc(kVoxPrtTextBlockUnit, need));
#ifdef MADV_HUGEPAGE
  const std::size_t whole = bytes & ~(kVoxPrtTextBlockUnit - 1);
  if (block && whole != 0) madvise(block, whole, MADV_HUGEPAGE);  // only advice: failure changes nothing
#else
  (void)bytes;
#endif
  return block;
}

}  // namespace

char* VoxPrtLXMLTakeTextBlock(std::size_t bytes, std::size_t& capacity) noexcept {
  if (bytes > SIZE_MAX - 2 * kVoxPrtTextBlockUnit) return nullptr;
  const std::size_t need = (bytes + kVoxPrtTextBlockUnit - 1) & ~(kVoxPrtTextBlockUnit - 1);
  BlockStore& store = Store();
  char* freed[kSlots];
  int freedCount;
  char* block;
  {
    std::lock_guard<std::mutex> hold(store.lock);
    block = store.TakeFit(need, capacity);
    if (block) {
      store.NoteTaken(capacity);
      // What an earlier, larger take left in the store goes back now.
      freedCount = store.TrimTo(store.Limit(), freed);
    }
  }
  if (block) {
    FreeBlocks(freed, freedCount);
    return block;
  }
  block = NewBlock(need, bytes);
  if (!block) return nullptr;
  capacity = need;
  {
    std::lock_guard<std::mutex> hold(store.lock);
    store.NoteTaken(capacity);
    freedCount = store.TrimTo(store.Limit(), freed);
  }
  FreeBlocks(freed, freedCount);
  return block;
}

char* VoxPrtLXMLTakeLargestTextBlock(std::size_t& capacity) noexcept {
  BlockStore& store = Store();
  std::lock_guard<std::mutex> hold(store.lock);
  if (store.count == 0) return nullptr;
  const int largest = store.Largest();
  char* const block = store.blocks[largest];
  capacity = store.capacities[largest];
  store.Remove(largest);
  store.NoteTaken(capacity);
  return block;
}

void VoxPrtLXMLGiveTextBlock(char* block, std::size_t capacity) noexcept {
  BlockStore& store = Store();
  {
    std::lock_guard<std::mutex> hold(store.lock);
    store.inUse -= capacity;
    if (store.count < kSlots && store.kept + capacity <= store.Limit()) {
      store.blocks[store.count] = block;
      store.capacities[store.count] = capacity;
      ++store.count;
      store.kept += capacity;
      return;
    }
  }
  std::free(block);
}

void VoxPrtLXMLSetTextBlockLimit(std::size_t bytes, bool limitSet) noexcept {
  BlockStore& store = Store();
  char* freed[kSlots];
  int freedCount;
  {
    std::lock_guard<std::mutex> hold(store.lock);
    store.limit = limitSet ? bytes : kDefaultKeptBytes;
    store.limitSet = limitSet;
    freedCount = store.TrimTo(store.Limit(), freed);
  }
  FreeBlocks(freed, freedCount);
}

void VoxPrtLXMLReleaseTextBlocks() noexcept {
  BlockStore& store = Store();
  char* freed[kSlots];
  int freedCount;
  {
    std::lock_guard<std::mutex> hold(store.lock);
    freedCount = store.TrimTo(0, freed);
  }
  FreeBlocks(freed, freedCount);
}

std::size_t VoxPrtLXMLKeptTextBlockBytes() noexcept {
  BlockStore& store = Store();
  std::lock_guard<std::mutex> hold(store.lock);
  return store.kept;
}
