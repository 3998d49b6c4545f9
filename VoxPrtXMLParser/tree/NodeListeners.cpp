// VoxPrtXMLNode listener registration.
#include "AllocationFailure.h"
#include "ElementRecord.h"
#include "LibraryObjects.h"
#include "VoxPrtXMLNode.h"

// Adding and removing both do nothing on a null handle or null listener, and hold the tree lock
// throughout; running out of memory is noted, not thrown.
void VoxPrtXMLNode::AddListener(VoxPrtXMLNodeListener* listener) try {
  VoxPrtXMLTreeLockHolder hold;
  if (record && listener) record->AddListenerEntry(listener);
} catch (const std::bad_alloc&) {
  VoxPrtLXMLNoteAllocationFailure();
}

void VoxPrtXMLNode::RemoveListener(VoxPrtXMLNodeListener* listener) {
  VoxPrtXMLTreeLockHolder hold;
  if (record && listener) record->RemoveListenerEntry(listener);
}
