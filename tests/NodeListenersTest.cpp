// Listeners: called before children are read, in order, safely removable.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "ElementRecord.h"
#include "NodeAccess.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

// Wraps a lambda as a listener, so that each test can state its behaviour in place. AddListener
// takes a plain pointer, so a listener has to live for as long as its element may notify it.
class FunctionListener : public VoxPrtXMLNodeListener {
 public:
  explicit FunctionListener(std::function<void(VoxPrtXMLNode&)> action = nullptr)
      : action_(std::move(action)) {}
  void Notify(VoxPrtXMLNode& node) override {
    // Counted before the action runs, so a call whose action throws is counted too.
    ++calls;
    // An empty action is allowed and makes a listener that only counts; calling an empty
    // std::function would throw.
    if (action_) action_(node);
  }
  int calls = 0;

 private:
  std::function<void(VoxPrtXMLNode&)> action_;
};

}  // namespace

TEST(NodeListenersTest, ListenerSuppliesChildrenBeforeTheWalk) {
  VoxPrtXMLNode node("lazy");
  FunctionListener supplier([](VoxPrtXMLNode& n) {
    for (const char* tag : {"x", "y"}) {
      VoxPrtXMLNode child(tag);
      n.AddNode(child);
    }
  });
  node.AddListener(&supplier);
  // GetFirstNode notifies before it reads the first child, so what the supplier adds is already in
  // the list when the cursor is taken.
  EXPECT_EQ("x,y", voxtest::ChildTags(node));
  EXPECT_EQ("x,y,x,y", voxtest::ChildTags(node));  // every walk notifies again
  EXPECT_EQ(2, supplier.calls);
}

TEST(NodeListenersTest, RegistrationsAreCountedAndRemovedOneAtATime) {
  VoxPrtXMLNode node("n");
  FunctionListener listener;
  FunctionListener never;
  node.AddListener(&listener);
  // Adding the same listener again makes a second registration, so one walk calls it twice.
  node.AddListener(&listener);
  node.AddListener(nullptr);
  node.GetFirstNode();
  EXPECT_EQ(2, listener.calls);
  node.RemoveListener(&never);
  node.RemoveListener(&listener);
  node.GetFirstNode();
  // One of the two registrations is left, so this walk raises the count from 2 to 3.
  EXPECT_EQ(3, listener.calls);
  node.RemoveListener(&listener);
  node.RemoveListener(&listener);
  node.GetFirstNode();
  EXPECT_EQ(3, listener.calls);
  VoxPrtXMLNode().AddListener(&listener);
  VoxPrtXMLNode().RemoveListener(&listener);
}

TEST(NodeListenersTest, OrderAndRemovalDuringTheWalk) {
  VoxPrtXMLNode node("n");
  std::string order;
  // The lambda needs its own listener's address, which exists only after construction. It captures
  // this variable by reference and so sees the value set before the walk.
  FunctionListener* selfPtr = nullptr;
  FunctionListener self([&](VoxPrtXMLNode& n) {
    order += "S";
    n.RemoveListener(selfPtr);
  });
  selfPtr = &self;
  FunctionListener other([&](VoxPrtXMLNode&) { order += "O"; });
  FunctionListener victim([&](VoxPrtXMLNode&) { order += "V"; });
  FunctionListener killer([&](VoxPrtXMLNode& n) {
    order += "K";
    n.RemoveListener(&victim);  // the successor, already read by the walk
  });
  node.AddListener(&self);
  node.AddListener(&other);
  node.AddListener(&killer);
  node.AddListener(&victim);
  node.GetFirstNode();
  // S removes itself and the walk still reaches O. V is missing although its entry had been read:
  // an entry removed during a walk is skipped.
  EXPECT_EQ("SOK", order);
  order.clear();
  node.GetFirstNode();
  EXPECT_EQ("OK", order);
}

