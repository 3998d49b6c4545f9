// Attributes: lookup with defaults, typed access, setting, removal, cursors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ElementRecord.h"
#include "NodeAccess.h"
#include "RecordBuilder.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

// name=value pairs in list order.
std::string Attrs(const VoxPrtXMLNode& node) {
  std::string text;
  // The cursor is advanced in place and turns null after the last attribute, which ends the loop.
  // An element without attributes gives the empty string, which the tests compare against
  // directly.
  for (void* cursor = node.GetFirstAttr(); cursor; node.GetNextAttr(cursor)) {
    if (!text.empty()) text += " ";
    text += std::string(node.GetAttrName(cursor)) + "=" + node.GetAttrValue(cursor);
  }
  return text;
}

// An element carrying the attributes as a reader would make them: slices,
// duplicates kept.
VoxPrtXMLNode WithSliceAttrs(const char* text, std::vector<std::pair<int, int>> names,
                             std::vector<std::pair<int, int>> values) {
  // Each pair in names and values is a start and a length in this one buffer, and entry i of both
  // lists makes one attribute, so the lists must have the same length.
  auto* buffer = new VoxPrtLXMLBuffer(strdup(text));
  auto* record = new VoxPrtLXMLTextNode(VoxPrtLXMLText::BuildFromName("r"));
  for (std::size_t i = 0; i < names.size(); ++i) {
    VoxPrtLXMLRecordBuilder::AppendAttr(
        record,
        new VoxPrtLXMLTextAttr(VoxPrtLXMLText::BuildFromSlice(buffer, names[i].first, names[i].second),
                               VoxPrtLXMLText::BuildFromSlice(buffer, values[i].first, values[i].second)));
  }
  // Gives up the creator's reference. The slices are still read after this, so from here on they
  // alone keep the buffer alive.
  buffer->Release();
  // The handle must exist before the record's first reference is released: it holds a reference of
  // its own, so the count goes from two to one and not to zero.
  VoxPrtXMLNode node(record);
  {
    VoxPrtXMLTreeLockHolder hold;  // what handles do for the last reference
    record->Release();
  }
  return node;
}

}  // namespace

// Comparing const char pointers with EXPECT_EQ tests identity, not text: the getter has to hand
// back the caller's own default pointer, null included. The typed getters take their default as
// text and convert it like a value, so "7" gives 7, and a null default gives zero.
TEST(NodeAttributesTest, MissingAttributesGiveTheDefaultPointer) {
  VoxPrtXMLNode node("n");
  const char* fallback = "d";
  EXPECT_EQ(fallback, node.GetAttr("k", fallback));
  EXPECT_EQ(nullptr, node.GetAttr("k", nullptr));
  EXPECT_EQ(fallback, VoxPrtXMLNode().GetAttr("k", fallback));
  EXPECT_EQ(7, node.GetAttrInt("k", "7"));
  EXPECT_EQ(0, node.GetAttrInt("k", nullptr));
  EXPECT_DOUBLE_EQ(2.5, node.GetAttrDouble("k", "2.5"));
  EXPECT_DOUBLE_EQ(0.0, node.GetAttrDouble("k", nullptr));
  EXPECT_FLOAT_EQ(0.25f, node.GetAttrFloat("k", "0.25"));
  EXPECT_FLOAT_EQ(0.0f, VoxPrtXMLNode().GetAttrFloat("k", nullptr));
  EXPECT_EQ(0, node.AttrIs("k", "x"));
  EXPECT_EQ(0, VoxPrtXMLNode().AttrIs("k", "x"));
}

