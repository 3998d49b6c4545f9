// Example: read a file, change the tree and save it again.
//
//   edit_file IN OUT
// Marks every item of a catalogue whose stock is 0 as sold out, adds a note to the catalogue
// and removes the contact element, then saves the result to OUT.
#include <cstdio>
#include <cstring>

#include "VoxPrtXML.h"

namespace {

// Every item is a child of a category, which is a child of the root.
void MarkSoldOut(VoxPrtXMLNode& catalog) {
  void* categoryCursor = catalog.GetFirstNode();
  for (VoxPrtXMLNode category = catalog.GetNextNode(categoryCursor); !category.IsNull();
       category = catalog.GetNextNode(categoryCursor)) {
    void* itemCursor = category.GetFirstNode();
    for (VoxPrtXMLNode item = category.GetNextNode(itemCursor); !item.IsNull();
         item = category.GetNextNode(itemCursor)) {
      // The static Search finds the first child with a tag.
      VoxPrtXMLNode stock = VoxPrtXMLSearch::Search(item, "stock");
      if (!stock.IsNull() && stock.GetAttrInt("count", "0") == 0) item.SetAttr("state", "sold out");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: edit_file IN OUT\n");
    return 2;
  }
  VoxPrtXMLParser parser;
  // A file that begins with the declaration gives its root element; null on any failure.
  VoxPrtXMLNode catalog = parser.LoadFromFile(argv[1]);
  if (catalog.IsNull()) {
    std::fprintf(stderr, "edit_file: %s: yields no element\n", argv[1]);
    return 1;
  }

  MarkSoldOut(catalog);
  catalog.SetAttr("edited", "yes");

  // RemoveNode detaches the child; it is destroyed with the last handle on it.
  VoxPrtXMLNode contact = VoxPrtXMLSearch::Search(catalog, "contact");
  catalog.RemoveNode(contact);

  // Tags and attributes come back unchanged; texts are written raw, and since the writer puts a
  // newline after every tag, each save and load adds one newline in front of each text.
  if (catalog.SaveToFile(argv[2]) != 0) {
    std::fprintf(stderr, "edit_file: %s: cannot write output\n", argv[2]);
    return 1;
  }
  std::printf("saved %s\n", argv[2]);
  return 0;
}
