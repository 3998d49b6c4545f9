// VoxPrtLXMLNamePool: the table of interned names, with a hash index.
#ifndef VOXPRT_FOUNDATION_NAME_POOL_H
#define VOXPRT_FOUNDATION_NAME_POOL_H

#include <cstddef>
#include <cstdint>

#include "VoxPrtCriticalSection.h"

// Names are kept as the pool's own copies, each distinct name once, in the
// order they were first interned, and never removed before the pool is
// destroyed, so a pointer returned by Intern stays valid until then. A hash
// index finds them, so interning n names costs time linear in n whatever the
// names; the hash is keyed at random per pool, so names chosen to collide in
// one process cannot be chosen in advance. Thread-safe: Intern holds the
// pool's own lock and calls nothing that takes another lock.
//
// The growth sequence of the name array is part of the pool's contract, and
// its test pins it: the capacity starts at the 10 inline slots and grows by a
// step of 10 while it stays within ten times the step; a growth past that
// makes the step half the new capacity (10, 20, ..., 110, 165, ..., 605, 907,
// ...), so large pools grow geometrically while small ones never
// over-allocate. The tenth distinct name is the first to leave the inline
// array, and the first to need the index: up to nine names are found by
// comparing each, with no heap array at all.
class VoxPrtLXMLNamePool {
 public:
  static constexpr int kInlineSlots = 10;

  VoxPrtLXMLNamePool();
  ~VoxPrtLXMLNamePool();
  VoxPrtLXMLNamePool(const VoxPrtLXMLNamePool&) = delete;
  VoxPrtLXMLNamePool& operator=(const VoxPrtLXMLNamePool&) = delete;

  // The pooled copy of name, inserted first when missing; equal names always
  // give the same pointer. A null name is interned as "". Throws
  // std::bad_alloc, leaving the pool as it was (perhaps roomier), when memory
  // runs out.
  const char* Intern(const char* name);

  // Introspection for tests.
  int Count() const { return count; }
  int Capacity() const { return capacity; }
  int GrowStep() const { return growStep; }
  bool UsesInlineArray() const { return names == inlineNames_; }
  // The index-th distinct name, in the order first interned.
  const char* NameAt(int index) const { return names[index]; }
  // Slots of the hash index; 0 while there is none.
  std::uint32_t IndexSlots() const { return slots_ ? slotMask_ + 1 : 0; }

 private:
  // One entry of the open-addressing index: a name's hash and its position
  // in names, plus one (0: the slot is free).
  struct Slot {
    std::uint32_t hash;
    std::int32_t position;
  };

  std::uint32_t Hash(const char* name, std::size_t length) const noexcept;
  void Grow();
  void GrowIndex();
  void Link(std::uint32_t hash, std::int32_t position) noexcept;

  VoxPrtCriticalSection lock_;
  const char* inlineNames_[kInlineSlots];
  const char** names;
  std::int32_t count;
  std::int32_t capacity;
  std::int32_t growStep;
  Slot* slots_ = nullptr;
  std::uint32_t slotMask_ = 0;
  std::uint64_t key_[2];
};

#endif
