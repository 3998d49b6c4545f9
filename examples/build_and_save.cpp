// Example: build a small tree with the node API, print it and save it as a file.
//
//   build_and_save [OUT]      (OUT defaults to "shopping.xml")
#include <cstdio>

#include "VoxPrtXML.h"

namespace {

// Prints everything the writer produces to standard output.
class PrintStream : public VoxPrtXMLStream {
 public:
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override {
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(length), stdout));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "shopping.xml";

  // A handle made from a tag owns a new, parentless element.
  VoxPrtXMLNode list("shopping");
  list.SetAttr("shop", "market");

  const char* names[] = {"apples", "bread", "cheese"};
  for (int i = 0; i < 3; ++i) {
    VoxPrtXMLNode item("item");
    item.SetAttr("name", names[i]);
    item.SetAttrInt("quantity", i + 1);
    item.SetAttrDouble("price", 1.25 * (i + 1));
    // AddNode makes item the last child; the parent now holds it as well.
    list.AddNode(item);
  }
  // Character data lives in the element: text before the first child ...
  list.SetFirstContent("Saturday");

  PrintStream print;
  list.Stream(print);

  // SaveToFile writes the declaration first, so LoadFromFile gives back "shopping".
  if (list.SaveToFile(out) != 0) {
    std::fprintf(stderr, "build_and_save: %s: cannot write output\n", out);
    return 1;
  }
  VoxPrtXMLParser parser;
  VoxPrtXMLNode again = parser.LoadFromFile(out);
  std::printf("saved %s; it loads back as <%s> with shop=%s\n", out, again.GetTag(),
              again.GetAttr("shop", "?"));
  return 0;
}
