// The frames of a transform run's explicit stack, one type per kind of work under way.
#ifndef VOXPRT_QUERY_TRANSFORM_FRAMES_H
#define VOXPRT_QUERY_TRANSFORM_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "ChildWalk.h"
#include "StylesheetProgram.h"

// Targets are output targets (VoxPrtLXMLTransformOutput) by index; depths are those of the
// current node (1 for the document element, 0 at the document level). A frame holds no reference
// on its current node unless it says so: the select frame below it holds that node.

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
// will move to, so a listener that takes either out cannot free them under it. Plain data, as
// the other frames are, so that frames move as bytes: whoever pops the frame calls Release.
struct VoxPrtLXMLSelectFrame {
  VoxPrtLXMLInstruction* instruction;
  VoxPrtLXMLNode* node;  // held from Hold on; never null: the document level needs no walk
  long depth;
  std::size_t step;
  int target;
  VoxPrtLXMLChildWalk walk{};  // counted

  // Takes the frame's reference on node (once the frame is in place, so that it is given back).
  void Hold() const noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) { node->AddRef(); }
  // Gives back every reference the frame holds.
  void Release() noexcept VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    walk.Drop(true);
    node->Release();
  }

  // No child taken yet: node's listeners are still to run.
  bool AtStart() const noexcept { return walk.taken == nullptr; }

  // Takes the next child the step matches, in a child cursor's order (see ChildWalk.h), and
  // gives its tag's number in tags; null when the walk is over. May throw std::bad_alloc (a tag
  // or a result met for the first time), with the walk as it was.
  VoxPrtLXMLNode* TakeNextMatch(VoxPrtLXMLTagTable& tags, int& tagId) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    VoxPrtLXMLTagPattern& pattern = instruction->steps[step];
    VoxPrtLXMLNode* child = walk.NextByCursor(node);
    while (child && !pattern.Matches(tagId = tags.IdOf(child->Tag()), tags)) child = child->Next();
    if (child) walk.TakeByCursor(child);
    return child;
  }
};

// The kinds in the order of the variant's alternatives, for switching on its index.
enum VoxPrtLXMLFrameKind : std::size_t { kContentFrame, kAttributeFrame, kApplicationFrame, kSelectFrame };
using VoxPrtLXMLTransformFrame = std::variant<VoxPrtLXMLContentFrame, VoxPrtLXMLAttributeFrame,
                                              VoxPrtLXMLApplicationFrame, VoxPrtLXMLSelectFrame>;
static_assert(std::is_same<std::variant_alternative_t<kSelectFrame, VoxPrtLXMLTransformFrame>,
                           VoxPrtLXMLSelectFrame>::value,
              "the kinds follow the alternatives");
static_assert(std::is_trivially_copyable<VoxPrtLXMLTransformFrame>::value, "frames move as bytes");

#endif
