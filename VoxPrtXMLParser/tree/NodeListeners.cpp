// VoxPrtXMLNode listener registration.
#include "ElementRecord.h"
#include "LibraryObjects.h"
#include "VoxPrtXMLNode.h"

void VoxPrtXMLNode::AddListener(VoxPrtXMLNodeListener* listener) {
  VoxPrtXMLTreeLockHolder hold;
  if (record && listener) record->AddListenerEntry(listener);
}

void VoxPrtXMLNode::RemoveListener(VoxPrtXMLNodeListener* listener) {
  VoxPrtXMLTreeLockHolder hold;
  if (record && listener) record->RemoveListenerEntry(listener);
}
