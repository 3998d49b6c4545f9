// VoxPrtXMLSearch: child lookups, search programs, result arrays and cursors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ElementRecord.h"
#include "NodeAccess.h"
#include "RecordBuilder.h"
#include "SearchAccess.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

// ---- building trees with the node API ----

using Attrs = std::vector<std::pair<const char*, const char*>>;

VoxPrtXMLNode E(const char* tag, const Attrs& attrs = {}, const std::vector<VoxPrtXMLNode>& children = {}) {
  VoxPrtXMLNode node(tag);
  for (const auto& attr : attrs) node.SetAttr(attr.first, attr.second);
  for (const VoxPrtXMLNode& child : children) node.AddNode(child);
  return node;
}

VoxPrtXMLNode E(const char* tag, const std::vector<VoxPrtXMLNode>& children) { return E(tag, {}, children); }

// An element's label: its "n" attribute, or its tag.
std::string Label(const VoxPrtXMLNode& node) { return node.GetAttr("n", node.GetTag()); }

// The search object's state, as the library's own accessor shows it.
struct SearchState {
  const char* const* program;
  VoxPrtLXMLNode* const* results;
  int count;
  int capacity;
};

SearchState Peek(const VoxPrtXMLSearch& search) {
  return SearchState{VoxPrtLXMLSearchAccess::Program(search), VoxPrtLXMLSearchAccess::Results(search),
                     VoxPrtLXMLSearchAccess::Count(search), VoxPrtLXMLSearchAccess::Capacity(search)};
}

// The program's words up to its null word, step codes as numbers.
std::vector<std::string> ProgramWords(const VoxPrtXMLSearch& search) {
  std::vector<std::string> words;
  const char* const* program = Peek(search).program;
  if (!program) return words;
  for (const char* const* word = program; *word; ++word) {
    const auto code = reinterpret_cast<std::intptr_t>(*word);
    words.push_back(code >= -1000 && code <= 1000 ? std::to_string(code) : std::string(*word));
  }
  return words;
}

// The program's words with its null word, for the reference walk below.
std::vector<const char*> WordsOf(const VoxPrtXMLSearch& search) {
  std::vector<const char*> words;
  for (const char* const* word = Peek(search).program; word && *word; ++word) words.push_back(*word);
  words.push_back(nullptr);
  return words;
}

// Every result of a run from start, labels joined with ","; checks that the
// cursor ends null and stays so.
std::string Results(VoxPrtXMLSearch& search, const VoxPrtXMLNode& start) {
  std::string labels;
  void* cursor = search.Start(start);
  while (cursor) {
    VoxPrtXMLNode result = search.Next(cursor);
    EXPECT_FALSE(result.IsNull());
    if (!labels.empty()) labels += ",";
    labels += Label(result);
  }
  EXPECT_TRUE(search.Next(cursor).IsNull());
  EXPECT_EQ(cursor, nullptr);
  return labels;
}

// ---- the nested walk, over the public node API, as the reference order ----

struct Reference {
  std::vector<std::string> results;

  void Run(const VoxPrtXMLNode& at, const char* const* step) {
    if (!step || !*step) {
      results.push_back(Label(at));
      return;
    }
    switch (reinterpret_cast<std::intptr_t>(*step)) {
      case 1:
        if (at.TagIs(step[1])) Run(at, step + 2);
        break;
      case 2:
        if (at.GetAttr(step[1], nullptr)) Run(at, step + 2);
        break;
      case 3: {
        const char* value = at.GetAttr(step[1], nullptr);
        if (value && std::strcmp(value, step[2]) == 0) Run(at, step + 3);
        break;
      }
      case 5: {
        void* cursor = at.GetFirstNode();
        for (VoxPrtXMLNode child = at.GetNextNode(cursor); !child.IsNull(); child = at.GetNextNode(cursor))
          Run(child, step + 1);
        break;
      }
      case 6: {
        Run(at, step + 1);
        void* cursor = at.GetFirstNode();
        for (VoxPrtXMLNode child = at.GetNextNode(cursor); !child.IsNull(); child = at.GetNextNode(cursor))
          Run(child, step);
        break;
      }
      default:
        break;
    }
  }

  std::string Joined() const {
    std::string joined;
    for (const std::string& label : results) joined += (joined.empty() ? "" : ",") + label;
    return joined;
  }
};

// Logs each notification as "label@n", n being the results recorded so far.
class CountingListener : public VoxPrtXMLNodeListener {
 public:
  void Notify(VoxPrtXMLNode& node) override { log.push_back(Label(node) + "@" + std::to_string(resultsSoFar())); }
  std::function<int()> resultsSoFar = [] { return 0; };
  std::vector<std::string> log;
};

