// Sixteen threads, 100,000 mixed operations: own trees, a shared read-mostly
// tree, a listener-driven element, handles released on other threads and
// re-entry of the tree lock from listeners and streams; a watchdog fails the
// run on a deadlock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Sizing.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

constexpr int kThreads = 16;
constexpr int kOperations = 100000;
constexpr int kSharedItems = 16;
constexpr int kLazyItems = 10;
constexpr int kSlots = 8;

using voxtest::kDeclaration;

std::atomic<int> failures{0};
std::atomic<long> lazyNotifications{0};

void Expect(bool holds, const char* what) {
  if (!holds && failures.fetch_add(1) < 20) std::fprintf(stderr, "stress: %s\n", what);
}

// Gives its element kLazyItems children the first time it is read, and
// counts every notification in an attribute (changed under the lock, so no
// increment may be lost).
class LazyChildren : public VoxPrtXMLNodeListener {
 public:
  void Notify(VoxPrtXMLNode& node) override {
    lazyNotifications.fetch_add(1);
    node.SetAttrInt("notified", node.GetAttrInt("notified", "0") + 1);
    if (node.GetAttr("filled", nullptr)) return;
    for (int i = 0; i < kLazyItems; ++i) {
      VoxPrtXMLNode child("lazy-item");
      child.SetAttrInt("n", i);
      node.AddNode(child);
    }
    node.SetAttr("filled", "1");
  }
};

// On the shared tree: reads the lazy element from inside a notification,
// which runs its listener nested in this one.
class NestedReader : public VoxPrtXMLNodeListener {
 public:
  explicit NestedReader(const VoxPrtXMLNode& lazy) : lazy_(lazy) {}
  void Notify(VoxPrtXMLNode&) override { Expect(voxtest::ChildCount(lazy_) == kLazyItems, "nested listener walk"); }

 private:
  VoxPrtXMLNode lazy_;
};

// A caller's stream that uses the tree while the writer holds the lock.
class ReenteringStream : public VoxPrtXMLStream {
 public:
  explicit ReenteringStream(const VoxPrtXMLNode& probe) : probe_(probe) {}
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override {
    text.append(data, static_cast<std::size_t>(length));
    if (++calls_ % 16 == 0) Expect(voxtest::ChildCount(probe_) > 0, "walk from inside a stream");
    return length;
  }
  std::string text;

 private:
  VoxPrtXMLNode probe_;
  int calls_ = 0;
};

// Handles parked between threads: whoever takes one out drops it, so an
// element made by one thread is often released last by another. Handles are
// only moved under the mutex (a move takes no tree lock).
class Exchange {
 public:
  VoxPrtXMLNode Swap(int slot, VoxPrtXMLNode handle) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::swap(slots_[slot], handle);
    return handle;
  }
  void Clear() {
    for (VoxPrtXMLNode& slot : slots_) slot = VoxPrtXMLNode();
  }

 private:
  std::mutex mutex_;
  VoxPrtXMLNode slots_[kSlots];
};

std::string SmallDocument(int items, int seed) {
  std::string text = std::string(kDeclaration) + "<list seed=\"" + std::to_string(seed) + "\">";
  for (int i = 0; i < items; ++i) text += "<item id=\"" + std::to_string(i) + "\">t</item>";
  return text + "</list>";
}

struct Shared {
  VoxPrtXMLNode tree{"shared"};
  VoxPrtXMLNode lazy{"lazy"};
  Exchange exchange;
  std::atomic<long> done{0};
};

class Worker {
 public:
  Worker(Shared& shared, int id, int operations)
      : shared_(shared), id_(id), operations_(operations), random_(0x9e3779b9u * static_cast<unsigned>(id + 1)) {}

  void Run() {
    Load();
    for (int op = 0; op < operations_; ++op) {
      Step(Next() % 12);
      shared_.done.fetch_add(1);
    }
  }

 private:
  unsigned Next() {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
  }

  void Load() {
    children_ = static_cast<int>(Next() % 6);
    VoxPrtXMLParser parser;
    own_ = parser.BuildFromBuffer(SmallDocument(children_, id_).c_str());
    Expect(own_.TagIs("list") == 1, "loaded root tag");
  }

