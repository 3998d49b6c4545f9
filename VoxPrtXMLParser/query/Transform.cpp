// VoxPrtXMLParser::XSLTransform: a small interpreter of templates, select paths, attribute values,
// computed attributes and literal result elements, built on node operations only.
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "VoxList.h"
#include "VoxPrtXMLFunctions.h"
#include "VoxPrtXMLNode.h"
#include "VoxPrtXMLParser.h"

// The steps below stay separate functions so that each recursion level carries only the frames of
// the steps it is in, not the locals of every instruction at once.
#if defined(__GNUC__) || defined(__clang__)
#define VOXPRT_SEPARATE_STEP __attribute__((noinline))
#elif defined(_MSC_VER)
#define VOXPRT_SEPARATE_STEP __declspec(noinline)
#else
#define VOXPRT_SEPARATE_STEP
#endif

namespace {

constexpr int kStatusOk = 0;
// E_FAIL: an instruction that cannot run. Statuses never reach the caller.
constexpr int kStatusFailed = static_cast<int>(0x80004005u);

// How many instruction executions and select-path steps may be nested at once. Every level costs
// a few stack frames (about 450 bytes in an optimised build, 750 with AddressSanitizer), so this
// keeps the engine within 256 KiB of stack on any thread, whatever the stylesheet or the document;
// it also ends recursion without end (a template that applies templates to the current node
// again). A template that recurses over a document costs six levels per document level, so it
// follows documents some 40 levels deep.
constexpr int kMaxEngineDepth = 256;

// Text appended to an output element lands in one place: after its last child (in that child's
// tail text) or, while it has none, in its content text. Output elements are private to the run
// (no listener or caller reaches them before it returns), so the text appended there is gathered
// per element and written once, when the element gains its next child, when a scratch element is
// read, or when the run ends. Each text is thus copied once rather than once per append, and the
// last child is known without walking all children each time. Joined texts have no length limit.
class OutputText {
 public:
  void Append(const VoxPrtXMLNode& output, const char* text) {
    if (!text || !*text) return;
    SlotOf(output).pending += text;
  }

  // Writes the text gathered for output, then attaches child as its last child.
  void AddChild(const VoxPrtXMLNode& output, const VoxPrtXMLNode& child) {
    Slot& slot = SlotOf(output);
    Flush(slot);
    slot.element.AddNode(child);
    slot.lastChild = LastChildFrom(slot.element, slot.lastChild);
  }

  // The content text of element with everything gathered for it; the element is forgotten.
  std::string TakeContent(const VoxPrtXMLNode& element) {
    auto found = slots_.find(element.GetRecord());
    if (found != slots_.end()) {
      Flush(found->second);
      slots_.erase(found);
    }
    return element.GetFirstContent();
  }

  // Writes everything still gathered and lets go of the elements.
  void FlushAll() {
    for (auto& entry : slots_) Flush(entry.second);
    slots_.clear();
  }

 private:
  struct Slot {
    VoxPrtXMLNode element;  // held, so that its address stays the key of this slot
    void* lastChild;        // cursor on its last child, or null
    std::string pending;
  };

  // The last child of output, walking on from the cursor start (from the first child when null).
  static void* LastChildFrom(const VoxPrtXMLNode& output, void* start) {
    void* last = start ? start : output.GetFirstNode();
    for (void* walk = last; walk;) {
      last = walk;
      output.GetNextNode(walk);
    }
    return last;
  }

  Slot& SlotOf(const VoxPrtXMLNode& output) {
    auto found = slots_.find(output.GetRecord());
    if (found != slots_.end()) return found->second;
    Slot slot{output, LastChildFrom(output, nullptr), std::string()};
    return slots_.emplace(output.GetRecord(), std::move(slot)).first->second;
  }

  static void Flush(Slot& slot) {
    if (slot.pending.empty()) return;
    if (slot.lastChild) {
      std::string joined = slot.element.GetNodeContent(slot.lastChild);
      joined += slot.pending;
      slot.element.SetNodeContent(slot.lastChild, joined.c_str());
    } else {
      const char* before = slot.element.GetFirstContent();
      std::string joined = before ? before : "";
      joined += slot.pending;
      slot.element.SetFirstContent(joined.c_str());
    }
    slot.pending.clear();
  }

