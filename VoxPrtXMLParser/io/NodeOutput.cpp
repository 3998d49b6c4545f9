// VoxPrtXMLNode output: SaveToFile, SaveToStream and Stream.
#include <fstream>

#include "AllocationFailure.h"
#include "ElementRecord.h"
#include "FileReplacement.h"
#include "FileStream.h"
#include "LibraryObjects.h"
#include "VoxPrtXMLNode.h"
#include "Writer.h"

int VoxPrtXMLNode::SaveToFile(const char* path) const try {
  VoxPrtXMLTreeLockHolder hold;
  if (!path || !*path) return 1;
  VoxPrtLXMLNode* element = record;
  return VoxPrtLXMLSaveFile(path, [element](std::ostream& out) {
    VoxPrtXMLFileStream stream(&out);
    stream << VoxPrtXMLDeclaration;
    if (element) VoxPrtLXMLWriteElement(element, stream);
    stream.Flush();
  });
} catch (const std::bad_alloc&) {
  VoxPrtLXMLNoteAllocationFailure();
  return 1;
}

int VoxPrtXMLNode::SaveToStream(std::ofstream& out) const try {
  VoxPrtXMLTreeLockHolder hold;
  if (!out.good()) return 1;
  if (record) {
    VoxPrtXMLFileStream stream(&out);
    VoxPrtLXMLWriteElement(record, stream);
    stream.Flush();
  }
  return out.good() ? 0 : 1;
} catch (const std::bad_alloc&) {
  VoxPrtLXMLNoteAllocationFailure();
  return 1;
}

int VoxPrtXMLNode::Stream(VoxPrtXMLStream& stream) const try {
  VoxPrtXMLTreeLockHolder hold;
  if (record) VoxPrtLXMLWriteElement(record, stream);
  return 0;
} catch (const std::bad_alloc&) {
  VoxPrtLXMLNoteAllocationFailure();
  return 0;
}
