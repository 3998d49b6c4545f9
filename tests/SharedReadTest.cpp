// Reads that run in the tree lock's shared mode (walks, attribute and tag
// reads) beside what needs it exclusively: listeners that reach other
// threads' trees, subtrees moving between trees, a transform, edits and
// saves, separate and shared documents. Meant for ThreadSanitizer; every
// thread checks what it read, and a deadlock fails the run instead of
// hanging it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

// Runs the bodies on threads of their own and joins them; aborts the run
// when they have not all ended within a bound far beyond their work (a
// deadlock cannot be joined, and a hanging test would hide it).
void RunBounded(const std::vector<std::function<void()>>& bodies) {
  std::mutex lock;
  std::condition_variable ended;
  std::size_t done = 0;
  std::vector<std::thread> threads;
  for (const std::function<void()>& body : bodies) {
    threads.emplace_back([&, body] {
      body();
      const std::lock_guard<std::mutex> hold(lock);
      ++done;
      ended.notify_all();
    });
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    if (!ended.wait_for(hold, std::chrono::minutes(3), [&] { return done == bodies.size(); })) {
      std::fprintf(stderr, "threads still running after 3 minutes: a deadlock\n");
      std::abort();
    }
  }
  for (std::thread& thread : threads) thread.join();
}

// A document of count items, item i with id="i" and v="0".
std::string ItemsDocument(const char* root, int count) {
  std::string text = std::string("<") + root + ">";
  for (int i = 0; i < count; ++i) text += "<item id=\"" + std::to_string(i) + "\" v=\"0\"><leaf/></item>";
  return text + "</" + root + ">";
}

// The top element of text, read (the reader gives the first child of what
// it reads first).
VoxPrtXMLNode ReadRoot(VoxPrtXMLParser& parser, const std::string& text) {
  return parser.BuildFromBuffer(("<r>" + text + "</r>").c_str());
}

// Every item's id, in order, read with one walk of shared reads.
std::vector<int> ItemIds(const VoxPrtXMLNode& root) {
  std::vector<int> ids;
  void* cursor = root.GetFirstNode();
  for (VoxPrtXMLNode child = root.GetNextNode(cursor); !child.IsNull(); child = root.GetNextNode(cursor)) {
    if (!child.TagIs("item")) {
      ids.push_back(-1);
      continue;
    }
    ids.push_back(child.GetAttrInt("id", "-1"));
  }
  return ids;
}

// Counts failures on any thread; the test's thread reports them.
struct Failures {
  std::atomic<int> count{0};
  void Check(bool ok) {
    if (!ok) ++count;
  }
};

// A listener that, when its element's children are read, reaches the other
// tree: reads and writes it and reads its children, which runs that tree's
// listener in turn (one level deep, so the two do not call each other for
// ever).
class ReachingListener : public VoxPrtXMLNodeListener {
 public:
  explicit ReachingListener(const char* mark) : mark_(mark) {}
  void Reach(const VoxPrtXMLNode& other) { other_ = other; }
  void Notify(VoxPrtXMLNode& node) override {
    node.SetAttrInt(mark_, node.GetAttrInt(mark_, "0") + 1);
    thread_local int depth = 0;
    if (depth != 0 || other_.IsNull()) return;
    ++depth;
    other_.SetAttrInt("reached", other_.GetAttrInt("reached", "0") + 1);
    ItemIds(other_);
    --depth;
  }

 private:
  const char* mark_;
  VoxPrtXMLNode other_;
};

}  // namespace

