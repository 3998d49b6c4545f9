// VoxPrtLXMLRecordBuilder: fills records that nobody else can reach yet.
#ifndef VOXPRT_TREE_RECORD_BUILDER_H
#define VOXPRT_TREE_RECORD_BUILDER_H

#include <utility>

#include "AttributeRecord.h"
#include "ElementRecord.h"
#include "TextValue.h"

// Published records change only through their own operations, which note
// every change for the record group (VoxPrtLXMLNode's door). Records still
// being built — the reader's tree before it is handed out, a transform's
// output, a fresh copy, a compiled literal element — have no one to tell,
// and are filled here, field by field, with no note and no lock: the
// builder's caller owns them alone. Inline, so that the reader's loop
// compiles to the stores it would make itself.
class VoxPrtLXMLRecordBuilder {
 public:
  // Links child last under parent, handing over the reference the caller owns.
  static void AdoptNode(VoxPrtLXMLNode* parent, VoxPrtLXMLNode* child) noexcept { parent->LinkLast(child); }
  // Links child last and takes a reference on it.
  static void AppendNode(VoxPrtLXMLNode* parent, VoxPrtLXMLNode* child) noexcept
      VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    parent->LinkLast(child);
    child->AddRef();
  }
  // Clears the sibling links of a record unlinked from siblings that die.
  static void ClearSiblingLinks(VoxPrtLXMLNode* record) noexcept {
    record->nextNode = nullptr;
    record->previousNode = nullptr;
  }

  // Links attr after last, which is element's last attribute (null: there
  // is none).
  static void AppendAttrAfter(VoxPrtLXMLNode* element, VoxPrtLXMLAttr* last, VoxPrtLXMLAttr* attr) noexcept {
    element->LinkAttrAfter(last, attr);
  }
  // Links attr last, finding the last attribute first.
  static void AppendAttr(VoxPrtLXMLNode* element, VoxPrtLXMLAttr* attr) noexcept {
    element->LinkAttrAfter(element->LastAttr(), attr);
  }

  // The texts, to be filled in place.
  static VoxPrtLXMLText& Tag(VoxPrtLXMLNode* element) noexcept { return element->tag; }
  static VoxPrtLXMLText& FirstContent(VoxPrtLXMLNode* element) noexcept { return element->firstContent; }
  static VoxPrtLXMLText& NodeContent(VoxPrtLXMLNode* element) noexcept { return element->nodeContent; }
  // Where text that follows element's last child (or its content, when it
  // has none) goes.
  static VoxPrtLXMLText& TextAfterLast(VoxPrtLXMLNode* element) noexcept {
    return element->firstNode ? element->firstNode->previousNode->nodeContent : element->firstContent;
  }
  // The value of an attribute record of two whole texts: those the API, a
  // copy or a transform makes, never the reader's compact ones.
  static VoxPrtLXMLText& Value(VoxPrtLXMLAttr* attr) noexcept {
    return static_cast<VoxPrtLXMLTextAttr*>(attr)->value;
  }
};

#endif
