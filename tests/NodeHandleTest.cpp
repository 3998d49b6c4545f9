// Node handles: lifetime, tags, navigation, attaching and detaching.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ElementRecord.h"
#include "LibraryObjects.h"
#include "NodeAccess.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

using voxtest::ChildTags;

TEST(NodeHandleTest, NullHandleGivesNeutralResults) {
  VoxPrtXMLNode null;
  EXPECT_EQ(1, null.IsNull());
  EXPECT_EQ(nullptr, null.GetTag());
  // Null matches only null: the null handle's tag is a null pointer, so this gives 1, while the
  // same call on a named element gives 0.
  EXPECT_EQ(1, null.TagIs(nullptr));
  EXPECT_EQ(0, null.TagIs("a"));
  EXPECT_EQ(nullptr, null.GetFirstNode());
  VoxPrtXMLNode parent("p");
  VoxPrtXMLNode child("c");
  parent.AddNode(child);
  void* cursor = parent.GetFirstNode();
  // The copy shows that GetNextNode on a null handle leaves a valid cursor where it was, neither
  // advanced nor cleared.
  void* before = cursor;
  EXPECT_EQ(1, null.GetNextNode(cursor).IsNull());
  EXPECT_EQ(before, cursor);
  EXPECT_EQ(1, null.GetFather().IsNull());
  // child still hangs under parent, so its father below shows that neither call moved or detached
  // it.
  null.AddNode(child);
  null.RemoveNode(child);
  EXPECT_EQ(1, child.GetFather() == parent);
  EXPECT_EQ(1, VoxPrtXMLNullNode.IsNull());
  EXPECT_EQ(1, null == VoxPrtXMLNullNode);
}

TEST(NodeHandleTest, TagsAreInternedAndCompared) {
  VoxPrtXMLNode a("item");
  VoxPrtXMLNode b("item");
  EXPECT_EQ(a.GetTag(), b.GetTag());  // one pooled string per distinct name
  EXPECT_EQ(1, a.TagIs("item"));
  EXPECT_EQ(0, a.TagIs("Item"));
  EXPECT_EQ(0, a.TagIs("ite"));
  EXPECT_EQ(0, a.TagIs(nullptr));
  // Equality compares elements, not names: a and b share a pooled tag but stay two elements.
  EXPECT_EQ(0, a == b);
  a.SetTag("other");
  EXPECT_STREQ("other", a.GetTag());

  VoxPrtXMLNode made;
  // SetTag on a null handle makes an element for it, with no parent and no children, whereas
  // AddNode on a null handle does nothing.
  made.SetTag("fresh");
  EXPECT_EQ(0, made.IsNull());
  EXPECT_STREQ("fresh", made.GetTag());
  EXPECT_EQ(1, made.GetFather().IsNull());
  EXPECT_EQ(nullptr, made.GetFirstNode());

  VoxPrtXMLNode unnamed(static_cast<const char*>(nullptr));  // a null tag is the empty name
  EXPECT_STREQ("", unnamed.GetTag());
}

TEST(NodeHandleTest, SliceTagBecomesOwnedOnceRead) {
  // The slice starts at offset 1 and is 3 bytes long, so of "<abc>" it covers "abc". The byte
  // behind it is ">" and not a NUL, so GetTag cannot return the slice's address as a C string and
  // needs an owned text first.
  auto* buffer = new VoxPrtLXMLBuffer(strdup("<abc>"));
  VoxPrtXMLNode node(new VoxPrtLXMLTextNode(VoxPrtLXMLText::BuildFromSlice(buffer, 1, 3)));
  {
    VoxPrtXMLTreeLockHolder hold;
    VoxPrtLXMLNodeAccess::Record(node)->Release();  // the handle now holds the only reference
  }
  // The test gives up its own reference before the tag is read, so the slice alone has to keep the
  // buffer alive until its text is converted.
  buffer->Release();
  EXPECT_EQ(1, node.TagIs("abc"));
  const char* tag = node.GetTag();
  EXPECT_STREQ("abc", tag);
  // The same pointer comes back: the first read converts the tag, and later reads return that
  // owned text.
  EXPECT_EQ(tag, node.GetTag());
  EXPECT_EQ(VoxPrtLXMLText::kOwned, VoxPrtLXMLNodeAccess::Record(node)->Tag().GetKind());
}