  void Step(unsigned kind) {
    switch (kind) {
      case 0:
        Load();
        break;
      case 1: {  // walk
        int count = 0;
        void* cursor = own_.GetFirstNode();
        for (VoxPrtXMLNode child = own_.GetNextNode(cursor); !child.IsNull(); child = own_.GetNextNode(cursor)) {
          Expect(child.TagIs("item") == 1, "own child tag");
          ++count;
        }
        Expect(count == children_, "own child count");
        break;
      }
      case 2: {  // change
        if (children_ > 0 && Next() % 2) {
          own_.RemoveNode(voxtest::ChildAt(own_, 0));
          --children_;
        } else {
          VoxPrtXMLNode child("item");
          child.SetAttrInt("id", children_);
          own_.AddNode(child);
          ++children_;
        }
        own_.SetAttrInt("changed", static_cast<int>(Next() % 1000));
        break;
      }
      case 3: {  // search
        VoxPrtXMLSearch search;
        search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, "item", VoxPrtXMLSearchEnd);
        int found = 0;
        void* cursor = search.Start(own_);
        while (!search.Next(cursor).IsNull()) ++found;
        Expect(found == children_, "search result count");
        break;
      }
      case 4: {  // clone
        VoxPrtXMLNode copy = own_.CloneTree();
        Expect(voxtest::ChildTags(copy) == voxtest::ChildTags(own_), "clone children");
        break;
      }
      case 5: {  // save through a re-entering stream, read back
        ReenteringStream stream(shared_.tree);
        own_.Stream(stream);
        VoxPrtXMLParser parser;
        Expect(voxtest::ChildCount(parser.BuildFromBuffer((kDeclaration + stream.text).c_str())) == children_,
               "written tree reads back");
        break;
      }
      case 6:  // destroy own tree
        own_ = VoxPrtXMLNode();
        Load();
        break;
      case 7: {  // the shared tree: read mostly, a rare attribute change
        Expect(voxtest::ChildCount(shared_.tree) == kSharedItems, "shared child count");
        if (Next() % 64 == 0) voxtest::ChildAt(shared_.tree, static_cast<int>(Next() % kSharedItems)).SetAttrInt("touched", id_);
        break;
      }
      case 8:  // the listener-driven element
        Expect(voxtest::ChildCount(shared_.lazy) == kLazyItems, "lazy child count");
        break;
      case 9: {  // hand an element to another thread, drop what another left
        VoxPrtXMLNode parcel("parcel");
        parcel.AddNode(own_.CloneTree());
        VoxPrtXMLNode taken = shared_.exchange.Swap(static_cast<int>(Next() % kSlots), std::move(parcel));
        if (!taken.IsNull()) Expect(taken.TagIs("parcel") == 1, "parcel tag");
        break;  // taken goes here, often as the last reference
      }
      case 10: {  // a shared child written with a stream that re-enters
        ReenteringStream stream(shared_.lazy);
        voxtest::ChildAt(shared_.tree, static_cast<int>(Next() % kSharedItems)).Stream(stream);
        Expect(stream.text.compare(0, 5, "<item") == 0, "shared child written");
        break;
      }
      default: {  // search results released on this thread after a drop elsewhere
        VoxPrtXMLSearch search;
        search.Set(VoxPrtXMLSearchChildren, VoxPrtXMLSearchEnd);
        search.Start(shared_.lazy);
        VoxPrtXMLNode taken = shared_.exchange.Swap(static_cast<int>(Next() % kSlots), VoxPrtXMLNode());
        VoxPrtXMLSearch inParcel;
        inParcel.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchEnd);
        inParcel.Start(taken);
        taken = VoxPrtXMLNode();  // the search now holds the parcel's elements alone
        break;
      }
    }
  }

  Shared& shared_;
  int id_;
  int operations_;
  unsigned random_;
  VoxPrtXMLNode own_;
  int children_ = 0;
};

// Fails the process when no operation completes for a whole minute.
class Watchdog {
 public:
  explicit Watchdog(const std::atomic<long>& progress)
      : progress_(progress), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      finished_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> hold(mutex_);
    long last = -1;
    auto lastChange = std::chrono::steady_clock::now();
    while (!wake_.wait_for(hold, std::chrono::seconds(1), [this] { return finished_; })) {
      const long now = progress_.load();
      if (now != last) {
        last = now;
        lastChange = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - lastChange > std::chrono::seconds(60)) {
        std::fprintf(stderr, "stress: no progress for 60 s after %ld operations: deadlock\n", now);
        std::abort();
      }
    }
  }

  const std::atomic<long>& progress_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  std::thread thread_;
};

TEST(StressTest, SixteenThreadsOfMixedOperations) {
  Shared shared;
  for (int i = 0; i < kSharedItems; ++i) {
    VoxPrtXMLNode item("item");
    item.SetAttrInt("id", i);
    shared.tree.AddNode(item);
  }
  LazyChildren lazyListener;
  shared.lazy.AddListener(&lazyListener);
  NestedReader nested(shared.lazy);
  shared.tree.AddListener(&nested);

  const int perThread = static_cast<int>(voxtest::Sized(kOperations, kOperations, kOperations / 10)) / kThreads;
  {
    Watchdog watchdog(shared.done);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&shared, t, perThread] { Worker(shared, t, perThread).Run(); });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(static_cast<long>(perThread) * kThreads, shared.done.load());
  EXPECT_EQ(kSharedItems, voxtest::ChildCount(shared.tree));
  EXPECT_EQ(kLazyItems, voxtest::ChildCount(shared.lazy));
  // Every notification's increment arrived: none was lost to a race.
  EXPECT_EQ(lazyNotifications.load(), shared.lazy.GetAttrInt("notified", "0"));
  shared.exchange.Clear();
  shared.tree.RemoveListener(&nested);
  shared.lazy.RemoveListener(&lazyListener);
}

}  // namespace
