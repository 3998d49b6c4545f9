// Many threads on separate trees and on a shared, read-mostly tree (its
// children are walked while its attributes change); meant for ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ElementRecord.h"
#include "LibraryObjects.h"
#include "NodeAccess.h"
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
        // Its children never change: every walk sees all of them, in order.
        int seen = 0;
        void* cursor = shared.GetFirstNode();
        for (VoxPrtXMLNode child = shared.GetNextNode(cursor); !child.IsNull();
             child = shared.GetNextNode(cursor)) {
          if (!child.TagIs("item") || child.GetAttrInt("id", "-1") != seen) ++failures;
          ++seen;
        }
        if (seen != 50) ++failures;
        ++walks;
        // Children move between this thread's trees; the last release of
        // each copy happens here while other threads use the lock.
        VoxPrtXMLNode moved = voxtest::ChildAt(copy, round % 10);
        copy.RemoveNode(moved);
        own.AddNode(moved);
        if (voxtest::ChildCount(copy) != 9 || voxtest::ChildCount(own) != 11) ++failures;
        if (!(moved.GetFather() == own)) ++failures;
        // Only this thread writes its attribute: it holds the last round's value.
        const std::string mark = "t" + std::to_string(t);
        if (shared.GetAttrInt(mark.c_str(), "-1") != round - 1) ++failures;
        shared.SetAttrInt(mark.c_str(), round);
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
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&held, &failures, t] {
      VoxPrtXMLNode mine = held[static_cast<std::size_t>(t)];
      // Each thread's own attribute reads back what it wrote; "k" is
      // written by all.
      const std::string mark = "t" + std::to_string(t);
      for (int i = 0; i < 2000; ++i) {
        VoxPrtXMLNode copy = mine;
        if (!(copy == mine)) ++failures;
        copy.SetAttr("k", (i % 2) ? "odd" : "even");
        copy.SetAttrInt(mark.c_str(), i);
        copy = VoxPrtXMLNode();
        if (!copy.IsNull() || mine.GetAttrInt(mark.c_str(), "-1") != i) ++failures;
      }
      held[static_cast<std::size_t>(t)] = VoxPrtXMLNode();  // the last one frees it
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
}

// Copying a handle, dropping a reference that is not the last, IsNull and ==
// touch no shared state another operation reads, so they go ahead while
// another thread holds the tree lock; dropping the last reference destroys
// the element and must wait for the lock.
TEST(ConcurrencyTest, OnlyTheLastReleaseWaitsForTheTreeLock) {
  VoxPrtXMLNode parent("parent");
  VoxPrtXMLNode child("child");
  parent.AddNode(child);
  VoxPrtXMLNode* last = new VoxPrtXMLNode("alone");
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    VoxPrtXMLTreeLockHolder hold;
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();

  std::atomic<int> lockFree{0};
  std::thread reader([&] {
    VoxPrtXMLNode copy = child;  // a new reference on a held element
    if (copy == child && !copy.IsNull()) ++lockFree;
    copy = VoxPrtXMLNode();  // not the last: the parent and child hold it
    VoxPrtXMLNode moved = std::move(copy);
    if (moved.IsNull()) ++lockFree;
  });
  reader.join();  // would hang here if any of that took the lock
  EXPECT_EQ(2, lockFree.load());

  std::atomic<bool> destroyed{false};
  std::thread dropper([&] {
    delete last;  // the only reference: destroys under the lock
    destroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(destroyed.load());
  release = true;
  holder.join();
  dropper.join();
  EXPECT_TRUE(destroyed.load());
  EXPECT_EQ(2, VoxPrtLXMLNodeAccess::Record(child)->References());  // the parent's and the handle's
}
