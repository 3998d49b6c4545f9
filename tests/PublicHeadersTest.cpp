// The umbrella header links against the shared library; each public header
// is also compiled alone, twice, in a generated unit of its own.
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
  {
    // The gathering sink is exported with its inline Write.
    struct Counting : VoxPrtXMLStream {
      int Read(char*, int) override { return 0; }
      int Write(const char*, int length) override { return bytes += length, length; }
      int bytes = 0;
    } counting;
    VoxPrtXMLBufferedStream buffered(counting, 4);
    if (root.Stream(buffered) != 0 || buffered.Flush() != 0 || counting.bytes != 30) ++failures;
  }
  if (checker.Check("<?xml version=\"1.0\"?><r/><c/>", 5) != 1 || checker.CheckFile("/nonexistent", 5) != -1)
    ++failures;
  if (failures) std::fprintf(stderr, "%d failures\n", failures);
  return failures ? 1 : 0;
}
