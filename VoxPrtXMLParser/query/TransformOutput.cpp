// A transform run's output targets: elements made, texts gathered and written, attributes set.
#include "TransformOutput.h"

#include <new>
#include <utility>

VoxPrtLXMLTransformOutput::VoxPrtLXMLTransformOutput(VoxPrtLXMLNode* output, std::size_t maxTextLength)
    : maxTextLength_(maxTextLength) {
  Target& target = At(Push(Target::kElement));
  target.element = output;  // nothing can throw after this
  output->AddRef();
  target.attributes.Start(output);
}

int VoxPrtLXMLTransformOutput::Push(Target::Kind kind) {
  if (count_ == targets_.size()) targets_.emplace_back();
  Target& target = targets_[count_];
  target.kind = kind;
  target.sealed = false;
  target.element = nullptr;
  target.text.clear();
  return static_cast<int>(count_++);
}

void VoxPrtLXMLTransformOutput::Pop() noexcept {
  Target& target = targets_[--count_];
  if (target.element) target.element->Release();
  target.element = nullptr;
  target.attributes.Trim();
  if (target.text.capacity() > kKeptTextCapacity) std::string().swap(target.text);
}

void VoxPrtLXMLTransformOutput::DropAbove(int target) noexcept {
  while (count_ > static_cast<std::size_t>(target) + 1) Pop();
}

int VoxPrtLXMLTransformOutput::OpenLiteral(int target, const VoxPrtLXMLInstruction& literal) {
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

// The literal's output element, with the attributes of its compiled record (duplicates merged
// already), appended one after the other.
VoxPrtLXMLNode* VoxPrtLXMLTransformOutput::NewElement(const VoxPrtLXMLInstruction& literal,
                                                      VoxPrtLXMLAttrListBuilder& attributes) {
  VoxPrtLXMLNode* const element = new (arena_) VoxPrtLXMLArenaNode(literal.outputName);
  try {
    attributes.Start(element);
    for (const VoxPrtLXMLAttr* attr = literal.outputElement->firstAttr; attr; attr = attr->NextAttr()) {
      attributes.Add([&] { return new (arena_) VoxPrtLXMLArenaAttr(attr->name, attr->value); });
    }
  } catch (...) {
    attributes.Trim();
    element->Release();
    throw;
  }
  return element;
}

// Every name of an output element is interned, as the builder needs.
void VoxPrtLXMLTransformOutput::SetAttribute(Target& target, const VoxPrtLXMLText& name,
                                             VoxPrtLXMLText&& value) {
  target.attributes.Set(
      name, std::move(value), [this](const VoxPrtLXMLText& attrName, VoxPrtLXMLText&& attrValue) {
        return new (arena_) VoxPrtLXMLArenaAttr(VoxPrtLXMLText(attrName), std::move(attrValue));
      });
}

// Writes the text gathered for an element after its last child (or as its content).
void VoxPrtLXMLTransformOutput::FlushText(Target& target) {
  if (target.text.empty()) return;
  VoxPrtLXMLNode* element = target.element;
  VoxPrtLXMLText& place = element->LastNode() ? element->LastNode()->nodeContent : element->firstContent;
  if (!place.IsEmpty()) target.text.insert(0, place.Bytes(), static_cast<std::size_t>(place.Length()));
  place = texts_.Make(target.text.data(), target.text.size());
  target.text.clear();
}

void VoxPrtLXMLTransformOutput::CloseLiteral(int own, int parent) {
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
  into.element->AdoptNode(element);  // hands over the reference
}

void VoxPrtLXMLTransformOutput::CloseAttribute(int own, int parent, const VoxPrtLXMLText& name) {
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

void VoxPrtLXMLTransformOutput::Finish() {
  DropAbove(0);
  if (count_ > 0) FlushText(At(0));
  arena_.Close();
}

void VoxPrtLXMLTransformOutput::DropAll() noexcept {
  while (count_ > 0) Pop();
  arena_.Close();
}
