// VoxPrtLXMLNamePool: the sorted table of interned names.
#ifndef VOXPRT_FOUNDATION_NAME_POOL_H
#define VOXPRT_FOUNDATION_NAME_POOL_H

#include <cstdint>

#include "VoxPrtCriticalSection.h"

// Names are kept as the pool's own copies in strictly ascending byte order
// (strcmp order) and never removed before the pool is destroyed, so a pointer
// returned by Intern stays valid until then. Thread-safe: Intern holds the
// pool's own lock and calls nothing that takes another lock.
//
// The growth sequence is part of the pool's contract, and its test pins it:
// the capacity starts at the 10 inline slots and grows by a step of 10 while
// it stays within ten times the step; a growth past that makes the step half
// the new capacity (10, 20, ..., 110, 165, ..., 605, 907, ...), so large pools
// grow geometrically while small ones never over-allocate. The tenth distinct
// name is the first to leave the inline array.
class VoxPrtLXMLNamePool {
 public:
  static constexpr int kInlineSlots = 10;

  VoxPrtLXMLNamePool();
  ~VoxPrtLXMLNamePool();
  VoxPrtLXMLNamePool(const VoxPrtLXMLNamePool&) = delete;
  VoxPrtLXMLNamePool& operator=(const VoxPrtLXMLNamePool&) = delete;

  // The pooled copy of name, inserted first when missing; equal names always
  // give the same pointer. A null name is interned as "". Throws
  // std::bad_alloc, leaving the pool as it was, when memory runs out.
  const char* Intern(const char* name);

  // Introspection for tests.
  int Count() const { return count; }
  int Capacity() const { return capacity; }
  int GrowStep() const { return growStep; }
  bool UsesInlineArray() const { return names == inlineNames_; }
  const char* NameAt(int index) const { return names[index]; }

 private:
  void Grow();
  const char* InsertAt(int index, const char* name);

  VoxPrtCriticalSection lock_;
  const char* inlineNames_[kInlineSlots];
  const char** names;
  std::int32_t count;
  std::int32_t capacity;
  std::int32_t growStep;
};

#endif