TEST(NodeHandleTest, AddNodeAppendsAndRefusesTheRest) {
  VoxPrtXMLNode root("root");
  VoxPrtXMLNode a("a");
  VoxPrtXMLNode b("b");
  root.AddNode(a);
  root.AddNode(b);
  EXPECT_EQ("a,b", ChildTags(root));
  EXPECT_EQ(1, b.GetFather() == root);

  root.AddNode(a);  // already has a parent, even this one
  b.AddNode(a);
  root.AddNode(VoxPrtXMLNode());
  root.AddNode(root);  // itself: a cycle
  VoxPrtXMLNode grandchild("g");
  a.AddNode(grandchild);
  // root has no father, so the rule against attached elements does not stop this call; only the
  // cycle rule does.
  grandchild.AddNode(root);  // the root of its own tree: a cycle
  // A refused AddNode reports nothing, so refusals show only in child lists and fathers that stay
  // as they were.
  EXPECT_EQ("a,b", ChildTags(root));
  EXPECT_EQ("g", ChildTags(a));
  EXPECT_EQ("", ChildTags(grandchild));
  EXPECT_EQ(1, root.GetFather().IsNull());
}

TEST(NodeHandleTest, ChildrenLiveThroughTheirParent) {
  VoxPrtXMLNode root("root");
  {
    // This handle ends with the scope, after which the parent's reference alone keeps the element.
    VoxPrtXMLNode child("c");
    root.AddNode(child);
  }
  EXPECT_EQ(1, voxtest::ChildCount(root));
  void* cursor = root.GetFirstNode();
  VoxPrtXMLNode child = root.GetNextNode(cursor);
  EXPECT_EQ(2, VoxPrtLXMLNodeAccess::Record(child)->References());  // the parent's and this handle's
}

TEST(NodeHandleTest, RemoveNodeDuringWalkAndOnStrangers) {
  VoxPrtXMLNode root("root");
  for (const char* tag : {"a", "b", "c", "d"}) {
    VoxPrtXMLNode child(tag);
    root.AddNode(child);
  }
  VoxPrtXMLNode stranger("s");
  root.RemoveNode(stranger);
  root.RemoveNode(VoxPrtXMLNode());
  std::string seen;
  void* cursor = root.GetFirstNode();
  // GetNextNode moves the cursor to the following sibling before it returns the child, so the loop
  // may remove what it was just given: when b goes, the cursor already stands at c.
  for (VoxPrtXMLNode child = root.GetNextNode(cursor); !child.IsNull();
       child = root.GetNextNode(cursor)) {
    seen += child.GetTag();
    if (child.TagIs("b") || child.TagIs("d")) root.RemoveNode(child);
  }
  EXPECT_EQ("abcd", seen);
  EXPECT_EQ("a,c", ChildTags(root));
  // ChildAt counts from 0, so index 1 of the remaining "a,c" is c.
  VoxPrtXMLNode c = voxtest::ChildAt(root, 1);
  root.RemoveNode(c);
  EXPECT_EQ(1, c.GetFather().IsNull());
  EXPECT_EQ("a", ChildTags(root));
}

TEST(NodeHandleTest, HeldChildSurvivesItsRoot) {
  VoxPrtXMLNode kept;
  {
    VoxPrtXMLNode root("root");
    VoxPrtXMLNode child("child");
    VoxPrtXMLNode leaf("leaf");
    root.AddNode(child);
    child.AddNode(leaf);
    // From here child has one more handle. The scope then ends its handles in reverse order, leaf,
    // child and root; freeing root also drops the parent's reference and the father link, which
    // leaves the count at 1.
    kept = child;
  }
  EXPECT_EQ(1, kept.GetFather().IsNull());
  EXPECT_EQ("leaf", ChildTags(kept));
  EXPECT_EQ(1, VoxPrtLXMLNodeAccess::Record(kept)->References());
}

