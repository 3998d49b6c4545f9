// The frames of a transform run's explicit stack, one type per kind of work under way.
#ifndef VOXPRT_QUERY_TRANSFORM_FRAMES_H
#define VOXPRT_QUERY_TRANSFORM_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

#include "ChildWalk.h"
#include "StylesheetProgram.h"

// Targets are output targets (VoxPrtLXMLTransformOutput) by index; depths are those of the
// current node (1 for the document element, 0 at the document level). A frame holds no reference
// on its current node unless it says so: the walk below it holds that node.

// The content of an instruction being instantiated into target: each child executed, then its
// tail text appended.
struct VoxPrtLXMLContentFrame {
  // What else ends with the content.
  enum Ends : std::uint8_t {
    kNothing,
    kLiteral,      // the literal element it fills, in target, is attached to parentTarget's
    kApplication,  // the template application it runs
  };

  VoxPrtLXMLInstruction* instruction;
  VoxPrtLXMLNode* current;
  long depth;
  int target;
  int parentTarget;
  Ends ends;
  bool tailDue = false;  // the tail text of the child executed last is still to be appended
  std::size_t next = 0;  // the child to execute next
};

// An "xsl:attribute" whose value is being computed into target, by the content frame above it;
// at its end the value is set on parentTarget's element.
struct VoxPrtLXMLAttributeFrame {
  VoxPrtLXMLInstruction* instruction;
  int target;
  int parentTarget;
};

// A template application begun without a content frame of its own (the stylesheet root executed
// for a node): the application ends with this frame.
struct VoxPrtLXMLApplicationFrame {};

// One step of an "xsl:apply-templates" select path walked over node's children, in document
// order; each child the step matches is processed completely (by the frames above) before the
// next is tested. Holds node, and through its walk the child it processes and the sibling it
// will move to, so a listener that takes either out cannot free them under it.
class VoxPrtLXMLSelectFrame {
 public:
  VoxPrtLXMLSelectFrame(VoxPrtLXMLInstruction* selecting, VoxPrtLXMLNode* walked, long walkedDepth,
                        std::size_t stepIndex, int outputTarget) noexcept
      : instruction(selecting), node(walked), depth(walkedDepth), step(stepIndex), target(outputTarget) {}
  VoxPrtLXMLSelectFrame(VoxPrtLXMLSelectFrame&& other) noexcept
      : instruction(other.instruction),
        node(std::move(other.node)),
        depth(other.depth),
        step(other.step),
        target(other.target),
        walk_(other.walk_) {
    other.walk_ = VoxPrtLXMLChildWalk{};
  }
  VoxPrtLXMLSelectFrame& operator=(VoxPrtLXMLSelectFrame&&) = delete;
  ~VoxPrtLXMLSelectFrame() { walk_.Drop(true); }

  // No child taken yet: node's listeners are still to run.
  bool AtStart() const noexcept { return walk_.taken == nullptr; }

  // Takes the next child the step matches, in a child cursor's order (see ChildWalk.h), and
  // gives its tag's number in tags; null when the walk is over. May throw std::bad_alloc (a tag
  // or a result met for the first time), with the walk as it was.
  VoxPrtLXMLNode* TakeNextMatch(VoxPrtLXMLTagTable& tags, int& tagId) {
    VoxPrtLXMLTagPattern& pattern = instruction->steps[step];
    VoxPrtLXMLNode* const parent = node.Get();
    VoxPrtLXMLNode* child = walk_.NextByCursor(parent);
    while (child && !pattern.Matches(tagId = tags.IdOf(child->tag), tags)) child = child->nextNode;
    if (child) walk_.Take(child, true);
    return child;
  }

  VoxPrtLXMLInstruction* instruction;
  VoxPrtLXMLNodeHold node;  // never null: the document level needs no walk
  long depth;
  std::size_t step;
  int target;

 private:
  VoxPrtLXMLChildWalk walk_;
};

using VoxPrtLXMLTransformFrame = std::variant<VoxPrtLXMLContentFrame, VoxPrtLXMLAttributeFrame,
                                              VoxPrtLXMLApplicationFrame, VoxPrtLXMLSelectFrame>;

#endif