// Lookup keys are measured inline up to sixteen bytes and by the C library
// beyond: names on either side of that bound, and keys that are a prefix or
// an extension of a name, find exactly their own attribute, read or set.
TEST(NodeAttributesTest, NamesOfEveryLengthFindOnlyTheirOwnAttribute) {
  // The lengths 15, 16 and 17 lie around the inline bound. The last two names share forty bytes
  // and differ only in the final one, so a lookup that stopped comparing early would mix them up.
  const std::vector<std::string> names = {"a",
                                          std::string(15, 'n'),
                                          std::string(16, 'n'),
                                          std::string(17, 'n'),
                                          std::string(40, 'n') + "x",
                                          std::string(40, 'n') + "y"};
  std::string document = "<?xml version=\"1.0\"?><r";
  for (std::size_t i = 0; i < names.size(); ++i)
    document += " " + names[i] + "=\"v" + std::to_string(i) + "\"";
  document += "/>";
  VoxPrtXMLParser parser;
  const VoxPrtXMLNode read = parser.BuildFromBuffer(document.c_str());
  // Stops at a failed parse, because the lookups below would then only report their default.
  ASSERT_EQ(1, read.TagIs("r"));
  VoxPrtXMLNode set("r");
  for (std::size_t i = 0; i < names.size(); ++i)
    set.SetAttr(names[i].c_str(), ("v" + std::to_string(i)).c_str());
  // Runs the same lookups on attributes made by the reader and on those made through SetAttr. The
  // cast gives both list entries the type const pointer, without which the list's element type
  // could not be deduced.
  for (const VoxPrtXMLNode* node : {&read, static_cast<const VoxPrtXMLNode*>(&set)}) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i].size());
      EXPECT_STREQ(("v" + std::to_string(i)).c_str(), node->GetAttr(names[i].c_str(), "-"));
    }
    // Near misses: 14 and 18 lie just outside the lengths in use, 41 times n differs from the long
    // names in its last byte only, and the key ending in xy extends the name ending in x.
    for (const std::string& absent : {std::string(14, 'n'), std::string(18, 'n'), std::string(41, 'n'),
                                      std::string(40, 'n') + "xy", std::string("b")}) {
      SCOPED_TRACE(absent.size());
      EXPECT_STREQ("-", node->GetAttr(absent.c_str(), "-"));
    }
  }
}

TEST(NodeAttributesTest, SetReplacesInPlaceAppendsAndRemoves) {
  VoxPrtXMLNode node("n");
  node.SetAttr("k", "1");
  node.SetAttr("m", "2");
  // Setting an equal value again must neither add a second entry nor move the first.
  node.SetAttr("k", "1");
  EXPECT_EQ("k=1 m=2", Attrs(node));
  node.SetAttr("k", "3");
  EXPECT_EQ("k=3 m=2", Attrs(node));
  node.SetAttr("k", nullptr);
  EXPECT_EQ("m=2", Attrs(node));
  node.SetAttr("k", nullptr);
  EXPECT_EQ("m=2", Attrs(node));
  // Removal gives up the position: k comes back behind m, although it was first before.
  node.SetAttr("k", "4");
  EXPECT_EQ("m=2 k=4", Attrs(node));
  node.SetAttr("m", nullptr);
  node.SetAttr("k", nullptr);
  EXPECT_EQ("", Attrs(node));
  EXPECT_EQ(nullptr, node.GetFirstAttr());
  node.SetAttr("again", "x");  // the list is usable after emptying
  EXPECT_EQ("again=x", Attrs(node));
  VoxPrtXMLNode().SetAttr("k", "v");  // ignored
}