// Listeners on tree A reach tree B while another thread's listeners on B
// reach A, with walkers on both beside them: no deadlock, and every
// notification counted.
TEST(SharedReadTest, ListenersReachingEachOthersTreesDoNotDeadlock) {
  VoxPrtXMLParser parser;
  VoxPrtXMLNode a = ReadRoot(parser, ItemsDocument("a", 30));
  VoxPrtXMLNode b = ReadRoot(parser, ItemsDocument("b", 30));
  ReachingListener onA("notified");
  ReachingListener onB("notified");
  onA.Reach(b);
  onB.Reach(a);
  a.AddListener(&onA);
  b.AddListener(&onB);
  constexpr int kRounds = 300;
  Failures failures;
  std::vector<int> expected(30);
  for (int i = 0; i < 30; ++i) expected[i] = i;
  auto toucher = [&](VoxPrtXMLNode tree) {
    return [&failures, &expected, tree] {
      for (int round = 0; round < kRounds; ++round) failures.Check(ItemIds(tree) == expected);
    };
  };
  RunBounded({toucher(a), toucher(b), toucher(a), toucher(b)});
  a.RemoveListener(&onA);
  b.RemoveListener(&onB);
  EXPECT_EQ(0, failures.count.load());
  // Each walk notifies its tree once and, unless nested, the other tree
  // once from the listener.
  EXPECT_EQ(4 * kRounds, a.GetAttrInt("notified", "0"));
  EXPECT_EQ(4 * kRounds, b.GetAttrInt("notified", "0"));
  EXPECT_EQ(2 * kRounds, a.GetAttrInt("reached", "0"));
  EXPECT_EQ(2 * kRounds, b.GetAttrInt("reached", "0"));
}

// Two threads move items between two trees in opposite directions while
// others walk both trees and read the items: every item read is whole, and
// at the end each item is in exactly one tree, under its father.
TEST(SharedReadTest, SubtreesMovingBetweenTreesOthersWalk) {
  VoxPrtXMLParser parser;
  VoxPrtXMLNode left = ReadRoot(parser, ItemsDocument("left", 20));
  VoxPrtXMLNode right("right");
  for (int i = 20; i < 40; ++i) {
    VoxPrtXMLNode item("item");
    item.SetAttrInt("id", i);
    item.AddNode(VoxPrtXMLNode("leaf"));
    right.AddNode(item);
  }
  Failures failures;
  std::atomic<bool> moving{true};
  auto mover = [&](VoxPrtXMLNode from, VoxPrtXMLNode to) {
    return [&, from, to]() mutable {
      for (int round = 0; round < 400; ++round) {
        void* cursor = from.GetFirstNode();
        VoxPrtXMLNode item = from.GetNextNode(cursor);
        if (item.IsNull()) continue;
        // Only this thread takes items out of from: in transit, the item
        // is nobody's child.
        from.RemoveNode(item);
        failures.Check(item.GetFather().IsNull());
        to.AddNode(item);
      }
    };
  };
  auto walker = [&](VoxPrtXMLNode tree) {
    return [&, tree] {
      while (moving.load()) {
        void* cursor = tree.GetFirstNode();
        for (VoxPrtXMLNode item = tree.GetNextNode(cursor); !item.IsNull(); item = tree.GetNextNode(cursor)) {
          const int id = item.GetAttrInt("id", "-1");
          failures.Check(item.TagIs("item") && id >= 0 && id < 40);
          void* inner = item.GetFirstNode();
          VoxPrtXMLNode leaf = item.GetNextNode(inner);
          failures.Check(leaf.TagIs("leaf") && leaf.GetFather() == item);
        }
      }
    };
  };
  std::vector<std::function<void()>> bodies = {walker(left), walker(right), walker(left), walker(right)};
  std::atomic<int> moversLeft{2};
  for (auto body : {mover(left, right), mover(right, left)}) {
    bodies.push_back([&, body]() mutable {
      body();
      if (--moversLeft == 0) moving = false;
    });
  }
  RunBounded(bodies);
  EXPECT_EQ(0, failures.count.load());
  std::vector<int> seen(40, 0);
  for (const VoxPrtXMLNode& tree : {left, right}) {
    void* cursor = tree.GetFirstNode();
    for (VoxPrtXMLNode item = tree.GetNextNode(cursor); !item.IsNull(); item = tree.GetNextNode(cursor)) {
      EXPECT_TRUE(item.GetFather() == tree);
      const int id = item.GetAttrInt("id", "-1");
      ASSERT_TRUE(id >= 0 && id < 40);
      ++seen[id];
    }
  }
  for (int id = 0; id < 40; ++id) EXPECT_EQ(1, seen[id]) << "item " << id;
}

