// VoxPrtXMLParser::XSLTransform: a small interpreter of templates, select paths, attribute values,
// computed attributes and literal result elements, built on node operations only.
#include <cstring>
#include <new>
#include <string>

#include "VoxList.h"
#include "VoxPrtXMLFunctions.h"
#include "VoxPrtXMLNode.h"
#include "VoxPrtXMLParser.h"

namespace {

constexpr int kStatusOk = 0;
// E_FAIL: an instruction that cannot run. Statuses never reach the caller.
constexpr int kStatusFailed = static_cast<int>(0x80004005u);

// How many instruction executions and select-path steps may be nested at once. Every such level
// costs a few stack frames, so this bounds the engine's stack use whatever the stylesheet or the
// document; it also ends recursion without end (a template that applies templates to the current
// node again). A recursive template over a document costs about six levels per document level.
constexpr int kMaxEngineDepth = 1000;

// State of one run, handed down every step: the nesting depth, and whether the limit has stopped
// the run. Once stopped, no further instruction executes: each step in progress finishes with
// what it has built (literal elements are still attached, attributes still set), so the caller
// receives the output built so far.
struct RunState {
  int depth = 0;
  bool stopped = false;
};

// One level of engine nesting, held for the duration of a step.
class DepthLevel {
 public:
  explicit DepthLevel(RunState& run) : run_(run) {
    if (++run_.depth > kMaxEngineDepth) run_.stopped = true;
  }
  ~DepthLevel() { --run_.depth; }
  DepthLevel(const DepthLevel&) = delete;
  DepthLevel& operator=(const DepthLevel&) = delete;

