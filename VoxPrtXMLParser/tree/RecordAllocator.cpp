// Storage of element and attribute records.
#include <cstdlib>
#include <new>

#include "AllocationFailure.h"

#include "AttributeRecord.h"
#include "ElementRecord.h"
#include "RecordArena.h"

namespace {

void* AllocateRecord(std::size_t size) {
  void* block = VoxPrtLXMLMalloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

void* VoxPrtLXMLNode::operator new(std::size_t size) { return AllocateRecord(size); }
void VoxPrtLXMLNode::operator delete(void* block, std::size_t) noexcept { std::free(block); }
void* VoxPrtLXMLAttr::operator new(std::size_t size) { return AllocateRecord(size); }
void VoxPrtLXMLAttr::operator delete(void* block, std::size_t) noexcept { std::free(block); }

void VoxPrtLXMLNode::Destroy(VoxPrtLXMLNode* record) noexcept {
  if (record->InArena()) {
    delete static_cast<VoxPrtLXMLArenaNode*>(record);
  } else {
    delete record;
  }
}

void VoxPrtLXMLAttr::Destroy(VoxPrtLXMLAttr* attr) noexcept {
  if (attr->InArena()) {
    delete static_cast<VoxPrtLXMLArenaAttr*>(attr);
  } else {
    delete attr;
  }
}
