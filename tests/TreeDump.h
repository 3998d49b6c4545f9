// A one-line picture of an element, for comparing read and written trees.
#ifndef VOXPRT_TEST_TREE_DUMP_H
#define VOXPRT_TEST_TREE_DUMP_H

#include <string>

#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace voxtest {

// "(tag name='value' \"content\" (child)~\"tail\" ...)", texts shown only
// when not empty, newlines as \n; "null" for the null handle.
std::string Dump(const VoxPrtXMLNode& node);

}  // namespace voxtest

#endif
