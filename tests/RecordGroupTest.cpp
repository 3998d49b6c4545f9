// Trees from the reader are freed in one piece when nothing else holds or has
// changed them, and record by record otherwise, with the same outcome for
// every handle, search and text that outlives the tree.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RecordArena.h"
#include "RecordGroup.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

using namespace voxtest;

const char kDocument[] =
    "<?xml version=\"1.0\"?><root a=\"1\">lead<item n=\"0\">zero<sub/></item> <item n=\"1\">one</item>"
    " <!-- note --> <other k='v'>x<!-- inside -->y</other></root>";

VoxPrtXMLNode Read(const char* text = kDocument) { return VoxPrtXMLParser().BuildFromBuffer(text); }

// Reads the document, runs use on its root, lets the root go and says
// whether the tree went in one piece.
bool FreedWhole(const std::function<void(VoxPrtXMLNode&)>& use) {
  VoxPrtXMLNode root = Read();
  EXPECT_FALSE(root.IsNull());
  use(root);
  const std::uint64_t before = VoxPrtLXMLRecordGroup::TreesFreedWhole();
  root = VoxPrtXMLNode();
  return VoxPrtLXMLRecordGroup::TreesFreedWhole() == before + 1;
}

VoxPrtXMLNode FirstChild(VoxPrtXMLNode& node) {
  void* cursor = node.GetFirstNode();
  return node.GetNextNode(cursor);
}

}  // namespace

TEST(RecordGroupTest, WhatATreeWentThroughDecidesHowItIsFreed) {
  struct Case {
    const char* what;
    std::function<void(VoxPrtXMLNode&)> use;
    bool whole;
  };
  const std::vector<Case> cases = {
      {"nothing", [](VoxPrtXMLNode&) {}, true},
      {"copies of the root handle", [](VoxPrtXMLNode& root) { VoxPrtXMLNode a(root), b = a; }, true},
      {"a walk through handles", [](VoxPrtXMLNode& root) { EXPECT_EQ(3, ChildCount(root)); }, true},
      {"a write", [](VoxPrtXMLNode& root) { EXPECT_GT(WrittenSize(root), 0); }, true},
      {"a search among the children",
       [](VoxPrtXMLNode& root) { EXPECT_EQ(1, VoxPrtXMLSearch::Search(root, "item").TagIs("item")); }, true},
      {"a subtree search, results dropped",
       [](VoxPrtXMLNode& root) {
         VoxPrtXMLSearch search;
         search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, "item", 0);
         int found = 0;
         for (void* cursor = search.Start(root); cursor;) {
           search.Next(cursor);
           ++found;
         }
         EXPECT_EQ(2, found);
       },
       true},
      // Texts read as C strings are given in place: nothing changes.
      {"an attribute read as a C string",
       [](VoxPrtXMLNode& root) { EXPECT_STREQ("0", FirstChild(root).GetAttr("n", nullptr)); }, true},
      {"every attribute of a walk read",
       [](VoxPrtXMLNode& root) {
         EXPECT_STREQ("1", root.GetAttr("a", nullptr));
         void* cursor = root.GetFirstNode();
         for (VoxPrtXMLNode child = root.GetNextNode(cursor); !child.IsNull();
              child = root.GetNextNode(cursor)) {
           for (void* attr = child.GetFirstAttr(); attr; child.GetNextAttr(attr)) {
             EXPECT_NE('\0', child.GetAttrName(attr)[0]);
             EXPECT_NE('\0', child.GetAttrValue(attr)[0]);
           }
         }
       },
       true},
      {"the root's tag read", [](VoxPrtXMLNode& root) { EXPECT_STREQ("root", root.GetTag()); }, true},
      {"content and tails read",
       [](VoxPrtXMLNode& root) {
         EXPECT_STREQ("lead", root.GetFirstContent());
         void* cursor = root.GetFirstNode();
         EXPECT_STREQ(" ", root.GetNodeContent(cursor));
       },
       true},
      {"a search by attribute value",
       [](VoxPrtXMLNode& root) {
         VoxPrtXMLSearch search;
         search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchAttrValue, "k", "v", 0);
         void* cursor = search.Start(root);
         EXPECT_NE(nullptr, cursor);
         if (cursor) {
           EXPECT_STREQ("other", search.Next(cursor).GetTag());
         }
       },
       true},
      // Values are compared where they lie, never turned into C strings.
      {"searches by attribute value that compare every element's value",
       [](VoxPrtXMLNode& root) {
         for (const char* value : {"1", "none", ""}) {
           VoxPrtXMLSearch search;
           search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchAttrValue, "n", value, 0);
           void* cursor = search.Start(root);
           EXPECT_EQ(value[0] == '1', cursor != nullptr);
         }
       },
       true},
      {"an attribute set", [](VoxPrtXMLNode& root) { FirstChild(root).SetAttr("n", "7"); }, false},
      {"a listener added and removed",
       [](VoxPrtXMLNode& root) {
         ActionListener listener;
         root.AddListener(&listener);
         root.RemoveListener(&listener);
       },
       false},
      {"a child taken out", [](VoxPrtXMLNode& root) { root.RemoveNode(FirstChild(root)); }, false},
      {"an element added", [](VoxPrtXMLNode& root) { root.AddNode(VoxPrtXMLNode("new")); }, false},
      {"a clone", [](VoxPrtXMLNode& root) { EXPECT_FALSE(root.CloneTree().IsNull()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.whole, FreedWhole(c.use));
  }
}

