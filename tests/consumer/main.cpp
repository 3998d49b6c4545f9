// Builds a tree and checks a text through the installed package, and looks at a few results.
#include <VoxPrtXML.h>

#include <cstring>

int main() {
  VoxPrtXMLNode root("root");
  VoxPrtXMLNode child("child");
  child.SetAttrInt("n", 7);
  root.AddNode(child);
  void* cursor = root.GetFirstNode();
  VoxPrtXMLNode first = root.GetNextNode(cursor);
  VoxPrtXMLChecker checker;
  const bool checks = checker.Check("<?xml version=\"1.0\"?><r>one</x>two</r>", 5) == 1 &&
                      std::strcmp(checker.GetDeparture(0)->kind, "unmatched-end-tag") == 0;
  return (first.GetAttrInt("n", "0") == 7 && std::strcmp(VoxGetBuildLevel(), "") != 0 && checks) ? 0 : 1;
}
