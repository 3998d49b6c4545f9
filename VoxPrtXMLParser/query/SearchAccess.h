// VoxPrtLXMLSearchAccess: the library's own view of a search object's state.
#ifndef VOXPRT_QUERY_SEARCH_ACCESS_H
#define VOXPRT_QUERY_SEARCH_ACCESS_H

#include "VoxPrtXMLSearch.h"

// Read-only; takes no lock (the caller owns the search object).
class VoxPrtLXMLSearchAccess {
 public:
  static const char* const* Program(const VoxPrtXMLSearch& search) noexcept { return search.program; }
  static VoxPrtLXMLNode* const* Results(const VoxPrtXMLSearch& search) noexcept { return search.results; }
  static int Count(const VoxPrtXMLSearch& search) noexcept { return search.count; }
  static int Capacity(const VoxPrtXMLSearch& search) noexcept { return search.capacity; }
};

#endif
