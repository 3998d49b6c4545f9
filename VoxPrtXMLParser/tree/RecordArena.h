// Chunked storage for the records the reader makes: VoxPrtLXMLRecordArena and
// the record types allocated from it.
#ifndef VOXPRT_TREE_RECORD_ARENA_H
#define VOXPRT_TREE_RECORD_ARENA_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "AttributeRecord.h"
#include "ElementRecord.h"

#if defined(__SANITIZE_ADDRESS__)
#define VOXPRT_ARENA_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOXPRT_ARENA_POISONING 1
#endif
#endif

struct VoxPrtLXMLArenaChunk;
class VoxPrtLXMLRecordGroup;

// A reader's private record storage. Records are carved from aligned chunks
// by bumping a pointer; each chunk counts its live records and is given back
// when the last of them goes, once the arena that filled it has been closed.
// Given-back chunks are kept in a bounded process-wide store for the next
// reads, so that reading a document again does not fault in fresh pages.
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
  void* Allocate(std::size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (static_cast<std::size_t>(end_ - next_) < size) NewChunk();
    void* block = next_;
    next_ += size;
    ++pending_;
#ifdef VOXPRT_ARENA_POISONING
    Unpoison(block, size);
#endif
    return block;
  }
  // Marks every chunk closed; frees those whose records are all gone.
  void Close() noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);

  // Called by the arena record types' operator delete with the record's size.
  static void Free(void* block, std::size_t size) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);

  // Chunks this arena has taken.
  std::size_t ChunksTaken() const noexcept { return chunks_; }

  // The group the chunks taken from now on belong to (the reader's arenas
  // have one; set before the first record). At Close the chunks that still
  // hold records are handed to it.
  // elementsOnly: the arena holds element records alone, which lets the
  // group read their counts chunk by chunk.
  void SetGroup(VoxPrtLXMLRecordGroup* group, bool elementsOnly) noexcept {
    group_ = group;
    elementsOnly_ = elementsOnly;
  }
  VoxPrtLXMLRecordGroup* Group() const noexcept { return group_; }
  // The document text whose slices the compact records (elements and
  // attributes) made in this arena's chunks from now on are (set before the
  // first record).
  void SetText(const VoxPrtLXMLBuffer* text) noexcept { text_ = text; }
  // The group of an arena record's (or arena attribute's) chunk, or null.
  static VoxPrtLXMLRecordGroup* GroupOf(const void* block) noexcept;
  // Gives every chunk back to the store at once, whatever its count of
  // records says: their records are being freed whole. Tree lock held.
  // chunks: linked through their next links.
  static void GiveBackWhole(VoxPrtLXMLArenaChunk* chunks) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock);

  // Empty chunks in the process-wide store. The store gives wholly empty
  // slabs back once it holds more than its limit: 4 MiB or what the last
  // read took (NoteRead), or what every live tree held when the last read
  // (or transform) ended (so that threads that read beside each other find
  // the chunks of each other's trees once those go), whichever is most,
  // until SetStoreLimit sets a
  // limit of its own; setting a limit gives back at once what it no longer
  // allows. ReleaseStore gives back every wholly empty slab now and keeps
  // the limit. All are thread-safe (the store has a lock of its own).
  static std::size_t StoredChunks();
  // Chunks handed out to arenas and not yet given back (held by live trees
  // or by arenas still filling them). Thread-safe.
  static std::size_t ChunksInUse();
  static void SetStoreLimit(std::size_t bytes);
  static void RestoreDefaultStoreLimit();
  static void ReleaseStore();
  // Called once a read (or a transform's output) is done, with the chunks its
  // arenas took.
  static void NoteRead(std::size_t chunks);

  static constexpr std::size_t kChunkSize = kVoxPrtArenaChunkSize;
  // Records hold pointers and 32-bit fields only.
  static constexpr std::size_t kAlign = alignof(void*);

 private:
  void NewChunk();
  // Adds the records carved since the last call to the current chunk's count.
  void SettleCurrent() noexcept;
  static void Unpoison(void* block, std::size_t size) noexcept;

  VoxPrtLXMLArenaChunk* current_ = nullptr;  // the chunk being filled
  VoxPrtLXMLArenaChunk* full_ = nullptr;     // chunks filled before it
  char* next_ = nullptr;
  char* end_ = nullptr;
  // Records carved from the current chunk and not yet in its count: kept
  // here so that carving touches no chunk header. A release during the scan
  // may take the count below zero meanwhile; the chunk is not closed then.
  std::int64_t pending_ = 0;
  std::size_t chunks_ = 0;
  VoxPrtLXMLRecordGroup* group_ = nullptr;
  const VoxPrtLXMLBuffer* text_ = nullptr;
  bool elementsOnly_ = false;
};

