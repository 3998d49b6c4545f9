// Clone and CloneTree: structure, tags and attributes only, nothing shared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "ElementRecord.h"
#include "NodeAccess.h"
#include "RecordBuilder.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

// Counts notifications and leaves the tree alone, so a test can tell whether an operation notified
// an element and how often.
class CountingListener : public VoxPrtXMLNodeListener {
 public:
  void Notify(VoxPrtXMLNode&) override { ++calls; }
  int calls = 0;
};

// tag[attrs](children) with texts dropped, for comparing shapes.
std::string Shape(const VoxPrtXMLNode& node) {
  std::string text = node.GetTag();
  for (void* a = node.GetFirstAttr(); a; node.GetNextAttr(a)) {
    text += std::string(" ") + node.GetAttrName(a) + "=" + node.GetAttrValue(a);
  }
  void* cursor = node.GetFirstNode();
  std::string children;
  // GetNextNode returns the child the cursor stands on and moves the cursor on; a null handle ends
  // the loop. The function calls itself for each child, so it suits shallow trees only, and the
  // deep chain below is measured with ChainDepth instead.
  for (VoxPrtXMLNode child = node.GetNextNode(cursor); !child.IsNull();
       child = node.GetNextNode(cursor)) {
    children += (children.empty() ? "" : ",") + Shape(child);
  }
  // A leaf is written without parentheses, so a childless copy reads "root id=1", while one child
  // would give "root id=1(a)".
  return children.empty() ? text : text + "(" + children + ")";
}

VoxPrtXMLNode Sample() {
  VoxPrtXMLNode root("root");
  root.SetAttr("id", "1");
  root.SetFirstContent("\ntext");
  // The handles made here end with each turn of the loop; the elements live on because their
  // parent holds a reference to them.
  for (const char* tag : {"a", "b"}) {
    VoxPrtXMLNode child(tag);
    child.SetAttr("name", tag);
    VoxPrtXMLNode leaf("leaf");
    child.AddNode(leaf);
    root.AddNode(child);
  }
  void* cursor = root.GetFirstNode();
  // Stores a text for the first child through its cursor. Together with the first content of root
  // this gives the source two texts that a copy must not show.
  root.SetNodeContent(cursor, "tail");
  return root;
}

}  // namespace

TEST(NodeCloningTest, CloneCopiesTagAndAttributesOnly) {
  VoxPrtXMLNode root = Sample();
  VoxPrtXMLNode copy = root.Clone();
  // The children a and b are missing here, which sets Clone apart from CloneTree.
  EXPECT_EQ("root id=1", Shape(copy));
  EXPECT_STREQ("", copy.GetFirstContent());
  EXPECT_EQ(1, copy.GetFather().IsNull());
  EXPECT_EQ(0, copy == root);
  EXPECT_EQ(1, VoxPrtXMLNode().Clone().IsNull());
  EXPECT_EQ(1, VoxPrtXMLNode().CloneTree().IsNull());
}

TEST(NodeCloningTest, CloneTreeCopiesStructureWithoutText) {
  VoxPrtXMLNode root = Sample();
  VoxPrtXMLNode copy = root.CloneTree();
  EXPECT_EQ(Shape(root), Shape(copy));
  EXPECT_EQ("root id=1(a name=a(leaf),b name=b(leaf))", Shape(copy));
  // Neither "text" nor "tail" appears in the written copy; Shape could not show this, as it leaves
  // texts out.
  EXPECT_EQ("<root id=\"1\">\n<a name=\"a\">\n<leaf/>\n</a>\n<b name=\"b\">\n<leaf/>\n</b>\n</root>\n",
            voxtest::Written(copy));
  void* cursor = copy.GetFirstNode();
  EXPECT_STREQ("", copy.GetNodeContent(cursor));

  // Changes the copy after the comparison: if an attribute or the child list were shared, the new
  // id or the extra child would show up in the source.
  copy.SetAttr("id", "2");
  VoxPrtXMLNode extra("extra");
  copy.AddNode(extra);
  EXPECT_STREQ("1", root.GetAttr("id", nullptr));
  EXPECT_EQ("a,b", voxtest::ChildTags(root));
  EXPECT_EQ(Shape(voxtest::ChildAt(root, 0)), Shape(voxtest::ChildAt(root, 0).CloneTree()));
}

