// VoxPrtLXMLNodeAccess: the library's own access to the record behind a handle.
#ifndef VOXPRT_TREE_NODE_ACCESS_H
#define VOXPRT_TREE_NODE_ACCESS_H

#include "ElementRecord.h"
#include "VoxPrtXMLNode.h"

// Handles keep their record private; the layers above the tree (and the
// tests of internal classes) read it here, never through a public member.
// Takes no lock and no reference: the caller holds the handle, and the tree
// lock for whatever it then reads of the record.
class VoxPrtLXMLNodeAccess {
 public:
  static VoxPrtLXMLNode* Record(const VoxPrtXMLNode& node) noexcept { return node.record; }
  // A handle on a record the caller already holds a counted reference on
  // (a search's result): one more reference, which needs no lock.
  static VoxPrtXMLNode FromHeld(VoxPrtLXMLNode* record) noexcept {
    VoxPrtXMLNode node;
    if (record) {
      record->AddRefHeld();
      node.record = record;
    }
    return node;
  }
};

#endif
