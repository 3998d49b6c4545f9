// VoxPrtLXMLTransformOutput: what a transform run builds — the output elements under
// construction, the attribute values being computed, and the text each has gathered.
#ifndef VOXPRT_QUERY_TRANSFORM_OUTPUT_H
#define VOXPRT_QUERY_TRANSFORM_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "AttributeListBuilder.h"
#include "ElementRecord.h"
#include "GatheredText.h"
#include "OutputTextStore.h"
#include "RecordArena.h"
#include "RecordBuilder.h"
#include "StylesheetProgram.h"

// Output goes to targets on a stack, by index, the output element the run fills at 0. An element
// under construction gathers the text that follows its last child and writes it once, when the
// element gains its next child or is complete; nobody else can reach it meanwhile. An
// "xsl:attribute" value gathers text until the first element produced inside it; what follows,
// and what elements produced inside it contain, is dropped (into a discarding target).
//
// A target a step pushed before it could push its frame (an allocation failed between the two)
// is dropped when the target below it closes. Output records come from an arena of the run's
// own, texts from shared chunks. Tree lock held throughout; std::bad_alloc is thrown where an
// allocation fails, with what is attached staying attached and the rest held by the targets
// until DropAll.
class VoxPrtLXMLTransformOutput {
 public:
  // output: the element target 0 fills, held from now on. maxTextLength: the longest text any
  // target may gather.
  VoxPrtLXMLTransformOutput(VoxPrtLXMLNode* output, std::size_t maxTextLength);
  ~VoxPrtLXMLTransformOutput() { DropAll(); }
  VoxPrtLXMLTransformOutput(const VoxPrtLXMLTransformOutput&) = delete;
  VoxPrtLXMLTransformOutput& operator=(const VoxPrtLXMLTransformOutput&) = delete;

  bool IsElement(int target) const { return At(target).kind == Target::kElement; }

  // The target of a literal element executed into target: a new element made from literal when
  // target is an element; otherwise one that discards, and target's value ends there.
  int OpenLiteral(int target, const VoxPrtLXMLInstruction& literal);
  // The target of an "xsl:attribute" executed into target: a value when target is an element,
  // else one that discards.
  int OpenAttribute(int target) { return Push(IsElement(target) ? Target::kValue : Target::kDiscard); }

  // Appends the text (as a C string of it reads: a NUL byte read from XML ends it) to what
  // target gathers. False, with nothing appended, when that would be longer than allowed.
  bool Append(int target, const VoxPrtLXMLTextView& text) {
    if (text.IsEmpty()) return true;
    const char* bytes = text.Bytes();
    return !bytes || Append(target, bytes, TextLength(text));
  }
  bool Append(int target, const char* bytes, std::size_t length) {
    Target& at = At(target);
    if (length == 0 || at.kind == Target::kDiscard || at.sealed) return true;
    if (length > maxTextLength_ || at.text.size() > maxTextLength_ - length) return false;
    at.text.append(bytes, length);
    return true;
  }

  // Sets the attribute name (interned) of target's element to a copy of the bytes, as SetAttr
  // does.
  void SetAttribute(int target, const VoxPrtLXMLText& name, const char* bytes, std::size_t length) {
    SetAttribute(At(target), name, texts_.Make(bytes, length));
  }

  // The literal element of own complete: attached to parent's element as its last child. Pops
  // own and what is above it.
  void CloseLiteral(int own, int parent);
  // The value gathered in own complete: set as attribute name of parent's element. Pops own and
  // what is above it.
  void CloseAttribute(int own, int parent, const VoxPrtLXMLText& name);
  // Pops every target above the output element and writes the text the output element gathered.
  void Finish();
  // Lets go of every target; what is attached stays. Then no record is made any more.
  void DropAll() noexcept;

  // A text's length as a C string of it has it: a NUL byte read from XML ends it.
  static std::size_t TextLength(const VoxPrtLXMLTextView& text) {
    const char* bytes = text.Bytes();
    if (!bytes) return 0;
    const auto length = static_cast<std::size_t>(text.Length());
    // A slice the reader made holds no NUL: it reads a text up to its first NUL and writes its
    // own only after the slices it ends. Those are most texts a run appends, source values and
    // the stylesheet's literal text alike.
    const VoxPrtLXMLBuffer* buffer = text.SliceBuffer();
    if (buffer && buffer->slicesEndInPlace) return length;
    const void* nul = std::memchr(bytes, '\0', length);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : length;
  }

