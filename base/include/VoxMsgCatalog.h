// Message catalogs of the base library and the build level.
#ifndef VOX_MSG_CATALOG_H
#define VOX_MSG_CATALOG_H

#include "VoxBaseExport.h"
#include "VoxString.h"
#include "VoxUnicodeString.h"

class VOXBASE_API VoxMsgCatalog {
 public:
  // The message stored under key in the catalog named catalog, with each
  // "%1".."%9" replaced by the matching parameter (1-based; a missing one is
  // left as written). When the catalog or key is unknown, the result is
  // fallback. params may be null when count is 0. Thread-safe (the catalogs
  // are constant).
  static VoxUnicodeString BuildMessage(const VoxString& catalog, const VoxString& key,
                                       const VoxUnicodeString* params, int count,
                                       const VoxUnicodeString& fallback);
};

// The version of the running library, as "major.minor.patch"; a static string.
VOXBASE_API const char* VoxGetBuildLevel();

#endif
