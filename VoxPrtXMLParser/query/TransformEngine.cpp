// The transform engine: instructions, template applications and select walks on an explicit
// stack of frames, so that any nesting of templates, literal elements and documents runs in
// constant call depth.
#include "TransformEngine.h"

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "RunningApplications.h"
#include "SourceReading.h"
#include "StylesheetProgram.h"
#include "TransformFrames.h"
#include "TransformOutput.h"

namespace {

class Engine {
 public:
  Engine(VoxPrtLXMLNode* document, VoxPrtLXMLNode* stylesheet, VoxPrtLXMLNode* output,
         const VoxPrtLXMLTransformLimits& limits, VoxPrtLXMLTransformOutcome& outcome)
      : document_(document),
        stylesheetRoot_(stylesheet),
        limits_(limits),
        outcome_(outcome),
        output_(output, limits.maxTextLength) {
    frames_.reserve(256);
  }
  ~Engine() { DropAll(); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine lives inside one transform, which holds the tree lock
  // throughout; the analysis cannot follow the lock into each member, so the
  // members that need it assert it.
  void Run() {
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
    } catch (...) {
      // Not even the output so far can be completed: what is attached stays, the rest goes.
      if (outcome_.stop == VoxPrtLXMLTransformStop::kNone) outcome_.stop = VoxPrtLXMLTransformStop::kOutOfMemory;
      DropAll();
    }
  }

 private:
  using ContentFrame = VoxPrtLXMLContentFrame;

  // Runs element's listeners, as reading its children through GetFirstNode does. From the first
  // listener on, the trees may change in any way under the run.
  void Notify(VoxPrtLXMLNode* element) {
    VoxPrtXMLAssertTreeLockHeld();  // the transform holds it throughout
    if (!element->HasListeners()) return;
    applications_.NoteTreesMayChange();
    walkedNode_ = nullptr;
    element->NotifyAndGetFirstNode();
  }

  // Appends to target; a text too long for it stops the run.
  void Append(int target, const VoxPrtLXMLTextView& text) {
    if (!output_.Append(target, text)) Stop(VoxPrtLXMLTransformStop::kTextTooLong);
  }

  // ---- frames ----

  void PopFrame() noexcept {
    VoxPrtXMLAssertTreeLockHeld();
    VoxPrtLXMLTransformFrame& frame = frames_.back();
    switch (frame.index()) {
      case kContentFrame:
        if (std::get<ContentFrame>(frame).ends == ContentFrame::kApplication) applications_.Leave();
        break;
      case kApplicationFrame:
        applications_.Leave();
        break;
      case kSelectFrame:
        std::get<VoxPrtLXMLSelectFrame>(frame).Release();
        break;
    }
    frames_.pop_back();
  }

  void Step() {
    VoxPrtLXMLTransformFrame& frame = frames_.back();
    switch (frame.index()) {
      case kContentFrame:
        Step(std::get<ContentFrame>(frame));
        return;
      case kAttributeFrame:
        Step(std::get<VoxPrtLXMLAttributeFrame>(frame));
        return;
      case kApplicationFrame:
        PopFrame();
        return;
      case kSelectFrame:
        Step(std::get<VoxPrtLXMLSelectFrame>(frame));
        return;
    }
  }

  // Each child executed, then its tail text appended; a stopped run appends no more.
  void Step(ContentFrame& frame) {
    const std::vector<VoxPrtLXMLInstructionChild>& children = frame.instruction->children;
    if (frame.tailDue) {
      frame.tailDue = false;
      Append(frame.target, children[frame.next - 1].tail);
      if (stopped_) return;
    }
    if (frame.next == children.size()) {
      if (frame.ends == ContentFrame::kLiteral) output_.CloseLiteral(frame.target, frame.parentTarget);
      PopFrame();
      return;
    }
    VoxPrtLXMLInstruction* child = children[frame.next].instruction;
    ++frame.next;
    frame.tailDue = true;
    Execute(child, frame.current, frame.depth, frame.target);  // may grow frames_
  }

  void Step(VoxPrtLXMLAttributeFrame& frame) {
    output_.CloseAttribute(frame.target, frame.parentTarget, frame.instruction->outputName);
    PopFrame();
  }

  // The next child the step matches is processed; the walk ends when there is none.
  void Step(VoxPrtLXMLSelectFrame& walk) {
    VoxPrtXMLAssertTreeLockHeld();
    if (walk.AtStart()) Notify(walk.node);
    int tagId = -1;
    VoxPrtLXMLNode* const child = walk.TakeNextMatch(program_->Tags(), tagId);
    if (!child) {
      PopFrame();
      return;
    }
    // Templates are chosen by this tag next, with no caller code in between.
    walkedNode_ = child;
    walkedTagId_ = tagId;
    Reach(walk.instruction, child, walk.depth + 1, walk.step + 1, walk.target);  // may grow frames_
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
      case VoxPrtLXMLInstruction::kAttribute:
        if (instruction->runnable) ExecuteAttribute(instruction, current, depth, target);
        return;
      case VoxPrtLXMLInstruction::kValueOf:
        ValueOf(*instruction, current, target);
        return;
      case VoxPrtLXMLInstruction::kTemplate:
        BeginContent(ContentFrame{instruction, current, depth, target, target, ContentFrame::kNothing});
        return;
      case VoxPrtLXMLInstruction::kLiteral: {
        const int own = output_.OpenLiteral(target, *instruction);
        BeginContent(ContentFrame{instruction, current, depth, own, target, ContentFrame::kLiteral});
        return;
      }
    }
  }