// A tree with repeated tags; n labels each element, listed here in document order.
VoxPrtXMLNode MixedTree() {
  return E("root", {{"n", "r"}},
           {E("a", {{"n", "a1"}, {"id", "7"}},
              {E("b", {{"n", "b1"}}), E("item", {{"n", "i1"}}, {E("b", {{"n", "b2"}, {"id", "8"}})})}),
            E("item", {{"n", "i2"}, {"id", "7"}}, {E("item", {{"n", "i3"}})}),
            E("a", {{"n", "a2"}}, {E("c", {{"n", "c1"}}), E("b", {{"n", "b3"}, {"id", ""}})})});
}

using Setter = std::function<void(VoxPrtXMLSearch&)>;

// Runs search from root, then the nested walk of the same program, with
// listener recording the calls of each; both must give the same results
// and the same calls at the same moments. Returns the search's calls and
// leaves the log empty.
std::vector<std::string> ExpectCallsOfTheNestedWalk(VoxPrtXMLSearch& search, const VoxPrtXMLNode& root,
                                                    CountingListener& listener) {
  listener.log.clear();
  listener.resultsSoFar = [&search] { return Peek(search).count; };
  const std::string found = Results(search, root);
  const std::vector<std::string> searchLog = listener.log;

  Reference reference;
  listener.log.clear();
  listener.resultsSoFar = [&reference] { return static_cast<int>(reference.results.size()); };
  reference.Run(root, WordsOf(search).data());
  listener.resultsSoFar = [&search] { return Peek(search).count; };
  EXPECT_EQ(found, reference.Joined());
  EXPECT_EQ(searchLog, listener.log);
  listener.log.clear();
  return searchLog;
}

struct ProgramCase {
  const char* name;
  Setter set;
  const char* expected;
  bool wellFormed = true;  // also checked against the reference walk
};

TEST(SearchProgram, EachStepCodeFindsItsElements) {
  const VoxPrtXMLNode root = MixedTree();
  const ProgramCase cases[] = {
      {"subtree, tag", [](VoxPrtXMLSearch& s) { s.Set(6, 1, "item", 0); }, "i1,i2,i3"},
      {"subtree", [](VoxPrtXMLSearch& s) { s.Set(6, 0); }, "r,a1,b1,i1,b2,i2,i3,a2,c1,b3"},
      {"children, tag, children, tag", [](VoxPrtXMLSearch& s) { s.Set(5, 1, "a", 5, 1, "b", 0); }, "b1,b3"},
      {"children of children", [](VoxPrtXMLSearch& s) { s.Set(5, 5, 0); }, "b1,i1,i3,c1,b3"},
      {"attribute value", [](VoxPrtXMLSearch& s) { s.Set(6, 3, "id", "7", 0); }, "a1,i2"},
      {"attribute value, empty", [](VoxPrtXMLSearch& s) { s.Set(6, 3, "id", "", 0); }, "b3"},
      {"attribute present", [](VoxPrtXMLSearch& s) { s.Set(6, 2, "id", 0); }, "a1,b2,i2,b3"},
      {"attribute missing", [](VoxPrtXMLSearch& s) { s.Set(6, 2, "none", 0); }, ""},
      {"tag at the start", [](VoxPrtXMLSearch& s) { s.Set(1, "root", 0); }, "r"},
      {"tag is the whole tag", [](VoxPrtXMLSearch& s) { s.Set(6, 1, "ite", 0); }, ""},
      {"tag is case-sensitive", [](VoxPrtXMLSearch& s) { s.Set(6, 1, "ITEM", 0); }, ""},
      {"steps after a subtree", [](VoxPrtXMLSearch& s) { s.Set(6, 1, "a", 5, 2, "id", 0); }, "b3"},
      {"step 4 ends the branch", [](VoxPrtXMLSearch& s) { s.Set(4, 0); }, ""},
      {"unknown step", [](VoxPrtXMLSearch& s) { s.Set(6, 7, 0); }, ""},
      {"negative step", [](VoxPrtXMLSearch& s) { s.Set(-1, 0); }, ""},
      {"empty program", [](VoxPrtXMLSearch& s) { s.Set(0, 0); }, "r"},
      {"no program", [](VoxPrtXMLSearch&) {}, "r"},
      // A step whose operands run into the ending word is cut short.
      {"tag without operand", [](VoxPrtXMLSearch& s) { s.Set(6, 1, 0); }, "", false},
      {"value without operand", [](VoxPrtXMLSearch& s) { s.Set(6, 3, "id", 0); }, "", false},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    VoxPrtXMLSearch search;
    c.set(search);
    EXPECT_EQ(Results(search, root), c.expected);
    if (c.wellFormed) {
      Reference reference;
      reference.Run(root, WordsOf(search).data());
      EXPECT_EQ(reference.Joined(), c.expected);
    }
  }
}

