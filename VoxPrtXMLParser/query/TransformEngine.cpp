// The transform engine: instructions, select walks and output building on an explicit stack, so
// that any nesting of templates, literal elements and documents runs in constant call depth.
#include "TransformEngine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OutputTextStore.h"
#include "RecordArena.h"
#include "RunningApplications.h"
#include "StylesheetProgram.h"

namespace {

// The first attribute of element named name, as GetAttr finds it, compared in place.
const VoxPrtLXMLAttr* FindSourceAttr(const VoxPrtLXMLNode* element, const std::string& name) {
  if (name.empty()) return element->FindAttr(VoxPrtLXMLText::BuildFromPointer(""));
  const int length = static_cast<int>(name.size());
  for (const VoxPrtLXMLAttr* attr = element->firstAttr; attr; attr = attr->NextAttr()) {
    if (attr->name.EqualsBytes(name.data(), length)) return attr;
  }
  return nullptr;
}

// One counted reference for a scope.
class HeldRecord {
 public:
  explicit HeldRecord(VoxPrtLXMLNode* record) : record_(record) {
    if (record_) record_->AddRef();
  }
  ~HeldRecord() {
    if (record_) record_->Release();
  }
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;
  void Reset(VoxPrtLXMLNode* record) {
    VoxPrtXMLAssertTreeLockHeld();
    if (record) record->AddRef();
    if (record_) record_->Release();
    record_ = record;
  }
  VoxPrtLXMLNode* Get() const { return record_; }

