// The attribute list builder's index: names of elements with many attributes, by pointer.
#include "AttributeListBuilder.h"

#include <cstdint>

std::size_t VoxPrtLXMLAttrListBuilder::Home(const char* key) const noexcept {
  // Fibonacci hashing: the high bits of the product spread aligned pointers evenly.
  const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
  return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> shift_);
}

VoxPrtLXMLAttr* VoxPrtLXMLAttrListBuilder::FindIndexed(const char* key) {
  if (slots_.empty()) Reserve(count_);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = Home(key);; slot = (slot + 1) & mask) {
    VoxPrtLXMLAttr* const attr = slots_[slot];
    if (!attr || attr->Name().Bytes() == key) return attr;
  }
}

void VoxPrtLXMLAttrListBuilder::Reserve(std::size_t count) {
  if (!slots_.empty() && slots_.size() >= 2 * count) return;
  std::size_t size = 64;
  unsigned shift = 64 - 6;
  while (size < 2 * count) {
    size *= 2;
    --shift;
  }
  std::vector<VoxPrtLXMLAttr*> slots(size, nullptr);  // the only allocation
  slots_.swap(slots);
  shift_ = shift;
  for (VoxPrtLXMLAttr* attr = element_->FirstAttr(); attr; attr = attr->NextAttr()) Insert(attr);
}

void VoxPrtLXMLAttrListBuilder::Insert(VoxPrtLXMLAttr* attr) noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = Home(attr->Name().Bytes());
  while (slots_[slot]) slot = (slot + 1) & mask;
  slots_[slot] = attr;
}
