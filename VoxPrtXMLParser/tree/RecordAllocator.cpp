// Storage of element and attribute records.
#include <cstdlib>
#include <new>

#include "AllocationFailure.h"

#include "AttributeRecord.h"
#include "ElementRecord.h"
#include "RecordArena.h"

namespace {

// Turns a null block into std::bad_alloc, because a throwing operator new must not return null;
// VoxPrtXMLNode's tag constructor and SetTag catch it.
void* AllocateRecord(std::size_t size) {
  void* block = VoxPrtLXMLMalloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

void* VoxPrtLXMLTextNode::operator new(std::size_t size) { return AllocateRecord(size); }
void VoxPrtLXMLTextNode::operator delete(void* block, std::size_t) noexcept { std::free(block); }
void* VoxPrtLXMLTextAttr::operator new(std::size_t size) { return AllocateRecord(size); }
void VoxPrtLXMLTextAttr::operator delete(void* block, std::size_t) noexcept { std::free(block); }

void VoxPrtLXMLNode::Destroy(VoxPrtLXMLNode* record) noexcept {
  if (record->IsCompact()) {
    delete static_cast<VoxPrtLXMLArenaSliceNode*>(record);
  } else if (record->InArena()) {
    delete static_cast<VoxPrtLXMLArenaNode*>(record);
  } else {
    delete static_cast<VoxPrtLXMLTextNode*>(record);
  }
}

void VoxPrtLXMLAttr::Destroy(VoxPrtLXMLAttr* attr) noexcept {
  if (attr->IsSliced()) {
    auto* const sliced = static_cast<VoxPrtLXMLArenaSliceAttr*>(attr);
    sliced->ReleaseTexts();
    delete sliced;
  } else if (attr->InArena()) {
    delete static_cast<VoxPrtLXMLArenaAttr*>(attr);
  } else {
    delete static_cast<VoxPrtLXMLTextAttr*>(attr);
  }
}

void VoxPrtLXMLSliceAttr::ReleaseValue() noexcept {
  if (nextLink_ & kOwnedValue) {
    VoxPrtLXMLText::ReleaseOwnedBlock(OwnedValue());
  } else if ((valueWord_ >> 32) != 0) {
    // The name's reference, if any, keeps the text; without one the text may
    // go, and the empty name no longer reads it.
    const_cast<VoxPrtLXMLBuffer*>(VoxPrtLXMLChunkTextOf(this))->Release();
  }
}

void VoxPrtLXMLSliceAttr::ReleaseTexts() noexcept {
  // Each text that is not empty holds one reference, so the first release
  // never frees the text the second one still needs.
  ReleaseValue();
  if (nameLength_ != 0) const_cast<VoxPrtLXMLBuffer*>(VoxPrtLXMLChunkTextOf(this))->Release();
}

void VoxPrtLXMLSliceAttr::SetValue(VoxPrtLXMLText&& value) noexcept {
  ReleaseValue();
  if (value.IsEmpty()) {
    nextLink_ &= ~kOwnedValue;
    valueWord_ = 0;
  } else {
    nextLink_ |= kOwnedValue;
    valueWord_ = reinterpret_cast<std::uintptr_t>(value.TakeOwnedBlock());
  }
}
