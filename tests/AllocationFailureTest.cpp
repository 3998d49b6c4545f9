// Out of memory: every allocation an operation makes is failed in turn, and
// each failure must give the operation's neutral result, leave the tree as
// it was and leak nothing (LeakSanitizer checks the last at exit).
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "AllocationFailure.h"
#include "ElementRecord.h"
#include "NodeAccess.h"
#include "RecordArena.h"
#include "SearchAccess.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

// Allocations left before the one that fails; negative: none fails.
long allocationsLeft = -1;
// Cleared before each round and set when an allocation is made to fail. If it is still false after
// the operation, the operation made no more than nextFailure allocations, which is how the loops
// below know they are done.
bool failureInjected = false;
// The allocation to fail once Arm is called; the test's own allocations
// (building arguments, reading results) happen outside Arm ... Disarm.
long nextFailure = -1;
// With nextFailure at -1 this changes nothing, so the same operation code also serves for the
// ordinary run.
void Arm() { allocationsLeft = nextFailure; }
void Disarm() { allocationsLeft = -1; }

// Counts down to one single failure per Arm. From 2, two allocations pass (2, then 1), the third
// finds 0 and fails, and the counter is left at -1, so later allocations succeed and the
// operation's recovery can allocate again.
bool FailThisAllocation() {
  if (allocationsLeft < 0) return false;
  if (allocationsLeft-- > 0) return false;
  failureInjected = true;
  return true;
}