TEST(NodeCloningTest, CopyOfAChildIsParentless) {
  VoxPrtXMLNode root = Sample();
  VoxPrtXMLNode child = voxtest::ChildAt(root, 1);
  VoxPrtXMLNode copy = child.CloneTree();
  EXPECT_EQ(1, copy.GetFather().IsNull());
  // Copying must not detach the source either: the child still has its parent.
  EXPECT_EQ(1, child.GetFather() == root);
}

TEST(NodeCloningTest, DuplicateNamesCollapseToFirstPositionLastValue) {
  auto* record = new VoxPrtLXMLTextNode(VoxPrtLXMLText::BuildFromName("d"));
  // The first byte of each string is the name and the second the value, giving a=1, b=2, a=3. They
  // are appended to the record because SetAttr would replace the first a and leave no duplicate.
  // The copy keeps a in front of b but with the value 3.
  for (const char* pair : {"a1", "b2", "a3"}) {
    VoxPrtLXMLRecordBuilder::AppendAttr(record,
                                        new VoxPrtLXMLTextAttr(VoxPrtLXMLText::BuildFromString(pair, 1),
                                                               VoxPrtLXMLText::BuildFromString(pair + 1, 1)));
  }
  VoxPrtXMLNode node(record);
  {
    VoxPrtXMLTreeLockHolder hold;  // what handles do for the last reference
    record->Release();
  }
  EXPECT_EQ("d a=3 b=2", Shape(node.Clone()));
}

TEST(NodeCloningTest, ListenersRunOnceInCloneTreeAndNotInClone) {
  VoxPrtXMLNode root = Sample();
  VoxPrtXMLNode child = voxtest::ChildAt(root, 0);
  CountingListener onRoot;
  CountingListener onChild;
  root.AddListener(&onRoot);
  child.AddListener(&onChild);
  root.Clone();
  EXPECT_EQ(0, onRoot.calls);
  // One call on each listener shows that the walk notifies an element once, whether it is the
  // start or a child.
  VoxPrtXMLNode copy = root.CloneTree();
  EXPECT_EQ(1, onRoot.calls);
  EXPECT_EQ(1, onChild.calls);
  copy.GetFirstNode();
  EXPECT_EQ(1, onRoot.calls);  // the copy has no listener
  child.CloneTree();
  EXPECT_EQ(2, onChild.calls);
}

TEST(NodeCloningTest, CopiesHoldNoSliceOfTheSource) {
  auto* buffer = new VoxPrtLXMLBuffer(strdup("tagkeyvalue"));
  // The buffer is cut into the tag at 0 with length 3, the attribute name at 3 with length 3 and
  // the value at 6 with length 5.
  auto* record = new VoxPrtLXMLTextNode(VoxPrtLXMLText::BuildFromSlice(buffer, 0, 3));
  VoxPrtLXMLRecordBuilder::AppendAttr(record,
                                      new VoxPrtLXMLTextAttr(VoxPrtLXMLText::BuildFromSlice(buffer, 3, 3),
                                                             VoxPrtLXMLText::BuildFromSlice(buffer, 6, 5)));
  buffer->Release();
  // Declared outside the block so that it outlives the source handle: the copy is read only after
  // the source's references have been dropped, when a leftover slice would point into a released
  // buffer.
  VoxPrtXMLNode copy;
  {
    VoxPrtXMLNode node(record);
    {
      VoxPrtXMLTreeLockHolder hold;  // what handles do for the last reference
      record->Release();
    }
    copy = node.CloneTree();
  }
  EXPECT_EQ("tag key=value", Shape(copy));
  EXPECT_EQ(VoxPrtLXMLText::kName, VoxPrtLXMLNodeAccess::Record(copy)->Tag().GetKind());
  EXPECT_EQ(VoxPrtLXMLText::kName, VoxPrtLXMLNodeAccess::Record(copy)->FirstAttr()->Name().GetKind());
  EXPECT_EQ(VoxPrtLXMLText::kOwned, VoxPrtLXMLNodeAccess::Record(copy)->FirstAttr()->Value().GetKind());
}

