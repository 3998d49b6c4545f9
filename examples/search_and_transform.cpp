// Example: find elements with a search program, then transform the document with a stylesheet.
//
//   search_and_transform CATALOG STYLESHEET      (e.g. data/catalog.xml data/catalog.xsl)
#include <cstdio>

#include "VoxPrtXML.h"

namespace {

class PrintStream : public VoxPrtXMLStream {
 public:
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override {
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(length), stdout));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: search_and_transform CATALOG STYLESHEET\n");
    return 2;
  }
  VoxPrtXMLParser parser;
  VoxPrtXMLNode catalog = parser.LoadFromFile(argv[1]);
  VoxPrtXMLNode stylesheet = parser.LoadFromFile(argv[2]);
  if (catalog.IsNull() || stylesheet.IsNull()) {
    std::fprintf(stderr, "search_and_transform: an input file yields no element\n");
    return 1;
  }

  // A program of steps: every element of the subtree, with the tag "stock", whose attribute
  // "count" is "0". Each step runs the rest of the program; the list ends with 0.
  VoxPrtXMLSearch search;
  search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, "stock", VoxPrtXMLSearchAttrValue, "count", "0", 0);
  // Results hold their elements until the next Start; the cursor walks them in document order.
  for (void* cursor = search.Start(catalog); cursor;) {
    VoxPrtXMLNode stock = search.Next(cursor);
    VoxPrtXMLNode item = stock.GetFather();
    std::printf("out of stock: %s (%s)\n", item.GetAttr("name", "?"), item.GetAttr("id", "?"));
  }

  // The transform builds a new tree under an "xsl:ROOTO" element; the inputs stay as they are.
  VoxPrtXMLNode result;
  parser.XSLTransform(catalog, stylesheet, result);
  PrintStream print;
  void* cursor = result.GetFirstNode();
  for (VoxPrtXMLNode top = result.GetNextNode(cursor); !top.IsNull(); top = result.GetNextNode(cursor)) {
    top.Stream(print);
  }
  return 0;
}
