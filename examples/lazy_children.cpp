// Example: a listener that supplies an element's children when they are first read.
//
// A "numbers" element stands for the numbers 1 to 5; its children are made only when somebody
// walks them (GetFirstNode, the writer, a search), and only once.
#include <cstdio>

#include "VoxPrtXML.h"

namespace {

class NumberSupplier : public VoxPrtXMLNodeListener {
 public:
  // Called with the tree lock held, just before the children of node are read.
  void Notify(VoxPrtXMLNode& node) override {
    ++calls;
    if (node.AttrIs("filled", "yes")) return;  // every walk notifies; fill once
    for (int i = 1; i <= node.GetAttrInt("count", "0"); ++i) {
      VoxPrtXMLNode number("number");
      number.SetAttrInt("value", i);
      number.SetAttrInt("square", i * i);
      node.AddNode(number);
    }
    node.SetAttr("filled", "yes");
  }

  int calls = 0;
};

class PrintStream : public VoxPrtXMLStream {
 public:
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override {
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(length), stdout));
  }
};

}  // namespace

int main() {
  // The listener must outlive its registration; the element never deletes it.
  NumberSupplier supplier;
  VoxPrtXMLNode numbers("numbers");
  numbers.SetAttrInt("count", 5);
  numbers.AddListener(&supplier);
  std::printf("before any walk: listener called %d times\n", supplier.calls);

  // The first walk runs the listener, which adds the children that the walk then sees.
  int sum = 0;
  void* cursor = numbers.GetFirstNode();
  for (VoxPrtXMLNode n = numbers.GetNextNode(cursor); !n.IsNull(); n = numbers.GetNextNode(cursor)) {
    sum += n.GetAttrInt("square", "0");
  }
  std::printf("sum of squares: %d\n", sum);

  // The writer notifies too; the listener sees "filled" and adds nothing more.
  PrintStream print;
  numbers.Stream(print);

  numbers.RemoveListener(&supplier);
  std::printf("listener called %d times\n", supplier.calls);
  return sum == 55 ? 0 : 1;
}
