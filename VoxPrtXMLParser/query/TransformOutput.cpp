// A transform run's output: the targets begun and finished, and the elements made for literals.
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

// The literal's output element, with the attributes of its compiled record (duplicates merged
// already), appended one after the other.
VoxPrtLXMLNode* VoxPrtLXMLTransformOutput::NewElement(const VoxPrtLXMLInstruction& literal,
                                                      VoxPrtLXMLAttrListBuilder& attributes) {
  VoxPrtLXMLNode* const element = new (arena_) VoxPrtLXMLArenaNode(literal.outputName);
  try {
    attributes.Start(element);
    for (const VoxPrtLXMLAttr* attr = literal.outputElement->FirstAttr(); attr; attr = attr->NextAttr()) {
      attributes.Add([&] {
        return new (arena_)
            VoxPrtLXMLArenaAttr(VoxPrtLXMLText::Share(attr->Name()), VoxPrtLXMLText::Share(attr->Value()));
      });
    }
  } catch (...) {
    attributes.Trim();
    element->Release();
    throw;
  }
  return element;
}

// The transform holds the tree lock throughout; the analysis cannot follow
// it into every member.
void VoxPrtLXMLTransformOutput::Finish() {
  VoxPrtXMLAssertTreeLockHeld();
  DropAbove(0);
  if (count_ > 0) FlushText(At(0));
  arena_.Close();
  // The output's records are kept for later runs as a read's are.
  VoxPrtLXMLRecordArena::NoteRead(arena_.ChunksTaken());
}

void VoxPrtLXMLTransformOutput::DropAll() noexcept {
  VoxPrtXMLAssertTreeLockHeld();
  while (count_ > 0) Pop();
  arena_.Close();
}
