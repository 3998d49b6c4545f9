// The allocation hook and the per-thread count of absorbed failures.
#include "AllocationFailure.h"

bool (*VoxPrtLXMLFailAllocation)() = nullptr;

namespace {

thread_local unsigned long absorbedFailures = 0;

}  // namespace

void VoxPrtLXMLNoteAllocationFailure() noexcept { ++absorbedFailures; }

VoxPrtLXMLAllocationWatch::VoxPrtLXMLAllocationWatch() noexcept : seen_(absorbedFailures) {}

void VoxPrtLXMLAllocationWatch::Check() const {
  if (absorbedFailures != seen_) throw std::bad_alloc();
}