void* Allocate(std::size_t size) {
  if (FailThisAllocation()) throw std::bad_alloc();
  // malloc may return null for a size of 0, which would look like a real shortage, so at least one
  // byte is requested.
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

// Replacing the global operators counts allocations made through new anywhere in the program, not
// just those in the test's own code. The blocks come from malloc, so every delete form must hand
// them to free.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

// The neutral results below depend on this text: two child elements, "text" before the first and
// "tail" after it, the value "two" for b and the id "y" on the second item. A change here has to
// be carried over to the cases.
const char kDocument[] =
    "<?xml version=\"1.0\"?><doc a=\"1\" b=\"two\">text<item id=\"x\" k=\"v\">in</item>tail"
    "<item id=\"y\"><sub/></item></doc>";

// One operation on a fresh tree: returns what it produced, as text.
using Operation = std::string (*)(VoxPrtXMLNode& tree, int round);

// Where the file cases read and write, set by the test that runs them.
std::string directory;
// These are globals because an Operation is a plain function pointer: the lambdas that use the
// paths cannot capture them.
std::string documentPath;
std::string savedPath;

// A name or value new to the process in each round, so that the name pool
// and the text blocks allocate every time.
std::string Fresh(const char* stem, int round) { return std::string(stem) + std::to_string(round + 2); }

// run must call Arm just before the calls under test and Disarm right after them, and return a
// text that tells success from failure.
struct Case {
  const char* name;
  Operation run;
};

std::string Handle(const VoxPrtXMLNode& node) { return node.IsNull() ? "null" : voxtest::Written(node); }

// True when every element below root is held by its parent alone: a walk
// that let an exception through would leave references behind (which the
// leak checker cannot see in records carved from the reader's chunks).
bool OnlyParentsHoldChildren(const VoxPrtXMLNode& root) {
  std::vector<const VoxPrtLXMLNode*> pending{VoxPrtLXMLNodeAccess::Record(root)};
  while (!pending.empty()) {
    const VoxPrtLXMLNode* record = pending.back();
    pending.pop_back();
    for (const VoxPrtLXMLNode* child = record->FirstNode(); child; child = child->Next()) {
      if (child->References() != 1) return false;
      pending.push_back(child);
    }
  }
  return true;
}

VoxPrtXMLNode FirstChild(const VoxPrtXMLNode& node) {
  // GetNextNode returns the element at the cursor and moves the cursor on, so the first call gives
  // the first child, or a null node if there is none.
  void* cursor = node.GetFirstNode();
  return node.GetNextNode(cursor);
}

class AllocationFailureTest : public ::testing::Test {
 protected:
  // The hook and the replaced operator new share one counter, so the allocations that reach either
  // are numbered in a single sequence. TearDown takes the hook out again, so it is set only while
  // a test of this fixture runs.
  void SetUp() override { VoxPrtLXMLFailAllocation = &FailThisAllocation; }
  void TearDown() override { VoxPrtLXMLFailAllocation = nullptr; }

  // Runs c with the n-th allocation failing, for n = 0, 1, ... until a run
  // makes no allocation fail; that run must give the result of an ordinary
  // run, every earlier one the neutral result with the tree unchanged.
  static void FailEachAllocation(const Case& c, const std::string& neutral,
                                 const std::function<void()>& reset) {
    SCOPED_TRACE(c.name);
    std::string success;
    {
      reset();
      VoxPrtXMLNode tree = VoxPrtXMLParser().BuildFromBuffer(kDocument);
      nextFailure = -1;
      // Round -1 makes Fresh append 1, while the failing rounds append 2 and up, so the names of
      // this run are not already known in a later round.
      success = c.run(tree, -1);
    }
    // An operation with three allocations fails in rounds 0, 1 and 2; round 3 injects nothing and
    // ends the loop. Each round gets a new tree, so damage from one failure cannot show up in the
    // next.
    for (int n = 0;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
      reset();
      VoxPrtXMLNode tree = VoxPrtXMLParser().BuildFromBuffer(kDocument);
      ASSERT_FALSE(tree.IsNull());
      const std::string before = voxtest::Written(tree);
      failureInjected = false;
      nextFailure = n;
      const std::string outcome = c.run(tree, n);
      // The cases disarm themselves; this covers one that returns without doing so, whose
      // remaining count would otherwise hit the test's own allocations below.
      Disarm();
      if (!failureInjected) {
        EXPECT_EQ(outcome, success);
        // Ending in round 0 would mean that no failure was tried at all, so a case that has
        // stopped allocating is reported instead of passing unnoticed.
        EXPECT_GT(n, 0) << "the operation allocates nothing";
        return;
      }
      EXPECT_EQ(outcome, neutral);
      // The written text shows that the content is unchanged, but not stray references, so the
      // counts are checked separately.
      EXPECT_EQ(voxtest::Written(tree), before);
      EXPECT_TRUE(OnlyParentsHoldChildren(tree));
      // An operation that retried after each failure without end would never give a round without
      // one. The assertion leaves only this function, so the remaining cases still run.
      ASSERT_LT(n, 10000);
    }
  }
};

// The names in directory, sorted, each after a blank.
std::string FilesIn(const std::string& directory) {
  // The parameter hides the global of the same name. readdir promises no order, hence the sort; a
  // directory that cannot be opened gives an empty text.
  std::vector<std::string> names;
  if (DIR* listing = opendir(directory.c_str())) {
    while (dirent* entry = readdir(listing)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(listing);
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += " " + name;
  return joined;
}

TEST_F(AllocationFailureTest, TreeOperationsGiveNeutralResults) {
  directory = voxtest::MakeTempDir();
  documentPath = directory + "/document.xml";
  savedPath = directory + "/saved.xml";
  std::FILE* file = std::fopen(documentPath.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(kDocument, file);
  std::fclose(file);
  // Saving replaces this file; a failed save must leave it, and no temporary.
  auto resetSaved = [] {
    std::FILE* saved = std::fopen(savedPath.c_str(), "w");
    std::fputs("<r><old/></r>", saved);
    std::fclose(saved);
  };
  resetSaved();

  const struct {
    Case c;
    std::string neutral;
  } cases[] = {
      {{"tag constructor",
        [](VoxPrtXMLNode&, int round) {
          const std::string tag = Fresh("new-tag-", round);
          Arm();
          VoxPrtXMLNode node(tag.c_str());
          Disarm();
          return std::string(node.IsNull() ? "null" : node.TagIs(tag.c_str()) ? "made" : "wrong tag");
        }},
       "null"},
      {{"SetTag",
        [](VoxPrtXMLNode& tree, int round) {
          const std::string tag = Fresh("set-tag-", round);
          Arm();
          tree.SetTag(tag.c_str());
          Disarm();
          return std::string(tree.TagIs(tag.c_str()) ? "set" : "kept");
        }},
       "kept"},
      {{"SetAttr new name",
        [](VoxPrtXMLNode& tree, int round) {
          const std::string name = Fresh("attr-", round);
          Arm();
          tree.SetAttr(name.c_str(), "value");
          Disarm();
          return std::string(tree.GetAttr(name.c_str(), "missing"));
        }},
       "missing"},
      {{"SetAttr replacing",
        [](VoxPrtXMLNode& tree, int) {
          Arm();
          tree.SetAttr("b", "three");
          Disarm();
          return std::string(tree.AttrIs("b", "three") ? "replaced" : "kept");
        }},
       "kept"},
      {{"SetAttrInt",
        [](VoxPrtXMLNode& tree, int) {
          Arm();
          tree.SetAttrInt("a", 12345);
          Disarm();
          return std::string(tree.AttrIs("a", "12345") ? "replaced" : "kept");
        }},
       "kept"},
      // Read texts are given in place, with one exception: a tag name that
      // a "/" ends, where the "/" begins an attribute's name.
      {{"GetTag of a read tag that is copied",
        [](VoxPrtXMLNode&, int) {
          VoxPrtXMLNode read = VoxPrtXMLParser().BuildFromBuffer("<doc><cut/name=\"v\">x</cut></doc>");
          Arm();
          const char* tag = read.GetTag();
          Disarm();
          return std::string(tag);
        }},
       ""},
      {{"AddNode of a new element",
        [](VoxPrtXMLNode& tree, int) {
          Arm();
          VoxPrtXMLNode child("added");
          tree.AddNode(child);
          Disarm();
          return std::to_string(voxtest::ChildCount(tree));
        }},
       "2"},
      {{"SetFirstContent",
        [](VoxPrtXMLNode& tree, int) {
          Arm();
          tree.SetFirstContent("new text");
          Disarm();
          return std::string(tree.GetFirstContent());
        }},
       "text"},
      {{"SetNodeContent",
        [](VoxPrtXMLNode& tree, int) {
          void* cursor = tree.GetFirstNode();
          Arm();
          tree.SetNodeContent(cursor, "new tail");
          Disarm();
          return std::string(tree.GetNodeContent(cursor));
        }},
       "tail"},
      {{"GetFirstContent lines",
        [](VoxPrtXMLNode&, int) {
          VoxListValVoxString lines;
          lines.Append("kept");
          VoxPrtXMLNode holder("holder");
          holder.SetFirstContent("\nline one\nline two\n");
          Arm();
          holder.GetFirstContent(lines);
          Disarm();
          return std::to_string(lines.Size());
        }},
       "1"},
      {{"AddListener",
        [](VoxPrtXMLNode& tree, int) {
          struct Counter : VoxPrtXMLNodeListener {
            void Notify(VoxPrtXMLNode&) override { ++calls; }
            int calls = 0;
          } counter;
          Arm();
          tree.AddListener(&counter);
          Disarm();
          tree.GetFirstNode();
          tree.RemoveListener(&counter);
          return std::to_string(counter.calls);
        }},
       "0"},
      {{"Clone",
        [](VoxPrtXMLNode& tree, int) {
          VoxPrtXMLNode item = FirstChild(tree);
          Arm();
          VoxPrtXMLNode copy = item.Clone();
          Disarm();
          return Handle(copy);
        }},
       "null"},
      {{"CloneTree",
        [](VoxPrtXMLNode& tree, int) {
          Arm();
          VoxPrtXMLNode copy = tree.CloneTree();
          Disarm();
          return Handle(copy);
        }},
       "null"},
      {{"BuildFromBuffer",
        [](VoxPrtXMLNode&, int) {
          Arm();
          VoxPrtXMLNode read = VoxPrtXMLParser().BuildFromBuffer(kDocument);
          Disarm();
          return Handle(read);
        }},
       "null"},
      {{"SetFirstContent of lines",
        [](VoxPrtXMLNode& tree, int) {
          VoxListValVoxString lines;
          lines.Append("first line of some length");
          lines.Append("second line of some length");
          Arm();
          tree.SetFirstContent(std::move(lines));  // a copy would allocate here
          Disarm();
          return std::string(tree.GetFirstContent());
        }},
       "text"},
      {{"LoadFromFile",
        [](VoxPrtXMLNode&, int) {
          Arm();
          VoxPrtXMLNode read = VoxPrtXMLParser().LoadFromFile(documentPath.c_str());
          Disarm();
          return Handle(read);
        }},
       "null"},
      {{"Text2Attribute",
        [](VoxPrtXMLNode&, int) {
          VoxUnicodeString text("a \"quoted\" & ampersanded text, long enough for the heap");
          Arm();
          VoxPrtXMLParser::Text2Attribute(text);
          Disarm();
          return std::string(text.CastToCharPtr());
        }},
       "a \"quoted\" & ampersanded text, long enough for the heap"},
      {{"VoxGetInfoOS",
        [](VoxPrtXMLNode&, int) {
          Arm();
          VoxPrtXMLNode info = VoxGetInfoOS();
          Disarm();
          return std::string(info.IsNull() ? "null" : "tree");
        }},
       "null"},
      {{"checker Check",
        [](VoxPrtXMLNode&, int) {
          // More departures than the first block of them holds, and a deep stack of open
          // elements, so that both grow.
          std::string text = "<r>";
          for (int i = 0; i < 40; ++i) text += "<a></b>";
          VoxPrtXMLChecker checker;
          Arm();
          const int count = checker.Check(text.c_str(), 100);
          Disarm();
          return std::to_string(count) + ":" + std::to_string(checker.GetCount());
        }},
       "-1:0"},
      {{"checker CheckFile",
        [](VoxPrtXMLNode&, int) {
          VoxPrtXMLChecker checker;
          Arm();
          const int count = checker.CheckFile(documentPath.c_str(), 100);
          Disarm();
          return std::to_string(count);
        }},
       "-1"},
      {{"checker copy",
        [](VoxPrtXMLNode&, int) {
          VoxPrtXMLChecker checker;
          checker.Check("<r/><c/>", 5);
          Arm();
          VoxPrtXMLChecker copy(checker);
          Disarm();
          return std::to_string(copy.GetCount());
        }},
       "0"},
      {{"VoxSplitString",
        [](VoxPrtXMLNode&, int) {
          VoxListValVoxString list;
          Arm();
          const int count = VoxSplitString("one piece and another piece long enough to allocate", list);
          Disarm();
          return std::to_string(count) + ":" + std::to_string(list.Size());
        }},
       "0:0"},
      {{"VoxSplitString fixed count",
        [](VoxPrtXMLNode&, int) {
          VoxListValVoxString list;
          Arm();
          const int count = VoxSplitString("a b", list, 40);
          Disarm();
          return std::to_string(count) + ":" + std::to_string(list.Size());
        }},
       "0:0"},
  };
  for (const auto& each : cases) FailEachAllocation(each.c, each.neutral, resetSaved);
  std::remove(documentPath.c_str());
  std::remove(savedPath.c_str());
  rmdir(directory.c_str());
}

// The results of a run of search from start, as "count: tags", or "none"
// for a null cursor.
std::string Results(VoxPrtXMLSearch& search, const VoxPrtXMLNode& start) {
  void* cursor = search.Start(start);
  if (!cursor) return "none";
  int count = 0;
  std::string tags;
  while (cursor) {
    const VoxPrtXMLNode result = search.Next(cursor);
    if (count++ < 3) tags += std::string(" ") + result.GetTag();
  }
  return std::to_string(count) + ":" + tags;
}

// The reference counts of the elements below root, in document order.
std::vector<std::int32_t> ReferenceCounts(const VoxPrtXMLNode& root) {
  std::vector<std::int32_t> counts;
  std::vector<const VoxPrtLXMLNode*> pending{VoxPrtLXMLNodeAccess::Record(root)};
  while (!pending.empty()) {
    const VoxPrtLXMLNode* record = pending.back();
    pending.pop_back();
    for (const VoxPrtLXMLNode* child = record->FirstNode(); child; child = child->Next()) {
      counts.push_back(child->References());
      pending.push_back(child);
    }
  }
  return counts;
}

// A run of program over tree (with Arm ... Disarm around Start only): its
// results, then whether every reference the run took was given back once
// the search object is gone.
template <class... Words>
std::string RunArmed(const VoxPrtXMLNode& tree, Words... program) {
  const std::vector<std::int32_t> before = ReferenceCounts(tree);
  std::string outcome;
  {
    VoxPrtXMLSearch search;
    search.Set(program...);
    Arm();
    void* cursor = search.Start(tree);
    Disarm();
    if (!cursor) {
      outcome = VoxPrtLXMLSearchAccess::Count(search) == 0 ? "none" : "a null cursor over results";
    } else {
      int count = 0;
      while (cursor) {
        search.Next(cursor);
        ++count;
      }
      outcome = std::to_string(count) + " results";
    }
  }
  return outcome + (ReferenceCounts(tree) == before ? "" : ", references left");
}

// An element "r" over a chain of depth elements "a", each followed by a
// sibling "b".
VoxPrtXMLNode Chain(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a><b/>";
  return VoxPrtXMLParser().BuildFromBuffer(("<?xml version=\"1.0\"?><r>" + text + "</r>").c_str());
}

// A listener that does nothing: its element makes the search hold
// references from then on.
voxtest::ActionListener quiet;

// Out of memory, a search gives its whole answer or none (null, no
// results), whichever allocation fails: the results array and the frames of
// the walk grow many times here, before and after a listener runs. Set and
// assignment that run out leave the object as it was.
TEST_F(AllocationFailureTest, SearchGivesTheWholeAnswerOrNone) {
  const struct {
    Case c;
    std::string neutral;
  } cases[] = {
      {{"Start over many results",
        [](VoxPrtXMLNode&, int) {
          const VoxPrtXMLNode tree = VoxPrtXMLParser().BuildFromBuffer(
              ("<?xml version=\"1.0\"?><r>" + voxtest::Repeat("<i/>", 500) + "</r>").c_str());
          return RunArmed(tree, VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, "i", 0);
        }},
       "none"},
      {{"Start with a frame per level",
        [](VoxPrtXMLNode&, int) {
          const VoxPrtXMLNode tree = Chain(300);
          return RunArmed(tree, VoxPrtXMLSearchSubtree, VoxPrtXMLSearchChildren, VoxPrtXMLSearchTag, "b", 0);
        }},
       "none"},
      {{"Start holding references after a listener",
        [](VoxPrtXMLNode&, int) {
          VoxPrtXMLNode tree = Chain(300);
          VoxPrtXMLNode top = FirstChild(tree);
          top.AddListener(&quiet);
          const std::string outcome =
              RunArmed(tree, VoxPrtXMLSearchSubtree, VoxPrtXMLSearchChildren, VoxPrtXMLSearchTag, "b", 0);
          top.RemoveListener(&quiet);
          return outcome;
        }},
       "none"},
      {{"Start resuming below a deep listener",
        [](VoxPrtXMLNode&, int) {
          VoxPrtXMLNode tree = Chain(300);
          VoxPrtXMLNode deep = voxtest::Descend(FirstChild(tree), 200);
          deep.AddListener(&quiet);
          const std::string outcome = RunArmed(tree, VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, "a", 0);
          deep.RemoveListener(&quiet);
          return outcome;
        }},
       "none"},
      {{"Set",
        [](VoxPrtXMLNode& tree, int) {
          VoxPrtXMLSearch search;
          search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, "item", 0);
          search.Start(tree);
          Arm();
          search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, "sub", 0);
          Disarm();
          const std::string kept = std::to_string(VoxPrtLXMLSearchAccess::Count(search)) + " kept";
          return kept + ", then " + Results(search, tree);
        }},
       "2 kept, then 2: item item"},
      {{"assignment",
        [](VoxPrtXMLNode& tree, int) {
          VoxPrtXMLSearch search;
          search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, "item", 0);
          search.Start(tree);
          VoxPrtXMLSearch other;
          other.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, "sub", 0);
          Arm();
          search = other;
          Disarm();
          const std::string kept = std::to_string(VoxPrtLXMLSearchAccess::Count(search)) + " kept";
          return kept + ", then " + Results(search, tree);
        }},
       "2 kept, then 2: item item"},
      {{"copy",
        [](VoxPrtXMLNode& tree, int) {
          VoxPrtXMLSearch search;
          search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, "item", 0);
          Arm();
          VoxPrtXMLSearch copy(search);
          Disarm();
          return Results(copy, tree);
        }},
       "none"},
  };
  for (const auto& each : cases) FailEachAllocation(each.c, each.neutral, [] {});
}