 private:
  RunState& run_;
};

int ExecuteInstruction(const VoxPrtXMLNode& current, VoxPrtXMLNode& output,
                       const VoxPrtXMLNode& stylesheet, const VoxPrtXMLNode& instruction,
                       const VoxPrtXMLNode& document, RunState& run);

// Appends text to output's character data after its last child: to that child's tail text, or
// to the content text when there is no child, so text and elements stay in document order. The
// joined text has no length limit.
void AppendText(VoxPrtXMLNode& output, const char* text) {
  if (!text || !*text) return;
  void* cursor = output.GetFirstNode();
  if (cursor) {
    void* last = cursor;
    for (void* walk = cursor; walk;) {
      last = walk;
      output.GetNextNode(walk);
    }
    std::string joined = output.GetNodeContent(last);
    joined += text;
    output.SetNodeContent(last, joined.c_str());
  } else {
    const char* before = output.GetFirstContent();
    std::string joined = before ? before : "";
    joined += text;
    output.SetFirstContent(joined.c_str());
  }
}

// The content of element (its content text, then each child executed as an instruction followed
// by the child's tail text) into output, in document order.
void InstantiateContent(const VoxPrtXMLNode& current, const VoxPrtXMLNode& element,
                        VoxPrtXMLNode& output, const VoxPrtXMLNode& stylesheet,
                        const VoxPrtXMLNode& document, RunState& run) {
  AppendText(output, element.GetFirstContent());
  void* cursor = element.GetFirstNode();
  while (cursor && !run.stopped) {
    // The tail text is read before the cursor moves, and copied: executing the child may run
    // listeners that change the stylesheet.
    std::string tail = element.GetNodeContent(cursor);
    VoxPrtXMLNode child = element.GetNextNode(cursor);
    ExecuteInstruction(current, output, stylesheet, child, document, run);
    if (run.stopped) break;
    AppendText(output, tail.c_str());
  }
}

// The first child of the stylesheet root, in document order, whose "match" pattern matches the
// current node's tag; at the document level (null node) only the match "/" qualifies.
VoxPrtXMLNode FindTemplate(const VoxPrtXMLNode& current, const VoxPrtXMLNode& stylesheet) {
  const char* tag = current.GetTag();
  const bool documentLevel = tag == nullptr;
  // A copy: the stylesheet's listeners run before its children are read.
  const std::string tagCopy = documentLevel ? std::string() : std::string(tag);
  void* cursor = stylesheet.GetFirstNode();
  for (VoxPrtXMLNode child = stylesheet.GetNextNode(cursor); !child.IsNull();
       child = stylesheet.GetNextNode(cursor)) {
    const char* match = child.GetAttr("match", nullptr);
    if (!match) continue;
    if (!documentLevel && VoxStringMatch(tagCopy.c_str(), match) == 1) return child;
    if (documentLevel && std::strcmp(match, "/") == 0) return child;
  }
  return VoxPrtXMLNode();
}

// Walks the select steps from node: every node the whole path reaches gets its templates applied
// the moment it is reached, so selected nodes are processed in document order.
int WalkSelectPath(const VoxListValVoxString& steps, int index, const VoxPrtXMLNode& node,
                   VoxPrtXMLNode& output, const VoxPrtXMLNode& stylesheet,
                   const VoxPrtXMLNode& document, RunState& run) {
  DepthLevel level(run);
  if (run.stopped) return kStatusFailed;
  if (index > steps.Size()) {
    return ExecuteInstruction(node, output, stylesheet, stylesheet, document, run);
  }
  const char* step = steps[index];
  if (node.IsNull()) {
    if (VoxStringMatch(document.GetTag(), step) == 1) {
      WalkSelectPath(steps, index + 1, document, output, stylesheet, document, run);
    }
    return kStatusOk;
  }
  void* cursor = node.GetFirstNode();
  for (VoxPrtXMLNode child = node.GetNextNode(cursor); !child.IsNull() && !run.stopped;
       child = node.GetNextNode(cursor)) {
    if (VoxStringMatch(child.GetTag(), step) == 1) {
      WalkSelectPath(steps, index + 1, child, output, stylesheet, document, run);
    }
  }
  return kStatusOk;
}

// The node a "xsl:value-of" path names: from the document level when the path begins with "/",
// else from the current node; the first matching child at each step. Null when a step fails.
VoxPrtXMLNode FindNodeByPath(const VoxPrtXMLNode& current, const VoxPrtXMLNode& document,
                             const char* path) {
  VoxPrtXMLNode node = current;
  if (path[0] == '/') {
    node = VoxPrtXMLNode();
    ++path;
  }
  VoxListValVoxString steps;
  VoxSplitString(path, steps, "/");
  for (int i = 1; i <= steps.Size(); ++i) {
    const char* step = steps[i];
    if (node.IsNull()) {
      if (VoxStringMatch(document.GetTag(), step) != 1) return VoxPrtXMLNode();
      node = document;
      continue;
    }
    VoxPrtXMLNode found;
    void* cursor = node.GetFirstNode();
    for (VoxPrtXMLNode child = node.GetNextNode(cursor); !child.IsNull();
         child = node.GetNextNode(cursor)) {
      if (VoxStringMatch(child.GetTag(), step) == 1) {
        found = child;
        break;
      }
    }
    if (found.IsNull()) return VoxPrtXMLNode();
    node = found;
  }
  return node;
}

int ApplyTemplates(const VoxPrtXMLNode& current, VoxPrtXMLNode& output,
                   const VoxPrtXMLNode& stylesheet, const VoxPrtXMLNode& instruction,
                   const VoxPrtXMLNode& document, RunState& run) {
  const char* select = instruction.GetAttr("select", nullptr);
  if (!select) return kStatusFailed;
  // Empty steps are dropped, so select paths are always relative to the current node.
  VoxListValVoxString steps;
  VoxSplitString(select, steps, "/");
  WalkSelectPath(steps, 1, current, output, stylesheet, document, run);
  return kStatusOk;
}

int ValueOf(const VoxPrtXMLNode& current, VoxPrtXMLNode& output,
            const VoxPrtXMLNode& instruction, const VoxPrtXMLNode& document) {
  const char* select = instruction.GetAttr("select", nullptr);
  if (!select) return kStatusFailed;
  if (select[0] == '@') {
    AppendText(output, current.GetAttr(select + 1, ""));
    return kStatusOk;
  }
  VoxListValVoxString pieces;
  if (VoxSplitString(select, pieces, "@") != 2) return kStatusFailed;
  VoxPrtXMLNode node = FindNodeByPath(current, document, pieces[1]);
  if (!node.IsNull()) AppendText(output, node.GetAttr(pieces[2], ""));
  return kStatusOk;
}

int ComputeAttribute(const VoxPrtXMLNode& current, VoxPrtXMLNode& output,
                     const VoxPrtXMLNode& stylesheet, const VoxPrtXMLNode& instruction,
                     const VoxPrtXMLNode& document, RunState& run) {
  const char* name = instruction.GetAttr("name", nullptr);
  if (!name) return kStatusFailed;
  const std::string nameCopy = name;
  // The value is the text produced before the first element produced inside the instruction;
  // those elements, and text after them, go with the scratch element.
  VoxPrtXMLNode scratch("tmp");
  InstantiateContent(current, instruction, scratch, stylesheet, document, run);
  output.SetAttr(nameCopy.c_str(), scratch.GetFirstContent());
  return kStatusOk;
}

int CopyLiteralElement(const VoxPrtXMLNode& current, VoxPrtXMLNode& output,
                       const VoxPrtXMLNode& stylesheet, const VoxPrtXMLNode& instruction,
                       const VoxPrtXMLNode& document, RunState& run) {
  VoxPrtXMLNode element(instruction.GetTag());
  for (void* attr = instruction.GetFirstAttr(); attr; instruction.GetNextAttr(attr)) {
    element.SetAttr(instruction.GetAttrName(attr), instruction.GetAttrValue(attr));
  }
  InstantiateContent(current, instruction, element, stylesheet, document, run);
  // Attached only now, complete, so text appended to output meanwhile stays before it.
  output.AddNode(element);
  return kStatusOk;
}

// Executes one stylesheet element with the given context; instruction tags are tested in order.
int ExecuteInstruction(const VoxPrtXMLNode& current, VoxPrtXMLNode& output,
                       const VoxPrtXMLNode& stylesheet, const VoxPrtXMLNode& instruction,
                       const VoxPrtXMLNode& document, RunState& run) {
  DepthLevel level(run);
  if (run.stopped) return kStatusFailed;
  if (instruction.TagIs("xsl:stylesheet")) {
    // Templates always come from the stylesheet root, not from this element.
    VoxPrtXMLNode chosen = FindTemplate(current, stylesheet);
    if (chosen.IsNull()) return kStatusOk;
    return ExecuteInstruction(current, output, stylesheet, chosen, document, run);
  }
  if (instruction.TagIs("xsl:apply-templates")) {
    return ApplyTemplates(current, output, stylesheet, instruction, document, run);
  }
  if (instruction.TagIs("xsl:attribute")) {
    return ComputeAttribute(current, output, stylesheet, instruction, document, run);
  }
  if (instruction.TagIs("xsl:value-of")) {
    return ValueOf(current, output, instruction, document);
  }
  if (instruction.TagIs("xsl:template")) {
    InstantiateContent(current, instruction, output, stylesheet, document, run);
    return kStatusOk;
  }
  return CopyLiteralElement(current, output, stylesheet, instruction, document, run);
}

}  // namespace

long VoxPrtXMLParser::XSLTransform(VoxPrtXMLNode document, VoxPrtXMLNode stylesheet,
                                   VoxPrtXMLNode& result) {
  result = VoxPrtXMLNode();
  if (document.IsNull() || stylesheet.IsNull()) return 0;
  VoxPrtXMLNode output("xsl:ROOTO");
  RunState run;
  try {
    ExecuteInstruction(VoxPrtXMLNode(), output, stylesheet, stylesheet, document, run);
  } catch (const std::bad_alloc&) {
    // Out of memory while joining text: the caller gets the output built so far.
  }
  result = output;
  return 0;
}