 private:
  VoxPrtLXMLNode* record_;
};

// Where output goes. An element under construction gathers the text that follows its last
// child and writes it once, when the element gains its next child or is complete; nobody else
// can reach it meanwhile. An "xsl:attribute" value gathers text until the first element
// produced inside it; what follows, and what elements produced inside it contain, is dropped.
struct OutputTarget {
  enum Kind : std::uint8_t { kElement, kValue, kDiscard };
  Kind kind = kDiscard;
  bool sealed = false;                 // kValue: an element was produced inside
  VoxPrtLXMLNode* element = nullptr;   // kElement: held until attached
  std::string text;
  // kElement with many attributes: attribute by interned name, and the last one, so that
  // setting n of them is linear, not quadratic.
  std::unique_ptr<std::unordered_map<const void*, VoxPrtLXMLAttr*>> attributes;
  VoxPrtLXMLAttr* lastAttribute = nullptr;
};

struct Frame {
  enum Type : std::uint8_t { kContent, kAttributeEnd, kWalk, kApplied };
  // What else ends with a content frame: the literal element it fills is attached, the template
  // application it runs is over.
  enum Ends : std::uint8_t { kNothing = 0, kLiteral = 1, kApplication = 2 };
  Type type;
  bool flag;  // kContent: the tail of the previous child is due; kWalk: the children are being walked
  std::uint8_t ends;
  int target;
  int parentTarget;
  long depth;  // of current
  VoxPrtLXMLInstruction* instruction;
  VoxPrtLXMLNode* current;  // kWalk: the node whose children are walked (held)
  std::size_t index;        // kContent: next child; kWalk: the step
  VoxPrtLXMLNode* child;    // kWalk: the child being processed (held)
  VoxPrtLXMLNode* sibling;  // kWalk: its next sibling when it was taken (held)
};

class Engine {
 public:
  Engine(VoxPrtLXMLNode* document, VoxPrtLXMLNode* stylesheet, VoxPrtLXMLNode* output,
         const VoxPrtLXMLTransformLimits& limits, VoxPrtLXMLTransformOutcome& outcome)
      : document_(document), stylesheetRoot_(stylesheet), limits_(limits), outcome_(outcome) {
    frames_.reserve(256);
    PushTarget(OutputTarget::kElement);
    targets_[0].element = output;  // nothing can throw after this
    output->AddRef();
  }
  ~Engine() { DropAll(); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void Run() {
    // The engine lives inside one transform, which holds the tree lock
    // throughout; the analysis cannot follow the lock into each member.
    VoxPrtXMLAssertTreeLockHeld();
    try {
      program_.reset(new VoxPrtLXMLStylesheetProgram(stylesheetRoot_));
      Execute(program_->Root(), nullptr, 0, 0);
      while (!frames_.empty() && !stopped_) Step();
    } catch (const std::bad_alloc&) {
      Stop(VoxPrtLXMLTransformStop::kOutOfMemory);
    } catch (...) {
      Stop(VoxPrtLXMLTransformStop::kCallerFailed);
    }
    try {
      Unwind();
      arena_.Close();
    } catch (...) {
      // Not even the output so far can be completed: what is attached stays, the rest goes.
      if (outcome_.stop == VoxPrtLXMLTransformStop::kNone) outcome_.stop = VoxPrtLXMLTransformStop::kOutOfMemory;
      DropAll();
    }
  }

 private:
  // Runs element's listeners, as reading its children through GetFirstNode does. From the first
  // listener on, the trees may change in any way under the run.
  void Notify(VoxPrtLXMLNode* element) {
    VoxPrtXMLAssertTreeLockHeld();
    if (!element->HasListeners()) return;
    if (!treesMayChange_) TrackAllApplications();
    walkedNode_ = nullptr;
    element->NotifyAndGetFirstNode();
  }

  // ---- frames ----

  inline Frame& PushFrame(Frame::Type type, VoxPrtLXMLInstruction* instruction, VoxPrtLXMLNode* current, long depth,
                   int target) {
    frames_.push_back(Frame{type, false, Frame::kNothing, target, target, depth, instruction, current, 0, nullptr,
                            nullptr});
    return frames_.back();
  }

  void PopFrame() {
    VoxPrtXMLAssertTreeLockHeld();
    Frame& frame = frames_.back();
    if (frame.type == Frame::kWalk) {
      if (frame.sibling) frame.sibling->Release();
      if (frame.child) frame.child->Release();
      if (frame.current) frame.current->Release();
    } else if (frame.type == Frame::kApplied || (frame.ends & Frame::kApplication)) {
      if (treesMayChange_) applied_.Erase(appliedStack_.back().key);
      appliedStack_.pop_back();
    }
    frames_.pop_back();
  }

  void Step() {
    const std::size_t top = frames_.size() - 1;
    switch (frames_[top].type) {
      case Frame::kContent: StepContent(top); return;
      case Frame::kWalk: StepWalk(top); return;
      case Frame::kAttributeEnd: FinishAttribute(frames_[top]); PopFrame(); return;
      case Frame::kApplied: PopFrame(); return;
    }
  }

  // ---- instructions ----

  void Execute(VoxPrtLXMLInstruction* instruction, VoxPrtLXMLNode* current, long depth, int target) {
    switch (instruction->kind) {
      case VoxPrtLXMLInstruction::kApplyToCurrent:
        ApplyTemplates(current, depth, target, false);
        return;
      case VoxPrtLXMLInstruction::kApplyTemplates:
        if (instruction->runnable) Reach(instruction, current, depth, 0, target);
        return;
      case VoxPrtLXMLInstruction::kAttribute: {
        if (!instruction->runnable) return;
        const bool intoElement = targets_[static_cast<std::size_t>(target)].kind == OutputTarget::kElement;
        if (intoElement && current && instruction->childrenRead && CopiesOneAttribute(*instruction)) {
          CopyOneAttribute(*instruction, current, target);
          return;
        }
        const int own = PushTarget(intoElement ? OutputTarget::kValue : OutputTarget::kDiscard);
        if (instruction->childrenRead && instruction->valuesOnly) {
          ComputeValueInPlace(*instruction, current, own, target);
          return;
        }
        PushFrame(Frame::kAttributeEnd, instruction, current, depth, own).parentTarget = target;
        BeginContent(instruction, current, depth, own);
        if (instruction->valuesOnly) RunValuesInPlace(current);
        return;
      }
      case VoxPrtLXMLInstruction::kValueOf:
        ValueOf(*instruction, current, target);
        return;
      case VoxPrtLXMLInstruction::kTemplate:
        BeginContent(instruction, current, depth, target);
        return;
      case VoxPrtLXMLInstruction::kLiteral: {
        int own;
        if (targets_[static_cast<std::size_t>(target)].kind == OutputTarget::kElement) {
          own = PushTarget(OutputTarget::kElement);
          targets_[static_cast<std::size_t>(own)].element = NewElement(*instruction);
        } else {
          // An element produced inside an attribute value ends the value; it is itself dropped.
          targets_[static_cast<std::size_t>(target)].sealed = true;
          own = PushTarget(OutputTarget::kDiscard);
        }
        BeginContent(instruction, current, depth, own, Frame::kLiteral, target);
        return;
      }
    }
  }

  void BeginContent(VoxPrtLXMLInstruction* instruction, VoxPrtLXMLNode* current, long depth, int target,
                    std::uint8_t ends = Frame::kNothing, int parentTarget = 0) {
    // The frame first, so that what ends with it is done however the rest goes.
    Frame& frame = PushFrame(Frame::kContent, instruction, current, depth, target);
    frame.ends = ends;
    frame.parentTarget = parentTarget;
    frame.index = 0;
    frame.flag = false;
    if (!instruction->contentTextRead) program_->ReadContentText(*instruction);
    Append(target, instruction->contentText);
    Notify(instruction->element);
    if (!instruction->childrenRead) program_->ReadChildren(*instruction);
  }

  // The content frame just pushed holds nothing but "xsl:value-of" children (the usual
  // "xsl:attribute"): run it and the frame below it to their end here, with no frames per child.
  void RunValuesInPlace(VoxPrtLXMLNode* current) {
    if (stopped_) return;
    const std::size_t top = frames_.size() - 1;
    VoxPrtLXMLInstruction* instruction = frames_[top].instruction;
    const int target = frames_[top].target;
    for (VoxPrtLXMLInstructionChild& child : instruction->children) {
      ValueOf(*child.instruction, current, target);
      Append(target, child.tail);
      if (stopped_) return;
    }
    frames_.pop_back();  // the content frame holds no reference
    FinishAttribute(frames_.back());
    PopFrame();
  }

  // An "xsl:attribute" whose children (read before) are all "xsl:value-of": the steps of
  // BeginContent and of its content frame, with no frame at all.
  // An "xsl:attribute" (children read before, no listener) whose value is one attribute of the
  // current node, as in <xsl:attribute name="id"><xsl:value-of select="@id"/></xsl:attribute>.
  static bool CopiesOneAttribute(const VoxPrtLXMLInstruction& instruction) {
    return instruction.valuesOnly && instruction.contentText.IsEmpty() && instruction.children.size() == 1 &&
           instruction.children[0].tail.IsEmpty() && instruction.children[0].instruction->runnable &&
           instruction.children[0].instruction->valueForm == VoxPrtLXMLInstruction::kCurrentAttribute &&
           !instruction.element->HasListeners();
  }

  // Its value copied once, straight from the source into the output.
  void CopyOneAttribute(const VoxPrtLXMLInstruction& instruction, const VoxPrtLXMLNode* current, int target) {
    const VoxPrtLXMLAttr* attr = FindSourceAttr(current, instruction.children[0].instruction->attributeName);
    const VoxPrtLXMLText& value = attr ? attr->value : VoxPrtXMLEmptyText;
    const std::size_t length = TextLength(value);
    const bool fits = length <= limits_.maxTextLength;
    if (!fits) Stop(VoxPrtLXMLTransformStop::kTextTooLong);  // set empty, as a value cut there would be
    SetAttribute(targets_[static_cast<std::size_t>(target)], instruction.outputName,
                 texts_.Make(value.Bytes(), fits ? length : 0));
  }

  void ComputeValueInPlace(VoxPrtLXMLInstruction& instruction, VoxPrtLXMLNode* current, int own, int parent) {
    Append(own, instruction.contentText);
    Notify(instruction.element);
    for (VoxPrtLXMLInstructionChild& child : instruction.children) {
      if (stopped_) break;
      ValueOf(*child.instruction, current, own);
      Append(own, child.tail);
    }
    OutputTarget& value = targets_[static_cast<std::size_t>(own)];
    if (value.kind == OutputTarget::kValue) {
      VoxPrtLXMLText text = texts_.Make(value.text.data(), value.text.size());
      SetAttribute(targets_[static_cast<std::size_t>(parent)], instruction.outputName, std::move(text));
    }
    PopTarget();
  }

  // Each child executed, then its tail text appended; a stopped run appends no more.
  void StepContent(std::size_t top) {
    Frame& frame = frames_[top];
    const std::vector<VoxPrtLXMLInstructionChild>& children = frame.instruction->children;
    if (frame.flag) {
      frame.flag = false;
      Append(frame.target, children[frame.index - 1].tail);
      if (stopped_) return;
    }
    if (frame.index == children.size()) {
      if (frame.ends & Frame::kLiteral) FinishLiteral(frame);
      PopFrame();
      return;
    }
    VoxPrtLXMLInstruction* child = children[frame.index].instruction;
    ++frame.index;
    frame.flag = true;
    Execute(child, frame.current, frame.depth, frame.target);  // may grow frames_
  }

  // Templates applied to node: the stylesheet root's listeners run, as every template lookup
  // reads its children.
  void ApplyTemplates(VoxPrtLXMLNode* node, long depth, int target, bool descended) {
    const int tagId = !node ? -1 : node == walkedNode_ ? walkedTagId_ : program_->Tags().IdOf(node->tag);
    Notify(program_->Root()->element);
    VoxPrtLXMLInstruction* chosen = program_->FindTemplate(tagId);
    const bool merged = chosen && chosen->kind == VoxPrtLXMLInstruction::kTemplate;
    if (!chosen || !EnterApplied(chosen, node, depth, descended, !merged)) return;
    if (merged) {
      BeginContent(chosen, node, depth, target, Frame::kApplication);
    } else {
      Execute(chosen, node, depth, target);
    }
  }

  // A complete select path: node gets the stylesheet root executed, which for an
  // "xsl:stylesheet" root applies templates to it.
  void ApplyRoot(VoxPrtLXMLNode* node, long depth, int target, bool descended) {
    VoxPrtLXMLInstruction* root = program_->Root();
    if (root->kind == VoxPrtLXMLInstruction::kApplyToCurrent) {
      ApplyTemplates(node, depth, target, descended);
      return;
    }
    if (!EnterApplied(root, node, depth, descended, true)) return;
    Execute(root, node, depth, target);
  }

  // Applying instruction to node while the same application is running is recursion without end.
  //
  // While no listener has run, the trees are as they were: the nodes of the running applications
  // then form a chain, each a descendant-or-self of the one before. A node reached by at least one
  // select step lies below all of them, so it cannot be running yet; a node applied again without
  // a step can only be among the applications on top with the same node. Only once a listener
  // may have moved nodes is every application kept in a set.
  // With ownFrame false, the content frame the caller pushes next ends the application.
  bool EnterApplied(VoxPrtLXMLInstruction* instruction, VoxPrtLXMLNode* node, long depth, bool descended,
                    bool ownFrame) {
    const VoxPrtLXMLApplication key{instruction, node};
    bool running = false;
    if (treesMayChange_) {
      running = !applied_.Insert(key);
    } else if (!descended) {
      for (std::size_t i = appliedStack_.size(); i-- > 0 && appliedStack_[i].key.node == node;) {
        if (appliedStack_[i].key.instruction == instruction) running = true;
      }
    }
    if (running) {
      Stop(VoxPrtLXMLTransformStop::kCycle, instruction, node, depth);
      return false;
    }
    appliedStack_.push_back(Application{key, depth});
    if (ownFrame) PushFrame(Frame::kApplied, instruction, node, depth, 0);
    return true;
  }

  void TrackAllApplications() {
    for (const Application& application : appliedStack_) applied_.Insert(application.key);
    treesMayChange_ = true;
  }

  // ---- select paths ----

  // Node reached with steps before index matched: walks on, or applies templates at the end.
  void Reach(VoxPrtLXMLInstruction* instruction, VoxPrtLXMLNode* node, long depth, std::size_t index, int target) {
    VoxPrtXMLAssertTreeLockHeld();
    if (index >= instruction->steps.size()) {
      ApplyRoot(node, depth, target, index > 0);
      return;
    }
    if (node) node->AddRef();
    PushFrame(Frame::kWalk, instruction, node, depth, target).index = index;
  }

  // The children of the walk's node tested against its step, in document order; each match is
  // processed completely before the next child is tested. The walk holds the child it processes
  // and the sibling it will move to, so a listener that removes either cannot free them under
  // it; a removed sibling is not visited.
  void StepWalk(std::size_t top) {
    VoxPrtXMLAssertTreeLockHeld();
    Frame& frame = frames_[top];
    VoxPrtLXMLTagPattern& step = frame.instruction->steps[frame.index];
    VoxPrtLXMLNode* candidate;
    if (!frame.current) {
      // The document level: only the document element can be selected.
      VoxPrtLXMLInstruction* instruction = frame.instruction;
      const std::size_t next = frame.index + 1;
      const int target = frame.target;
      const bool matched = step.Matches(program_->Tags().IdOf(document_->tag), program_->Tags());
      PopFrame();
      if (matched) Reach(instruction, document_, 1, next, target);
      return;
    }
    if (!frame.flag) {
      frame.flag = true;
      Notify(frame.current);
      candidate = frame.current->firstNode;
    } else {
      VoxPrtLXMLNode* node = frame.current;
      if (!frame.sibling) {
        candidate = nullptr;
      } else if (frame.sibling->father == node) {
        candidate = frame.sibling;
      } else if (frame.child->father == node) {
        candidate = frame.child->nextNode;
      } else {
        candidate = nullptr;
      }
      if (frame.sibling) frame.sibling->Release();
      frame.child->Release();
      frame.child = frame.sibling = nullptr;
    }
    VoxPrtLXMLTagTable& tags = program_->Tags();
    int tagId = -1;
    while (candidate && !step.Matches(tagId = tags.IdOf(candidate->tag), tags)) candidate = candidate->nextNode;
    if (!candidate) {
      PopFrame();
      return;
    }
    // Templates are chosen by this tag next, with no caller code in between.
    walkedNode_ = candidate;
    walkedTagId_ = tagId;
    candidate->AddRef();
    frame.child = candidate;
    frame.sibling = candidate->nextNode;
    if (frame.sibling) frame.sibling->AddRef();
    Reach(frame.instruction, candidate, frame.depth + 1, frame.index + 1, frame.target);  // may grow frames_
  }

  // ---- xsl:value-of ----

  void ValueOf(VoxPrtLXMLInstruction& instruction, VoxPrtLXMLNode* current, int target) {
    if (!instruction.runnable || instruction.valueForm == VoxPrtLXMLInstruction::kNoValue) return;
    const std::string& name = instruction.attributeName;
    if (instruction.valueForm == VoxPrtLXMLInstruction::kCurrentAttribute) {
      if (!current) return;
      const VoxPrtLXMLAttr* attr = FindSourceAttr(current, name);
      if (attr) Append(target, attr->value);
      return;
    }
    // The path: the first matching child at each step, from the document level when it began
    // with "/". Each node whose children are read is held while its listeners run.
    HeldRecord node(instruction.fromDocumentLevel ? nullptr : current);
    VoxPrtLXMLTagTable& tags = program_->Tags();
    for (VoxPrtLXMLTagPattern& step : instruction.steps) {
      if (!node.Get()) {
        if (!step.Matches(tags.IdOf(document_->tag), tags)) return;
        node.Reset(document_);
        continue;
      }
      Notify(node.Get());
      VoxPrtLXMLNode* found = node.Get()->firstNode;
      while (found && !step.Matches(tags.IdOf(found->tag), tags)) found = found->nextNode;
      if (!found) return;
      node.Reset(found);
    }
    if (!node.Get()) return;
    const VoxPrtLXMLAttr* attr = FindSourceAttr(node.Get(), name);
    if (attr) Append(target, attr->value);
  }

  // ---- output ----

  int PushTarget(OutputTarget::Kind kind) {
    // Targets are kept for reuse, so that their text buffers are allocated once per depth.
    if (targetCount_ == targets_.size()) targets_.emplace_back();
    OutputTarget& target = targets_[targetCount_];
    target.kind = kind;
    target.sealed = false;
    target.element = nullptr;
    target.text.clear();
    return static_cast<int>(targetCount_++);
  }

  void PopTarget() {
    VoxPrtXMLAssertTreeLockHeld();
    OutputTarget& target = targets_[--targetCount_];
    if (target.element) target.element->Release();
    target.element = nullptr;
    target.attributes.reset();
    if (target.text.capacity() > kKeptTextCapacity) std::string().swap(target.text);
  }

  // Targets an interrupted step left without their frame (an allocation failed between the two).
  void DropTargetsAbove(int index) {
    while (targetCount_ > static_cast<std::size_t>(index) + 1) PopTarget();
  }

  VoxPrtLXMLNode* NewElement(const VoxPrtLXMLInstruction& instruction) {
    std::unique_ptr<VoxPrtLXMLNode, void (*)(VoxPrtLXMLNode*)> element(
        new (arena_) VoxPrtLXMLArenaNode(instruction.outputName),
        [](VoxPrtLXMLNode* record) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) { record->Release(); });
    VoxPrtLXMLAttr* last = nullptr;
    for (const auto& attribute : instruction.outputAttributes) {
      VoxPrtLXMLAttr* const attr = new (arena_) VoxPrtLXMLArenaAttr(attribute.first, attribute.second);
      element->AppendAttrAfter(last, attr);
      last = attr;
    }
    return element.release();
  }