// An editor sets every item's v to the round number, item by item, while
// transforms of the document run on other threads and walkers read it. A
// transform sees one moment of the document: the values it copies never
// rise along the document and differ by at most one round.
TEST(SharedReadTest, TransformSeesOneMomentOfADocumentBeingEdited) {
  const char kStylesheet[] =
      "<xsl:stylesheet><xsl:template match=\"/\"><list><xsl:apply-templates select=\"doc/item\"/></list>"
      "</xsl:template><xsl:template match=\"item\"><entry><xsl:attribute name=\"v\"><xsl:value-of "
      "select=\"@v\"/></xsl:attribute></entry></xsl:template></xsl:stylesheet>";
  VoxPrtXMLParser parser;
  VoxPrtXMLNode document = ReadRoot(parser, ItemsDocument("doc", 40));
  const VoxPrtXMLNode stylesheet = ReadRoot(parser, kStylesheet);
  ASSERT_FALSE(document.IsNull());
  ASSERT_FALSE(stylesheet.IsNull());
  Failures failures;
  std::atomic<bool> editing{true};
  std::atomic<int> transforms{0};
  std::atomic<bool> transforming{false};
  auto editor = [&] {
    // The edits start once a transform is on its way (on a busy machine the
    // editor could otherwise finish before any transformer starts).
    while (!transforming.load()) std::this_thread::yield();
    for (int round = 1; round <= 150; ++round) {
      void* cursor = document.GetFirstNode();
      for (VoxPrtXMLNode item = document.GetNextNode(cursor); !item.IsNull();
           item = document.GetNextNode(cursor)) {
        item.SetAttrInt("v", round);
      }
    }
    editing = false;
  };
  auto transformer = [&] {
    do {
      transforming = true;
      VoxPrtXMLNode result;
      failures.Check(VoxPrtXMLParser().XSLTransform(document, stylesheet, result) == 0);
      std::vector<int> values;
      const VoxPrtXMLNode list = result.TagIs("list") ? result : voxtest::ChildAt(result, 0);
      void* cursor = list.GetFirstNode();
      for (VoxPrtXMLNode entry = list.GetNextNode(cursor); !entry.IsNull();
           entry = list.GetNextNode(cursor)) {
        values.push_back(entry.GetAttrInt("v", "-1"));
      }
      failures.Check(values.size() == 40);
      for (std::size_t i = 1; i < values.size(); ++i) failures.Check(values[i] <= values[i - 1]);
      if (!values.empty()) failures.Check(values.front() - values.back() <= 1);
      ++transforms;
    } while (editing.load());
  };
  auto walker = [&] {
    while (editing.load()) {
      std::vector<int> ids = ItemIds(document);
      failures.Check(ids.size() == 40);
      for (std::size_t i = 0; i < ids.size(); ++i) failures.Check(ids[i] == static_cast<int>(i));
    }
  };
  RunBounded({editor, transformer, transformer, walker, walker});
  EXPECT_EQ(0, failures.count.load());
  EXPECT_GT(transforms.load(), 0);
  void* cursor = document.GetFirstNode();
  for (VoxPrtXMLNode item = document.GetNextNode(cursor); !item.IsNull();
       item = document.GetNextNode(cursor)) {
    EXPECT_EQ(150, item.GetAttrInt("v", "-1"));
  }
}