TEST(SearchProgram, OnlyTheFirstAttributeOfANameCounts) {
  // The node API never makes two attributes of one name; the reader does.
  VoxPrtXMLNode twice = E("e", {{"n", "twice"}});
  VoxPrtLXMLRecordBuilder::AppendAttr(
      VoxPrtLXMLNodeAccess::Record(twice),
      new VoxPrtLXMLTextAttr(VoxPrtLXMLText::BuildFromName("id"), VoxPrtLXMLText::BuildFromString("8", -1)));
  VoxPrtLXMLRecordBuilder::AppendAttr(
      VoxPrtLXMLNodeAccess::Record(twice),
      new VoxPrtLXMLTextAttr(VoxPrtLXMLText::BuildFromName("id"), VoxPrtLXMLText::BuildFromString("7", -1)));
  const VoxPrtXMLNode root = E("root", {E("e", {{"n", "once"}, {"id", "7"}}), twice});
  VoxPrtXMLSearch search;
  search.Set(6, 3, "id", "7", 0);
  EXPECT_EQ(Results(search, root), "once");
  search.Set(6, 3, "id", "8", 0);
  EXPECT_EQ(Results(search, root), "twice");
  EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(VoxPrtXMLSearch::Search(root, "e", "id", "7")),
            VoxPrtLXMLNodeAccess::Record(root)->FirstNode());
}

TEST(SearchProgram, SliceTextsCompareByContent) {
  // Texts as the reader makes them: slices of one document buffer.
  char* text = static_cast<char*>(std::malloc(16));
  std::memcpy(text, "itemidvalue", 12);
  auto* buffer = new VoxPrtLXMLBuffer(text);
  VoxPrtXMLNode root("root");
  {
    auto* record = new VoxPrtLXMLTextNode(VoxPrtLXMLText::BuildFromSlice(buffer, 0, 4));
    VoxPrtLXMLRecordBuilder::AppendAttr(record,
                                        new VoxPrtLXMLTextAttr(VoxPrtLXMLText::BuildFromSlice(buffer, 4, 2),
                                                               VoxPrtLXMLText::BuildFromSlice(buffer, 6, 5)));
    VoxPrtXMLNode item(record);
    {
      VoxPrtXMLTreeLockHolder hold;  // what handles do for the last reference
      record->Release();             // the handle holds it now
    }
    root.AddNode(item);
  }
  buffer->Release();  // the slices keep the buffer
  VoxPrtXMLSearch search;
  search.Set(5, 1, "item", 3, "id", "value", 0);
  EXPECT_EQ(Results(search, root), "item");
  // The value is compared in place: it stays a slice.
  EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(root)->FirstNode()->FirstAttr()->Value().GetKind(),
            VoxPrtLXMLText::kSlice);
  search.Set(5, 2, "id", 3, "id", "valu", 0);
  EXPECT_EQ(Results(search, root), "");
}

TEST(SearchProgram, ResultsFollowTheNestedWalkOrder) {
  // x0 > x1 > x2, and y beside x1.
  const VoxPrtXMLNode root =
      E("x", {{"n", "x0"}}, {E("x", {{"n", "x1"}}, {E("x", {{"n", "x2"}})}), E("y", {{"n", "y"}})});
  VoxPrtXMLSearch search;
  search.Set(6, 6, 1, "x", 0);
  // An element at depth d is reached along d + 1 branches.
  EXPECT_EQ(Results(search, root), "x0,x1,x2,x1,x2,x2");
  search.Set(6, 6, 0);
  EXPECT_EQ(Results(search, root), "x0,x1,x2,y,x1,x2,x2,y");
  search.Set(6, 5, 0);
  EXPECT_EQ(Results(search, root), "x1,y,x2");
  search.Set(5, 6, 0);
  EXPECT_EQ(Results(search, root), "x1,x2,y");
  // Three subtree steps reach depth 2 along six branches.
  search.Set(6, 6, 6, 3, "n", "x2", 0);
  EXPECT_EQ(Results(search, root), "x2,x2,x2,x2,x2,x2");
}

TEST(SearchProgram, MultipleRecordingGrowsWithDepth) {
  VoxPrtXMLNode root("x");
  VoxPrtXMLNode last = root;
  for (int depth = 1; depth <= 6; ++depth) {
    VoxPrtXMLNode child = E("x", {{"n", std::to_string(depth).c_str()}});
    last.AddNode(child);
    last = child;
  }
  root.SetAttr("n", "0");
  VoxPrtXMLSearch search;
  search.Set(6, 6, 1, "x", 0);
  std::vector<int> times(7, 0);
  void* cursor = search.Start(root);
  while (cursor) ++times[static_cast<std::size_t>(search.Next(cursor).GetAttrInt("n", "-1"))];
  for (int depth = 0; depth <= 6; ++depth) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(times[static_cast<std::size_t>(depth)], depth + 1);
  }
  Reference reference;
  const char* words[] = {reinterpret_cast<const char*>(6), reinterpret_cast<const char*>(6),
                         reinterpret_cast<const char*>(1), "x", nullptr};
  reference.Run(root, words);
  EXPECT_EQ(Results(search, root), reference.Joined());
}

