// Definitions of the process-wide objects. Objects defined in one translation
// unit are constructed in the order written and destroyed in the reverse
// order, so the load and unload order below never depends on link order.
// The null handle is constant-initialised (before any of these) and holds
// nothing to tear down, and the empty text is a constant as well.
#include "LibraryObjects.h"

VoxPrtCriticalSection VoxPrtXMLTreeLock;
const VoxPrtLXMLText VoxPrtXMLEmptyText;
VoxPrtLXMLNamePool VoxPrtXMLNamePool;
VoxPrtCriticalSection VoxPrtXMLNameLock;
