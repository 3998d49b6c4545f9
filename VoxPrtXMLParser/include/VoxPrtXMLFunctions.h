// Free functions: string splitting and matching, system information trees,
// identifiers, date and host utilities.
#ifndef VOXPRT_XML_FUNCTIONS_H
#define VOXPRT_XML_FUNCTIONS_H

#include <cstddef>

#include "VoxList.h"
#include "VoxPrtXMLExport.h"
#include "VoxPrtXMLNode.h"
#include "VoxString.h"

// ---- splitting and matching: no state, no lock; null strings are "" ----
// Both take time linear in the text and the pattern or separator. Out of
// memory, a split empties the list and returns 0 (the fixed-count form
// too); matching allocates nothing. Nothing is thrown.

// Pieces of text between whole-string separators (default " "); empty pieces
// are never stored. The list is emptied first. Returns the number stored. An
// empty separator gives the whole text as one piece (none for "").
VOXPRT_API int VoxSplitString(const char* text, VoxListValVoxString& list);
VOXPRT_API int VoxSplitString(const char* text, VoxListValVoxString& list, const char* separator);
// At most count - 1 separators are consumed; the rest of the text, separators
// included, is the last piece.
VOXPRT_API int VoxSplitString(const char* text, VoxListValVoxString& list, const char* separator,
                              int count);
// Splits at " " as above, then pads with empty strings to count entries.
// Returns count.
VOXPRT_API int VoxSplitString(const char* text, VoxListValVoxString& list, int count);
// 1 when text matches pattern, where "*" stands for any run of bytes.
VOXPRT_API int VoxStringMatch(const char* text, const char* pattern);

// ---- memory kept for later reads ----
// Records of documents read from XML live in chunks that, once all their
// records are gone, are kept in one process-wide store for the next reads
// (reusing them faults in no fresh pages). By default the store keeps 4 MiB,
// or what the last read needed, or what every live tree held when the last
// read (or transform) ended (trees of other threads too), whichever is most,
// and gives the rest back to the C allocator. Both functions may be called
// from any thread at any time, take no tree lock and cannot fail. Chunks
// still holding a record of a live tree are never given back; memory goes
// back in blocks of 32 chunks (2 MiB). The texts of large documents (4 MiB
// and more) and the large text chunks of a transform's output live in blocks
// that are kept by the same rule, in a store of their own, so that the
// limit below bounds each store.

// From now on each store keeps at most bytes (0: nothing), in place of the
// default rule; what it holds beyond that goes back at once.
VOXPRT_API void VoxSetRecordCacheLimit(std::size_t bytes);
// Gives back everything the stores hold now; the limit stays as it was.
VOXPRT_API void VoxReleaseRecordCache();

// ---- system information: each call returns a new tree of "InfoFolder" and
// "Info" elements that nothing else refers to ----
VOXPRT_API VoxPrtXMLNode VoxGetInfoHardware();
VOXPRT_API VoxPrtXMLNode VoxGetInfoOS();
VOXPRT_API VoxPrtXMLNode VoxGetInfoLicense();
VOXPRT_API VoxPrtXMLNode VoxGetInfoDisplay();

// ---- utilities: no lock, no state; thread-safe ----
// A new random UUID, 36 lowercase characters; "" when no random bytes can be had.
VOXPRT_API VoxString VoxCreateID();
// The local date and time as "month/day/year hour:minute" ("1/3/2005 9:05");
// "" when the local time cannot be computed.
VOXPRT_API VoxString VoxGetDate();
// The host's name; "" when it cannot be obtained.
VOXPRT_API VoxString VoxGetHostName();
// The host's first IPv4 address in dotted form; "" when the name does not resolve.
VOXPRT_API VoxString VoxGetHostIP();
// value printed with "%d".
VOXPRT_API VoxString VoxIntToString(int value);
// Milliseconds of a monotonic clock since boot, wrapping at 2^32.
VOXPRT_API unsigned int VoxGetTickCount();

#endif