TEST(SearchProgram, ListenersRunWhenAStepReadsChildren) {
  const VoxPrtXMLNode root = MixedTree();
  CountingListener listener;
  std::vector<VoxPrtXMLNode> all;
  {
    VoxPrtXMLSearch every;
    every.Set(6, 0);
    void* cursor = every.Start(root);
    while (cursor) all.push_back(every.Next(cursor));
  }
  for (VoxPrtXMLNode& node : all) node.AddListener(&listener);

  // Step 6 reads each element's children after its own branch has run.
  std::vector<std::string> subtreeLog;
  for (const char* label : {"r", "a1", "b1", "i1", "b2", "i2", "i3", "a2", "c1", "b3"})
    subtreeLog.push_back(std::string(label) + "@" + std::to_string(subtreeLog.size() + 1));
  struct ListenerCase {
    const char* name;
    Setter set;
    std::vector<std::string> log;
  };
  const ListenerCase cases[] = {
      {"subtree", [](VoxPrtXMLSearch& s) { s.Set(6, 0); }, subtreeLog},
      {"children", [](VoxPrtXMLSearch& s) { s.Set(5, 0); }, {"r@0"}},
      {"children of children", [](VoxPrtXMLSearch& s) { s.Set(5, 1, "a", 5, 0); }, {"r@0", "a1@0", "a2@2"}},
      {"no step reads children", [](VoxPrtXMLSearch& s) { s.Set(1, "root", 2, "n", 0); }, {}},
      {"failed tag before children", [](VoxPrtXMLSearch& s) { s.Set(1, "nope", 5, 0); }, {}},
  };
  VoxPrtXMLSearch search;
  listener.resultsSoFar = [&search] { return Peek(search).count; };
  for (const ListenerCase& c : cases) {
    SCOPED_TRACE(c.name);
    listener.log.clear();
    c.set(search);
    search.Start(root);
    EXPECT_EQ(listener.log, c.log);
  }

  // Programs that reach elements along several branches notify as often as
  // the nested walk does, at the same moments.
  for (const Setter& set : {Setter([](VoxPrtXMLSearch& s) { s.Set(6, 6, 0); }),
                            Setter([](VoxPrtXMLSearch& s) { s.Set(6, 5, 1, "b", 0); }),
                            Setter([](VoxPrtXMLSearch& s) { s.Set(5, 6, 2, "id", 0); })}) {
    set(search);
    EXPECT_FALSE(ExpectCallsOfTheNestedWalk(search, root, listener).empty());
  }
  for (VoxPrtXMLNode& node : all) node.RemoveListener(&listener);
}

TEST(SearchProgram, ListenersOnSomeElementsKeepTheWalkOrder) {
  // Elements without listeners are walked quickly; the walk must still
  // reach each listener at the moment the nested walk does, with the same
  // results before and after it, wherever the listeners sit.
  const VoxPrtXMLNode root = MixedTree();
  std::vector<VoxPrtXMLNode> all;
  {
    VoxPrtXMLSearch every;
    every.Set(6, 0);
    void* cursor = every.Start(root);
    while (cursor) all.push_back(every.Next(cursor));
  }
  const std::vector<std::vector<int>> placements = {{4}, {1, 6}, {2, 8}, {9}, {3, 4, 5}, {0, 9}};
  const Setter programs[] = {
      [](VoxPrtXMLSearch& s) { s.Set(6, 0); },
      [](VoxPrtXMLSearch& s) { s.Set(6, 1, "b", 0); },
      [](VoxPrtXMLSearch& s) { s.Set(6, 3, "id", "7", 0); },
      [](VoxPrtXMLSearch& s) { s.Set(5, 6, 1, "item", 0); },
      [](VoxPrtXMLSearch& s) { s.Set(6, 1, "item", 5, 0); },
  };
  for (const std::vector<int>& placement : placements) {
    CountingListener listener;
    for (int index : placement) all[index].AddListener(&listener);
    for (const Setter& set : programs) {
      VoxPrtXMLSearch search;
      set(search);
      ExpectCallsOfTheNestedWalk(search, root, listener);
    }
    for (int index : placement) all[index].RemoveListener(&listener);
  }
}

// Adds two children to its element the first time it is notified.
class FillingListener : public VoxPrtXMLNodeListener {
 public:
  void Notify(VoxPrtXMLNode& node) override {
    ++calls;
    if (VoxPrtLXMLNodeAccess::Record(node)->FirstNode()) return;
    node.AddNode(E("kid", {{"n", "k1"}}));
    node.AddNode(E("kid", {{"n", "k2"}}));
  }
  int calls = 0;
};

TEST(SearchProgram, ListenerCanSupplyTheChildrenAboutToBeRead) {
  VoxPrtXMLNode lazy("lazy");
  FillingListener listener;
  lazy.AddListener(&listener);
  VoxPrtXMLSearch search;
  search.Set(5, 0);
  EXPECT_EQ(Results(search, lazy), "k1,k2");
  EXPECT_EQ(listener.calls, 1);
  // The static lookups walk children too.
  EXPECT_EQ(Label(VoxPrtXMLSearch::Search(lazy, "kid")), "k1");
  EXPECT_EQ(listener.calls, 2);
  lazy.RemoveListener(&listener);
}