// Eight threads: each loads, walks, changes, saves and frees documents of
// its own and walks a shared document that one of them edits; every walk's
// sums and the final contents are checked.
TEST(SharedReadTest, SeparateAndSharedDocumentsUnderMixedOperations) {
  constexpr int kItems = 60;
  const std::string text = ItemsDocument("doc", kItems);
  VoxPrtXMLParser parser;
  VoxPrtXMLNode shared = ReadRoot(parser, text);
  const int idSum = kItems * (kItems - 1) / 2;
  Failures failures;
  std::vector<std::function<void()>> bodies;
  for (int t = 0; t < 8; ++t) {
    bodies.push_back([&, t] {
      VoxPrtXMLParser own;
      for (int round = 0; round < 40; ++round) {
        VoxPrtXMLNode root = ReadRoot(own, text);
        int sum = 0;
        for (int id : ItemIds(root)) sum += id;
        failures.Check(sum == idSum);
        // Change every item of the own tree, then read the changes back.
        void* cursor = root.GetFirstNode();
        for (VoxPrtXMLNode item = root.GetNextNode(cursor); !item.IsNull(); item = root.GetNextNode(cursor)) {
          item.SetAttrInt("v", item.GetAttrInt("id", "0") + t);
        }
        cursor = root.GetFirstNode();
        int vSum = 0;
        for (VoxPrtXMLNode item = root.GetNextNode(cursor); !item.IsNull(); item = root.GetNextNode(cursor)) {
          vSum += item.GetAttrInt("v", "0");
        }
        failures.Check(vSum == idSum + kItems * t);
        // Written to a caller's stream, which runs with the lock exclusive.
        failures.Check(voxtest::Written(root).find("v=\"" + std::to_string(t) + "\"") != std::string::npos);
        // The shared tree: one thread edits it, all walk it.
        sum = 0;
        for (int id : ItemIds(shared)) sum += id;
        failures.Check(sum == idSum);
        if (t == 0) {
          VoxPrtXMLNode item = voxtest::ChildAt(shared, round % kItems);
          item.SetAttrInt("v", round);
          item.SetFirstContent(("round " + std::to_string(round)).c_str());
        }
      }
    });
  }
  RunBounded(bodies);
  EXPECT_EQ(0, failures.count.load());
  EXPECT_EQ(kItems, voxtest::ChildCount(shared));
  for (int i = 0; i < kItems; ++i) {
    const VoxPrtXMLNode item = voxtest::ChildAt(shared, i);
    EXPECT_EQ(i < 40 ? i : 0, item.GetAttrInt("v", "-1")) << "item " << i;
  }
}

namespace {

class CountingListener : public VoxPrtXMLNodeListener {
 public:
  void Notify(VoxPrtXMLNode&) override { ++calls; }
  std::atomic<int> calls{0};
};

}  // namespace

// Saves of one document from several threads produce their text in shared
// mode beside walkers, while another thread edits a tree of its own and
// keeps adding and removing a listener on it (which sends the saves meanwhile
// back to the exclusive lock): every file saved reads back as the document.
TEST(SharedReadTest, SavesOfOneDocumentBesideReadsAndListeners) {
  VoxPrtXMLParser parser;
  const VoxPrtXMLNode document = ReadRoot(parser, ItemsDocument("doc", 50));
  const std::string expected = voxtest::Written(document);
  const std::string directory = voxtest::MakeTempDir();
  Failures failures;
  std::atomic<int> saversLeft{3};
  std::vector<std::function<void()>> bodies;
  for (int t = 0; t < 3; ++t) {
    bodies.push_back([&, t] {
      const std::string path = directory + "/saved" + std::to_string(t) + ".xml";
      for (int round = 0; round < 30; ++round) {
        failures.Check(document.SaveToFile(path.c_str()) == VoxPrtXMLSaveSucceeded);
        failures.Check(voxtest::Written(VoxPrtXMLParser().LoadFromFile(path.c_str())) == expected);
      }
      std::remove(path.c_str());
      --saversLeft;
    });
  }
  bodies.push_back([&] {
    while (saversLeft.load() != 0) failures.Check(ItemIds(document).size() == 50);
  });
  CountingListener listener;
  bodies.push_back([&] {
    VoxPrtXMLNode own = ReadRoot(parser, ItemsDocument("own", 20));
    for (int round = 0; saversLeft.load() != 0; ++round) {
      own.AddListener(&listener);
      own.GetFirstNode();
      voxtest::ChildAt(own, round % 20).SetAttrInt("v", round);
      own.RemoveListener(&listener);
    }
  });
  RunBounded(bodies);
  EXPECT_EQ(0, failures.count.load());
  EXPECT_GT(listener.calls.load(), 0);
  EXPECT_EQ(expected, voxtest::Written(document));
  rmdir(directory.c_str());
}

