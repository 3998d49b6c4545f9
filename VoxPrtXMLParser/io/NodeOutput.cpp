// VoxPrtXMLNode output: SaveToFile, SaveToStream and Stream.
#include <cxxabi.h>

#include <fstream>

#include "AllocationFailure.h"
#include "ElementRecord.h"
#include "FileReplacement.h"
#include "FileStream.h"
#include "LibraryObjects.h"
#include "SaveSink.h"
#include "SaveTemporary.h"
#include "VoxPrtXMLNode.h"
#include "Writer.h"

namespace {

// Runs an output entry point's body and reports what a listener or a
// caller's stream throws (and std::bad_alloc) as a failed write; only a
// thread's forced unwinding (cancellation) goes on, as it must.
template <class Body>
int ReportingFailures(Body body) {
  try {
    return body();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::bad_alloc&) {
    VoxPrtLXMLNoteAllocationFailure();
    return VoxPrtXMLSaveFailed;
  } catch (...) {
    return VoxPrtXMLSaveFailed;
  }
}

}  // namespace

int VoxPrtXMLNode::SaveToFile(const char* path) const {
  if (!path || !*path) return VoxPrtXMLSaveFailed;
  return ReportingFailures([this, path] {
    // The body is written into a private temporary (or memory) under the
    // lock; the file operations that may block come after it is released.
    return VoxPrtLXMLSaveFile(path, [this](VoxPrtLXMLSaveSink& sink) {
      VoxPrtXMLTreeLockHolder hold;
      const VoxPrtXMLNode root(*this);  // whatever a listener does to this handle
      sink << VoxPrtXMLDeclaration;
      if (root.record) VoxPrtLXMLWriteElement(root.record, sink);
    });
  });
}

int VoxPrtXMLNode::SaveToStream(std::ofstream& out) const {
  return ReportingFailures([this, &out] {
    VoxPrtXMLTreeLockHolder hold;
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
  return ReportingFailures([this, &stream] {
    VoxPrtXMLTreeLockHolder hold;
    const VoxPrtXMLNode root(*this);
    if (root.record) VoxPrtLXMLWriteElement(root.record, stream);
    return VoxPrtXMLSaveSucceeded;
  });
}

int VoxPrtXMLNode::RemoveSaveTemporaries() { return VoxPrtLXMLRemoveSaveTemporaries(); }
