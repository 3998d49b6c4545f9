// Clone and CloneTree: structure, tags and attributes only, nothing shared.
#include <gtest/gtest.h>

#include <string>

#include "ElementRecord.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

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
  for (VoxPrtXMLNode child = node.GetNextNode(cursor); !child.IsNull();
       child = node.GetNextNode(cursor)) {
    children += (children.empty() ? "" : ",") + Shape(child);
  }
  return children.empty() ? text : text + "(" + children + ")";
}

VoxPrtXMLNode Sample() {
  VoxPrtXMLNode root("root");
  root.SetAttr("id", "1");
  root.SetFirstContent("\ntext");
  for (const char* tag : {"a", "b"}) {
    VoxPrtXMLNode child(tag);
    child.SetAttr("name", tag);
    VoxPrtXMLNode leaf("leaf");
    child.AddNode(leaf);
    root.AddNode(child);
  }
  void* cursor = root.GetFirstNode();
  root.SetNodeContent(cursor, "tail");
  return root;
}

}  // namespace

TEST(NodeCloningTest, CloneCopiesTagAndAttributesOnly) {
  VoxPrtXMLNode root = Sample();
  VoxPrtXMLNode copy = root.Clone();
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
  EXPECT_EQ("<root id=\"1\">\n<a name=\"a\">\n<leaf/>\n</a>\n<b name=\"b\">\n<leaf/>\n</b>\n</root>\n",
            voxtest::Written(copy));
  void* cursor = copy.GetFirstNode();
  EXPECT_STREQ("", copy.GetNodeContent(cursor));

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
  EXPECT_EQ(1, child.GetFather() == root);
}

TEST(NodeCloningTest, DuplicateNamesCollapseToFirstPositionLastValue) {
  auto* record = new VoxPrtLXMLNode(VoxPrtLXMLText::BuildFromName("d"));
  for (const char* pair : {"a1", "b2", "a3"}) {
    record->AppendAttr(new VoxPrtLXMLAttr(VoxPrtLXMLText::BuildFromString(pair, 1),
                                          VoxPrtLXMLText::BuildFromString(pair + 1, 1)));
  }
  VoxPrtXMLNode node(record);
  record->Release();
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
  auto* record = new VoxPrtLXMLNode(VoxPrtLXMLText::BuildFromSlice(buffer, 0, 3));
  record->AppendAttr(new VoxPrtLXMLAttr(VoxPrtLXMLText::BuildFromSlice(buffer, 3, 3),
                                        VoxPrtLXMLText::BuildFromSlice(buffer, 6, 5)));
  buffer->Release();
  VoxPrtXMLNode copy;
  {
    VoxPrtXMLNode node(record);
    record->Release();
    copy = node.CloneTree();
  }
  EXPECT_EQ("tag key=value", Shape(copy));
  EXPECT_EQ(VoxPrtLXMLText::kName, copy.GetRecord()->tag.GetKind());
  EXPECT_EQ(VoxPrtLXMLText::kName, copy.GetRecord()->firstAttr->name.GetKind());
  EXPECT_EQ(VoxPrtLXMLText::kOwned, copy.GetRecord()->firstAttr->value.GetKind());
}

TEST(NodeCloningTest, DeepTreesCloneWithoutRecursion) {
  const int depth = 300000;
  VoxPrtXMLNode chain("leaf");
  for (int i = 0; i < depth; ++i) {
    VoxPrtXMLNode parent("level");
    parent.AddNode(chain);
    chain = parent;
  }
  VoxPrtXMLNode copy = chain.CloneTree();
  int levels = 0;
  for (VoxPrtXMLNode at = copy; !at.IsNull(); ++levels) {
    void* cursor = at.GetFirstNode();
    at = at.GetNextNode(cursor);
  }
  EXPECT_EQ(depth + 1, levels);
}