  // The frame first, so that what ends with it is done however the rest goes.
  void BeginContent(const ContentFrame& content) {
    frames_.emplace_back(content);
    VoxPrtLXMLInstruction& instruction = *content.instruction;
    if (!instruction.contentTextRead) program_->ReadContentText(instruction);
    Append(content.target, instruction.contentText);
    Notify(instruction.element);
    if (!instruction.childrenRead) program_->ReadChildren(instruction);
  }

  void ExecuteAttribute(VoxPrtLXMLInstruction* instruction, VoxPrtLXMLNode* current, long depth, int target) {
    if (output_.IsElement(target) && current && instruction->childrenRead &&
        CopiesOneAttribute(*instruction)) {
      CopyOneAttribute(*instruction, current, target);
      return;
    }
    const int own = output_.OpenAttribute(target);
    if (instruction->childrenRead && instruction->valuesOnly) {
      ComputeValueInPlace(*instruction, current, own, target);
      return;
    }
    frames_.emplace_back(VoxPrtLXMLAttributeFrame{instruction, own, target});
    BeginContent(ContentFrame{instruction, current, depth, own, own, ContentFrame::kNothing});
    if (instruction->valuesOnly) RunValuesInPlace(current);
  }

  // The content frame just pushed holds nothing but "xsl:value-of" children (the usual
  // "xsl:attribute"): run it and the attribute frame below it to their end here, with no frames
  // per child.
  void RunValuesInPlace(VoxPrtLXMLNode* current) {
    if (stopped_) return;
    const ContentFrame content = std::get<ContentFrame>(frames_.back());
    for (VoxPrtLXMLInstructionChild& child : content.instruction->children) {
      ValueOf(*child.instruction, current, content.target);
      Append(content.target, child.tail);
      if (stopped_) return;
    }
    frames_.pop_back();  // ends nothing but the content
    Step(std::get<VoxPrtLXMLAttributeFrame>(frames_.back()));
  }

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
    const VoxPrtLXMLAttr* attr =
        VoxPrtLXMLFindSourceAttr(current, instruction.children[0].instruction->attributeName);
    const VoxPrtLXMLTextView value = attr ? attr->Value() : VoxPrtLXMLTextView();
    const std::size_t length = VoxPrtLXMLTransformOutput::TextLength(value);
    const bool fits = length <= limits_.maxTextLength;
    if (!fits) Stop(VoxPrtLXMLTransformStop::kTextTooLong);  // set empty, as a value cut there would be
    output_.SetAttribute(target, instruction.outputName, value.Bytes(), fits ? length : 0);
  }

  // An "xsl:attribute" whose children (read before) are all "xsl:value-of": the steps of
  // BeginContent and of its content frame, with no frame at all.
  void ComputeValueInPlace(VoxPrtLXMLInstruction& instruction, VoxPrtLXMLNode* current, int own, int parent) {
    Append(own, instruction.contentText);
    Notify(instruction.element);
    for (VoxPrtLXMLInstructionChild& child : instruction.children) {
      if (stopped_) break;
      ValueOf(*child.instruction, current, own);
      Append(own, child.tail);
    }
    output_.CloseAttribute(own, parent, instruction.outputName);
  }

  void ValueOf(VoxPrtLXMLInstruction& instruction, VoxPrtLXMLNode* current, int target) {
    if (!instruction.runnable || instruction.valueForm == VoxPrtLXMLInstruction::kNoValue) return;
    if (instruction.valueForm == VoxPrtLXMLInstruction::kCurrentAttribute) {
      if (!current) return;
      const VoxPrtLXMLAttr* attr = VoxPrtLXMLFindSourceAttr(current, instruction.attributeName);
      if (attr) Append(target, attr->Value());
      return;
    }
    // The path: from the document level when it began with "/".
    const VoxPrtLXMLNodeHold node =
        VoxPrtLXMLFollowPath(instruction.fromDocumentLevel ? nullptr : current, document_, instruction.steps,
                             program_->Tags(), [this](VoxPrtLXMLNode* element) { Notify(element); });
    if (!node.Get()) return;
    const VoxPrtLXMLAttr* attr = VoxPrtLXMLFindSourceAttr(node.Get(), instruction.attributeName);
    if (attr) Append(target, attr->Value());
  }

  // ---- template applications ----

  // Templates applied to node: the stylesheet root's listeners run, as every template lookup
  // reads its children.
  void ApplyTemplates(VoxPrtLXMLNode* node, long depth, int target, bool descended) {
    const int tagId = !node ? -1 : node == walkedNode_ ? walkedTagId_ : program_->Tags().IdOf(node->Tag());
    Notify(program_->Root()->element);
    VoxPrtLXMLInstruction* chosen = program_->FindTemplate(tagId);
    if (!chosen || !EnterApplication(chosen, node, depth, descended)) return;
    if (chosen->kind == VoxPrtLXMLInstruction::kTemplate) {
      BeginContent(ContentFrame{chosen, node, depth, target, target, ContentFrame::kApplication});
    } else {
      frames_.emplace_back(VoxPrtLXMLApplicationFrame{});
      Execute(chosen, node, depth, target);
    }
  }

  // Node reached with the select steps before index matched: walks on, or, the path complete,
  // gets the stylesheet root executed, which for an "xsl:stylesheet" root applies templates to it.
  void Reach(VoxPrtLXMLInstruction* instruction, VoxPrtLXMLNode* node, long depth, std::size_t index,
             int target) {
    VoxPrtXMLAssertTreeLockHeld();
    if (index < instruction->steps.size()) {
      if (node) {
        frames_.emplace_back(VoxPrtLXMLSelectFrame{instruction, node, depth, index, target});
        std::get<VoxPrtLXMLSelectFrame>(frames_.back()).Hold();
      } else if (instruction->steps[index].Matches(program_->Tags().IdOf(document_->Tag()),
                                                   program_->Tags())) {
        // The document level: only the document element can be selected.
        Reach(instruction, document_, 1, index + 1, target);
      }
      return;
    }
    VoxPrtLXMLInstruction* root = program_->Root();
    if (root->kind == VoxPrtLXMLInstruction::kApplyToCurrent) {
      ApplyTemplates(node, depth, target, index > 0);
      return;
    }
    if (!EnterApplication(root, node, depth, index > 0)) return;
    frames_.emplace_back(VoxPrtLXMLApplicationFrame{});
    Execute(root, node, depth, target);
  }

  // False, with the run stopped, when the same application is running already.
  bool EnterApplication(VoxPrtLXMLInstruction* instruction, VoxPrtLXMLNode* node, long depth,
                        bool descended) {
    const VoxPrtLXMLApplication key{instruction, node};
    if (applications_.IsRunning(key, descended)) {
      Stop(VoxPrtLXMLTransformStop::kCycle, instruction, node, depth);
      return false;
    }
    applications_.Enter(key, depth);
    return true;
  }

  // ---- stopping ----

  // Stops where the innermost template application runs.
  void Stop(VoxPrtLXMLTransformStop reason) {
    const VoxPrtLXMLRunningApplications::Running* innermost = applications_.Innermost();
    if (!innermost) {
      Stop(reason, nullptr, nullptr, 0);
      return;
    }
    Stop(reason, innermost->key.instruction, innermost->key.node, innermost->depth);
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
        const char* bytes = node->Tag().Bytes();
        outcome_.tag =
            bytes ? std::string(bytes, static_cast<std::size_t>(node->Tag().Length())) : std::string();
      }
      outcome_.depth = depth;
    } catch (const std::bad_alloc&) {
      // The reason is kept; the place may be incomplete.
    }
  }

  // Every step under way finishes with what it has built: literal elements are attached,
  // attribute values set, gathered text written.
  void Unwind() {
    while (!frames_.empty()) {
      VoxPrtLXMLTransformFrame& frame = frames_.back();
      if (const ContentFrame* content = std::get_if<ContentFrame>(&frame)) {
        if (content->ends == ContentFrame::kLiteral) {
          output_.CloseLiteral(content->target, content->parentTarget);
        }
      } else if (const auto* attribute = std::get_if<VoxPrtLXMLAttributeFrame>(&frame)) {
        output_.CloseAttribute(attribute->target, attribute->parentTarget,
                               attribute->instruction->outputName);
      }
      PopFrame();
    }
    output_.Finish();
  }

  void DropAll() noexcept {
    while (!frames_.empty()) PopFrame();
    output_.DropAll();
    program_.reset();
  }

  VoxPrtLXMLNode* document_;
  VoxPrtLXMLNode* stylesheetRoot_;
  const VoxPrtLXMLTransformLimits& limits_;
  VoxPrtLXMLTransformOutcome& outcome_;
  std::unique_ptr<VoxPrtLXMLStylesheetProgram> program_;
  std::vector<VoxPrtLXMLTransformFrame> frames_;
  VoxPrtLXMLTransformOutput output_;
  VoxPrtLXMLRunningApplications applications_;
  // The last node a walk selected, and its tag's number.
  const VoxPrtLXMLNode* walkedNode_ = nullptr;
  int walkedTagId_ = -1;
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