TEST(NodeListenersTest, AddedDuringTheWalkRunsUnlessAddedByTheLast) {
  VoxPrtXMLNode node("n");
  std::string order;
  FunctionListener late([&](VoxPrtXMLNode&) { order += "L"; });
  FunctionListener first([&](VoxPrtXMLNode& n) {
    order += "F";
    // The length is 1 only in the very first call, so late is registered once.
    if (order.size() == 1) n.AddListener(&late);
  });
  FunctionListener last([&](VoxPrtXMLNode&) { order += "Z"; });
  node.AddListener(&first);
  node.AddListener(&last);
  node.GetFirstNode();
  // New entries go to the end of the list. Z was still to come when F added L, so the same walk
  // reaches L behind Z.
  EXPECT_EQ("FZL", order);

  VoxPrtXMLNode single("s");
  std::string seen;
  FunctionListener added([&](VoxPrtXMLNode&) { seen += "A"; });
  FunctionListener only([&](VoxPrtXMLNode& n) {
    seen += "O";
    if (seen.size() == 1) n.AddListener(&added);
  });
  single.AddListener(&only);
  single.GetFirstNode();
  EXPECT_EQ("O", seen);  // the last entry's successor was read as null
  single.GetFirstNode();
  // The second walk adds O and then A, as the entry made during the first walk is now in the list
  // from the start.
  EXPECT_EQ("OOA", seen);
}

TEST(NodeListenersTest, ElementSurvivesAListenerDroppingEveryHandle) {
  VoxPrtXMLNode* owner = new VoxPrtXMLNode("doomed");
  FunctionListener dropper([&](VoxPrtXMLNode&) {
    // owner and raw share one record. Deleting owner in the middle of the walk leaves raw's
    // reference, and the walk can go on to the next listener.
    delete owner;
    owner = nullptr;
  });
  FunctionListener after;
  VoxPrtXMLNode raw = *owner;
  owner->AddListener(&dropper);
  owner->AddListener(&after);
  raw.GetFirstNode();
  EXPECT_EQ(nullptr, owner);
  EXPECT_EQ(1, after.calls);
  EXPECT_STREQ("doomed", raw.GetTag());
}

TEST(NodeListenersTest, ListenersMayReenterTheTree) {
  VoxPrtXMLNode root("root");
  VoxPrtXMLNode child("child");
  root.AddNode(child);
  bool inside = false;
  FunctionListener nested([&](VoxPrtXMLNode& n) {
    if (inside) return;  // the walk below notifies this element again
    // Set before the child walk, which calls GetFirstNode on this same element; without the flag
    // the listener would call itself without end.
    inside = true;
    n.SetTag("renamed");
    EXPECT_EQ("child", voxtest::ChildTags(n));
    n.SetAttr("seen", "1");
    inside = false;
  });
  root.AddListener(&nested);
  EXPECT_EQ("child", voxtest::ChildTags(root));
  EXPECT_STREQ("renamed", root.GetTag());
  EXPECT_EQ(1, root.AttrIs("seen", "1"));
}

TEST(NodeListenersTest, AThrowingListenerLeavesTheElementAsItWas) {
  // The exception reaches the caller of GetFirstNode; the walk has given
  // back its reference and its depth, and removals made during it are done.
  VoxPrtXMLNode node("n");
  FunctionListener victim;
  FunctionListener thrower([&](VoxPrtXMLNode& n) {
    // victim stands behind thrower and is removed before the walk reaches it, so its count stays
    // 0.
    n.RemoveListener(&victim);
    throw std::runtime_error("listener");
  });
  node.AddListener(&thrower);
  node.AddListener(&victim);
  // Taken before the walk as the value to return to: if the exception skipped the release of the
  // walk's own reference, the later count would be higher by one.
  const std::int32_t references = VoxPrtLXMLNodeAccess::Record(node)->References();
  EXPECT_THROW(node.GetFirstNode(), std::runtime_error);
  EXPECT_EQ(0, victim.calls);
  EXPECT_EQ(references, VoxPrtLXMLNodeAccess::Record(node)->References());
  EXPECT_EQ(0, VoxPrtLXMLNodeAccess::Record(node)->NotifyDepth());
  // The listener table is read under the tree lock, as the library reads it.
  const auto head = [&node] {
    VoxPrtXMLTreeLockHolder hold;
    return VoxPrtLXMLNodeAccess::Record(node)->ListenerHead();
  };
  ASSERT_NE(nullptr, head());
  EXPECT_EQ(nullptr, head()->next);  // the victim's entry is freed
  // No walk is running now, so the entry goes at once and the table is empty.
  node.RemoveListener(&thrower);
  EXPECT_EQ(nullptr, head());
  // With thrower gone the walk ends normally; the result is null because the element has no
  // children.
  EXPECT_EQ(nullptr, node.GetFirstNode());
}