// Takes an element out of the tree when notified.
class DetachingListener : public VoxPrtXMLNodeListener {
 public:
  void Notify(VoxPrtXMLNode& node) override {
    (void)node;
    VoxPrtXMLNode father = victim.GetFather();
    father.RemoveNode(victim);
    victim = VoxPrtXMLNode();
  }
  VoxPrtXMLNode victim;
};

TEST(SearchProgram, ListenersThatDetachElementsDoNotBreakTheWalk) {
  {
    // The element whose children are being walked is dropped from its tree
    // while its first child is visited, and nothing else holds it: the walk
    // of its children goes on.
    VoxPrtXMLNode root = E("r", {E("a", {E("c", {{"k", ""}}), E("d", {{"k", ""}})}), E("b", {{"k", ""}})});
    VoxPrtXMLNode c(VoxPrtLXMLNodeAccess::Record(root)->FirstNode()->FirstNode());
    DetachingListener listener;
    listener.victim = VoxPrtXMLNode(VoxPrtLXMLNodeAccess::Record(root)->FirstNode());
    c.AddListener(&listener);
    VoxPrtXMLSearch search;
    search.Set(6, 2, "k", 0);
    EXPECT_EQ(Results(search, root), "c,d,b");
    EXPECT_EQ(voxtest::ChildTags(root), "b");
    c.RemoveListener(&listener);
  }
}

TEST(SearchProgram, WalksGoOnAsTheWriterAndTheCopyDo) {
  // After a child, the walk goes on with its next sibling as it is then;
  // when a listener took the child out, with the sibling that followed it,
  // or with what follows the child before. A child taken out before the walk
  // reaches it is not visited. The Subtree step (6, 0) and a Children step
  // over Subtree steps (5, 6, 0: the same without r) follow the same rule.
  struct Case {
    const char* name;
    std::function<void(VoxPrtXMLNode& a)> notify;  // on a, once
    const char* expected;                           // program 6, 0
  };
  auto takeOut = [](VoxPrtXMLNode node) { node.GetFather().RemoveNode(node); };
  auto next = [](const VoxPrtXMLNode& node) {
    return VoxPrtXMLNode(VoxPrtLXMLNodeAccess::Record(node)->Next());
  };
  const Case cases[] = {
      {"takes the next sibling out", [&](VoxPrtXMLNode& a) { takeOut(next(a)); }, "r,a,a1,c"},
      {"takes its element out", [&](VoxPrtXMLNode& a) { takeOut(a); }, "r,a,a1,b,c"},
      {"takes its element out, then the next sibling",
       [&](VoxPrtXMLNode& a) {
         VoxPrtXMLNode b = next(a);
         takeOut(a);
         takeOut(b);
       },
       "r,a,a1,c"},
      {"adds a sibling after the last", [&](VoxPrtXMLNode& a) { a.GetFather().AddNode(E("z")); }, "r,a,a1,b,c,z"},
  };
  for (const Case& c : cases) {
    for (const bool subtree : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (subtree ? ", 6" : ", 5 6"));
      VoxPrtXMLNode root = E("r", {E("a", {E("a1")}), E("b"), E("c")});
      bool done = false;
      voxtest::ActionListener listener([&](VoxPrtXMLNode& node) {
        if (done) return;
        done = true;
        c.notify(node);
      });
      voxtest::ChildAt(root, 0).AddListener(&listener);
      VoxPrtXMLSearch search;
      if (subtree) {
        search.Set(6, 0);
      } else {
        search.Set(5, 6, 0);
      }
      EXPECT_EQ(Results(search, root), subtree ? std::string(c.expected) : std::string(c.expected + 2));
      EXPECT_EQ(listener.calls, 1);
    }
  }
}

TEST(SearchProgram, AThrowingListenerGivesNoResultAndLeavesTheTreeAsItWas) {
  VoxPrtXMLNode root = MixedTree();
  VoxPrtXMLNode a = voxtest::ChildAt(root, 0);
  VoxPrtXMLNode item = voxtest::ChildAt(a, 1);
  const std::int32_t counts[] = {VoxPrtLXMLNodeAccess::Record(root)->References(),
                                 VoxPrtLXMLNodeAccess::Record(a)->References(),
                                 VoxPrtLXMLNodeAccess::Record(item)->References()};
  voxtest::ActionListener thrower([](VoxPrtXMLNode&) { throw std::runtime_error("listener"); });
  item.AddListener(&thrower);
  VoxPrtXMLSearch search;
  search.Set(6, 1, "b", 0);
  EXPECT_EQ(search.Start(root), nullptr);
  EXPECT_EQ(Peek(search).count, 0);
  EXPECT_TRUE(search.Search(root).IsNull());
  EXPECT_TRUE(VoxPrtXMLSearch::Search(item, "b").IsNull());
  EXPECT_TRUE(VoxPrtXMLSearch::Search(item, "b", "n", "b2").IsNull());
  EXPECT_EQ(thrower.calls, 4);
  const std::int32_t after[] = {VoxPrtLXMLNodeAccess::Record(root)->References(),
                                VoxPrtLXMLNodeAccess::Record(a)->References(),
                                VoxPrtLXMLNodeAccess::Record(item)->References()};
  EXPECT_TRUE(std::equal(std::begin(counts), std::end(counts), std::begin(after)));
  EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(item)->NotifyDepth(), 0);
  item.RemoveListener(&thrower);
  EXPECT_EQ(Results(search, root), "b1,b2,b3");
}