  void Append(int index, const VoxPrtLXMLText& text) {
    if (text.IsEmpty()) return;
    const char* bytes = text.Bytes();
    if (bytes) Append(index, bytes, TextLength(text));
  }

  // A text's length as a C string of it has it: a NUL byte read from XML ends it.
  static std::size_t TextLength(const VoxPrtLXMLText& text) {
    const char* bytes = text.Bytes();
    if (!bytes) return 0;
    const auto length = static_cast<std::size_t>(text.Length());
    const void* nul = std::memchr(bytes, '\0', length);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : length;
  }

  void Append(int index, const char* bytes, std::size_t length) {
    OutputTarget& target = targets_[static_cast<std::size_t>(index)];
    if (length == 0 || target.kind == OutputTarget::kDiscard || target.sealed) return;
    if (length > limits_.maxTextLength || target.text.size() > limits_.maxTextLength - length) {
      Stop(VoxPrtLXMLTransformStop::kTextTooLong);
      return;
    }
    target.text.append(bytes, length);
  }

  // Writes the text gathered for an element after its last child (or as its content).
  void FlushText(OutputTarget& target) {
    if (target.text.empty()) return;
    VoxPrtLXMLNode* element = target.element;
    VoxPrtLXMLText& place = element->LastNode() ? element->LastNode()->nodeContent : element->firstContent;
    if (!place.IsEmpty()) target.text.insert(0, place.Bytes(), static_cast<std::size_t>(place.Length()));
    place = texts_.Make(target.text.data(), target.text.size());
    target.text.clear();
  }

