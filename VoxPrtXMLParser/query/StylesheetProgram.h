// VoxPrtLXMLStylesheetProgram: a stylesheet as one transform run reads it — instruction kinds,
// split paths, interned output names, and templates chosen once per distinct tag.
#ifndef VOXPRT_QUERY_STYLESHEET_PROGRAM_H
#define VOXPRT_QUERY_STYLESHEET_PROGRAM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ElementRecord.h"

// The distinct tags met during a run, numbered in the order met, so that what depends on a tag
// alone (a pattern's result, the template chosen) is worked out once per tag, not per element.
// Tags are looked up by their bytes: source texts are never copied into C strings.
class VoxPrtLXMLTagTable {
 public:
  VoxPrtLXMLTagTable();
  // The number of the tag text, added when new.
  int IdOf(const VoxPrtLXMLTextView& tag);
  const std::string& Spelling(int id) const { return spellings_[static_cast<std::size_t>(id)]; }

 private:
  void Grow();

  std::vector<std::string> spellings_;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::int32_t> slots_;  // open addressing: tag id + 1, 0 when free
};

// A wildcard pattern compared with tags; each tag's result is computed once, by VoxStringMatch,
// so the engine agrees with it whatever its rules.
class VoxPrtLXMLTagPattern {
 public:
  explicit VoxPrtLXMLTagPattern(std::string pattern);
  bool Matches(int tagId, const VoxPrtLXMLTagTable& tags);

 private:
  std::string pattern_;
  bool matchesAll_;
  std::vector<std::int8_t> results_;  // by tag id: -1 not yet known, else 0 or 1
};

class VoxPrtLXMLInstruction;

// A child of a stylesheet element with the tail text that follows it.
struct VoxPrtLXMLInstructionChild {
  VoxPrtLXMLInstruction* instruction;
  VoxPrtLXMLText tail;
};

// One stylesheet element, read when first reached. Its tag decides what it does; attributes it
// needs are read and split then. Its content (content text, children, their tail texts) is read
// the first time it is instantiated, after its listeners have run, and then kept for the run.
class VoxPrtLXMLInstruction {
 public:
  enum Kind : std::uint8_t { kApplyToCurrent, kApplyTemplates, kAttribute, kValueOf, kTemplate, kLiteral };
  // How an "xsl:value-of" select reads: "@name", "path@name", or not at all.
  enum ValueForm : std::uint8_t { kCurrentAttribute, kPathAttribute, kNoValue };

  explicit VoxPrtLXMLInstruction(VoxPrtLXMLNode* element);  // holds element
  ~VoxPrtLXMLInstruction();
  VoxPrtLXMLInstruction(const VoxPrtLXMLInstruction&) = delete;
  VoxPrtLXMLInstruction& operator=(const VoxPrtLXMLInstruction&) = delete;

  VoxPrtLXMLNode* element;
  Kind kind;
  // The required attribute ("select" or "name") is there.
  bool runnable;
  // "xsl:apply-templates": the select steps. "xsl:value-of": the steps of the path before "@".
  std::vector<VoxPrtLXMLTagPattern> steps;
  ValueForm valueForm;
  bool fromDocumentLevel;    // "xsl:value-of" path began with "/"
  std::string attributeName;  // "xsl:value-of": the attribute read
  // "xsl:attribute": the interned name set. Literal element: the interned tag.
  VoxPrtLXMLText outputName;
  // Literal element: a record of its own, never in a tree, that holds the attributes copied,
  // duplicates already merged (first position, last value); each output element copies them.
  struct ReleaseRecord {
    // Programs are made and dropped inside a transform, which holds the
    // tree lock; the analysis cannot follow it into a deleter.
    void operator()(VoxPrtLXMLNode* record) const noexcept {
      VoxPrtXMLAssertTreeLockHeld();
      record->Release();
    }
  };
  std::unique_ptr<VoxPrtLXMLNode, ReleaseRecord> outputElement;
  // The "match" attribute as read, when a template lookup passed over this element.
  std::string match;
  bool hasMatch;

  bool contentTextRead;
  bool childrenRead;
  // Every child is an "xsl:value-of" (known once the children are read).
  bool valuesOnly;
  VoxPrtLXMLText contentText;
  std::vector<VoxPrtLXMLInstructionChild> children;

 private:
  void ReadValueSelect(const std::string& select);
  void CopyLiteralAttributes();
};

class VoxPrtLXMLStylesheetProgram {
 public:
  explicit VoxPrtLXMLStylesheetProgram(VoxPrtLXMLNode* root);
  VoxPrtLXMLStylesheetProgram(const VoxPrtLXMLStylesheetProgram&) = delete;
  VoxPrtLXMLStylesheetProgram& operator=(const VoxPrtLXMLStylesheetProgram&) = delete;

  VoxPrtLXMLInstruction* Root() const { return root_; }
  VoxPrtLXMLTagTable& Tags() { return tags_; }

  // Reads the content text of instruction when not read yet (before its listeners run).
  void ReadContentText(VoxPrtLXMLInstruction& instruction);
  // Reads the children of instruction when not read yet (after its listeners ran).
  void ReadChildren(VoxPrtLXMLInstruction& instruction);

  // The template for a node with this tag (tagId < 0: the document level): the first child of
  // the root, in document order, whose "match" matches; null when none does. The root's
  // children are read at the first lookup (after the root's listeners ran).
  VoxPrtLXMLInstruction* FindTemplate(int tagId);

 private:
  VoxPrtLXMLInstruction* InstructionFor(VoxPrtLXMLNode* element);

  VoxPrtLXMLTagTable tags_;
  std::unordered_map<const VoxPrtLXMLNode*, std::unique_ptr<VoxPrtLXMLInstruction>> instructions_;
  VoxPrtLXMLInstruction* root_;

  bool candidatesRead_;
  struct Candidate {
    VoxPrtLXMLInstruction* instruction;
    VoxPrtLXMLTagPattern pattern;
    bool slash;
  };
  std::vector<Candidate> candidates_;
  VoxPrtLXMLInstruction* documentTemplate_;
  // By tag id: the index of the candidate chosen, kNone, or kUnknown (also beyond the end).
  static constexpr std::int32_t kUnknown = -2;
  static constexpr std::int32_t kNone = -1;
  std::vector<std::int32_t> chosen_;
};

#endif