TEST(NodeAttributesTest, RemovalAnywhereKeepsTheOrderForLaterAppends) {
  struct Case {
    const char* removed;
    const char* expected;  // after the removal and one more attribute
  };
  // The three cases take out the head, the middle and the tail of a list of three. The later
  // append of d shows that the end of the list is still known: with c removed, d has to follow b.
  const Case cases[] = {{"a", "b=2 c=3 d=4"}, {"b", "a=1 c=3 d=4"}, {"c", "a=1 b=2 d=4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    VoxPrtXMLNode node("n");
    node.SetAttr("a", "1");
    node.SetAttr("b", "2");
    node.SetAttr("c", "3");
    node.SetAttr(c.removed, nullptr);
    node.SetAttr("d", "4");
    EXPECT_EQ(c.expected, Attrs(node));
  }
}

TEST(NodeAttributesTest, EmptyValuesAndNullNames) {
  VoxPrtXMLNode node("n");
  node.SetAttr("e", "");
  EXPECT_STREQ("", node.GetAttr("e", "default"));
  EXPECT_EQ(1, node.AttrIs("e", ""));
  // A null text to compare with counts as the empty text, so it matches an attribute that is
  // present and empty.
  EXPECT_EQ(1, node.AttrIs("e", nullptr));
  EXPECT_EQ(0, node.AttrIs("e", "x"));
  node.SetAttr(nullptr, "v");  // a null name is the empty name
  EXPECT_STREQ("v", node.GetAttr("", "d"));
  EXPECT_STREQ("v", node.GetAttr(nullptr, "d"));
  EXPECT_EQ(1, node.AttrIs(nullptr, "v"));
}

TEST(NodeAttributesTest, TypedSetters) {
  VoxPrtXMLNode node("n");
  struct Case {
    void (*set)(VoxPrtXMLNode&);
    // The cases run on one node and write the same attribute, so each setter replaces the value
    // left by the one before. Lambdas without captures convert to the plain function pointer in
    // the struct.
    const char* expected;
  } cases[] = {
      {[](VoxPrtXMLNode& n) { n.SetAttrInt("v", -3); }, "-3"},
      {[](VoxPrtXMLNode& n) { n.SetAttrInt("v", 2147483647); }, "2147483647"},
      {[](VoxPrtXMLNode& n) { n.SetAttrDouble("v", 0.5); }, "0.5"},
      {[](VoxPrtXMLNode& n) { n.SetAttrDouble("v", 1e20); }, "1e+20"},
      {[](VoxPrtXMLNode& n) { n.SetAttrFloat("v", 0.25f); }, "0.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    c.set(node);
    EXPECT_STREQ(c.expected, node.GetAttr("v", nullptr));
  }
  node.SetAttr("n", "42abc");
  // Conversion stops at the first character that is not part of a number, so trailing letters are
  // ignored and the default is not used.
  EXPECT_EQ(42, node.GetAttrInt("n", "0"));
}

TEST(NodeAttributesTest, DuplicatesFromTheReaderUseTheFirst) {
  //                               0123456789
  VoxPrtXMLNode node = WithSliceAttrs("k1k2", {{0, 1}, {2, 1}}, {{1, 1}, {3, 1}});
  // The slices cut "k1k2" into name k at 0 with value 1 at 1, and name k at 2 with value 2 at 3.
  // AttrIs also looks at the first k only, so comparing with "2" fails although a later k has that
  // value.
  EXPECT_STREQ("1", node.GetAttr("k", nullptr));
  EXPECT_EQ(0, node.AttrIs("k", "2"));
  EXPECT_EQ(1, node.AttrIs("k", "1"));
  EXPECT_EQ("k=1 k=2", Attrs(node));
  node.SetAttr("k", "3");  // replaces the first only
  EXPECT_EQ("k=3 k=2", Attrs(node));
  node.SetAttr("k", nullptr);  // removes the first only
  EXPECT_EQ("k=2", Attrs(node));
}

TEST(NodeAttributesTest, ReadingASliceValueTurnsItOwned) {
  VoxPrtXMLNode node = WithSliceAttrs("idval", {{0, 2}}, {{2, 3}});
  // The kind is read from the record itself, since asking the handle for the value is what changes
  // it. Offsets 0 to 1 of "idval" are the name, 2 to 4 the value.
  VoxPrtLXMLAttr* attr = VoxPrtLXMLNodeAccess::Record(node)->FirstAttr();
  EXPECT_EQ(VoxPrtLXMLText::kSlice, attr->Value().GetKind());
  const char* value = node.GetAttr("id", nullptr);
  EXPECT_STREQ("val", value);
  EXPECT_EQ(VoxPrtLXMLText::kOwned, attr->Value().GetKind());
  // The second read returns the same pointer: the conversion happens once, and a pointer given out
  // earlier is not replaced by another read.
  EXPECT_EQ(value, node.GetAttr("id", nullptr));
}

TEST(NodeAttributesTest, CursorIteration) {
  VoxPrtXMLNode node("n");
  node.SetAttr("a", "1");
  node.SetAttr("b", "2");
  void* cursor = node.GetFirstAttr();
  EXPECT_STREQ("a", node.GetAttrName(cursor));
  EXPECT_STREQ("1", node.GetAttrValue(cursor));
  node.GetNextAttr(cursor);
  EXPECT_STREQ("b", node.GetAttrName(cursor));
  node.GetNextAttr(cursor);
  EXPECT_EQ(nullptr, cursor);
  // Advancing a cursor that is already past the end leaves it null, and the name and value of a
  // null cursor are empty strings, not null pointers.
  node.GetNextAttr(cursor);
  EXPECT_EQ(nullptr, cursor);
  EXPECT_STREQ("", node.GetAttrName(cursor));
  EXPECT_STREQ("", node.GetAttrValue(cursor));
  void* live = node.GetFirstAttr();
  VoxPrtXMLNode().GetNextAttr(live);  // the null handle leaves it unchanged
  EXPECT_EQ(node.GetFirstAttr(), live);
  EXPECT_STREQ("", VoxPrtXMLNode().GetAttrName(live));
  EXPECT_EQ(nullptr, VoxPrtXMLNode().GetFirstAttr());
}

// A read document's attributes are compact records of the reader's own;
// they take every change and read that attributes made by the API take.
TEST(NodeAttributesTest, AttributesOfAReadDocumentTakeEveryChange) {
  VoxPrtXMLNode root =
      VoxPrtXMLParser().BuildFromBuffer("<r><d><e a=\"1\" b='2&amp;' c=\"\" d=\"4\"/></d></r>");
  // The checks below need e to be the first child of the element returned for this text;
  // RemoveNode is later called on that same element.
  void* cursor = root.GetFirstNode();
  VoxPrtXMLNode e = root.GetNextNode(cursor);
  ASSERT_FALSE(e.IsNull());
  // The entity in b is kept as written and not decoded, and the empty value of c still counts as
  // an attribute.
  EXPECT_EQ("a=1 b=2&amp; c= d=4", Attrs(e));
  EXPECT_EQ(1, e.AttrIs("c", nullptr));
  EXPECT_EQ(4, e.GetAttrInt("d", nullptr));

  // Values set through a cursor: the cursor and the order stay.
  for (void* at = e.GetFirstAttr(); at; e.GetNextAttr(at)) {
    // The new value is put together in a string of its own before SetAttr runs, so the old text is
    // not needed while it is being replaced. The empty c becomes "x".
    e.SetAttr(e.GetAttrName(at), (std::string(e.GetAttrValue(at)) + "x").c_str());
  }
  EXPECT_EQ("a=1x b=2&amp;x c=x d=4x", Attrs(e));
  e.SetAttr("c", "");       // set empty
  e.SetAttr("b", nullptr);  // removed
  e.SetAttr("f", "6");      // appended
  e.SetAttr("a", "7");      // set twice
  EXPECT_EQ("a=7 c= d=4x f=6", Attrs(e));
  EXPECT_NE(std::string::npos, voxtest::Written(e).find("<e a=\"7\" c=\"\" d=\"4x\" f=\"6\"/>"));

  // Copied, and moved into a tree of no document, which outlives the read one.
  const VoxPrtXMLNode copy = e.CloneTree();
  root.RemoveNode(e);
  VoxPrtXMLNode holder("holder");
  holder.AddNode(e);
  // Drops the handle on the read tree. From here e lives through its own handle and its new
  // parent, so its names and values must not depend on the tree it came from.
  root = VoxPrtXMLNode();
  EXPECT_EQ("a=7 c= d=4x f=6", Attrs(e));
  EXPECT_EQ(Attrs(e), Attrs(copy));
  e.SetAttr("d", nullptr);
  EXPECT_EQ("a=7 c= f=6", Attrs(e));
}
