// The node header alone is enough to build and walk a tree.
#include "VoxPrtXMLNode.h"

int UseEachHeaderAlone() {
  VoxPrtXMLNode node("a");
  void* cursor = node.GetFirstNode();
  return (cursor == nullptr && node.TagIs("a") == 1) ? 0 : 1;
}