// An element record of whole texts whose storage comes from an arena (a
// transform's output). It adds no field: its arena bit routes the last
// release to the arena's Free.
class VoxPrtLXMLArenaNode final : public VoxPrtLXMLTextNode {
 public:
  explicit VoxPrtLXMLArenaNode(VoxPrtLXMLText tagText) noexcept : VoxPrtLXMLTextNode(std::move(tagText)) {
    inArena = kArenaRecord;
  }
  static void* operator new(std::size_t size, VoxPrtLXMLRecordArena& arena) {
    return arena.Allocate(size);
  }
  // Only reached when a constructor throws, which these never do.
  static void operator delete(void* block, VoxPrtLXMLRecordArena&) noexcept
      VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    VoxPrtLXMLRecordArena::Free(block, sizeof(VoxPrtLXMLArenaNode));
  }
  static void operator delete(void* block, std::size_t size) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    VoxPrtLXMLRecordArena::Free(block, size);
  }
};

// The reader's element record, in an arena whose text is set (SetText):
// its tag is a slice of that text, made without its reference (the reader
// takes the references of its slices itself).
class VoxPrtLXMLArenaSliceNode final : public VoxPrtLXMLSliceNode {
 public:
  VoxPrtLXMLArenaSliceNode(std::int32_t tagOffset, std::int32_t tagLength) noexcept
      : VoxPrtLXMLSliceNode(tagOffset, tagLength) {}
  static void* operator new(std::size_t size, VoxPrtLXMLRecordArena& arena) { return arena.Allocate(size); }
  static void operator delete(void* block, VoxPrtLXMLRecordArena&) noexcept
      VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    VoxPrtLXMLRecordArena::Free(block, sizeof(VoxPrtLXMLArenaSliceNode));
  }
  static void operator delete(void* block, std::size_t size) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    VoxPrtLXMLRecordArena::Free(block, size);
  }
};

// An attribute record of two whole texts whose storage comes from an arena
// (a transform's output).
class VoxPrtLXMLArenaAttr final : public VoxPrtLXMLTextAttr {
 public:
  VoxPrtLXMLArenaAttr(VoxPrtLXMLText&& attrName, VoxPrtLXMLText&& attrValue) noexcept
      : VoxPrtLXMLTextAttr(std::move(attrName), std::move(attrValue)) {
    nextLink_ = kInArena;
  }
  VoxPrtLXMLArenaAttr(const VoxPrtLXMLText& attrName, const VoxPrtLXMLText& attrValue)
      : VoxPrtLXMLTextAttr(attrName, attrValue) {
    nextLink_ = kInArena;
  }
  static void* operator new(std::size_t size, VoxPrtLXMLRecordArena& arena) {
    return arena.Allocate(size);
  }
  static void operator delete(void* block, VoxPrtLXMLRecordArena&) noexcept
      VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    VoxPrtLXMLRecordArena::Free(block, sizeof(VoxPrtLXMLArenaAttr));
  }
  static void operator delete(void* block, std::size_t size) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    VoxPrtLXMLRecordArena::Free(block, size);
  }
};

// The reader's compact attribute record, in an arena whose text is set
// (SetText): name and value are slices of that text. The reader takes the
// slices' references itself, as for its other slices.
class VoxPrtLXMLArenaSliceAttr final : public VoxPrtLXMLSliceAttr {
 public:
  VoxPrtLXMLArenaSliceAttr(std::int32_t nameOffset, std::int32_t nameLength, std::int32_t valueOffset,
                           std::int32_t valueLength) noexcept
      : VoxPrtLXMLSliceAttr(nameOffset, nameLength, valueOffset, valueLength) {}
  static void* operator new(std::size_t size, VoxPrtLXMLRecordArena& arena) { return arena.Allocate(size); }
  static void operator delete(void* block, VoxPrtLXMLRecordArena&) noexcept
      VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    VoxPrtLXMLRecordArena::Free(block, sizeof(VoxPrtLXMLArenaSliceAttr));
  }
  static void operator delete(void* block, std::size_t size) noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    VoxPrtLXMLRecordArena::Free(block, size);
  }
};

static_assert(sizeof(VoxPrtLXMLArenaNode) == sizeof(VoxPrtLXMLTextNode), "arena records add no field");
static_assert(sizeof(VoxPrtLXMLArenaSliceNode) == 72, "the reader's element records are nine words");
static_assert(sizeof(VoxPrtLXMLArenaAttr) == sizeof(VoxPrtLXMLTextAttr), "arena records add no field");
static_assert(sizeof(VoxPrtLXMLArenaSliceAttr) == 24, "the reader's attribute records are three words");

#endif