TEST(NodeCloningTest, DeepTreesCloneWithoutRecursion) {
  // A copy that called itself for each level would need this many nested stack frames, enough to
  // exhaust a usual stack.
  const long depth = 300001;
  const VoxPrtXMLNode chain = voxtest::ChainBuiltBottomUp(depth, "level");
  VoxPrtXMLNode copy = chain.CloneTree();
  EXPECT_EQ(depth, voxtest::ChainDepth(copy));
}

namespace {

using voxtest::NextSibling;
using voxtest::TakeOut;

}  // namespace

TEST(NodeCloningTest, ListenersThatChangeTheSourceNeverPullItFromUnderTheCopy) {
  // The walk of a copied element's children goes on as the writer's does:
  // after a child with its next sibling as it is then, or, when the child
  // was taken out, with the sibling that followed it, or with what follows
  // the child before.
  struct Case {
    const char* name;
    // The handle pointer is passed by reference so that a case can delete it and set it to null,
    // which turns the final delete into a no-op.
    std::function<void(VoxPrtXMLNode& a, VoxPrtXMLNode*& r)> notify;  // notified on a, once
    const char* expected;
  };
  const Case cases[] = {
      {"takes the next sibling out", [](VoxPrtXMLNode& a, VoxPrtXMLNode*&) { TakeOut(NextSibling(a)); },
       "r(a,c)"},
      {"takes its element out", [](VoxPrtXMLNode& a, VoxPrtXMLNode*&) { TakeOut(a); }, "r(a,b,c)"},
      {"takes its element out, then the next sibling",
       [](VoxPrtXMLNode& a, VoxPrtXMLNode*&) {
         // The sibling is fetched first, because once a is taken out its sibling links can no
         // longer be followed.
         VoxPrtXMLNode b = NextSibling(a);
         TakeOut(a);
         TakeOut(b);
       },
       "r(a,c)"},
      {"adds a child to itself and a sibling after the last",
       [](VoxPrtXMLNode& a, VoxPrtXMLNode*&) {
         // Both additions are expected in the copy, so the children of a are walked after its
         // notification, and the end of the sibling list is not fixed in advance.
         a.AddNode(VoxPrtXMLNode("in"));
         a.GetFather().AddNode(VoxPrtXMLNode("z"));
       },
       "r(a(in),b,c,z)"},
      {"drops the last handle on the root",
       [](VoxPrtXMLNode&, VoxPrtXMLNode*& r) {
         // This destroys the very handle CloneTree was called on, so the walk has to keep the
         // elements alive with references of its own.
         delete r;
         r = nullptr;
       },
       "r(a,b,c)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* r = new VoxPrtXMLNode("r");
    for (const char* tag : {"a", "b", "c"}) r->AddNode(VoxPrtXMLNode(tag));
    bool done = false;
    voxtest::ActionListener listener([&](VoxPrtXMLNode& a) {
      if (done) return;
      // Set before the change runs, so that a notification caused by the change itself could not
      // repeat it.
      done = true;
      c.notify(a, r);
    });
    // The handle from ChildAt is a temporary; the listener belongs to the element and stays
    // registered after the handle is gone.
    voxtest::ChildAt(*r, 0).AddListener(&listener);
    const VoxPrtXMLNode copy = r->CloneTree();
    // The expected text is the shape of the copy, not of the changed source: a appears even where
    // it was taken out, since it was already being copied.
    EXPECT_EQ(Shape(copy), c.expected);
    EXPECT_EQ(1, listener.calls);
    delete r;
  }
}

TEST(NodeCloningTest, ManyAttributesCopyInOrderWithDuplicatesMerged) {
  // Distinct names keep their order; a repeated name keeps its first
  // position and takes its last value, also far into a long list.
  const int count = 100000;
  auto* record = new VoxPrtLXMLTextNode(VoxPrtLXMLText::BuildFromName("many"));
  std::string names;
  for (int i = 0; i < count; ++i) names += "n" + std::to_string(i) + " ";
  auto* buffer = new VoxPrtLXMLBuffer(strdup(names.c_str()));
  // Appended after the one made last, as the reader does: finding the last
  // each time would make the set-up quadratic.
  VoxPrtLXMLAttr* last = nullptr;
  // The variable last is captured by reference, so each call sees the attribute added by the call
  // before.
  auto append = [record, &last](VoxPrtLXMLAttr* attr) {
    VoxPrtLXMLRecordBuilder::AppendAttrAfter(record, last, attr);
    last = attr;
  };
  int start = 0;
  for (int i = 0; i < count; ++i) {
    // Each name ends with a space, so the search always finds one. In "n0 n1 " the first name
    // starts at 0 with length 2 and the next starts at 3.
    const int length = static_cast<int>(names.find(' ', static_cast<std::size_t>(start))) - start;
    append(new VoxPrtLXMLTextAttr(VoxPrtLXMLText::BuildFromSlice(buffer, start, length),
                                  VoxPrtLXMLText::BuildFromString(std::to_string(i).c_str(), -1)));
    start += length + 1;
  }
  // Repeats the first, an early and the last name. These names are built another way than the
  // slices above, so merging has to go by their text.
  for (const char* repeated : {"n0", "n5", "n99999"}) {
    append(new VoxPrtLXMLTextAttr(VoxPrtLXMLText::BuildFromName(repeated),
                                  VoxPrtLXMLText::BuildFromString("again", -1)));
  }
  buffer->Release();
  VoxPrtXMLNode node(record);
  {
    VoxPrtXMLTreeLockHolder hold;  // what handles do for the last reference
    record->Release();
  }
  for (const VoxPrtXMLNode& copy : {node.Clone(), node.CloneTree()}) {
    int seen = 0;
    bool inOrder = true;
    for (void* a = copy.GetFirstAttr(); a; copy.GetNextAttr(a), ++seen) {
      inOrder = inOrder && std::string(copy.GetAttrName(a)) == "n" + std::to_string(seen);
    }
    // The three repeats add no entries, so the count is that of the distinct names. The order is
    // gathered in one flag, which gives a single failure instead of one for each attribute.
    EXPECT_EQ(seen, count);
    EXPECT_TRUE(inOrder);
    EXPECT_STREQ(copy.GetAttr("n0", nullptr), "again");
    EXPECT_STREQ(copy.GetAttr("n5", nullptr), "again");
    EXPECT_STREQ(copy.GetAttr("n6", nullptr), "6");
    EXPECT_STREQ(copy.GetAttr("n99999", nullptr), "again");
  }
}

TEST(NodeCloningTest, AThrowingListenerGivesTheNullHandleAndLeavesTheSourceAsItWas) {
  VoxPrtXMLNode root = Sample();
  VoxPrtXMLNode a = voxtest::ChildAt(root, 0);
  VoxPrtXMLNode b = voxtest::ChildAt(root, 1);
  VoxPrtXMLNode leaf = voxtest::ChildAt(b, 0);
  // The same four handles are held at both snapshots, so any difference would be a reference that
  // the failed copy left behind.
  const std::int32_t counts[] = {
      VoxPrtLXMLNodeAccess::Record(root)->References(), VoxPrtLXMLNodeAccess::Record(a)->References(),
      VoxPrtLXMLNodeAccess::Record(b)->References(), VoxPrtLXMLNodeAccess::Record(leaf)->References()};
  voxtest::ActionListener thrower([](VoxPrtXMLNode&) { throw std::runtime_error("listener"); });
  // The leaf under b is the last element of the tree, so the walk is well under way when the
  // exception comes.
  leaf.AddListener(&thrower);
  // The exception does not reach the caller: CloneTree catches it and answers with the null
  // handle, not with a partial copy.
  EXPECT_EQ(1, root.CloneTree().IsNull());
  EXPECT_EQ(1, thrower.calls);
  const std::int32_t after[] = {
      VoxPrtLXMLNodeAccess::Record(root)->References(), VoxPrtLXMLNodeAccess::Record(a)->References(),
      VoxPrtLXMLNodeAccess::Record(b)->References(), VoxPrtLXMLNodeAccess::Record(leaf)->References()};
  EXPECT_TRUE(std::equal(std::begin(counts), std::end(counts), std::begin(after)));
  // The depth raised while a listener runs must be lowered again even when the listener throws.
  EXPECT_EQ(0, VoxPrtLXMLNodeAccess::Record(leaf)->NotifyDepth());
  leaf.RemoveListener(&thrower);
  EXPECT_EQ(Shape(root), Shape(root.CloneTree()));
}