TEST(NodeHandleTest, HeldElementsAnywhereSurviveTheirReadTree) {
  // Read records, freed in document order: a held element in the middle of
  // its siblings, and one deeper down, survive with their subtrees; the walk
  // goes on past each of them.
  VoxPrtXMLNode middle;
  VoxPrtXMLNode deep;
  {
    // The reader returns the first child of the first top-level element, so root is r, with the
    // children x, m and z.
    VoxPrtXMLNode root = VoxPrtXMLParser().BuildFromBuffer("<a><r><x><y/></x><m><n/><o/></m><z/></r></a>");
    ASSERT_EQ(0, root.IsNull());
    void* cursor = root.GetFirstNode();
    VoxPrtXMLNode x = root.GetNextNode(cursor);
    // The cursor is already past x, so this returns m, which has a sibling on each side when the
    // tree is freed.
    middle = root.GetNextNode(cursor);
    void* inner = x.GetFirstNode();
    // Only y is kept from this branch; the handle on x ends with the scope, so y has to outlive
    // its direct parent too.
    deep = x.GetNextNode(inner);
  }
  EXPECT_STREQ("m", middle.GetTag());
  EXPECT_EQ(1, middle.GetFather().IsNull());
  EXPECT_EQ("n,o", ChildTags(middle));
  EXPECT_STREQ("y", deep.GetTag());
  EXPECT_EQ(1, deep.GetFather().IsNull());
  EXPECT_EQ(1, VoxPrtLXMLNodeAccess::Record(middle)->References());
  EXPECT_EQ(1, VoxPrtLXMLNodeAccess::Record(deep)->References());
}

TEST(NodeHandleTest, AssignmentAndSelfAssignment) {
  VoxPrtXMLNode a("a");
  VoxPrtXMLNode& alias = a;
  // a holds the only reference. An assignment that released the old element before taking the new
  // one would free the very element it is about to keep.
  a = alias;  // self-assignment keeps the element
  EXPECT_EQ(0, a.IsNull());
  EXPECT_STREQ("a", a.GetTag());
  VoxPrtXMLNode b("b");
  VoxPrtXMLNode copy(b);
  a = b;
  EXPECT_EQ(1, a == copy);
  // The three references are those of b, copy and a.
  EXPECT_EQ(3, VoxPrtLXMLNodeAccess::Record(b)->References());
  a = VoxPrtXMLNode();
  EXPECT_EQ(1, a.IsNull());
  VoxPrtXMLNode moved(std::move(copy));
  EXPECT_EQ(1, moved == b);
  // The move takes over copy's reference without adding one. As a was reset before, b and moved
  // are the two that count.
  EXPECT_EQ(2, VoxPrtLXMLNodeAccess::Record(b)->References());
}

TEST(NodeHandleTest, CursorWalksAnyElementsChildren) {
  VoxPrtXMLNode root("root");
  for (const char* tag : {"x", "y"}) {
    VoxPrtXMLNode child(tag);
    root.AddNode(child);
  }
  VoxPrtXMLNode unrelated("u");
  void* cursor = root.GetFirstNode();
  EXPECT_STREQ("x", unrelated.GetNextNode(cursor).GetTag());  // the cursor is not tied to root
  EXPECT_STREQ("y", root.GetNextNode(cursor).GetTag());
  // The cursor turns null as soon as the last child is returned, one call before GetNextNode gives
  // a null handle.
  EXPECT_EQ(nullptr, cursor);
  EXPECT_EQ(1, root.GetNextNode(cursor).IsNull());
  EXPECT_EQ(nullptr, cursor);
}

TEST(NodeHandleTest, DeepChainsAreDestroyedWithoutRecursion) {
  // One built bottom-up (each new element adopts the chain so far), one
  // top-down (appending new leaves); each released at once.
  const long depth = 1000001;
  VoxPrtXMLNode chain = voxtest::ChainBuiltBottomUp(depth, "level");
  VoxPrtXMLNode top = voxtest::ChainBuiltTopDown(depth, "level");
  // Both depths are checked first, so the releases below are known to work on all 1000001 levels.
  EXPECT_EQ(depth, voxtest::ChainDepth(chain));
  EXPECT_EQ(depth, voxtest::ChainDepth(top));
  // This drops the only reference to the top element and so frees the whole chain. A destructor
  // calling itself once per level would need about a million nested calls and could exhaust the
  // stack.
  chain = VoxPrtXMLNode();
  top = VoxPrtXMLNode();
}
