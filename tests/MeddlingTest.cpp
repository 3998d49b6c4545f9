// Listeners and streams that change the tree while the library walks it: at
// random points they add, remove, move, re-tag and drop elements, change
// attributes and texts, start nested walks and throw. Every walk (writer,
// copies, searches) must stay on live memory (checked by the sanitizers) and
// leave the tree consistent, with exactly the references its holders own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ElementRecord.h"
#include "NodeAccess.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

const char* const kTags[] = {"a", "b", "c", "item", "x"};
const char* const kNames[] = {"k", "id", "n"};

class Meddler;

class MeddlingListener : public VoxPrtXMLNodeListener {
 public:
  explicit MeddlingListener(Meddler& meddler) : meddler_(meddler) {}
  void Notify(VoxPrtXMLNode& node) override;

 private:
  Meddler& meddler_;
};

// Copies every byte it is given, after it may have changed the tree: the
// bytes must still be readable then.
class MeddlingStream : public VoxPrtXMLStream {
 public:
  explicit MeddlingStream(Meddler& meddler) : meddler_(meddler) {}
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override;

  std::string text;

 private:
  Meddler& meddler_;
};

// The random changes, drawn from one seeded generator, within a budget of
// operations per round so that listeners that add children cannot grow the
// tree without end.
class Meddler {
 public:
  Meddler(unsigned seed, const std::string& dir) : random_(seed), listener_(*this), dir_(dir) {}

  // A fresh tree, handles on some of its elements, listeners on others.
  void Build() {
    VoxPrtXMLNode root("root");
    pool_.push_back(root);
    std::vector<VoxPrtXMLNode> all = {root};
    const int size = 5 + Draw(40);
    for (int i = 0; i < size; ++i) {
      VoxPrtXMLNode child(kTags[Draw(5)]);
      if (Draw(3) == 0) child.SetAttr(kNames[Draw(3)], kTags[Draw(5)]);
      if (Draw(3) == 0) child.SetFirstContent("text");
      all[static_cast<std::size_t>(Draw(static_cast<int>(all.size())))].AddNode(child);
      all.push_back(child);
      if (Draw(4) == 0) pool_.push_back(child);
      if (Draw(4) == 0) child.AddListener(&listener_);
    }
    budget_ = 150;
  }

  // Zero, one or two changes somewhere near at (or anywhere).
  void Act(VoxPrtXMLNode at) {
    if (budget_ <= 0) return;
    const int count = Draw(3);
    for (int i = 0; i < count && budget_ > 0; ++i) {
      --budget_;
      ++acts;
      Change(Draw(4) == 0 ? Pick() : at);
    }
  }

  void OnWrite() {
    if (Draw(6) == 0) Act(Pick());
  }

  // One walk of the library from a random element.
  void Walk(VoxPrtXMLNode start) {
    MeddlingStream stream(*this);
    switch (Draw(6)) {
      case 0: start.Stream(stream); break;
      case 1: start.SaveToFile((dir_ + "/out.xml").c_str()); break;
      case 2: start.CloneTree(); break;
      case 3: {
        VoxPrtXMLSearch search;
        search.Set(6, 1, kTags[Draw(5)], 0);
        void* cursor = search.Start(start);
        while (cursor) search.Next(cursor);
        break;
      }
      case 4: {
        VoxPrtXMLSearch search;
        search.Set(5, 6, 2, kNames[Draw(3)], 0);
        search.Search(start);
        break;
      }
      default: VoxPrtXMLSearch::Search(start, kTags[Draw(5)]); break;
    }
  }

  // Runs one walk of the round, catching what a throwing change lets through
  // (the writers, copies and searches catch it themselves).
  void Round(bool throwing) {
    throwing_ = throwing;
    try {
      Walk(Pick());
    } catch (const std::runtime_error&) {
    }
    throwing_ = false;
  }

  // The references every live record must have: one per pooled handle, one
  // from its parent. Checks the links of every element reached from the
  // pool, then drops the pool.
  void CheckAndDrop() {
    std::map<const VoxPrtLXMLNode*, int> handles;
    for (const VoxPrtXMLNode& node : pool_) ++handles[VoxPrtLXMLNodeAccess::Record(node)];
    std::map<const VoxPrtLXMLNode*, bool> seen;
    std::vector<const VoxPrtLXMLNode*> pending;
    for (const auto& held : handles) pending.push_back(held.first);
    while (!pending.empty()) {
      const VoxPrtLXMLNode* record = pending.back();
      pending.pop_back();
      if (seen[record]) continue;
      seen[record] = true;
      const auto found = handles.find(record);
      const int expected = (found == handles.end() ? 0 : found->second) + (record->Father() ? 1 : 0);
      EXPECT_EQ(record->References(), expected);
      EXPECT_EQ(record->NotifyDepth(), 0);
      const VoxPrtLXMLNode* previous = nullptr;
      for (const VoxPrtLXMLNode* child = record->FirstNode(); child; child = child->Next()) {
        EXPECT_EQ(child->Father(), record);
        EXPECT_EQ(child->PreviousSibling(), previous);
        previous = child;
        pending.push_back(child);
      }
      // The ring: the first child's previous link names the last.
      if (record->FirstNode()) {
        EXPECT_EQ(record->FirstNode()->PreviousLink(), previous);
      }
    }
    pool_.clear();
  }

