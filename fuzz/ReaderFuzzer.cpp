// fuzz_reader: arbitrary bytes through the reader, the writer, CloneTree and
// destruction, with the round trip of the written text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "VoxPrtXML.h"

namespace {

using voxfuzz::Check;

// A file of this process's own, in memory where the system offers it.
std::string SavePath() {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/voxprt-fuzz-" + std::to_string(getpid()) + ".xml";
}

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

bool IsBlank(char byte) { return static_cast<unsigned char>(byte) <= 32; }

// True when every "<" in text opens a CDATA section that closes: the reader
// keeps sections in the text as they stand, and reads them back as text.
bool OnlySectionsOpen(const char* text) {
  for (const char* open = std::strchr(text, '<'); open; open = std::strchr(open, '<')) {
    if (std::strncmp(open, "<![CDATA[", 9) != 0) return false;
    const char* close = std::strstr(open + 9, "]]>");
    if (!close) return false;
    open = close + 3;
  }
  return true;
}

// The writer's output reads back to the same tree only when no tag is empty
// (an empty tag is written "</>", which ends any element), begins with "!"
// or "?" (a tag or a processing instruction) or holds a blank, ">" or "/";
// no attribute name holds a blank, "=", ">" or a quote; no value holds both
// kinds of quote; and every "<" in a text opens a CDATA section. The reader
// can make all of these from hostile bytes.
bool RoundTrips(const VoxPrtXMLNode& root) {
  bool safe = true;
  voxfuzz::ForEachElement(root, [&safe](const VoxPrtXMLNode& element, int) {
    const char* tag = element.GetTag();
    if (!*tag || tag[0] == '!' || tag[0] == '?') safe = false;
    for (const char* p = tag; *p; ++p) {
      if (IsBlank(*p) || *p == '>' || *p == '/') safe = false;
    }
    for (void* attr = element.GetFirstAttr(); attr; element.GetNextAttr(attr)) {
      for (const char* p = element.GetAttrName(attr); *p; ++p) {
        if (IsBlank(*p) || *p == '=' || *p == '>' || *p == '"' || *p == '\'') safe = false;
      }
      const char* value = element.GetAttrValue(attr);
      if (std::strchr(value, '"') && std::strchr(value, '\'')) safe = false;
    }
    if (!OnlySectionsOpen(element.GetFirstContent())) safe = false;
    void* cursor = element.GetFirstNode();
    while (cursor) {
      if (!OnlySectionsOpen(element.GetNodeContent(cursor))) safe = false;
      element.GetNextNode(cursor);
    }
  });
  return safe;
}

bool BeginsLine(const std::string& text) { return !text.empty() && (text[0] == '\n' || text[0] == '\r'); }

// What one save and load does to the texts: the writer puts a newline after
// every start tag that is not self-closing and after every end tag, unless
// the text after it begins a line already, and the reader keeps it as the
// first byte of the content text and of each child's tail text. Applied to a
// tree, this gives the tree that reading its own output yields; applied to
// that tree, it changes nothing.
void AddWrittenNewlines(const VoxPrtXMLNode& root) {
  voxfuzz::ForEachElement(root, [](const VoxPrtXMLNode& visited, int) {
    VoxPrtXMLNode element = visited;
    void* cursor = element.GetFirstNode();
    const std::string content = element.GetFirstContent();
    if ((!content.empty() || cursor) && !BeginsLine(content)) {
      element.SetFirstContent(("\n" + content).c_str());
    }
    while (cursor) {
      const std::string tail = element.GetNodeContent(cursor);
      if (!BeginsLine(tail)) element.SetNodeContent(cursor, ("\n" + tail).c_str());
      element.GetNextNode(cursor);
    }
  });
}

// The attributes CloneTree gives an element: SetAttr of each in order, so a
// repeated name keeps its first position and takes the last value.
std::vector<std::pair<std::string, std::string>> CollapsedAttributes(const VoxPrtXMLNode& element) {
  std::vector<std::pair<std::string, std::string>> attrs;
  for (void* attr = element.GetFirstAttr(); attr; element.GetNextAttr(attr)) {
    std::string name = element.GetAttrName(attr);
    std::string value = element.GetAttrValue(attr);
    bool replaced = false;
    for (auto& known : attrs) {
      if (known.first == name) {
        known.second = value;
        replaced = true;
        break;
      }
    }
    if (!replaced) attrs.emplace_back(std::move(name), std::move(value));
  }
  return attrs;
}

std::vector<std::pair<std::string, std::string>> Attributes(const VoxPrtXMLNode& element) {
  std::vector<std::pair<std::string, std::string>> attrs;
  for (void* attr = element.GetFirstAttr(); attr; element.GetNextAttr(attr)) {
    attrs.emplace_back(element.GetAttrName(attr), element.GetAttrValue(attr));
  }
  return attrs;
}

// A copy has the original's tags, collapsed attributes and shape, no text.
void CheckCopy(const VoxPrtXMLNode& original, const VoxPrtXMLNode& copy) {
  std::vector<std::pair<VoxPrtXMLNode, VoxPrtXMLNode>> pending{{original, copy}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    Check(!to.IsNull(), "CloneTree lost an element");
    Check(std::strcmp(from.GetTag(), to.GetTag()) == 0, "CloneTree changed a tag");
    Check(CollapsedAttributes(from) == Attributes(to), "CloneTree changed attributes");
    Check(*to.GetFirstContent() == '\0', "CloneTree copied content text");
    void* fromCursor = from.GetFirstNode();
    void* toCursor = to.GetFirstNode();
    for (;;) {
      VoxPrtXMLNode fromChild = from.GetNextNode(fromCursor);
      if (toCursor) Check(*to.GetNodeContent(toCursor) == '\0', "CloneTree copied tail text");
      VoxPrtXMLNode toChild = to.GetNextNode(toCursor);
      Check(fromChild.IsNull() == toChild.IsNull(), "CloneTree changed the number of children");
      if (fromChild.IsNull()) break;
      Check(toChild.GetFather() == to, "CloneTree child has the wrong parent");
      pending.emplace_back(fromChild, toChild);
    }
  }
}


// Counts its notifications.
class CountingListener : public VoxPrtXMLNodeListener {
 public:
  void Notify(VoxPrtXMLNode&) override { ++calls; }
  int calls = 0;
};

// The handle operations around what was read: content lines, attribute
// setters and removal, listeners.
void UseHandles(VoxPrtXMLNode& root) {
  const std::string content = root.GetFirstContent();
  VoxListValVoxString lines;
  root.GetFirstContent(lines);
  VoxListValVoxUnicodeString unicodeLines;
  root.GetFirstContent(unicodeLines);
  Check(lines.Size() == unicodeLines.Size(), "content lines differ between list types");
  // The lines are the content after its first byte, up to its last newline.
  const std::size_t last = content.rfind('\n');
  const std::string expected = last != std::string::npos && last >= 1 ? content.substr(1, last) : "";
  VoxPrtXMLNode scratch("scratch");
  scratch.SetFirstContent(lines);
  Check(expected == scratch.GetFirstContent(), "content lines do not join back");

  const int before = static_cast<int>(Attributes(root).size());
  root.SetAttrInt("n", -42);
  Check(root.GetAttrInt("n", nullptr) == -42, "SetAttrInt");
  root.SetAttrDouble("d", 0.5);
  Check(root.GetAttrDouble("d", nullptr) == 0.5, "SetAttrDouble");
  root.SetAttrFloat("f", 2.0f);
  Check(root.GetAttrFloat("f", nullptr) == 2.0f && root.AttrIs("f", "2") == 1, "SetAttrFloat");
  const std::string firstName = before > 0 ? Attributes(root).front().first : "";
  const bool hadFirst = before > 0 && firstName != "n" && firstName != "d" && firstName != "f";
  root.SetAttr("n", nullptr);
  root.SetAttr("d", nullptr);
  root.SetAttr("f", nullptr);
  if (hadFirst) {
    const int now = static_cast<int>(Attributes(root).size());
    root.SetAttr(firstName.c_str(), nullptr);
    Check(static_cast<int>(Attributes(root).size()) == now - 1, "SetAttr(name, null) removes one");
  }

  CountingListener listener;
  root.AddListener(&listener);
  voxfuzz::CountingStream sink;
  root.Stream(sink);
  Check(listener.calls == 1, "the writer runs the listener once");
  root.RemoveListener(&listener);
  root.GetFirstNode();
  Check(listener.calls == 1, "a removed listener still runs");
}

// Supplies a child the first time it runs, then removes its own
// registration from inside the listener walk.
class SupplyingListener : public VoxPrtXMLNodeListener {
 public:
  void Notify(VoxPrtXMLNode& node) override {
    ++calls;
    node.AddNode(VoxPrtXMLNode("supplied"));
    node.RemoveListener(this);
  }
  int calls = 0;
};

std::vector<VoxPrtXMLNode> Children(const VoxPrtXMLNode& element) {
  std::vector<VoxPrtXMLNode> children;
  void* cursor = element.GetFirstNode();
  for (VoxPrtXMLNode child = element.GetNextNode(cursor); !child.IsNull(); child = element.GetNextNode(cursor)) {
    children.push_back(child);
  }
  return children;
}

// The last element on the path of last children from element.
VoxPrtXMLNode DeepestLast(VoxPrtXMLNode element) {
  for (;;) {
    void* cursor = element.GetFirstNode();
    if (!cursor) return element;
    VoxPrtXMLNode child;
    while (cursor) child = element.GetNextNode(cursor);
    element = child;
  }
}

// Lookups, copies and edits of what was read: attribute lookups against a
// walk of the attributes, Clone, listener registrations, moving subtrees and
// the refused cycles, renaming, content set from lines.
void EditTree(VoxPrtXMLNode& root) {
  // Every element's attributes: GetAttr and AttrIs find the first of a name.
  voxfuzz::ForEachElement(root, [](const VoxPrtXMLNode& element, int) {
    for (void* attr = element.GetFirstAttr(); attr; element.GetNextAttr(attr)) {
      const char* name = element.GetAttrName(attr);
      const char* first = nullptr;
      for (void* scan = element.GetFirstAttr(); scan; element.GetNextAttr(scan)) {
        if (std::strcmp(element.GetAttrName(scan), name) == 0) {
          first = element.GetAttrValue(scan);
          break;
        }
      }
      Check(first && std::strcmp(element.GetAttr(name, "\x01missing"), first) == 0, "GetAttr is not the first value");
      Check(element.AttrIs(name, first) == 1, "AttrIs rejects the first value");
    }
    Check(std::strcmp(element.GetAttr("\x01missing", "dflt"), "dflt") == 0, "GetAttr ignores the default");
    Check(element.TagIs(element.GetTag()) == 1, "TagIs rejects the element's own tag");
  });

  VoxPrtXMLNode single = root.Clone();
  Check(std::strcmp(single.GetTag(), root.GetTag()) == 0, "Clone changed the tag");
  Check(CollapsedAttributes(root) == Attributes(single), "Clone changed attributes");
  Check(single.GetFirstNode() == nullptr && *single.GetFirstContent() == '\0', "Clone copied children or text");

  // Registrations: duplicates each run, RemoveListener takes the first one,
  // a listener may remove itself and add children while the walk runs.
  CountingListener twice;
  CountingListener once;
  SupplyingListener supplier;
  const std::size_t before = Children(root).size();
  root.AddListener(&twice);
  root.AddListener(&supplier);
  root.AddListener(&once);
  root.AddListener(&twice);
  root.AddListener(nullptr);
  const std::vector<VoxPrtXMLNode> supplied = Children(root);
  Check(twice.calls == 2 && once.calls == 1 && supplier.calls == 1, "listener walk");
  Check(supplied.size() == before + 1 && supplied.back().TagIs("supplied") == 1, "a listener's child is missing");
  root.RemoveListener(&twice);
  root.RemoveListener(&supplier);  // already gone: nothing
  root.GetFirstNode();
  Check(twice.calls == 3 && once.calls == 2 && supplier.calls == 1, "listener removal");
  root.RemoveListener(&twice);
  root.RemoveListener(&once);
  root.GetFirstNode();
  Check(twice.calls == 3 && once.calls == 2, "a removed listener still runs");

  // Moving the first child out and around; cycles are refused.
  VoxPrtXMLNode moved = supplied.front();
  root.RemoveNode(moved);
  Check(moved.GetFather().IsNull(), "RemoveNode kept the parent");
  Check(Children(root).size() == supplied.size() - 1, "RemoveNode did not detach one child");
  root.RemoveNode(moved);  // no longer a child: nothing
  root.AddNode(root);
  Check(root.GetFather().IsNull(), "an element became its own child");
  VoxPrtXMLNode deepest = DeepestLast(moved);
  deepest.AddNode(moved);
  Check(moved.GetFather().IsNull(), "an element became a child of its descendant");
  moved.AddNode(root);
  Check(root.GetFather() == moved, "AddNode of a parentless element");
  VoxPrtXMLNode below = DeepestLast(root);
  below.AddNode(moved);
  Check(moved.GetFather().IsNull(), "a tree's root became a child inside it");
  moved.RemoveNode(root);
  root.AddNode(moved);
  Check(moved.GetFather() == root && Children(root).back() == moved, "AddNode does not append");
  moved.SetTag("renamed");
  Check(moved.TagIs("renamed") == 1 && moved.TagIs("") == 0, "SetTag");
  VoxPrtXMLNode created;
  created.SetTag(root.GetTag());
  Check(!created.IsNull() && std::strcmp(created.GetTag(), root.GetTag()) == 0, "SetTag on the null handle");

  VoxListValVoxUnicodeString lines;
  root.GetFirstContent(lines);
  VoxPrtXMLNode fromLines("lines");
  fromLines.SetFirstContent(lines);
  VoxListValVoxString narrow;
  root.GetFirstContent(narrow);
  VoxPrtXMLNode fromNarrow("lines");
  fromNarrow.SetFirstContent(narrow);
  Check(std::strcmp(fromLines.GetFirstContent(), fromNarrow.GetFirstContent()) == 0,
        "content lines differ between list types");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  VoxPrtXMLParser parser;
  VoxPrtXMLNode root = parser.BuildFromBuffer(text.c_str());
  if (root.IsNull()) return 0;
  Check(root.GetFather().IsNull(), "the result has a parent");

  voxfuzz::CountingStream counter;
  Check(root.Stream(counter) == 0, "Stream returned non-zero");
  const std::string first = voxfuzz::Written(root);
  Check(static_cast<long long>(first.size()) == counter.bytes, "two writes of one tree differ in size");

  VoxPrtXMLNode copy = root.CloneTree();
  CheckCopy(root, copy);
  copy = VoxPrtXMLNode();

  // Round trip. The output of Stream has no declaration, and the reader
  // returns the first child of the outermost element, so the declaration
  // SaveToFile writes goes in front. The first save and load puts a newline
  // in front of each content and tail text that does not begin a line (see
  // AddWrittenNewlines): read(write(T)) == T plus those newlines, compared as
  // written bytes. From then on the bytes stay: the second round trip writes
  // what the first did. Trees the writer cannot express (RoundTrips) are
  // only read back.
  const bool roundTrips = RoundTrips(root);
  VoxPrtXMLNode reread = parser.BuildFromBuffer((kDeclaration + first).c_str());
  if (size % 16 == 0) {
    // Through a file: SaveToFile writes the same declaration and bytes.
    static const std::string path = SavePath();
    Check(root.SaveToFile(path.c_str()) == 0, "SaveToFile failed");
    Check(voxfuzz::Written(parser.LoadFromFile(path.c_str())) == voxfuzz::Written(reread),
          "a saved file loads to another tree than its text");
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    Check(root.SaveToStream(out) == 0, "SaveToStream failed");
    out.close();
    // The input bytes themselves, NULs included: a file's text ends at its
    // first NUL, as the buffer's does.
    std::ofstream raw(path, std::ios::out | std::ios::trunc | std::ios::binary);
    raw.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    raw.close();
    Check(voxfuzz::Written(parser.LoadFromFile(path.c_str())) == first, "a file reads to another tree than its bytes");
  }
  if (roundTrips) {
    Check(!reread.IsNull(), "the written text reads back to nothing");
    const std::string second = voxfuzz::Written(reread);
    AddWrittenNewlines(root);
    Check(second == voxfuzz::Written(root), "read(write(T)) is not T with the written newlines");
    VoxPrtXMLNode third = parser.BuildFromBuffer((kDeclaration + second).c_str());
    Check(voxfuzz::Written(third) == second, "the second round trip changed the bytes");
  }
  UseHandles(root);
  EditTree(root);
  return 0;
}
