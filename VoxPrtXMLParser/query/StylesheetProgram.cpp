// The stylesheet read once per transform run: instructions, their paths and names, templates by tag.
#include "StylesheetProgram.h"

#include <cstring>
#include <utility>

#include "AllocationFailure.h"
#include "AttributeListBuilder.h"
#include "VoxList.h"
#include "VoxPrtXMLFunctions.h"

namespace {

// A view without bytes gives the empty string. The length is passed on, so a NUL byte inside the
// view is kept here and cuts the text only where a caller goes through c_str().
std::string CopyOf(const VoxPrtLXMLTextView& text) {
  const char* bytes = text.Bytes();
  return bytes ? std::string(bytes, static_cast<std::size_t>(text.Length())) : std::string();
}

// The value of the first attribute named name, as GetAttr finds it; false when there is none.
bool ReadAttribute(const VoxPrtLXMLNode* element, const char* name, std::string& value) {
  const VoxPrtLXMLAttr* attr = element->FindAttr(VoxPrtLXMLText::BuildFromPointer(name));
  if (!attr) return false;
  value = CopyOf(attr->Value());
  return true;
}

// The non-empty pieces of text between separators, as the three-argument VoxSplitString gives them.
// Throws std::bad_alloc when the split ran out of memory: its empty answer would read as a path
// with no step.
std::vector<std::string> Split(const std::string& text, const char* separator) {
  VoxListValVoxString pieces;
  // Must exist before the split starts: VoxSplitString catches its own std::bad_alloc and answers
  // with an empty list, and Check turns the failure noted meanwhile back into an exception.
  const VoxPrtLXMLAllocationWatch watch;
  VoxSplitString(text.c_str(), pieces, separator);
  watch.Check();
  std::vector<std::string> result;
  result.reserve(static_cast<std::size_t>(pieces.Size()));
  // List positions count from 1. "a//b" split at "/" arrives here as "a" and "b".
  for (int i = 1; i <= pieces.Size(); ++i) result.emplace_back(static_cast<const char*>(pieces[i]));
  return result;
}

std::vector<VoxPrtLXMLTagPattern> Patterns(const std::vector<std::string>& steps) {
  std::vector<VoxPrtLXMLTagPattern> patterns;
  patterns.reserve(steps.size());
  for (const std::string& step : steps) patterns.emplace_back(step);
  return patterns;
}

// Tags are short: eight bytes at a time, the last word overlapping the one before.
std::uint64_t HashBytes(const char* bytes, std::size_t length) {
  // The length is mixed in because leading NUL bytes leave the word of a short tag unchanged.
  std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ length;
  std::uint64_t word = 0;
  if (length < 8) {
    for (std::size_t i = 0; i < length; ++i) word = (word << 8) | static_cast<unsigned char>(bytes[i]);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
  } else {
    for (std::size_t at = 0; at + 8 <= length; at += 8) {
      std::memcpy(&word, bytes + at, 8);
      hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    }
    // Covers the tail without a byte loop: for 11 bytes the loop took bytes 0 to 7 and this word
    // takes 3 to 10. With a multiple of eight it repeats the last word, which does no harm.
    std::memcpy(&word, bytes + length - 8, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
  }
  // Slots are picked by the low bits alone, so the high half is folded into them.
  return hash ^ (hash >> 32);
}

}  // namespace

// ---- tags ----

VoxPrtLXMLTagTable::VoxPrtLXMLTagTable() : slots_(64, 0) {}

// Gives each distinct spelling a small id, counted from 0 in order of first sight, so that
// patterns and templates can keep their answers in plain arrays. A slot holds id + 1, with 0 for a
// free one; a taken slot sends the probe to the next, wrapping at the end.
int VoxPrtLXMLTagTable::IdOf(const VoxPrtLXMLTextView& tag) {
  const char* bytes = tag.Bytes();
  const std::size_t length = bytes ? static_cast<std::size_t>(tag.Length()) : 0;
  if (!bytes) bytes = "";
  const std::uint64_t hash = HashBytes(bytes, length);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    const std::int32_t entry = slots_[slot];
    // A free slot proves the tag is new, since an insertion takes the first free slot on the same
    // probe path.
    if (entry == 0) break;
    const std::size_t id = static_cast<std::size_t>(entry - 1);
    if (hashes_[id] == hash && spellings_[id].size() == length &&
        std::memcmp(spellings_[id].data(), bytes, length) == 0) {
      return entry - 1;
    }
  }
  spellings_.emplace_back(bytes, length);
  hashes_.push_back(hash);
  // At most half the slots are ever taken, so each probe meets a free one and ends. With 64 slots
  // the 33rd tag (66 > 64) doubles them to 128, and Grow places the new tag along with the old
  // ones.
  if (spellings_.size() * 2 > slots_.size()) {
    Grow();
  } else {
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::int32_t>(spellings_.size());
  }
  return static_cast<int>(spellings_.size() - 1);
}

