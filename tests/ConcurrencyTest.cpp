// Many threads on separate trees and on a shared, read-mostly tree (its
// children are walked while its attributes change); meant for ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

constexpr int kThreads = 8;

class TouchingListener : public VoxPrtXMLNodeListener {
 public:
  void Notify(VoxPrtXMLNode& node) override {
    node.SetAttrInt("notified", node.GetAttrInt("notified", "0") + 1);
  }
};

}  // namespace

TEST(ConcurrencyTest, SeparateAndSharedTreesFromEightThreads) {
  VoxPrtXMLNode shared("shared");
  for (int i = 0; i < 50; ++i) {
    VoxPrtXMLNode child("item");
    child.SetAttrInt("id", i);
    shared.AddNode(child);
  }
  TouchingListener listener;
  shared.AddListener(&listener);
  std::atomic<int> failures{0};
  std::atomic<int> walks{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        // A private tree, built, changed, copied and dropped.
        VoxPrtXMLNode own(("own" + std::to_string(t)).c_str());
        for (int i = 0; i < 10; ++i) {
          VoxPrtXMLNode child("c");
          child.SetAttrInt("i", i);
          own.AddNode(child);
        }
        VoxPrtXMLNode copy = own.CloneTree();
        if (voxtest::ChildCount(copy) != 10) ++failures;

        // The shared tree: walked by all, its children moved between owners.
        int seen = 0;
        void* cursor = shared.GetFirstNode();
        for (VoxPrtXMLNode child = shared.GetNextNode(cursor); !child.IsNull();
             child = shared.GetNextNode(cursor)) {
          if (!child.TagIs("item")) ++failures;
          ++seen;
        }
        if (seen == 0) ++failures;
        ++walks;
        // Children move between this thread's trees; the last release of
        // each copy happens here while other threads use the lock.
        VoxPrtXMLNode moved = voxtest::ChildAt(copy, round % 10);
        copy.RemoveNode(moved);
        own.AddNode(moved);
        if (voxtest::ChildCount(own) != 11) ++failures;
        shared.SetAttrInt(("t" + std::to_string(t)).c_str(), round);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(50, voxtest::ChildCount(shared));
  EXPECT_EQ(walks.load() + 1, shared.GetAttrInt("notified", "0"));
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(199, shared.GetAttrInt(("t" + std::to_string(t)).c_str(), "-1"));
}

TEST(ConcurrencyTest, HandlesToOneElementCopiedAndDroppedEverywhere) {
  VoxPrtXMLNode* element = new VoxPrtXMLNode("hot");
  std::vector<std::thread> threads;
  std::vector<VoxPrtXMLNode> held(kThreads);
  for (int t = 0; t < kThreads; ++t) held[static_cast<std::size_t>(t)] = *element;
  delete element;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&held, t] {
      VoxPrtXMLNode mine = held[static_cast<std::size_t>(t)];
      for (int i = 0; i < 2000; ++i) {
        VoxPrtXMLNode copy = mine;
        copy.SetAttr("k", (i % 2) ? "odd" : "even");
        copy = VoxPrtXMLNode();
      }
      held[static_cast<std::size_t>(t)] = VoxPrtXMLNode();  // the last one frees it
    });
  }
  for (std::thread& thread : threads) thread.join();
  SUCCEED();
}