namespace {

// Whether value is one the editor below writes. Read with GetAttrInt, which
// converts the text while the lock keeps it (a pointer GetAttr gives lasts
// only until the attribute changes, here on another thread).
bool IsWrittenValue(int value) { return value >= 1 && value <= 50; }

std::atomic<int> attributesSeen{0};

}  // namespace

// One document's edits and frees run under that document's own hold: an
// editor changes attributes and texts, takes items out and puts them back
// (within the document, which stays its own), while readers walk it, read
// the values and texts and keep handles on items across their removal.
TEST(SharedReadTest, OneDocumentsEditsAndDropsBesideItsReaders) {
  constexpr int kItems = 40;
  VoxPrtXMLParser parser;
  VoxPrtXMLNode doc = ReadRoot(parser, ItemsDocument("doc", kItems));
  for (int i = 0; i < kItems; ++i) voxtest::ChildAt(doc, i).SetAttr("v", "1");
  Failures failures;
  std::atomic<bool> editing{true};
  std::vector<std::function<void()>> bodies;
  for (int t = 0; t < 4; ++t) {
    bodies.push_back([&] {
      std::vector<VoxPrtXMLNode> kept;
      while (editing.load()) {
        void* cursor = doc.GetFirstNode();
        int seen = 0;
        for (VoxPrtXMLNode item = doc.GetNextNode(cursor); !item.IsNull(); item = doc.GetNextNode(cursor)) {
          failures.Check(IsWrittenValue(item.GetAttrInt("v", "0")));
          failures.Check(item.TagIs("item") == 1);
          // Shared reads of the lists the editor changes (the pointers are
          // not read: they last only until the attribute changes).
          failures.Check(item.GetAttr("v", nullptr) != nullptr);
          attributesSeen += item.GetAttr("w", nullptr) != nullptr;
          attributesSeen += item.AttrIs("w", "set");
          if (++seen % 7 == 0) kept.push_back(item);
        }
        failures.Check(seen >= kItems - 1 && seen <= kItems);
        // The first item, whose attribute list and texts the editor keeps
        // changing.
        const VoxPrtXMLNode first = voxtest::ChildAt(doc, 0);
        for (int i = 0; i < 20; ++i) attributesSeen += first.GetAttr("w", nullptr) != nullptr;
        failures.Check(first.GetFirstContent() != nullptr);
        void* firstCursor = doc.GetFirstNode();
        failures.Check(doc.GetNodeContent(firstCursor) != nullptr);
        // Handles held across removals: their elements outlive the edit.
        for (const VoxPrtXMLNode& item : kept) {
          failures.Check(IsWrittenValue(item.GetAttrInt("v", "0")));
          const VoxPrtXMLNode father = item.GetFather();
          failures.Check(father.IsNull() || father == doc);
        }
        kept.clear();
      }
    });
  }
  bodies.push_back([&] {
    for (int round = 0; round < 300; ++round) {
      VoxPrtXMLNode item = voxtest::ChildAt(doc, round % kItems);
      item.SetAttrInt("v", round % 50 + 1);
      item.SetAttr("w", round % 2 ? "set" : nullptr);
      VoxPrtXMLNode first = voxtest::ChildAt(doc, 0);
      for (int i = 0; i < 20; ++i) first.SetAttr("w", i % 2 ? "set" : nullptr);
      first.SetFirstContent(round % 2 ? "odd" : "even");
      void* firstCursor = doc.GetFirstNode();
      doc.SetNodeContent(firstCursor, round % 2 ? "\n  " : "\n    ");
      VoxPrtXMLNode last = voxtest::ChildAt(doc, kItems - 1);
      doc.RemoveNode(last);
      last.SetAttr("v", "2");
      doc.AddNode(last);
    }
    editing.store(false);
  });
  RunBounded(bodies);
  EXPECT_EQ(0, failures.count.load());
  ASSERT_EQ(kItems, voxtest::ChildCount(doc));
  int idSum = 0;
  for (int id : ItemIds(doc)) idSum += id;
  EXPECT_EQ(kItems * (kItems - 1) / 2, idSum);
}