// Doubling keeps the slot count a power of two, which the mask relies on. Spellings are distinct
// already, so the stored hashes suffice and nothing is compared.
void VoxPrtLXMLTagTable::Grow() {
  std::vector<std::int32_t> slots(slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t id = 0; id < spellings_.size(); ++id) {
    std::size_t slot = static_cast<std::size_t>(hashes_[id]) & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = static_cast<std::int32_t>(id + 1);
  }
  slots_.swap(slots);
}

// Tests the member, as the parameter has been moved from; pattern_ must therefore stay declared
// ahead of matchesAll_.
VoxPrtLXMLTagPattern::VoxPrtLXMLTagPattern(std::string pattern)
    : pattern_(std::move(pattern)), matchesAll_(pattern_ == "*") {}

// Remembers the answer per tag id: -1 not asked yet, 0 no, 1 yes, so the wildcard match runs once
// per pattern and tag. The ids must come from the same table on each call, and must not be
// negative.
bool VoxPrtLXMLTagPattern::Matches(int tagId, const VoxPrtLXMLTagTable& tags) {
  if (matchesAll_) return true;
  const auto index = static_cast<std::size_t>(tagId);
  if (index >= results_.size()) results_.resize(index + 1, -1);
  if (results_[index] < 0) {
    results_[index] = VoxStringMatch(tags.Spelling(tagId).c_str(), pattern_.c_str()) == 1 ? 1 : 0;
  }
  return results_[index] == 1;
}

// ---- instructions ----

VoxPrtLXMLInstruction::VoxPrtLXMLInstruction(VoxPrtLXMLNode* record)
    : element(record),
      kind(kLiteral),
      runnable(true),
      valueForm(kNoValue),
      fromDocumentLevel(false),
      hasMatch(false),
      contentTextRead(false),
      childrenRead(false),
      valuesOnly(false) {
  const VoxPrtLXMLTextView tag = element->Tag();
  std::string value;
  if (tag.Equals("xsl:stylesheet", -1)) {
    kind = kApplyToCurrent;
  } else if (tag.Equals("xsl:apply-templates", -1)) {
    kind = kApplyTemplates;
    // A missing attribute makes the instruction not runnable; an empty one leaves it runnable with
    // no steps.
    runnable = ReadAttribute(element, "select", value);
    // Empty steps are dropped, so select paths are always relative to the current node.
    if (runnable) steps = Patterns(Split(value, "/"));
  } else if (tag.Equals("xsl:attribute", -1)) {
    kind = kAttribute;
    runnable = ReadAttribute(element, "name", value);
    if (runnable) outputName = VoxPrtLXMLText::BuildFromName(value.c_str());
  } else if (tag.Equals("xsl:value-of", -1)) {
    kind = kValueOf;
    runnable = ReadAttribute(element, "select", value);
    // A select of neither form leaves valueForm at kNoValue while runnable stays true.
    if (runnable) ReadValueSelect(value);
  } else if (tag.Equals("xsl:template", -1)) {
    kind = kTemplate;
  } else {
    kind = kLiteral;
    outputName = VoxPrtLXMLText::BuildFromName(CopyOf(tag).c_str());
    // Needs outputName, set just above, for the element it builds.
    CopyLiteralAttributes();
  }
  // Last: a constructor that throws runs no destructor to give the reference back.
  element->AddRef();
}

// "@name", or "path@name" with a path from the document level when it begins with "/".
void VoxPrtLXMLInstruction::ReadValueSelect(const std::string& select) {
  if (!select.empty() && select[0] == '@') {
    valueForm = kCurrentAttribute;
    attributeName = select.substr(1);
    return;
  }
  // "a/b@id" gives the two pieces "a/b" and "id". "a/b" gives one and "a@b@c" three, and both
  // leave the instruction without a value form.
  const std::vector<std::string> pieces = Split(select, "@");
  if (pieces.size() != 2) return;
  valueForm = kPathAttribute;
  std::string path = pieces[0];
  // "/doc/item@id" starts at the document level with the steps "doc" and "item"; "/@id" starts
  // there with no step.
  fromDocumentLevel = !path.empty() && path[0] == '/';
  if (fromDocumentLevel) path.erase(0, 1);
  steps = Patterns(Split(path, "/"));
  attributeName = pieces[1];
}