// ---- setting programs ----

TEST(SearchSet, EveryWayOfWritingWordsGivesTheSameProgram) {
  const std::vector<std::string> expected = {"6", "1", "x", "3", "id", "7"};
  const std::string seven = "7";  // outlives the programs that point at it
  const long longCode = 6;
  const short shortCode = 1;
  const Setter setters[] = {
      [](VoxPrtXMLSearch& s) { s.Set(6, 1, "x", 3, "id", "7", 0); },
      [](VoxPrtXMLSearch& s) { s.Set(6, 1, "x", 3, "id", "7", NULL); },
      [](VoxPrtXMLSearch& s) { s.Set(6, 1, "x", 3, "id", "7", nullptr); },
      [](VoxPrtXMLSearch& s) { s.Set(6, 1, "x", 3, "id", "7", 0L); },
      [](VoxPrtXMLSearch& s) {
        s.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, "x", VoxPrtXMLSearchAttrValue, "id", "7",
              VoxPrtXMLSearchEnd);
      },
      [&](VoxPrtXMLSearch& s) {
        const char* tag = "x";
        const char* const name = "id";
        s.Set(static_cast<int>(longCode), shortCode, tag, 3u, name, seven.c_str(), static_cast<const char*>(nullptr));
      },
      // Words after the first null one are not part of the program.
      [](VoxPrtXMLSearch& s) { s.Set(6, 1, "x", 3, "id", "7", 0, 5, "junk", 0); },
  };
  for (std::size_t i = 0; i < sizeof setters / sizeof setters[0]; ++i) {
    SCOPED_TRACE(i);
    VoxPrtXMLSearch search;
    setters[i](search);
    EXPECT_EQ(ProgramWords(search), expected);
    const SearchState state = Peek(search);
    EXPECT_EQ(state.program[expected.size()], nullptr);
  }
}

TEST(SearchSet, FirstWordIsKeptEvenWhenNull) {
  VoxPrtXMLSearch search;
  search.Set(0, 6, 1, "x", 0);
  const SearchState state = Peek(search);
  ASSERT_NE(state.program, nullptr);
  EXPECT_EQ(state.program[0], nullptr);
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(state.program[1]), 6);
  EXPECT_EQ(state.program[4], nullptr);
  const VoxPrtXMLNode root = E("root", {E("x")});
  EXPECT_EQ(Results(search, root), "root");
  search.Set(0);
  EXPECT_EQ(Results(search, root), "root");
}

template <std::size_t... I>
void SetChildSteps(VoxPrtXMLSearch& search, std::index_sequence<I...>) {
  search.Set(((void)I, VoxPrtXMLSearchChildren)..., VoxPrtXMLSearchTag, "x", VoxPrtXMLSearchAttr, "n",
             VoxPrtXMLSearchEnd);
}

TEST(SearchSet, LongProgramsAreKeptWhole) {
  // 120 child steps and two tests with operands: 124 words before the null one.
  VoxPrtXMLSearch search;
  SetChildSteps(search, std::make_index_sequence<120>());
  const std::vector<std::string> words = ProgramWords(search);
  ASSERT_EQ(words.size(), 124u);
  EXPECT_EQ(words[119], "5");
  EXPECT_EQ(words[121], "x");
  EXPECT_EQ(words[123], "n");

  // A chain 0 > 1 > ... > 150: the program reaches depth 120 only.
  VoxPrtXMLNode root("x");
  VoxPrtXMLNode last = root;
  for (int depth = 1; depth <= 150; ++depth) {
    VoxPrtXMLNode child("x");
    child.SetAttrInt("n", depth);
    last.AddNode(child);
    last = child;
  }
  EXPECT_EQ(Results(search, root), "120");
  VoxPrtXMLSearch copy(search);
  EXPECT_EQ(ProgramWords(copy), words);
  EXPECT_EQ(Results(copy, root), "120");
}

// ---- running, cursors and results ----

