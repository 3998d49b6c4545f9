// VoxPrtLXMLAttr: one attribute of an element, in a singly linked list.
#ifndef VOXPRT_TREE_ATTRIBUTE_RECORD_H
#define VOXPRT_TREE_ATTRIBUTE_RECORD_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "TextValue.h"

// No virtual destructor: records are destroyed only through Destroy, which
// knows from a bit of the record where its storage came from. The bit lives
// in the low bit of the next link (records are pointer-aligned), which keeps
// the record at one link and two texts.
class VoxPrtLXMLAttr {
 public:
  // Copies both texts (taking their references); links start null.
  VoxPrtLXMLAttr(const VoxPrtLXMLText& attrName, const VoxPrtLXMLText& attrValue)
      : nextLink_(0), name(attrName), value(attrValue) {}
  // Used by the reader, which hands over freshly made texts.
  VoxPrtLXMLAttr(VoxPrtLXMLText&& attrName, VoxPrtLXMLText&& attrValue) noexcept
      : nextLink_(0), name(std::move(attrName)), value(std::move(attrValue)) {}
  VoxPrtLXMLAttr(const VoxPrtLXMLAttr&) = delete;
  VoxPrtLXMLAttr& operator=(const VoxPrtLXMLAttr&) = delete;

  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;

  // Releases the texts and frees the record, wherever it was allocated.
  static void Destroy(VoxPrtLXMLAttr* attr) noexcept;

  // The next attribute of the element, or null.
  VoxPrtLXMLAttr* NextAttr() const noexcept {
    return reinterpret_cast<VoxPrtLXMLAttr*>(nextLink_ & ~kInArena);
  }
  bool InArena() const noexcept { return (nextLink_ & kInArena) != 0; }
  const VoxPrtLXMLText& Name() const noexcept { return name; }
  const VoxPrtLXMLText& Value() const noexcept { return value; }

 private:
  // Texts change through the element's door (VoxPrtLXMLNode) or, before the
  // record is published, through VoxPrtLXMLRecordBuilder.
  friend class VoxPrtLXMLArenaAttr;
  friend class VoxPrtLXMLNode;
  friend class VoxPrtLXMLRecordBuilder;
  void SetNextAttr(VoxPrtLXMLAttr* next) noexcept {
    nextLink_ = reinterpret_cast<std::uintptr_t>(next) | (nextLink_ & kInArena);
  }
  static constexpr std::uintptr_t kInArena = 1;
  std::uintptr_t nextLink_;  // the next attribute, and the arena bit
  VoxPrtLXMLText name;
  VoxPrtLXMLText value;

 protected:
  ~VoxPrtLXMLAttr() = default;  // texts release themselves
};

#endif
