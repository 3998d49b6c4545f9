// VoxPrtXMLNode listener registration.
#include "ElementRecord.h"
#include "ExportedOperation.h"
#include "VoxPrtXMLNode.h"

void VoxPrtXMLNode::AddListener(VoxPrtXMLNodeListener* listener) {
  // Registration needs the exclusive hold: GetFirstNode picks its path from HasListeners while
  // holding only a shared one.
  VoxPrtLXMLOperation([this, listener]() VOXPRT_OPERATION_BODY {
    if (record && listener) record->AddListenerEntry(listener);
  });
}

void VoxPrtXMLNode::RemoveListener(VoxPrtXMLNodeListener* listener) {
  VoxPrtLXMLOperation([this, listener]() VOXPRT_OPERATION_BODY {
    // A null handle or null listener changes nothing here.
    if (record && listener) record->RemoveListenerEntry(listener);
  });
}
