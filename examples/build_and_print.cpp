// Builds a small tree with the node API and prints it as XML.
#include <cstdio>

#include "VoxPrtXML.h"

int main() {
  VoxPrtXMLNode catalog("catalog");
  catalog.SetAttr("owner", "example");
  for (int i = 1; i <= 3; ++i) {
    VoxPrtXMLNode item("item");
    item.SetAttrInt("id", i);
    item.SetFirstContent(i == 2 ? "second" : "");
    catalog.AddNode(item);
  }
  std::printf("%s\n", catalog.GetTag());
  return 0;
}
