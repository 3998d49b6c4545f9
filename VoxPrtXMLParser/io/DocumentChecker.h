// The document checker's pass: the reader's reading of a text, compared with well-formed XML.
#ifndef VOXPRT_IO_DOCUMENT_CHECKER_H
#define VOXPRT_IO_DOCUMENT_CHECKER_H

#include <cstddef>
#include <cstdint>

#include "VoxPrtXMLChecker.h"

// Receives one departure (kind: a static string; message: valid during the call only).
// Returns false to stop the pass.
using VoxPrtLXMLDepartureSink = bool (*)(void* context, std::int64_t offset, long line, long column,
                                         const char* kind, VoxPrtXMLDepartureClass departureClass,
                                         const char* message);

// Walks the length bytes at text once, as the reader would, and hands each departure from
// well-formed XML (an error) and each place a save or the reader's choice of result will not
// keep (a warning) to sink in document order. The reader's text ends at the first NUL byte,
// which is itself a departure. Open elements are kept on an explicit stack (no recursion, no
// tree). Returns true when the pass reached the end of the text, false when sink stopped it.
// May throw std::bad_alloc.
bool VoxPrtLXMLCheckDocument(const char* text, std::size_t length, VoxPrtLXMLDepartureSink sink,
                             void* context);

#endif
