// Each public header compiles alone and twice; the umbrella header links
// against the shared library.
#include "VoxPrtCriticalSection.h"
#include "VoxPrtCriticalSection.h"
#include "VoxPrtXMLNode.h"
#include "VoxPrtXMLNode.h"
#include "VoxPrtXMLParser.h"
#include "VoxPrtXMLParser.h"
#include "VoxPrtXMLSearch.h"
#include "VoxPrtXMLSearch.h"
#include "VoxPrtXMLStream.h"
#include "VoxPrtXMLStream.h"
#include "VoxPrtXMLFunctions.h"
#include "VoxPrtXMLFunctions.h"
#include "VoxPrtXMLChecker.h"
#include "VoxPrtXMLChecker.h"
#include "VoxList.h"
#include "VoxMsgCatalog.h"
#include "VoxString.h"
#include "VoxUnicodeString.h"
#include "VoxPrtXML.h"
#include "VoxPrtXML.h"

#include <cstdio>
#include <cstring>

int UseEachHeaderAlone();

int main() {
  int failures = UseEachHeaderAlone();
  VoxPrtXMLNode root("root");
  VoxPrtXMLNode child("child");
  root.AddNode(child);
  child.SetAttr("k", "v");
  if (std::strcmp(child.GetAttr("k", ""), "v") != 0) ++failures;
  if (!(child.GetFather() == root)) ++failures;
  if (VoxPrtXMLNullNode.IsNull() != 1) ++failures;
  VoxPrtXMLChecker checker;
  if (checker.Check("<r/><c/>", 5) != 1 || checker.CheckFile("/nonexistent", 5) != -1) ++failures;
  if (failures) std::fprintf(stderr, "%d failures\n", failures);
  return failures ? 1 : 0;
}