// Copied as SetAttr would copy them one by one: a repeated name keeps its first position and
// takes the last value.
void VoxPrtLXMLInstruction::CopyLiteralAttributes() {
  outputElement.reset(new VoxPrtLXMLTextNode(outputName));
  VoxPrtLXMLAttrListBuilder attributes(outputElement.get());
  for (const VoxPrtLXMLAttr* attr = element->FirstAttr(); attr; attr = attr->NextAttr()) {
    const VoxPrtLXMLText name = VoxPrtLXMLText::BuildFromName(CopyOf(attr->Name()).c_str());
    // As a C string of the value: a NUL byte read from XML ends it.
    attributes.Set(name, VoxPrtLXMLText::BuildFromString(CopyOf(attr->Value()).c_str(), -1),
                   [](const VoxPrtLXMLText& attrName, VoxPrtLXMLText&& attrValue) {
                     return new VoxPrtLXMLTextAttr(VoxPrtLXMLText(attrName), std::move(attrValue));
                   });
  }
}

// Gives back the reference taken as the constructor's last act.
VoxPrtLXMLInstruction::~VoxPrtLXMLInstruction() { element->Release(); }

// ---- program ----

VoxPrtLXMLStylesheetProgram::VoxPrtLXMLStylesheetProgram(VoxPrtLXMLNode* root)
    : root_(nullptr), candidatesRead_(false), documentTemplate_(nullptr) {
  // Done in the body, once instructions_ is constructed, because InstructionFor stores into it.
  root_ = InstructionFor(root);
}

// One instruction per element, made on first request. It holds a reference on its element, so the
// address used as key cannot pass to another record while the entry lives. Callers borrow the
// pointer.
VoxPrtLXMLInstruction* VoxPrtLXMLStylesheetProgram::InstructionFor(VoxPrtLXMLNode* element) {
  std::unique_ptr<VoxPrtLXMLInstruction>& slot = instructions_[element];
  if (!slot) slot.reset(new VoxPrtLXMLInstruction(element));
  return slot.get();
}

void VoxPrtLXMLStylesheetProgram::ReadContentText(VoxPrtLXMLInstruction& instruction) {
  if (instruction.contentTextRead) return;
  instruction.contentText = VoxPrtLXMLText::Share(instruction.element->FirstContent());
  instruction.contentTextRead = true;
}

// Reads one level only: the children get instructions, but their own children wait until asked
// for.
void VoxPrtLXMLStylesheetProgram::ReadChildren(VoxPrtLXMLInstruction& instruction) {
  if (instruction.childrenRead) return;
  for (VoxPrtLXMLNode* child = instruction.element->FirstNode(); child; child = child->Next()) {
    instruction.children.push_back(
        VoxPrtLXMLInstructionChild{InstructionFor(child), VoxPrtLXMLText::Share(child->NodeContent())});
  }
  instruction.childrenRead = true;
  // Stays true for an instruction with no children at all.
  instruction.valuesOnly = true;
  for (const VoxPrtLXMLInstructionChild& child : instruction.children) {
    if (child.instruction->kind != VoxPrtLXMLInstruction::kValueOf) instruction.valuesOnly = false;
  }
}

// A negative id asks for the document level's template. Other ids must come from tags_, whose
// spellings the patterns are matched against.
VoxPrtLXMLInstruction* VoxPrtLXMLStylesheetProgram::FindTemplate(int tagId) {
  if (!candidatesRead_) {
    // Any child with a "match" is a candidate, whatever its own tag.
    for (VoxPrtLXMLNode* child = root_->element->FirstNode(); child; child = child->Next()) {
      VoxPrtLXMLInstruction* instruction = InstructionFor(child);
      std::string match;
      if (!ReadAttribute(child, "match", match)) continue;
      instruction->match = match;
      instruction->hasMatch = true;
      const bool slash = match == "/";
      candidates_.push_back(Candidate{instruction, VoxPrtLXMLTagPattern(match), slash});
      // The first "/" template wins.
      if (slash && !documentTemplate_) documentTemplate_ = instruction;
    }
    candidatesRead_ = true;
  }
  if (tagId < 0) return documentTemplate_;
  const auto index = static_cast<std::size_t>(tagId);
  if (index >= chosen_.size()) chosen_.resize(index + 1, kUnknown);
  if (chosen_[index] == kUnknown) {
    // Set before the search, so that a tag without a template is remembered too and not searched
    // for again.
    chosen_[index] = kNone;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      // The first match in document order wins, however general: with "*" ahead of "item", an item
      // element gets the "*" template.
      if (candidates_[i].pattern.Matches(tagId, tags_)) {
        chosen_[index] = static_cast<std::int32_t>(i);
        break;
      }
    }
  }
  return chosen_[index] == kNone ? nullptr : candidates_[static_cast<std::size_t>(chosen_[index])].instruction;
}