TEST(SearchRun, CursorWalksTheResultsAndEndsNull) {
  const VoxPrtXMLNode root = E("root", {E("a"), E("b")});
  VoxPrtXMLSearch search;
  search.Set(5, 0);
  void* cursor = search.Start(root);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor, static_cast<const void*>(Peek(search).results));
  EXPECT_TRUE(search.Next(cursor).TagIs("a"));
  EXPECT_NE(cursor, nullptr);
  EXPECT_TRUE(search.Next(cursor).TagIs("b"));
  EXPECT_EQ(cursor, nullptr);
  EXPECT_TRUE(search.Next(cursor).IsNull());
  EXPECT_EQ(cursor, nullptr);

  // Nothing found: a null cursor, and no result array.
  search.Set(4, 0);
  EXPECT_EQ(search.Start(root), nullptr);
  EXPECT_TRUE(search.Search(root).IsNull());
  EXPECT_EQ(Peek(search).results, nullptr);
}

TEST(SearchRun, NullStartReleasesEarlierResults) {
  VoxPrtXMLNode root = E("root", {E("a")});
  VoxPrtXMLSearch search;
  search.Set(6, 0);
  ASSERT_NE(search.Start(root), nullptr);
  EXPECT_EQ(Peek(search).count, 2);
  EXPECT_EQ(search.Start(VoxPrtXMLNullNode), nullptr);
  EXPECT_TRUE(search.Search(VoxPrtXMLNode()).IsNull());
  const SearchState state = Peek(search);
  EXPECT_EQ(state.results, nullptr);
  EXPECT_EQ(state.count, 0);
  EXPECT_EQ(state.capacity, 0);
  EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(root)->References(), 1);
}

TEST(SearchRun, InstanceSearchGivesTheFirstResultAndKeepsTheRest) {
  const VoxPrtXMLNode root = E("root", {E("a", {{"n", "1"}}), E("a", {{"n", "2"}})});
  VoxPrtXMLSearch search;
  search.Set(5, 1, "a", 0);
  EXPECT_EQ(Label(search.Search(root)), "1");
  EXPECT_EQ(Peek(search).count, 2);
  EXPECT_EQ(Label(VoxPrtXMLSearch().Search(root)), "root");
}

TEST(SearchRun, ResultArrayGrowsByHalfAndEndsWithNull) {
  struct GrowthCase {
    int results;
    int capacity;
  };
  const GrowthCase cases[] = {{1, 10}, {9, 10}, {10, 15}, {14, 15}, {15, 22},
                              {21, 22}, {22, 33}, {33, 49}, {49, 73}, {73, 109}};
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.results);
    VoxPrtXMLNode root("root");
    for (int i = 0; i < c.results; ++i) root.AddNode(VoxPrtXMLNode("kid"));
    VoxPrtXMLSearch search;
    search.Set(5, 0);
    search.Start(root);
    const SearchState state = Peek(search);
    EXPECT_EQ(state.count, c.results);
    EXPECT_EQ(state.capacity, c.capacity);
    EXPECT_EQ(state.results[c.results], nullptr);
    EXPECT_EQ(state.results[c.results - 1], VoxPrtLXMLNodeAccess::Record(root)->LastNode());
  }
}

TEST(SearchRun, ResultsHoldTheirElements) {
  VoxPrtXMLSearch search;
  search.Set(6, 1, "item", 0);
  void* cursor;
  {
    VoxPrtXMLNode root = E("root", {E("item", {{"n", "1"}}, {E("item", {{"n", "2"}})}), E("other")});
    cursor = search.Start(root);
    EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(root)->FirstNode()->References(), 2);  // parent, result
  }
  // The tree is gone; the results are what keeps the two items.
  VoxPrtXMLNode first = search.Next(cursor);
  VoxPrtXMLNode second = search.Next(cursor);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(Label(first), "1");
  EXPECT_EQ(Label(second), "2");
  EXPECT_TRUE(first.GetFather().IsNull());
  EXPECT_EQ(second.GetFather(), first);
  EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(first)->References(), 2);  // handle, result
  // Handles from Next outlive the results.
  search.Set(4, 0);
  EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(first)->References(), 1);
  EXPECT_EQ(voxtest::ChildTags(first), "item");
}

TEST(SearchRun, EachRecordingHoldsOneReference) {
  VoxPrtXMLNode root = E("x", {E("x", {E("x")})});
  VoxPrtXMLNode leaf(VoxPrtLXMLNodeAccess::Record(root)->FirstNode()->FirstNode());
  VoxPrtXMLSearch search;
  search.Set(6, 6, 1, "x", 0);
  search.Start(root);
  EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(leaf)->References(), 2 + 3);  // parent, handle, three results
  search.Start(root);
  EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(leaf)->References(), 2 + 3);
  search.Set(6, 0);
  EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(leaf)->References(), 2);
}

