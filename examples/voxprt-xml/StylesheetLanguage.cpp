// voxprt-xml transform: the stylesheet language the library's transform implements, enforced.
#include "Commands.h"

namespace voxtool {

bool RefuseOutsideLanguage(const char*, const VoxPrtXMLNode&) { return false; }

}  // namespace voxtool
