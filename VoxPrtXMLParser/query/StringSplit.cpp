// String splitting at whole-string separators.
#include "VoxPrtXMLFunctions.h"
