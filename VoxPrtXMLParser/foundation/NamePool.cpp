// The interning algorithm of the name pool: binary search, ordered insertion,
// growth by a step that turns geometric once the pool passes ten steps.
#include "NamePool.h"

#include "AllocationFailure.h"

#include <cstdlib>
#include <cstring>
#include <new>

// The table starts in the object's own array, so comparing names with inlineNames_ tells whether
// there is a heap array to free.
VoxPrtLXMLNamePool::VoxPrtLXMLNamePool()
    : inlineNames_{}, names(inlineNames_), count(0), capacity(kInlineSlots), growStep(kInlineSlots) {}

VoxPrtLXMLNamePool::~VoxPrtLXMLNamePool() {
  for (int i = 0; i < count; ++i) std::free(const_cast<char*>(names[i]));
  if (names != inlineNames_) std::free(names);
  names = inlineNames_;
  count = 0;
}

void VoxPrtLXMLNamePool::Grow() {
  const int newCapacity = capacity + growStep;
  if (names == inlineNames_) {
    auto* heap = static_cast<const char**>(VoxPrtLXMLMalloc(sizeof(const char*) * newCapacity));
    if (!heap) throw std::bad_alloc();
    std::memcpy(heap, inlineNames_, sizeof(const char*) * capacity);
    names = heap;
  } else {
    // Kept in a local first: a failed realloc leaves the old block alive, and names must still
    // point to it.
    auto* heap = static_cast<const char**>(VoxPrtLXMLRealloc(names, sizeof(const char*) * newCapacity));
    if (!heap) throw std::bad_alloc();
    names = heap;
  }
  capacity = newCapacity;
  // Tested against the step just used: at 110 the step was 10, so it becomes 55; at 605 it was 55,
  // so it becomes 302.
  if (capacity > 10 * growStep) growStep = capacity / 2;
}

const char* VoxPrtLXMLNamePool::InsertAt(int index, const char* name) {
  // Growing first leaves the pool as it was, only roomier, when the copy
  // then fails.
  if (count + 1 >= capacity) Grow();
  // Copied before the shift, so a failure leaves no gap in the order.
  char* copy = VoxPrtLXMLStrdup(name);
  if (!copy) throw std::bad_alloc();
  std::memmove(&names[index + 1], &names[index], sizeof(const char*) * (count - index));
  names[index] = copy;
  ++count;
  return copy;
}

const char* VoxPrtLXMLNamePool::Intern(const char* name) {
  if (!name) name = "";
  VoxPrtCriticalSectionLocker hold(lock_);
  // With no names hi would start at -1 and names[hi] would be read out of bounds.
  if (count == 0) return InsertAt(0, name);

  int lo = 0;
  int hi = count - 1;
  while (lo + 1 < hi) {
    const int mid = (lo + hi) / 2;
    const int order = std::strcmp(name, names[mid]);
    if (order == 0) return names[mid];
    if (order > 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const int orderLo = std::strcmp(name, names[lo]);
  if (orderLo == 0) return names[lo];
  const int orderHi = std::strcmp(name, names[hi]);
  if (orderHi == 0) return names[hi];

  // Only the outermost bounds can still fail to enclose the name, hence three cases. With a, c, e
  // pooled, "d" ends at lo 1, hi 2 and goes in at 2; "f" lies beyond hi and is appended at 3.
  int index;
  if (orderLo < 0) {
    index = lo;
  } else if (orderHi < 0) {
    index = hi;
  } else {
    index = hi + 1;
  }
  return InsertAt(index, name);
}