  std::unordered_map<const VoxPrtLXMLNode*, Slot> slots_;
};

// State of one run, handed down every step: the output text being gathered, the nesting depth,
// and whether the limit has stopped the run. Once stopped, no further instruction executes: each
// step in progress finishes with what it has built (literal elements are still attached,
// attributes still set), so the caller receives the output built so far.
struct RunState {
  OutputText text;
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

int ExecuteInstruction(const VoxPrtXMLNode& current, VoxPrtXMLNode& output, const VoxPrtXMLNode& stylesheet,
                       const VoxPrtXMLNode& instruction, const VoxPrtXMLNode& document, RunState& run);

// Appends text to output's character data after its last child, so that text and elements stay
// in document order.
VOXPRT_SEPARATE_STEP void AppendText(const VoxPrtXMLNode& output, const char* text, RunState& run) {
  run.text.Append(output, text);
}

// The content of element (its content text, then each child executed as an instruction followed
// by the child's tail text) into output, in document order.
VOXPRT_SEPARATE_STEP void InstantiateContent(const VoxPrtXMLNode& current, const VoxPrtXMLNode& element,
                                             VoxPrtXMLNode& output, const VoxPrtXMLNode& stylesheet,
                                             const VoxPrtXMLNode& document, RunState& run) {
  AppendText(output, element.GetFirstContent(), run);
  void* cursor = element.GetFirstNode();
  while (cursor && !run.stopped) {
    // The tail text is read before the cursor moves, and copied: executing the child may run
    // listeners that change the stylesheet.
    std::string tail = element.GetNodeContent(cursor);
    VoxPrtXMLNode child = element.GetNextNode(cursor);
    ExecuteInstruction(current, output, stylesheet, child, document, run);
    if (run.stopped) break;
    AppendText(output, tail.c_str(), run);
  }
}

// The first child of the stylesheet root, in document order, whose "match" pattern matches the
// current node's tag; at the document level (null node) only the match "/" qualifies.
VOXPRT_SEPARATE_STEP VoxPrtXMLNode FindTemplate(const VoxPrtXMLNode& current,
                                                const VoxPrtXMLNode& stylesheet) {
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
                   VoxPrtXMLNode& output, const VoxPrtXMLNode& stylesheet, const VoxPrtXMLNode& document,
                   RunState& run) {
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
VOXPRT_SEPARATE_STEP VoxPrtXMLNode FindNodeByPath(const VoxPrtXMLNode& current, const VoxPrtXMLNode& document,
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
    for (VoxPrtXMLNode child = node.GetNextNode(cursor); !child.IsNull(); child = node.GetNextNode(cursor)) {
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

VOXPRT_SEPARATE_STEP int ApplyTemplates(const VoxPrtXMLNode& current, VoxPrtXMLNode& output,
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

VOXPRT_SEPARATE_STEP int ValueOf(const VoxPrtXMLNode& current, VoxPrtXMLNode& output,
                                 const VoxPrtXMLNode& instruction, const VoxPrtXMLNode& document,
                                 RunState& run) {
  const char* select = instruction.GetAttr("select", nullptr);
  if (!select) return kStatusFailed;
  if (select[0] == '@') {
    AppendText(output, current.GetAttr(select + 1, ""), run);
    return kStatusOk;
  }
  VoxListValVoxString pieces;
  if (VoxSplitString(select, pieces, "@") != 2) return kStatusFailed;
  VoxPrtXMLNode node = FindNodeByPath(current, document, pieces[1]);
  if (!node.IsNull()) AppendText(output, node.GetAttr(pieces[2], ""), run);
  return kStatusOk;
}

VOXPRT_SEPARATE_STEP int ComputeAttribute(const VoxPrtXMLNode& current, VoxPrtXMLNode& output,
                                          const VoxPrtXMLNode& stylesheet, const VoxPrtXMLNode& instruction,
                                          const VoxPrtXMLNode& document, RunState& run) {
  const char* name = instruction.GetAttr("name", nullptr);
  if (!name) return kStatusFailed;
  const std::string nameCopy = name;
  // The value is the text produced before the first element produced inside the instruction;
  // those elements, and text after them, go with the scratch element.
  VoxPrtXMLNode scratch("tmp");
  InstantiateContent(current, instruction, scratch, stylesheet, document, run);
  output.SetAttr(nameCopy.c_str(), run.text.TakeContent(scratch).c_str());
  return kStatusOk;
}

VOXPRT_SEPARATE_STEP int CopyLiteralElement(const VoxPrtXMLNode& current, VoxPrtXMLNode& output,
                                            const VoxPrtXMLNode& stylesheet, const VoxPrtXMLNode& instruction,
                                            const VoxPrtXMLNode& document, RunState& run) {
  VoxPrtXMLNode element(instruction.GetTag());
  for (void* attr = instruction.GetFirstAttr(); attr; instruction.GetNextAttr(attr)) {
    element.SetAttr(instruction.GetAttrName(attr), instruction.GetAttrValue(attr));
  }
  InstantiateContent(current, instruction, element, stylesheet, document, run);
  // Attached only now, complete, so text appended to output meanwhile stays before it.
  run.text.AddChild(output, element);
  return kStatusOk;
}

// Executes one stylesheet element with the given context; instruction tags are tested in order.
int ExecuteInstruction(const VoxPrtXMLNode& current, VoxPrtXMLNode& output, const VoxPrtXMLNode& stylesheet,
                       const VoxPrtXMLNode& instruction, const VoxPrtXMLNode& document, RunState& run) {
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
    return ValueOf(current, output, instruction, document, run);
  }
  if (instruction.TagIs("xsl:template")) {
    InstantiateContent(current, instruction, output, stylesheet, document, run);
    return kStatusOk;
  }
  return CopyLiteralElement(current, output, stylesheet, instruction, document, run);
}

}  // namespace

long VoxPrtXMLParser::XSLTransform(VoxPrtXMLNode document, VoxPrtXMLNode stylesheet, VoxPrtXMLNode& result) {
  result = VoxPrtXMLNode();
  if (document.IsNull() || stylesheet.IsNull()) return 0;
  VoxPrtXMLNode output("xsl:ROOTO");
  RunState run;
  try {
    ExecuteInstruction(VoxPrtXMLNode(), output, stylesheet, stylesheet, document, run);
    run.text.FlushAll();
  } catch (const std::bad_alloc&) {
    // Out of memory while gathering text: the caller gets the output written so far.
  }
  result = output;
  return 0;
}
