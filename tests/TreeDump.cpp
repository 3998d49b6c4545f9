// Dump: a compact picture of an element and its subtree.
#include "TreeDump.h"

namespace voxtest {

namespace {

// Turns each newline into a backslash and an n, so that a dump stays on one line; other characters
// are copied as they are. The text must not be null.
std::string Shown(const char* text) {
  std::string shown;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      shown += "\\n";
    } else {
      shown += *p;
    }
  }
  return shown;
}

}  // namespace

std::string Dump(const VoxPrtXMLNode& node) {
  if (node.IsNull()) return "null";
  std::string dump = "(" + Shown(node.GetTag());
  for (void* attr = node.GetFirstAttr(); attr; node.GetNextAttr(attr)) {
    dump += " " + Shown(node.GetAttrName(attr)) + "='" + Shown(node.GetAttrValue(attr)) + "'";
  }
  const std::string content = Shown(node.GetFirstContent());
  if (!content.empty()) dump += " \"" + content + "\"";
  void* cursor = node.GetFirstNode();
  while (cursor) {
    // The tail is read first because GetNextNode moves the cursor on: r with content x, child c
    // and tail y gives (r "x" (c)~"y").
    const std::string tail = Shown(node.GetNodeContent(cursor));
    dump += " " + Dump(node.GetNextNode(cursor));
    if (!tail.empty()) dump += "~\"" + tail + "\"";
  }
  return dump + ")";
}

}  // namespace voxtest
