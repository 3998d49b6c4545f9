// fuzz_search: a program of step codes and short strings from the first
// bytes, a document from the rest; every run is checked against a direct
// evaluation of the program.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "NodeAccess.h"
#include "VoxPrtXML.h"

namespace {

using voxfuzz::Check;

constexpr int kMaxWords = 16;
// Each walking step multiplies the branches by up to the depth: a small
// budget of them keeps every run short.
constexpr int kMaxWalkSteps = 3;
constexpr int kMaxSubtreeSteps = 2;
constexpr std::size_t kMaxDocument = 2048;
constexpr std::size_t kMaxResults = 20000;

struct Word {
  bool isCode;
  int code;
  const char* text;
  const char* AsWord() const {
    return isCode ? reinterpret_cast<const char*>(static_cast<std::intptr_t>(code)) : text;
  }
};

const char* const kNames[] = {"a", "b", "item", "id", "", "x", "?xml", "version"};

// The program the search object runs, evaluated directly from its
// description: Tag, Attr, AttrValue, Children and Subtree, any other code
// ends the branch, the end of the program (or of a step's operands) records.
class Reference {
 public:
  explicit Reference(const std::vector<Word>& words) : words_(words) {}

  bool Run(const VoxPrtXMLNode& element, std::size_t at) {
    if (results.size() > kMaxResults) return false;
    if (at >= words_.size()) {
      results.push_back(VoxPrtLXMLNodeAccess::Record(element));
      return true;
    }
    const Word& step = words_[at];
    if (!step.isCode) return true;  // a string where a code belongs: no meaning
    auto operand = [&](std::size_t index) -> const char* {
      return at + index < words_.size() ? words_[at + index].AsWord() : nullptr;
    };
    switch (step.code) {
      case VoxPrtXMLSearchTag:
        if (!operand(1) || std::strcmp(element.GetTag(), operand(1)) != 0) return true;
        return Run(element, at + 2);
      case VoxPrtXMLSearchAttr:
        if (!operand(1) || !FirstValue(element, operand(1))) return true;
        return Run(element, at + 2);
      case VoxPrtXMLSearchAttrValue: {
        if (!operand(1) || !operand(2)) return true;
        const char* value = FirstValue(element, operand(1));
        if (!value || std::strcmp(value, operand(2)) != 0) return true;
        return Run(element, at + 3);
      }
      case VoxPrtXMLSearchChildren:
      case VoxPrtXMLSearchSubtree: {
        const bool subtree = step.code == VoxPrtXMLSearchSubtree;
        if (subtree && !Run(element, at + 1)) return false;
        void* cursor = element.GetFirstNode();
        for (VoxPrtXMLNode child = element.GetNextNode(cursor); !child.IsNull();
             child = element.GetNextNode(cursor)) {
          if (!Run(child, subtree ? at : at + 1)) return false;
        }
        return true;
      }
      default:
        return true;
    }
  }

  std::vector<VoxPrtLXMLNode*> results;

 private:
  static const char* FirstValue(const VoxPrtXMLNode& element, const char* name) {
    for (void* attr = element.GetFirstAttr(); attr; element.GetNextAttr(attr)) {
      if (std::strcmp(element.GetAttrName(attr), name) == 0) return element.GetAttrValue(attr);
    }
    return nullptr;
  }

  const std::vector<Word>& words_;
};

// Set takes its words as arguments; this spreads a runtime list over them.
template <std::size_t... Index>
void SetWords(VoxPrtXMLSearch& search, const char* const* words, std::index_sequence<Index...>) {
  search.Set(static_cast<int>(reinterpret_cast<std::intptr_t>(words[0])), words[Index + 1]...,
             nullptr);
}

using Setter = void (*)(VoxPrtXMLSearch&, const char* const*);

template <std::size_t... Count>
constexpr auto MakeSetters(std::index_sequence<Count...>) {
  return std::array<Setter, sizeof...(Count)>{
      {[](VoxPrtXMLSearch& search, const char* const* words) {
        SetWords(search, words, std::make_index_sequence<Count>());
      }...}};
}

// kSetters[n] sets a program of n + 1 words.
const auto kSetters = MakeSetters(std::make_index_sequence<kMaxWords>());

std::vector<VoxPrtLXMLNode*> Collect(VoxPrtXMLSearch& search, const VoxPrtXMLNode& start) {
  std::vector<VoxPrtLXMLNode*> found;
  void* cursor = search.Start(start);
  for (VoxPrtXMLNode hit = search.Next(cursor); !hit.IsNull(); hit = search.Next(cursor)) {
    found.push_back(VoxPrtLXMLNodeAccess::Record(hit));
  }
  Check(cursor == nullptr, "an exhausted cursor is not null");
  Check(search.Next(cursor).IsNull(), "Next on a null cursor gave an element");
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::deque<std::string> strings;  // stable addresses for the program's operands
  std::vector<Word> words;
  int walks = 0;
  int subtrees = 0;
  const int steps = input.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < steps && words.size() + 3 <= kMaxWords; ++i) {
    int code = input.ConsumeIntegralInRange(1, 7);
    if (code == VoxPrtXMLSearchChildren || code == VoxPrtXMLSearchSubtree) {
      if (walks == kMaxWalkSteps) code = VoxPrtXMLSearchTag;
      else if (code == VoxPrtXMLSearchSubtree && subtrees == kMaxSubtreeSteps) code = VoxPrtXMLSearchChildren;
    }
    if (code == VoxPrtXMLSearchChildren || code == VoxPrtXMLSearchSubtree) ++walks;
    if (code == VoxPrtXMLSearchSubtree) ++subtrees;
    words.push_back({true, code, nullptr});
    const int operands = code == VoxPrtXMLSearchAttrValue ? 2 : (code <= VoxPrtXMLSearchAttr ? 1 : 0);
    for (int k = 0; k < operands; ++k) {
      if (input.ConsumeBool()) {
        strings.push_back(kNames[input.ConsumeIntegralInRange<std::size_t>(0, 7)]);
      } else {
        strings.push_back(input.ConsumeRandomLengthString(8));
      }
      words.push_back({false, 0, strings.back().c_str()});
    }
  }
  // A program may stop inside a step's operands.
  if (input.ConsumeBool() && !words.empty()) words.pop_back();
  const bool setProgram = input.ConsumeBool() || !words.empty();
  std::string document = input.ConsumeRemainingBytesAsString();
  if (document.size() > kMaxDocument) document.resize(kMaxDocument);

