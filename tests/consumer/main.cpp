// Builds a tree through the installed package and checks a few results.
#include <VoxPrtXML.h>

#include <cstring>

int main() {
  VoxPrtXMLNode root("root");
  VoxPrtXMLNode child("child");
  child.SetAttrInt("n", 7);
  root.AddNode(child);
  void* cursor = root.GetFirstNode();
  VoxPrtXMLNode first = root.GetNextNode(cursor);
  return (first.GetAttrInt("n", "0") == 7 && std::strcmp(VoxGetBuildLevel(), "") != 0) ? 0 : 1;
}