  int acts = 0;
  int thrown = 0;

 private:
  int Draw(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

  // A handle from the pool, or on a relative of one.
  VoxPrtXMLNode Pick() {
    VoxPrtXMLNode node = pool_[static_cast<std::size_t>(Draw(static_cast<int>(pool_.size())))];
    for (int steps = Draw(4); steps > 0; --steps) {
      VoxPrtLXMLNode* record = VoxPrtLXMLNodeAccess::Record(node);
      // A detached element's sibling links are stale: follow them only while
      // it has a parent.
      VoxPrtLXMLNode* next = Draw(2) == 0 || !record->Father() ? record->FirstNode() : record->Next();
      if (Draw(5) == 0) next = record->Father();
      if (!next) break;
      node = VoxPrtXMLNode(next);
    }
    return node;
  }

  void Change(VoxPrtXMLNode node) {
    if (throwing_ && Draw(12) == 0) {
      ++thrown;
      throw std::runtime_error("meddler");
    }
    VoxPrtLXMLNode* record = VoxPrtLXMLNodeAccess::Record(node);
    switch (Draw(15)) {
      case 0: node.AddNode(VoxPrtXMLNode(kTags[Draw(5)])); break;
      case 1: node.GetFather().RemoveNode(node); break;
      case 2:
        if (record->Next() && record->Father()) node.GetFather().RemoveNode(VoxPrtXMLNode(record->Next()));
        break;
      case 3:
        if (record->FirstNode()) node.RemoveNode(VoxPrtXMLNode(record->FirstNode()));
        break;
      case 4: node.SetTag(kTags[Draw(5)]); break;
      case 5: node.SetAttr(kNames[Draw(3)], Draw(3) == 0 ? nullptr : kTags[Draw(5)]); break;
      case 6: node.SetFirstContent(Draw(2) == 0 ? "" : "changed"); break;
      case 7: {
        void* cursor = record->FirstNode();
        if (cursor) node.SetNodeContent(cursor, Draw(2) == 0 ? nullptr : "tail");
        break;
      }
      case 8:
        // Drop a handle: what nothing else holds is freed at once.
        if (pool_.size() > 1) pool_.erase(pool_.begin() + Draw(static_cast<int>(pool_.size())));
        break;
      case 9:
        if (pool_.size() < 64) pool_.push_back(node);
        break;
      case 10: {
        // Move under another element (refused when it would close a cycle).
        VoxPrtXMLNode target = Pick();
        node.GetFather().RemoveNode(node);
        target.AddNode(node);
        break;
      }
      case 11: node.AddListener(&listener_); break;
      case 12: node.RemoveListener(&listener_); break;
      default:
        // A nested walk, not too deep.
        if (depth_ < 2) {
          ++depth_;
          try {
            Walk(Draw(2) == 0 ? node : Pick());
          } catch (...) {
            --depth_;
            throw;
          }
          --depth_;
        }
        break;
    }
  }

  std::mt19937 random_;
  MeddlingListener listener_;
  std::string dir_;
  std::vector<VoxPrtXMLNode> pool_;
  int budget_ = 0;
  int depth_ = 0;
  bool throwing_ = false;
};

void MeddlingListener::Notify(VoxPrtXMLNode& node) { meddler_.Act(node); }

int MeddlingStream::Write(const char* data, int length) {
  meddler_.OnWrite();
  if (text.size() < 4096) text.append(data, static_cast<std::size_t>(length));
  return length;
}

void RemoveDirectory(const std::string& dir) {
  if (DIR* entries = opendir(dir.c_str())) {
    while (dirent* entry = readdir(entries)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") std::remove((dir + "/" + name).c_str());
    }
    closedir(entries);
  }
  rmdir(dir.c_str());
}

TEST(Meddling, RandomChangesDuringWalksKeepTheTreeSound) {
  const std::string dir = voxtest::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  int acts = 0;
  for (unsigned seed = 1; seed <= 1500; ++seed) {
    SCOPED_TRACE(seed);
    Meddler meddler(seed, dir);
    meddler.Build();
    for (int walk = 0; walk < 3; ++walk) meddler.Round(false);
    meddler.CheckAndDrop();
    acts += meddler.acts;
    if (HasFailure()) break;
  }
  EXPECT_GT(acts, 10000);  // the listeners and streams did run and change things
  RemoveDirectory(dir);
}

TEST(Meddling, ThrowingListenersAndStreamsLeaveNoReferenceBehind) {
  // What throws ends the walk; nothing it held stays counted or raised, and
  // the sanitizer's leak check at exit finds nothing.
  const std::string dir = voxtest::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  int thrown = 0;
  for (unsigned seed = 1; seed <= 1500; ++seed) {
    SCOPED_TRACE(seed);
    Meddler meddler(seed, dir);
    meddler.Build();
    for (int walk = 0; walk < 3; ++walk) meddler.Round(true);
    meddler.CheckAndDrop();
    thrown += meddler.thrown;
    if (HasFailure()) break;
  }
  EXPECT_GT(thrown, 100);
  RemoveDirectory(dir);
}

}  // namespace