  // The literal element complete: attached to its output parent as its last child.
  void FinishLiteral(Frame& frame) {
    DropTargetsAbove(frame.target);
    OutputTarget& own = targets_[static_cast<std::size_t>(frame.target)];
    if (own.kind != OutputTarget::kElement || !own.element) {
      PopTarget();
      return;
    }
    FlushText(own);
    VoxPrtLXMLNode* element = own.element;
    own.element = nullptr;
    PopTarget();
    OutputTarget& parent = targets_[static_cast<std::size_t>(frame.parentTarget)];
    FlushText(parent);
    parent.element->AdoptNode(element);  // hands over the reference
  }

  void FinishAttribute(Frame& frame) {
    DropTargetsAbove(frame.target);
    OutputTarget& own = targets_[static_cast<std::size_t>(frame.target)];
    if (own.kind != OutputTarget::kValue) {
      PopTarget();
      return;
    }
    VoxPrtLXMLText value = texts_.Make(own.text.data(), own.text.size());
    PopTarget();
    SetAttribute(targets_[static_cast<std::size_t>(frame.parentTarget)], frame.instruction->outputName,
                 std::move(value));
  }

  // As SetAttr: the first attribute of that name gets the value in place, else it is appended.
  // Every name of an output element is interned, so equal names are the same pointer.
  void SetAttribute(OutputTarget& target, const VoxPrtLXMLText& name, VoxPrtLXMLText&& value) {
    constexpr int kIndexFrom = 16;
    VoxPrtLXMLNode* element = target.element;
    const void* key = name.Bytes();
    VoxPrtLXMLAttr* found = nullptr;
    if (target.attributes) {
      auto it = target.attributes->find(key);
      if (it != target.attributes->end()) found = it->second;
    } else {
      int count = 0;
      for (VoxPrtLXMLAttr* attr = element->firstAttr; attr && !found; attr = attr->NextAttr(), ++count) {
        if (attr->name.Bytes() == key) found = attr;
      }
      if (!found && count >= kIndexFrom) {
        target.attributes.reset(new std::unordered_map<const void*, VoxPrtLXMLAttr*>());
        for (VoxPrtLXMLAttr* attr = element->firstAttr; attr; attr = attr->NextAttr()) {
          target.attributes->emplace(attr->name.Bytes(), attr);  // the first of a name wins
          target.lastAttribute = attr;
        }
      }
    }
    if (found) {
      found->value = std::move(value);
      return;
    }
    VoxPrtLXMLAttr* attr = new (arena_) VoxPrtLXMLArenaAttr(name, value);
    if (target.attributes) {
      element->AppendAttrAfter(target.lastAttribute, attr);
      target.lastAttribute = attr;
      target.attributes->emplace(key, attr);
    } else {
      element->AppendAttr(attr);
    }
  }