 private:
  struct Target {
    enum Kind : std::uint8_t { kElement, kValue, kDiscard };
    Kind kind = kDiscard;
    bool sealed = false;                // kValue: an element was produced inside
    VoxPrtLXMLNode* element = nullptr;  // kElement: held until attached
    VoxPrtLXMLGatheredText text;
    VoxPrtLXMLAttrListBuilder attributes;  // kElement, once element is set
  };
  // Targets are kept for reuse, so that their text buffers are allocated once per depth; a
  // buffer larger than this is given back when its target is popped.
  static constexpr std::size_t kKeptTextCapacity = 64 * 1024;

  Target& At(int target) { return targets_[static_cast<std::size_t>(target)]; }
  const Target& At(int target) const { return targets_[static_cast<std::size_t>(target)]; }
  int Push(Target::Kind kind);
  void Pop() noexcept;
  void DropAbove(int target) noexcept;
  VoxPrtLXMLNode* NewElement(const VoxPrtLXMLInstruction& literal, VoxPrtLXMLAttrListBuilder& attributes);
  void SetAttribute(Target& target, const VoxPrtLXMLText& name, VoxPrtLXMLText&& value);
  void FlushText(Target& target);

  const std::size_t maxTextLength_;
  std::vector<Target> targets_;  // the first count_ are in use
  std::size_t count_ = 0;
  VoxPrtLXMLOutputTextStore texts_;
  VoxPrtLXMLRecordArena arena_;
};

// The steps made for every output element, inline for the engine.

inline int VoxPrtLXMLTransformOutput::Push(Target::Kind kind) {
  if (count_ == targets_.size()) targets_.emplace_back();
  Target& target = targets_[count_];
  target.kind = kind;
  target.sealed = false;
  target.element = nullptr;
  target.text.clear();
  return static_cast<int>(count_++);
}

inline void VoxPrtLXMLTransformOutput::Pop() noexcept {
  VoxPrtXMLAssertTreeLockHeld();  // the transform holds it throughout
  Target& target = targets_[--count_];
  if (target.element) target.element->Release();
  target.element = nullptr;
  target.attributes.Trim();
  if (target.text.capacity() > kKeptTextCapacity) target.text.reset();
}

inline void VoxPrtLXMLTransformOutput::DropAbove(int target) noexcept {
  while (count_ > static_cast<std::size_t>(target) + 1) Pop();
}

inline int VoxPrtLXMLTransformOutput::OpenLiteral(int target, const VoxPrtLXMLInstruction& literal) {
  if (!IsElement(target)) {
    // An element produced inside an attribute value ends the value; it is itself dropped.
    At(target).sealed = true;
    return Push(Target::kDiscard);
  }
  const int own = Push(Target::kElement);
  Target& made = At(own);
  made.element = NewElement(literal, made.attributes);
  return own;
}

// Every name of an output element is interned, as the builder needs.
inline void VoxPrtLXMLTransformOutput::SetAttribute(Target& target, const VoxPrtLXMLText& name,
                                                    VoxPrtLXMLText&& value) {
  target.attributes.Set(
      name, std::move(value), [this](const VoxPrtLXMLText& attrName, VoxPrtLXMLText&& attrValue) {
        return new (arena_) VoxPrtLXMLArenaAttr(VoxPrtLXMLText(attrName), std::move(attrValue));
      });
}

// Writes the text gathered for an element after its last child (or as its content).
inline void VoxPrtLXMLTransformOutput::FlushText(Target& target) {
  if (target.text.empty()) return;
  VoxPrtLXMLNode* element = target.element;
  VoxPrtLXMLText& place = VoxPrtLXMLRecordBuilder::WholeTextAfterLast(element);
  if (!place.IsEmpty()) target.text.prepend(place.Bytes(), static_cast<std::size_t>(place.Length()));
  place = texts_.Make(target.text.data(), target.text.size());
  target.text.clear();
}

inline void VoxPrtLXMLTransformOutput::CloseLiteral(int own, int parent) {
  DropAbove(own);
  Target& made = At(own);
  if (made.kind != Target::kElement || !made.element) {
    Pop();
    return;
  }
  // Both texts first: once the element leaves its target nothing may throw, or it would leak.
  Target& into = At(parent);
  FlushText(made);
  FlushText(into);
  VoxPrtLXMLNode* element = made.element;
  made.element = nullptr;
  Pop();
  VoxPrtLXMLRecordBuilder::AdoptNode(into.element, element);  // hands over the reference
}

inline void VoxPrtLXMLTransformOutput::CloseAttribute(int own, int parent, const VoxPrtLXMLText& name) {
  DropAbove(own);
  Target& value = At(own);
  if (value.kind != Target::kValue) {
    Pop();
    return;
  }
  VoxPrtLXMLText text = texts_.Make(value.text.data(), value.text.size());
  Pop();
  SetAttribute(At(parent), name, std::move(text));
}

#endif
