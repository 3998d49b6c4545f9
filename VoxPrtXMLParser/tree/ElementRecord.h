// VoxPrtLXMLNode: the reference-counted element record, its child list and
// its listener entries.
#ifndef VOXPRT_TREE_ELEMENT_RECORD_H
#define VOXPRT_TREE_ELEMENT_RECORD_H

#include <cstddef>
#include <cstdint>

#include "AttributeRecord.h"
#include "TextValue.h"

class VoxPrtXMLNodeListener;

// One registration of a listener on an element. A null listener marks an
// entry removed while a notification walk of its element was running; the
// walk frees such entries when it ends.
struct VoxPrtLXMLListenerEntry {
  VoxPrtXMLNodeListener* listener;
  VoxPrtLXMLListenerEntry* next;
};

// The number of attributes taken out of their elements so far, changed under
// the tree lock. A walk over an element's attributes that runs caller code
// between two steps (the writer) knows its attribute still exists while this
// has not changed.
extern std::uint32_t VoxPrtLXMLAttrRemovals;

// Counts and links are plain fields, changed under the tree lock (or by the
// reader on a tree nobody else can reach yet). Parent and sibling links are
// not counted; a parent holds one reference on each child.
class VoxPrtLXMLNode {
 public:
  explicit VoxPrtLXMLNode(const VoxPrtLXMLText& tagText)
      : refCount(1), notifyDepth(0), father(nullptr), nextNode(nullptr), previousNode(nullptr),
        firstNode(nullptr), lastNode(nullptr), firstAttr(nullptr), lastAttr(nullptr),
        tag(tagText), listeners(nullptr) {}
  explicit VoxPrtLXMLNode(VoxPrtLXMLText&& tagText) noexcept
      : refCount(1), notifyDepth(0), father(nullptr), nextNode(nullptr), previousNode(nullptr),
        firstNode(nullptr), lastNode(nullptr), firstAttr(nullptr), lastAttr(nullptr),
        tag(std::move(tagText)), listeners(nullptr) {}
  // Frees the attributes and listener entries and releases the texts. The
  // children have already been let go by Release, which never recurses.
  virtual ~VoxPrtLXMLNode();
  VoxPrtLXMLNode(const VoxPrtLXMLNode&) = delete;
  VoxPrtLXMLNode& operator=(const VoxPrtLXMLNode&) = delete;

  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;

  void AddRef() noexcept { ++refCount; }
  // At zero the record and every descendant that nothing else holds are
  // destroyed, iteratively: any depth is safe.
  void Release() noexcept {
    if (--refCount == 0) DestroyUnreferenced(this);
  }

  // Links child last and takes a reference on it.
  void AppendNode(VoxPrtLXMLNode* child) noexcept {
    AdoptNode(child);
    child->AddRef();
  }
  // Links child last, handing over the reference the caller owns.
  void AdoptNode(VoxPrtLXMLNode* child) noexcept {
    child->nextNode = nullptr;
    child->previousNode = lastNode;
    if (lastNode) {
      lastNode->nextNode = child;
    } else {
      firstNode = child;
    }
    lastNode = child;
    child->father = this;
  }
  // Unlinks child and releases the parent's reference; the child's own
  // sibling links are left as they were.
  void UnlinkNode(VoxPrtLXMLNode* child) noexcept;
  // The record under cursor, with the cursor advanced; null stays null.
  static VoxPrtLXMLNode* NextNode(void*& cursor) noexcept {
    auto* current = static_cast<VoxPrtLXMLNode*>(cursor);
    if (current) cursor = current->nextNode;
    return current;
  }
  // Runs the listeners (tree lock held), then returns firstNode.
  VoxPrtLXMLNode* NotifyAndGetFirstNode() {
    if (listeners) NotifyListeners();
    return firstNode;
  }

  // Attribute list.
  void AppendAttr(VoxPrtLXMLAttr* attr) noexcept {
    attr->nextAttr = nullptr;
    attr->previousAttr = lastAttr;
    if (lastAttr) {
      lastAttr->nextAttr = attr;
    } else {
      firstAttr = attr;
    }
    lastAttr = attr;
  }
  // Unlinks attr (the caller frees it) and counts the removal in
  // VoxPrtLXMLAttrRemovals.
  void UnlinkAttr(VoxPrtLXMLAttr* attr) noexcept;
  // The first attribute whose name equals name (same length, same bytes).
  VoxPrtLXMLAttr* FindAttr(const VoxPrtLXMLText& name) const noexcept;

  // Listener list.
  void AddListenerEntry(VoxPrtXMLNodeListener* listener);
  void RemoveListenerEntry(VoxPrtXMLNodeListener* listener);

  std::int32_t refCount;
  // Nesting of listener walks running on this element (see the entry note).
  std::int32_t notifyDepth;
  VoxPrtLXMLNode* father;
  VoxPrtLXMLNode* nextNode;
  VoxPrtLXMLNode* previousNode;
  VoxPrtLXMLNode* firstNode;
  VoxPrtLXMLNode* lastNode;
  VoxPrtLXMLAttr* firstAttr;
  VoxPrtLXMLAttr* lastAttr;
  VoxPrtLXMLText firstContent;
  VoxPrtLXMLText nodeContent;
  VoxPrtLXMLText tag;
  VoxPrtLXMLListenerEntry* listeners;

 private:
  static void DestroyUnreferenced(VoxPrtLXMLNode* root) noexcept;
  void NotifyListeners();
  void SweepRemovedListeners() noexcept;
};

#endif
