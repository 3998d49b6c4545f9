// How the library meets a failed allocation: the C allocator calls it makes,
// with a hook that tests use to fail them, and the per-thread count of
// failures that exported operations have turned into neutral results.
#ifndef VOXPRT_FOUNDATION_ALLOCATION_FAILURE_H
#define VOXPRT_FOUNDATION_ALLOCATION_FAILURE_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

// Inside the library an allocation failure is a std::bad_alloc, thrown where
// it happens (the C allocator's null included) and unwound by the scoped
// holders of locks and references. Every exported operation catches it and
// gives its neutral result instead; nothing is thrown to the host.

// When set, called before each C-allocator call below; true makes that call
// fail. For tests only: set it while no other thread allocates.
extern bool (*VoxPrtLXMLFailAllocation)();

inline void* VoxPrtLXMLMalloc(std::size_t size) {
  if (VoxPrtLXMLFailAllocation && VoxPrtLXMLFailAllocation()) return nullptr;
  return std::malloc(size);
}
inline void* VoxPrtLXMLRealloc(void* block, std::size_t size) {
  if (VoxPrtLXMLFailAllocation && VoxPrtLXMLFailAllocation()) return nullptr;
  return std::realloc(block, size);
}
inline void* VoxPrtLXMLAlignedAlloc(std::size_t alignment, std::size_t size) {
  if (VoxPrtLXMLFailAllocation && VoxPrtLXMLFailAllocation()) return nullptr;
  return std::aligned_alloc(alignment, size);
}
inline char* VoxPrtLXMLStrdup(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(VoxPrtLXMLMalloc(size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

// Called by an exported operation that has turned a failure into its
// neutral result.
void VoxPrtLXMLNoteAllocationFailure() noexcept;

// For an exported operation built from other exported operations (which
// absorb their own failures): Check throws std::bad_alloc when one of them
// failed on this thread since the watch was made, so that the composite
// fails as a whole instead of returning an incomplete result.
class VoxPrtLXMLAllocationWatch {
 public:
  VoxPrtLXMLAllocationWatch() noexcept;
  VoxPrtLXMLAllocationWatch(const VoxPrtLXMLAllocationWatch&) = delete;
  VoxPrtLXMLAllocationWatch& operator=(const VoxPrtLXMLAllocationWatch&) = delete;
  void Check() const;

 private:
  unsigned long seen_;
};

#endif
