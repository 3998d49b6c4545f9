// System information trees.
#include "VoxPrtXMLFunctions.h"