// Every kind of slice the reader makes, read as a C string: the right bytes,
// in place (the tree untouched and freed whole), except where the byte after
// the slice is needed elsewhere; the tree writes the same either way.
TEST(RecordGroupTest, TextsReadAsCStringsComeFromTheDocumentInPlace) {
  struct Case {
    const char* element;  // the document's first element
    std::function<const char*(VoxPrtXMLNode&)> get;
    const char* expected;
    bool inPlace;
    bool closed = true;  // the document element ends
  };
  const auto attr = [](const char* name) {
    return [name](VoxPrtXMLNode& e) { return e.GetAttr(name, nullptr); };
  };
  const auto firstAttrName = [](VoxPrtXMLNode& e) {
    void* cursor = e.GetFirstAttr();
    return e.GetAttrName(cursor);
  };
  const auto firstAttrValue = [](VoxPrtXMLNode& e) {
    void* cursor = e.GetFirstAttr();
    return e.GetAttrValue(cursor);
  };
  const auto tag = [](VoxPrtXMLNode& e) { return e.GetTag(); };
  const auto content = [](VoxPrtXMLNode& e) { return e.GetFirstContent(); };
  const auto tail = [](VoxPrtXMLNode& e) {  // of the first child
    void* cursor = e.GetFirstNode();
    return e.GetNodeContent(cursor);
  };
  const std::vector<Case> cases = {
      {"<e a=\"v1\" b=\"v2\"/>", attr("a"), "v1", true},
      {"<e a=\"v1\" b=\"v2\"/>", attr("b"), "v2", true},
      {"<e a='x\"y'/>", attr("a"), "x\"y", true},
      {"<e a=\"1\" b='2' c=\"3\"/>", attr("c"), "3", true},  // past the complete rules' start
      {"<e b=1 c=\"2\"/>", attr("b"), "2", true},            // the next quoted string is the value
      {"<e a=\"<&>\"/>", attr("a"), "<&>", true},
      {"<e a=\"\"/>", attr("a"), "", true},
      {"<e name=\"v\"/>", firstAttrName, "name", true},
      {"<e name = \"v\"/>", firstAttrName, "name", true},  // a name that a blank ends
      {"<e name=\"v\"/>", firstAttrValue, "v", true},
      {"<tag/>", tag, "tag", true},
      {"<tag>x</tag>", tag, "tag", true},
      {"<tag a=\"1\"/>", tag, "tag", true},
      {"<tag\n>x</tag>", tag, "tag", true},
      {"<cut/name=\"v\"/>", tag, "cut", false},  // the "/" begins the attribute's name
      {"<cut/name=\"v\"/>", firstAttrName, "/name", true},
      {"<e>text<c/>tail</e>", content, "text", true},
      {"<e>text<c/>tail</e>", tail, "tail", true},
      {"<e>only</e>", content, "only", true},
      {"<e>x<![CDATA[<y>]]>z</e>", content, "x<![CDATA[<y>]]>z", true},
      {"<e><![CDATA[q]]></e>", content, "<![CDATA[q]]>", true},
      {"<e>a<!-- c -->b</e>", content, "ab", true},  // joined: an owned copy already
      {"<e>a<!-- c --></e>", content, "a", true},
      {"<e>a<?pi x?>b<c/></e>", content, "ab", true},
      {"<e>a<!DOCTYPE d>b</e>", content, "ab", true},
      {"<e>a<!bang x=\"1\">b</e>", content, "ab", true},
      {"<e>a</x>b</e>", content, "/x>b", true},  // an unmatched end tag is text
      {"<e><c/>end", tail, "end", true, false},  // the text runs to the document's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    VoxPrtXMLNode element =
        Read((std::string("<document>") + c.element + (c.closed ? "</document>" : "")).c_str());
    ASSERT_FALSE(element.IsNull());
    const std::string written = Written(element);
    const char* first = c.get(element);
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ(c.expected, first);
    EXPECT_STREQ(c.expected, c.get(element));
    EXPECT_EQ(written, Written(element));
    const std::uint64_t before = VoxPrtLXMLRecordGroup::TreesFreedWhole();
    element = VoxPrtXMLNode();
    EXPECT_EQ(c.inPlace ? before + 1 : before, VoxPrtLXMLRecordGroup::TreesFreedWhole());
  }
}