TEST_F(AllocationFailureTest, StreamingKeepsTheTreeAndReportsTheFailure) {
  // A failure ends the output early, returns 1 and leaves the tree whole.
  for (int n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    VoxPrtXMLNode tree = VoxPrtXMLParser().BuildFromBuffer(kDocument);
    const std::string before = voxtest::Written(tree);
    voxtest::RecordingStream stream;
    failureInjected = false;
    nextFailure = n;
    // Room for 64 calls is reserved before Arm, so that recording them does not grow the vector
    // while allocations are counted.
    stream.calls.reserve(64);
    Arm();
    const int status = tree.Stream(stream);
    Disarm();
    EXPECT_EQ(status, failureInjected ? 1 : 0);
    EXPECT_EQ(voxtest::Written(tree), before);
    EXPECT_TRUE(OnlyParentsHoldChildren(tree));
    if (!failureInjected) {
      // The output is compared only in the round without a failure, because a failed one stops
      // partway.
      EXPECT_EQ(stream.Text(), before);
      return;
    }
    ASSERT_LT(n, 10000);
  }
}

// A save either replaces the file and returns 0, or returns 1 and leaves the
// old file and no temporary beside it, whichever allocation fails.
TEST_F(AllocationFailureTest, SaveToFileEitherSavesOrLeavesTheOldFile) {
  directory = voxtest::MakeTempDir();
  savedPath = directory + "/saved.xml";
  auto resetSaved = [] {
    std::FILE* saved = std::fopen(savedPath.c_str(), "w");
    std::fputs("<r><old/></r>", saved);
    std::fclose(saved);
  };
  auto save = [](VoxPrtXMLNode& tree) {
    tree.GetFirstContent();  // leave a text to copy while writing
    Arm();
    const int status = tree.SaveToFile(savedPath.c_str());
    Disarm();
    // The outcome joins the status, the file as read back and the names in the directory, such as
    // "1:", the old tree and " saved.xml". One comparison thus covers the result, the content and
    // any extra file. Reading back happens after Disarm and cannot fail by injection.
    return std::to_string(status) + ":" + Handle(VoxPrtXMLParser().LoadFromFile(savedPath.c_str())) +
           FilesIn(directory);
  };
  std::string saved;
  {
    resetSaved();
    VoxPrtXMLNode tree = VoxPrtXMLParser().BuildFromBuffer(kDocument);
    nextFailure = -1;
    saved = save(tree);
  }
  // The old content goes through the same parser and writer as the file, so a difference in layout
  // cannot cause a mismatch. The single name at the end rules out a temporary file left behind.
  const std::string kept = "1:" + Handle(VoxPrtXMLParser().BuildFromBuffer("<r><old/></r>")) + " saved.xml";
  for (int n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    resetSaved();
    VoxPrtXMLNode tree = VoxPrtXMLParser().BuildFromBuffer(kDocument);
    failureInjected = false;
    nextFailure = n;
    const std::string outcome = save(tree);
    if (!failureInjected) break;
    // A save may get over a failed allocation and still finish, so both complete outcomes pass. A
    // mixture does not, such as status 1 with the new content in place.
    EXPECT_TRUE(outcome == kept || outcome == saved) << outcome;
    ASSERT_LT(n, 10000);
  }
  std::remove(savedPath.c_str());
  rmdir(directory.c_str());
}