TEST(SearchCopy, CopiesAndAssignmentsRunTheSameProgram) {
  const VoxPrtXMLNode root = MixedTree();
  VoxPrtXMLSearch original;
  original.Set(6, 1, "b", 0);
  ASSERT_NE(original.Start(root), nullptr);

  VoxPrtXMLSearch copy(original);
  EXPECT_EQ(Peek(copy).results, nullptr);  // results are not copied
  EXPECT_NE(Peek(copy).program, Peek(original).program);
  EXPECT_EQ(ProgramWords(copy), ProgramWords(original));

  VoxPrtXMLNode held(VoxPrtLXMLNodeAccess::Record(root)->FirstNode());  // a1
  VoxPrtXMLSearch assigned;
  assigned.Set(6, 1, "a", 0);
  assigned.Start(root);
  EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(held)->References(), 3);  // parent, handle, result
  assigned = original;
  EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(held)->References(), 2);  // the target's results are released
  EXPECT_EQ(Peek(assigned).results, nullptr);

  const std::string expected = "b1,b2,b3";
  EXPECT_EQ(Results(original, root), expected);
  EXPECT_EQ(Results(copy, root), expected);
  EXPECT_EQ(Results(assigned, root), expected);

  // Copies of an object without a program record the start element.
  VoxPrtXMLSearch empty;
  VoxPrtXMLSearch emptyCopy(empty);
  assigned = empty;
  EXPECT_EQ(Peek(assigned).program, nullptr);
  EXPECT_EQ(Results(emptyCopy, root), "r");
  EXPECT_EQ(Results(assigned, root), "r");
}

TEST(SearchCopy, SelfAssignmentKeepsTheProgram) {
  const VoxPrtXMLNode root = MixedTree();
  VoxPrtXMLSearch search;
  search.Set(6, 1, "item", 0);
  search.Start(root);
  VoxPrtXMLSearch& same = search;
  search = same;
  EXPECT_EQ(Peek(search).results, nullptr);
  EXPECT_EQ(Results(search, root), "i1,i2,i3");
}

// ---- the static child lookups ----

TEST(SearchChild, FirstDirectChildWithTheTag) {
  VoxPrtXMLNode child2 = E("b", {{"n", "b2"}, {"k", "v"}});
  const VoxPrtXMLNode root =
      E("root", {E("a", {E("deep")}), E("b", {{"n", "b1"}, {"k", "w"}}), child2, E("B", {{"k", "v"}})});
  struct LookupCase {
    const char* tag;
    const char* name;  // null: the tag form
    const char* value;
    const char* expected;  // null: the null handle
  };
  const LookupCase cases[] = {
      {"b", nullptr, nullptr, "b1"},          {"a", nullptr, nullptr, "a"},
      {"none", nullptr, nullptr, nullptr},    {"deep", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},        {"b", "k", "v", "b2"},
      {"b", "k", "w", "b1"},                  {"b", "k", "x", nullptr},
      {"B", "k", "v", "B"},                   {"b", "missing", "v", nullptr},
      {"deep", "k", "v", nullptr},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + (c.name ? std::string(" ") + c.name + "=" + c.value : ""));
    const VoxPrtXMLNode found =
        c.name ? VoxPrtXMLSearch::Search(root, c.tag, c.name, c.value) : VoxPrtXMLSearch::Search(root, c.tag);
    if (c.expected) {
      EXPECT_EQ(Label(found), c.expected);
    } else {
      EXPECT_TRUE(found.IsNull());
    }
  }
  EXPECT_TRUE(VoxPrtXMLSearch::Search(VoxPrtXMLNode(), "b").IsNull());
  EXPECT_TRUE(VoxPrtXMLSearch::Search(VoxPrtXMLNode(), "b", "k", "v").IsNull());
  EXPECT_TRUE(VoxPrtXMLSearch::Search(VoxPrtXMLNode("leaf"), "b").IsNull());
  EXPECT_EQ(VoxPrtXMLSearch::Search(root, "b", "k", "v"), child2);
}

// ---- depth ----

TEST(SearchDepth, DeepChainIsSearchedWithoutDeepCalls) {
  const int depth = 200000;
  VoxPrtXMLNode root("x");
  VoxPrtXMLNode leaf;
  {
    VoxPrtXMLNode last = root;
    for (int i = 1; i <= depth; ++i) {
      VoxPrtXMLNode child(i == depth ? "leaf" : "x");
      last.AddNode(child);
      last = child;
    }
    leaf = last;
  }
  VoxPrtXMLSearch search;
  search.Set(6, 1, "x", 0);
  void* cursor = search.Start(root);
  EXPECT_EQ(Peek(search).count, depth);
  EXPECT_EQ(search.Next(cursor), root);

  search.Set(6, 1, "leaf", 0);
  EXPECT_EQ(search.Search(root), leaf);

  // Children steps down the chain, each listener-free element read once.
  search.Set(6, 5, 1, "leaf", 0);
  EXPECT_EQ(search.Search(root), leaf);
  EXPECT_EQ(Peek(search).count, 1);

  // The results alone keep the whole chain alive.
  search.Set(6, 0);
  search.Start(root);
  root = VoxPrtXMLNode();
  EXPECT_EQ(Peek(search).count, depth + 1);
  EXPECT_TRUE(leaf.GetFather().GetFather().TagIs("x"));
  leaf = VoxPrtXMLNode();
}

}  // namespace