TEST(RecordGroupTest, WhatOutlivesTheTreeStaysWhole) {
  // A held child, search results and a clone made before the release: each
  // reads back as it was (AddressSanitizer sees any record freed under them).
  VoxPrtXMLNode root = Read();
  const std::string before = Written(root);
  VoxPrtXMLNode item = FirstChild(root);
  VoxPrtXMLSearch search;
  search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, "other", 0);
  void* cursor = search.Start(root);
  ASSERT_NE(nullptr, cursor);
  root = VoxPrtXMLNode();
  EXPECT_EQ(1, item.GetFather().IsNull());
  EXPECT_EQ("<item n=\"0\">\nzero<sub/>\n</item>\n", Written(item));
  VoxPrtXMLNode other = search.Next(cursor);
  EXPECT_EQ("<other k=\"v\">\nxy</other>\n", Written(other));
  EXPECT_NE(std::string::npos, before.find(Written(other)));
}

TEST(RecordGroupTest, AReleasedTreeOfAGroupInsideAnotherTreeGoesWithIt) {
  // The root of a read tree added to another tree, then its handle dropped:
  // the tree now lives and dies with its new parent.
  VoxPrtXMLNode holder("holder");
  {
    VoxPrtXMLNode root = Read();
    holder.AddNode(root);
  }
  EXPECT_EQ("root", ChildTags(holder));
  VoxPrtXMLNode root = FirstChild(holder);
  EXPECT_NE(std::string::npos, Written(root).find("xy</other>"));
  holder.RemoveNode(root);
  holder = VoxPrtXMLNode();
  EXPECT_STREQ("1", root.GetAttr("a", nullptr));
}

TEST(RecordGroupTest, TreesFreedWholeGiveTheirChunksBackForReuse) {
  // Many trees, freed in an order other than the reading one, whole and not;
  // the store then serves the next reads and can be emptied.
  const std::string document = "<r>" + Repeat("<e a=\"1\">text<!-- c -->more</e>", 5000) + "</r>";
  for (int round = 0; round < 3; ++round) {
    std::vector<VoxPrtXMLNode> trees;
    for (int i = 0; i < 6; ++i) trees.push_back(Read(document.c_str()));
    FirstChild(trees[1]).GetAttr("a", nullptr);
    for (int i : {3, 0, 5, 1, 4, 2}) trees[static_cast<std::size_t>(i)] = VoxPrtXMLNode();
  }
  EXPECT_GT(VoxPrtLXMLRecordArena::StoredChunks(), 0u);
  VoxReleaseRecordCache();
  EXPECT_EQ(0u, VoxPrtLXMLRecordArena::StoredChunks());
}

TEST(RecordGroupTest, RecordsThatDiedDuringTheReadDoNotCountAsHeld) {
  // The second top-level element dies with the read, its records left in
  // the tree's chunks; after a walk the release looks for held elements
  // among the records and must tell the dead from the held.
  const std::string document = std::string(kDeclaration) + "<r>" + Repeat("<x n=\"1\"/>", 3000) +
                               "</r><extra>" + Repeat("<y/>", 3000) + "</extra>";
  for (const bool holdChild : {false, true}) {
    SCOPED_TRACE(holdChild ? "a child held" : "nothing held");
    VoxPrtXMLNode root = Read(document.c_str());
    EXPECT_EQ(3000, ChildCount(root));
    VoxPrtXMLNode child = holdChild ? ChildAt(root, 2999) : VoxPrtXMLNode();
    const std::uint64_t before = VoxPrtLXMLRecordGroup::TreesFreedWhole();
    root = VoxPrtXMLNode();
    EXPECT_EQ(holdChild ? before : before + 1, VoxPrtLXMLRecordGroup::TreesFreedWhole());
    if (holdChild) {
      EXPECT_EQ("<x n=\"1\"/>\n", Written(child));
    }
  }
}

TEST(RecordGroupTest, WhatAWriteLetsGoIsFreedWhenTheWriteEnds) {
  // While the tree is written, the stream takes out and drops the element
  // being written, reads two documents (dropping one, keeping the other)
  // and takes a handle on a child of the kept one: the write goes on over
  // records nobody holds any more, and what was let go is freed when it
  // returns, the untouched document whole.
  VoxPrtXMLNode root = Read();
  const std::string expected = Written(root);
  VoxPrtXMLNode kept;
  VoxPrtXMLNode keptChild;
  const std::uint64_t before = VoxPrtLXMLRecordGroup::TreesFreedWhole();
  std::uint64_t duringWrite = 0;
  voxtest::ActionStream stream([&](int, const std::string& bytes) {
    if (bytes != "sub") return;
    TakeOut(FirstChild(root));  // the item holding sub, now held by nothing
    { VoxPrtXMLNode dropped = Read(); }
    kept = Read();
    keptChild = FirstChild(kept);
    duringWrite = VoxPrtLXMLRecordGroup::TreesFreedWhole();
  });
  root.Stream(stream);
  EXPECT_EQ(expected, stream.Text());
  EXPECT_EQ(before, duringWrite);
  EXPECT_EQ(before + 1, VoxPrtLXMLRecordGroup::TreesFreedWhole());
  EXPECT_EQ(2, ChildCount(root));
  EXPECT_EQ("<item n=\"0\">\nzero<sub/>\n</item>\n", Written(keptChild));
  EXPECT_EQ(expected, Written(kept));
}