// A transform that runs out of memory stops with that reason, whichever allocation fails; its
// inputs stay as they were, and what it built is the result's or freed (the leak checker sees
// what is neither).
TEST_F(AllocationFailureTest, TransformStopsAsOutOfMemoryAndLeaksNothing) {
  constexpr long kStopped = static_cast<long>(0x80004005u);
  const std::string longText(5000, 'x');  // longer than the texts carved from shared chunks
  const std::string sheet =
      "<xsl:stylesheet><xsl:template match=\"/\"><out a=\"1\" b=\"2\">" + longText +
      "<xsl:apply-templates select=\"doc/item\"/>end</out></xsl:template><xsl:template match=\"item\">"
      "<e k=\"c\"><xsl:attribute name=\"id\"><xsl:value-of select=\"@id\"/></xsl:attribute>"
      "<xsl:attribute name=\"k\">k=<xsl:value-of select=\"@k\"/><b/></xsl:attribute>"
      "<xsl:value-of select=\"/doc@b\"/>" +
      longText + "<i/></e>tail</xsl:template></xsl:stylesheet>";
  std::string success;
  for (int n = -1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    VoxPrtXMLNode tree = VoxPrtXMLParser().BuildFromBuffer(kDocument);
    VoxPrtXMLNode stylesheet = VoxPrtXMLParser().BuildFromBuffer(sheet.c_str());
    const std::string before = voxtest::Written(tree) + voxtest::Written(stylesheet);
    VoxPrtXMLParser parser;
    VoxPrtXMLNode result;
    VoxPrtXMLTransformStop stop;
    // The output's records come from chunks the store lends: a record left behind keeps its
    // chunk from coming back (and the leak checker does not see into chunks).
    const std::size_t chunksInUse = VoxPrtLXMLRecordArena::ChunksInUse();
    failureInjected = false;
    nextFailure = n;
    Arm();
    const long status = parser.XSLTransform(tree, stylesheet, result, &stop);
    Disarm();
    const std::string written = result.IsNull() ? "null" : voxtest::Written(result);
    result = VoxPrtXMLNode();
    EXPECT_EQ(VoxPrtLXMLRecordArena::ChunksInUse(), chunksInUse);
    EXPECT_EQ(voxtest::Written(tree) + voxtest::Written(stylesheet), before);
    EXPECT_TRUE(OnlyParentsHoldChildren(tree));
    EXPECT_TRUE(OnlyParentsHoldChildren(stylesheet));
    if (n < 0) {
      ASSERT_EQ(status, 0);
      success = written;
      continue;
    }
    if (!failureInjected) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(written, success);
      return;
    }
    EXPECT_EQ(status, kStopped);
    EXPECT_EQ(stop.reason, VoxPrtXMLTransformStop::kOutOfMemory);
    ASSERT_LT(n, 10000);
  }
}

}  // namespace
