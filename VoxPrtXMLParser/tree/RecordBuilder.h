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

  // A text of a record, of either kind.
  struct Place {
    VoxPrtLXMLNode* record;
    int field;  // VoxPrtLXMLNode::TextField
    bool operator==(const Place& other) const noexcept {
      return record == other.record && field == other.field;
    }
    bool operator!=(const Place& other) const noexcept { return !(*this == other); }
  };
  // Where text that follows element's last child (or its content, when it
  // has none) goes.
  static Place TextAfterLast(VoxPrtLXMLNode* element) noexcept {
    if (element->firstNode) return Place{element->firstNode->previousNode, VoxPrtLXMLNode::kNodeContentField};
    return Place{element, VoxPrtLXMLNode::kFirstContentField};
  }
  static VoxPrtLXMLTextView Read(Place place) noexcept { return place.record->TextAt(place.field); }
  // Makes the place count bytes of buffer from start (Empty for count 0),
  // as VoxPrtLXMLText::AssignSliceUnreferenced. A compact record's buffer
  // is its chunk's text, as the reader's always is.
  static void AssignSliceUnreferenced(Place place, VoxPrtLXMLBuffer* buffer, int start, int count,
                                      std::int64_t& made) noexcept {
    if (place.record->IsCompact()) {
      auto* const compact = static_cast<VoxPrtLXMLSliceNode*>(place.record);
      compact->ReleaseWord(compact->words_[place.field]);
      compact->words_[place.field] = VoxPrtLXMLSliceNode::SliceWord(start, count);
      made += count != 0;
      return;
    }
    static_cast<VoxPrtLXMLTextNode*>(place.record)
        ->texts_[place.field]
        .AssignSliceUnreferenced(buffer, start, count, made);
  }
  // The same slice with its reference taken.
  static void AssignSlice(Place place, VoxPrtLXMLBuffer* buffer, int start, int count) noexcept {
    std::int64_t made = 0;
    AssignSliceUnreferenced(place, buffer, start, count, made);
    if (made != 0) buffer->AddRef();
  }
  // Makes text the place's text (for a compact record: a slice of its
  // chunk's text, an Owned block or Empty, or a copy is made, which throws
  // std::bad_alloc with nothing changed when it cannot be).
  static void Assign(Place place, VoxPrtLXMLText&& text) {
    if (place.record->IsCompact()) {
      static_cast<VoxPrtLXMLSliceNode*>(place.record)->SetWord(place.field, std::move(text));
    } else {
      static_cast<VoxPrtLXMLTextNode*>(place.record)->texts_[place.field] = std::move(text);
    }
  }
  // The whole text after element's last child, for builders whose records
  // all have whole texts (a transform's output, a copy).
  static VoxPrtLXMLText& WholeTextAfterLast(VoxPrtLXMLNode* element) noexcept {
    const Place place = TextAfterLast(element);
    return static_cast<VoxPrtLXMLTextNode*>(place.record)->texts_[place.field];
  }
  // The value of an attribute record of two whole texts: those the API, a
  // copy or a transform makes, never the reader's compact ones.
  static VoxPrtLXMLText& Value(VoxPrtLXMLAttr* attr) noexcept {
    return static_cast<VoxPrtLXMLTextAttr*>(attr)->value;
  }
};

#endif
