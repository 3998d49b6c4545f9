// VoxPrtXMLNode output: SaveToFile, SaveToStream and Stream.
#include <fstream>

#include "ElementRecord.h"
#include "ExportedOperation.h"
#include "FileReplacement.h"
#include "FileStream.h"
#include "RecordGroup.h"
#include "SaveSink.h"
#include "SaveTemporary.h"
#include "VoxPrtXMLNode.h"
#include "Writer.h"

// What a listener or a caller's stream throws (and std::bad_alloc) is a
// failed write, VoxPrtXMLSaveFailed.
constexpr VoxPrtLXMLCallerCode kOutput = VoxPrtLXMLCallerCode::kFails;

int VoxPrtXMLNode::SaveToFile(const char* path) const {
  if (!path || !*path) return VoxPrtXMLSaveFailed;
  // The body is written into a private temporary (or memory) under the
  // lock; the file operations that may block come after it is released.
  return VoxPrtLXMLFailuresGive<kOutput>(VoxPrtXMLSaveFailed, [this, path] {
    return VoxPrtLXMLSaveFile(path, [this](VoxPrtLXMLSaveSink& sink) {
      {
        // With no listener anywhere no caller code can run, and the text is
        // produced beside other threads' reads.
        const VoxPrtLXMLReadOperationLock shared(record ? VoxPrtLXMLRecordGroup::DomainOf(record).key
                                                        : nullptr);
        if (!VoxPrtLXMLNode::AnyListeners()) {
          sink << VoxPrtXMLDeclaration;
          if (record) VoxPrtLXMLWriteElementShared(record, sink);
          return;
        }
      }
      const VoxPrtLXMLOperationLock hold;
      const VoxPrtXMLNode root(*this);  // whatever a listener does to this handle
      sink << VoxPrtXMLDeclaration;
      if (root.record) VoxPrtLXMLWriteElement(root.record, sink);
    });
  });
}

int VoxPrtXMLNode::SaveToStream(std::ofstream& out) const {
  return VoxPrtLXMLOperation<kOutput>(VoxPrtXMLSaveFailed, [this, &out]() VOXPRT_OPERATION_BODY {
    if (!out.good()) return VoxPrtXMLSaveFailed;
    const VoxPrtXMLNode root(*this);
    if (root.record) {
      VoxPrtXMLFileStream stream(&out);
      VoxPrtLXMLWriteElement(root.record, stream);
      stream.Flush();
    }
    return out.good() ? VoxPrtXMLSaveSucceeded : VoxPrtXMLSaveFailed;
  });
}

int VoxPrtXMLNode::Stream(VoxPrtXMLStream& stream) const {
  return VoxPrtLXMLOperation<kOutput>(VoxPrtXMLSaveFailed, [this, &stream]() VOXPRT_OPERATION_BODY {
    const VoxPrtXMLNode root(*this);
    if (root.record) VoxPrtLXMLWriteElement(root.record, stream);
    return VoxPrtXMLSaveSucceeded;
  });
}

int VoxPrtXMLNode::RemoveSaveTemporaries() { return VoxPrtLXMLRemoveSaveTemporaries(); }