  VoxPrtXMLParser parser;
  VoxPrtXMLNode root = parser.BuildFromBuffer(document.c_str());

  VoxPrtXMLSearch search;
  if (setProgram) {
    std::vector<const char*> raw;
    for (const Word& word : words) raw.push_back(word.AsWord());
    if (raw.empty()) raw.push_back(nullptr);  // Set(0, 0): the empty program
    kSetters[raw.size() - 1](search, raw.data());
  }

  Reference reference(words);
  if (!root.IsNull() && !reference.Run(root, 0)) return 0;  // too many branches to compare

  const std::vector<VoxPrtLXMLNode*> found = Collect(search, root);
  if (found != reference.results) {
    std::fprintf(stderr, "program (%s):", setProgram ? "set" : "none");
    for (const Word& word : words) {
      if (word.isCode) std::fprintf(stderr, " %d", word.code);
      else std::fprintf(stderr, " '%s'", word.text);
    }
    std::fprintf(stderr, "\nfound %zu, expected %zu; document: %s\n", found.size(),
                 reference.results.size(), voxfuzz::Written(root).c_str());
    voxfuzz::Fail("search results differ from the program's meaning");
  }
  Check(VoxPrtLXMLNodeAccess::Record(search.Search(root)) == (found.empty() ? nullptr : found.front()),
        "Search is not the first result");

  // Copies carry the program, not the results; a second run gives the same.
  VoxPrtXMLSearch copy(search);
  Check(Collect(copy, root) == found, "a copied search differs");
  VoxPrtXMLSearch assigned;
  assigned.Set(VoxPrtXMLSearchSubtree, nullptr);
  Collect(assigned, root);
  assigned = search;
  Check(Collect(assigned, root) == found, "an assigned search differs");
  Check(Collect(search, root) == found, "a second run differs");

  // Results hold their elements: dropping the tree keeps them alive.
  void* cursor = search.Start(root);
  root = VoxPrtXMLNode();
  voxfuzz::CountingStream sink;
  for (VoxPrtXMLNode hit = search.Next(cursor); !hit.IsNull(); hit = search.Next(cursor)) {
    Check(hit.GetTag() != nullptr, "a result has no tag");
    hit.Stream(sink);
    // Enough output to show the results outlive their tree; writing every
    // one of many overlapping results would take most of each run.
    if (sink.bytes > (1 << 16)) break;
  }

  // The child lookups against a direct walk of the children.
  VoxPrtXMLNode parent = parser.BuildFromBuffer(document.c_str());
  if (!parent.IsNull() && !strings.empty()) {
    const char* tag = strings.front().c_str();
    const char* name = strings.size() > 1 ? strings[1].c_str() : "id";
    const char* value = strings.size() > 2 ? strings[2].c_str() : "";
    VoxPrtLXMLNode* byTag = nullptr;
    VoxPrtLXMLNode* byAttr = nullptr;
    void* walk = parent.GetFirstNode();
    for (VoxPrtXMLNode child = parent.GetNextNode(walk); !child.IsNull(); child = parent.GetNextNode(walk)) {
      if (std::strcmp(child.GetTag(), tag) != 0) continue;
      if (!byTag) byTag = VoxPrtLXMLNodeAccess::Record(child);
      if (!byAttr && child.AttrIs(name, value)) byAttr = VoxPrtLXMLNodeAccess::Record(child);
    }
    Check(VoxPrtLXMLNodeAccess::Record(VoxPrtXMLSearch::Search(parent, tag)) == byTag, "static Search by tag");
    Check(VoxPrtLXMLNodeAccess::Record(VoxPrtXMLSearch::Search(parent, tag, name, value)) == byAttr,
          "static Search by tag and attribute");
  }
  return 0;
}