  // ---- stopping ----

  void Stop(VoxPrtLXMLTransformStop reason) {
    // Where: the innermost template application running.
    if (appliedStack_.empty()) {
      Stop(reason, nullptr, nullptr, 0);
      return;
    }
    const Application& innermost = appliedStack_.back();
    Stop(reason, innermost.key.instruction, innermost.key.node, innermost.depth);
  }

  void Stop(VoxPrtLXMLTransformStop reason, const VoxPrtLXMLInstruction* instruction, const VoxPrtLXMLNode* node,
            long depth) {
    if (stopped_) return;
    stopped_ = true;
    outcome_.stop = reason;
    try {
      outcome_.inTemplate = instruction != nullptr;
      if (instruction) {
        outcome_.templateHasMatch = instruction->hasMatch;
        outcome_.match = instruction->match;
      }
      outcome_.atDocumentLevel = node == nullptr;
      if (node) {
        const char* bytes = node->tag.Bytes();
        outcome_.tag = bytes ? std::string(bytes, static_cast<std::size_t>(node->tag.Length())) : std::string();
      }
      outcome_.depth = depth;
    } catch (const std::bad_alloc&) {
      // The reason is kept; the place may be incomplete.
    }
  }

  // Every step in progress finishes with what it has built: literal elements are attached,
  // attribute values set, gathered text written.
  void Unwind() {
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.type == Frame::kContent && (frame.ends & Frame::kLiteral)) FinishLiteral(frame);
      if (frame.type == Frame::kAttributeEnd) FinishAttribute(frame);
      PopFrame();
    }
    DropTargetsAbove(0);
    if (targetCount_ > 0) FlushText(targets_[0]);
  }

  void DropAll() noexcept {
    VoxPrtXMLAssertTreeLockHeld();
    while (!frames_.empty()) PopFrame();
    while (targetCount_ > 0) PopTarget();
    program_.reset();
    arena_.Close();
  }

  VoxPrtLXMLNode* document_;
  VoxPrtLXMLNode* stylesheetRoot_;
  const VoxPrtLXMLTransformLimits& limits_;
  VoxPrtLXMLTransformOutcome& outcome_;
  std::unique_ptr<VoxPrtLXMLStylesheetProgram> program_;
  std::vector<Frame> frames_;
  static constexpr std::size_t kKeptTextCapacity = 64 * 1024;
  std::vector<OutputTarget> targets_;  // the first targetCount_ are in use
  std::size_t targetCount_ = 0;
  struct Application {
    VoxPrtLXMLApplication key;
    long depth;
  };
  std::vector<Application> appliedStack_;  // the applications running, innermost last
  VoxPrtLXMLApplicationSet applied_;                     // the same, kept once treesMayChange_
  bool treesMayChange_ = false;
  // The last node a walk selected, and its tag's number.
  const VoxPrtLXMLNode* walkedNode_ = nullptr;
  int walkedTagId_ = -1;
  VoxPrtLXMLOutputTextStore texts_;
  VoxPrtLXMLRecordArena arena_;
  bool stopped_ = false;
};

}  // namespace

void VoxPrtLXMLRunTransform(VoxPrtLXMLNode* document, VoxPrtLXMLNode* stylesheet, VoxPrtLXMLNode* output,
                            const VoxPrtLXMLTransformLimits& limits, VoxPrtLXMLTransformOutcome& outcome) {
  outcome = VoxPrtLXMLTransformOutcome();
  try {
    Engine engine(document, stylesheet, output, limits, outcome);
    engine.Run();
  } catch (...) {
    outcome.stop = VoxPrtLXMLTransformStop::kOutOfMemory;
  }
}