// Documents linked with each other while their owners edit and walk them:
// items move from one document to the other (the two then change under
// the process-wide lock alone), beside edits that may have started under
// each document's own hold. Nothing is lost or counted twice.
TEST(SharedReadTest, DocumentsMixedWhileTheirOwnersEditThem) {
  constexpr int kItems = 30;
  for (int trial = 0; trial < 5; ++trial) {
    VoxPrtXMLParser parser;
    VoxPrtXMLNode a = ReadRoot(parser, ItemsDocument("a", kItems));
    VoxPrtXMLNode b = ReadRoot(parser, ItemsDocument("b", kItems));
    Failures failures;
    std::vector<std::function<void()>> bodies;
    for (VoxPrtXMLNode* owned : {&a, &b}) {
      bodies.push_back([&, owned] {
        for (int round = 0; round < 30; ++round) {
          void* cursor = owned->GetFirstNode();
          for (VoxPrtXMLNode item = owned->GetNextNode(cursor); !item.IsNull();
               item = owned->GetNextNode(cursor)) {
            item.SetAttrInt("v", round);
            failures.Check(item.GetAttrInt("v", "-1") >= 0);
          }
        }
      });
    }
    bodies.push_back([&] {
      for (int moved = 0; moved < kItems / 2; ++moved) {
        VoxPrtXMLNode item = voxtest::ChildAt(a, 0);
        a.RemoveNode(item);
        b.AddNode(item);
        item.SetAttr("moved", "1");
      }
    });
    RunBounded(bodies);
    EXPECT_EQ(0, failures.count.load());
    EXPECT_EQ(kItems / 2, voxtest::ChildCount(a));
    EXPECT_EQ(kItems + kItems / 2, voxtest::ChildCount(b));
    int idSum = 0;
    for (const VoxPrtXMLNode* doc : {&a, &b}) {
      for (int id : ItemIds(*doc)) idSum += id;
    }
    EXPECT_EQ(kItems * (kItems - 1), idSum);
  }
}

// Trees of reads freed, whole or element by element (an item kept past its
// tree's end), beside other threads' reads of a shared document and edits
// of trees made with the API, which belong to no document.
TEST(SharedReadTest, TreesOfReadsFreedBesideOtherDocumentsWork) {
  constexpr int kItems = 50;
  const std::string text = ItemsDocument("doc", kItems);
  VoxPrtXMLParser parser;
  VoxPrtXMLNode shared = ReadRoot(parser, text);
  Failures failures;
  std::atomic<bool> running{true};
  std::vector<std::function<void()>> bodies;
  for (int t = 0; t < 4; ++t) {
    bodies.push_back([&, t] {
      VoxPrtXMLParser own;
      VoxPrtXMLNode keptItem;
      for (int round = 0; round < 60; ++round) {
        VoxPrtXMLNode root = ReadRoot(own, text);
        failures.Check(static_cast<int>(ItemIds(root).size()) == kItems);
        // Every other round an item outlives its tree.
        if ((round + t) % 2 == 0) keptItem = voxtest::ChildAt(root, round % kItems);
        root = VoxPrtXMLNode();
        if (!keptItem.IsNull()) {
          failures.Check(keptItem.GetFather().IsNull());
          failures.Check(keptItem.GetAttrInt("id", "-1") >= 0);
          failures.Check(voxtest::ChildCount(keptItem) == 1);
        }
      }
    });
  }
  bodies.push_back([&] {
    while (running.load()) failures.Check(static_cast<int>(ItemIds(shared).size()) == kItems);
  });
  bodies.push_back([&] {
    for (int round = 0; round < 200; ++round) {
      VoxPrtXMLNode made("made");
      for (int i = 0; i < 10; ++i) {
        VoxPrtXMLNode child("child");
        child.SetAttrInt("i", i);
        made.AddNode(child);
      }
      failures.Check(voxtest::ChildCount(made) == 10);
    }
    running.store(false);
  });
  RunBounded(bodies);
  EXPECT_EQ(0, failures.count.load());
}
