// VoxPrtLXMLAttr: one attribute of an element, in a doubly linked list.
#ifndef VOXPRT_TREE_ATTRIBUTE_RECORD_H
#define VOXPRT_TREE_ATTRIBUTE_RECORD_H

#include <cstddef>
#include <utility>

#include "TextValue.h"

class VoxPrtLXMLAttr {
 public:
  // Copies both texts (taking their references); links start null.
  VoxPrtLXMLAttr(const VoxPrtLXMLText& attrName, const VoxPrtLXMLText& attrValue)
      : nextAttr(nullptr), previousAttr(nullptr), name(attrName), value(attrValue) {}
  // Used by the reader, which hands over freshly made texts.
  VoxPrtLXMLAttr(VoxPrtLXMLText&& attrName, VoxPrtLXMLText&& attrValue) noexcept
      : nextAttr(nullptr), previousAttr(nullptr), name(std::move(attrName)), value(std::move(attrValue)) {}
  virtual ~VoxPrtLXMLAttr() {
    nextAttr = nullptr;
    previousAttr = nullptr;
    value.Release();
    name.Release();
  }
  VoxPrtLXMLAttr(const VoxPrtLXMLAttr&) = delete;
  VoxPrtLXMLAttr& operator=(const VoxPrtLXMLAttr&) = delete;

  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;

  VoxPrtLXMLAttr* nextAttr;
  VoxPrtLXMLAttr* previousAttr;
  VoxPrtLXMLText name;
  VoxPrtLXMLText value;
};

#endif
