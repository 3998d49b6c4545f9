// The reader's scan: XML text of one document buffer into element records.
#ifndef VOXPRT_IO_READER_H
#define VOXPRT_IO_READER_H

#include <cstddef>
#include <cstdint>

#include "ElementRecord.h"
#include "RecordArena.h"
#include "TextValue.h"

// Longest text the scan takes: slice offsets are 32-bit.
constexpr std::int64_t kVoxPrtMaxDocumentLength = 0x7ffffff0;

// Zero bytes the scan needs after a text's NUL: it reads sixteen bytes at a
// time and may look at that many past the NUL (never beyond).
constexpr std::size_t kVoxPrtScanPadding = 16;

// Scans the first length bytes of buffer->chars (a NUL and then
// kVoxPrtScanPadding zero bytes must follow them)
// into root: start tags become children made directly from slices of the
// buffer, element records carved from elementArena and attribute records
// from attributeArena (kept apart, a walk over the elements streams through
// element records only); text becomes content and tail
// texts, CDATA sections included as they stand; comments, processing
// instructions after the first top-level tag and document types are
// skipped, the text on both sides joined; markup that cannot be read is text
// or is skipped. Never reads past the NUL. Open elements are kept
// on an explicit stack, so any nesting depth is safe. Takes no lock: root and everything built must still be
// private to the caller. Returns the offset where the scan of root stopped.
std::int64_t VoxPrtLXMLScan(VoxPrtLXMLNode* root, VoxPrtLXMLBuffer* buffer, std::int64_t length,
                            VoxPrtLXMLRecordArena& elementArena, VoxPrtLXMLRecordArena& attributeArena);

#endif
