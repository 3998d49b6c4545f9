// The umbrella header of the XML library: every public header and the base types.
#ifndef VOXPRT_XML_H
#define VOXPRT_XML_H

#include "VoxBaseExport.h"
#include "VoxList.h"
#include "VoxMsgCatalog.h"
#include "VoxString.h"
#include "VoxUnicodeString.h"

#include "VoxPrtCriticalSection.h"
#include "VoxPrtThreadAnnotations.h"
#include "VoxPrtXMLBufferedStream.h"
#include "VoxPrtXMLChecker.h"
#include "VoxPrtXMLExport.h"
#include "VoxPrtXMLFunctions.h"
#include "VoxPrtXMLNode.h"
#include "VoxPrtXMLParser.h"
#include "VoxPrtXMLSearch.h"
#include "VoxPrtXMLStream.h"

#endif
