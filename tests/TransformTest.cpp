// Tests of VoxPrtXMLParser::XSLTransform: templates, select paths, value-of, computed
// attributes, literal elements, text order, and the limits of runaway recursion.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Sizing.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

// A text with the declaration in front, so the reader gives its root element.
VoxPrtXMLNode Parse(const std::string& text) {
  VoxPrtXMLParser parser;
  const std::string document = "<?xml version=\"1.0\"?>\n" + text;
  VoxPrtXMLNode node = parser.BuildFromBuffer(document.c_str());
  EXPECT_FALSE(node.IsNull()) << text;
  return node;
}

// The whole tree, tag by tag, attribute by attribute, text by text, in order:
//   tag[name=value,...]{"content" child "tail of child" child ...}
// with the brackets left out when there is no attribute and empty texts not shown.
std::string Dump(const VoxPrtXMLNode& node) {
  if (node.IsNull()) return "null";
  std::string out = node.GetTag();
  void* attr = node.GetFirstAttr();
  if (attr) {
    out += "[";
    for (bool first = true; attr; node.GetNextAttr(attr), first = false) {
      if (!first) out += ",";
      out += std::string(node.GetAttrName(attr)) + "=" + node.GetAttrValue(attr);
    }
    out += "]";
  }
  out += "{";
  const std::string content = node.GetFirstContent();
  if (!content.empty()) out += "\"" + content + "\"";
  void* cursor = node.GetFirstNode();
  while (cursor) {
    const std::string tail = node.GetNodeContent(cursor);
    out += Dump(node.GetNextNode(cursor));
    if (!tail.empty()) out += "\"" + tail + "\"";
  }
  return out + "}";
}

// Transforms the two texts and dumps the result.
std::string Transform(const std::string& document, const std::string& stylesheet) {
  VoxPrtXMLParser parser;
  VoxPrtXMLNode result;
  EXPECT_EQ(parser.XSLTransform(Parse(document), Parse(stylesheet), result), 0);
  return Dump(result);
}

std::string Stylesheet(const std::string& templates) {
  return "<xsl:stylesheet>" + templates + "</xsl:stylesheet>";
}

// How many elements nest below node along first children (iterative: trees may be deep).
int NestingBelow(VoxPrtXMLNode node) {
  int depth = 0;
  for (;;) {
    void* cursor = node.GetFirstNode();
    if (!cursor) return depth;
    node = node.GetNextNode(cursor);
    ++depth;
  }
}

// A chain of depth elements tagged tag, built with the node API; the outermost is returned.
VoxPrtXMLNode Chain(const char* tag, int depth) {
  VoxPrtXMLNode root(tag);
  VoxPrtXMLNode last = root;
  for (int i = 1; i < depth; ++i) {
    VoxPrtXMLNode next(tag);
    last.AddNode(next);
    last = next;
  }
  return root;
}

// Runs work on a thread with a small stack (256 KiB; more under a sanitizer), which any per-level
// recursion of a deep tree overflows.
void OnSmallStack(std::function<void()> work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, voxtest::SmallStackBytes()), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

const char kWorkedDocument[] =
    "<doc><item name=\"a\">first text</item><item name=\"b\">second text</item></doc>";
const char kItemTemplate[] =
    "<xsl:template match=\"item\"><entry><xsl:attribute name=\"id\"><xsl:value-of "
    "select=\"@name\"/></xsl:attribute></entry></xsl:template>";
const char kListTemplate[] =
    "<xsl:template match=\"/\"><list><xsl:apply-templates "
    "select=\"doc/item\"/></list></xsl:template>";

TEST(TransformTest, WorkedExampleBuildsEntriesInDocumentOrder) {
  EXPECT_EQ(Transform(kWorkedDocument, Stylesheet(std::string(kListTemplate) + kItemTemplate)),
            "xsl:ROOTO{list{entry[id=a]{}entry[id=b]{}}}");
  // Without the "/" template nothing applies at the document level.
  EXPECT_EQ(Transform(kWorkedDocument, Stylesheet(kItemTemplate)), "xsl:ROOTO{}");
}

TEST(TransformTest, NullInputsGiveTheNullResult) {
  VoxPrtXMLParser parser;
  VoxPrtXMLNode document = Parse(kWorkedDocument);
  VoxPrtXMLNode stylesheet = Parse(Stylesheet(kListTemplate));
  VoxPrtXMLNode result("stale");
  EXPECT_EQ(parser.XSLTransform(VoxPrtXMLNode(), stylesheet, result), 0);
  EXPECT_TRUE(result.IsNull());
  result = VoxPrtXMLNode("stale");
  EXPECT_EQ(parser.XSLTransform(document, VoxPrtXMLNode(), result), 0);
  EXPECT_TRUE(result.IsNull());
}

TEST(TransformTest, InputsAreLeftAsTheyWere) {
  VoxPrtXMLNode document = Parse(kWorkedDocument);
  VoxPrtXMLNode stylesheet = Parse(Stylesheet(std::string(kListTemplate) + kItemTemplate));
  const std::string documentBefore = voxtest::Written(document);
  const std::string stylesheetBefore = voxtest::Written(stylesheet);
  VoxPrtXMLParser parser;
  VoxPrtXMLNode result;
  parser.XSLTransform(document, stylesheet, result);
  EXPECT_EQ(voxtest::Written(document), documentBefore);
  EXPECT_EQ(voxtest::Written(stylesheet), stylesheetBefore);
  EXPECT_TRUE(result.GetFather().IsNull());
}

TEST(TransformTest, FirstMatchingTemplateInDocumentOrderIsChosen) {
  const std::string document = "<doc><item/><items/><thing/></doc>";
  const std::string root =
      "<xsl:template match=\"/\"><xsl:apply-templates select=\"doc/*\"/>"
      "</xsl:template>";
  struct Case {
    std::string templates;
    std::string expected;
  };
  const Case cases[] = {
      {"<xsl:template match=\"item\"><A/></xsl:template>"
       "<xsl:template match=\"item\"><B/></xsl:template>",
       "xsl:ROOTO{A{}}"},
      {"<xsl:template match=\"*\"><star/></xsl:template>"
       "<xsl:template match=\"item\"><B/></xsl:template>",
       "xsl:ROOTO{star{}star{}star{}}"},
      {"<xsl:template match=\"it*\"><it/></xsl:template>", "xsl:ROOTO{it{}it{}}"},
      // A pattern is tested against the tag alone: "doc/item" is no path.
      {"<xsl:template match=\"doc/item\"><path/></xsl:template>", "xsl:ROOTO{}"},
      // Any child with "match" is a candidate, whatever its own tag; it runs as an instruction.
      {"<row match=\"thing\" class=\"c\">t</row>", "xsl:ROOTO{row[match=thing,class=c]{\"t\"}}"},
      // Children without "match" are passed over.
      {"<xsl:template><never/></xsl:template><xsl:template match=\"items\"><S/></xsl:template>",
       "xsl:ROOTO{S{}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templates);
    EXPECT_EQ(Transform(document, Stylesheet(root + c.templates)), c.expected);
  }
}

TEST(TransformTest, DocumentLevelMatchesOnlySlash) {
  // "*" matches every element but not the document level; "/" matches no element.
  EXPECT_EQ(Transform("<doc/>", Stylesheet("<xsl:template match=\"*\"><star/></xsl:template>")),
            "xsl:ROOTO{}");
  EXPECT_EQ(Transform("<doc><item/></doc>", Stylesheet("<xsl:template match=\"/\"><top><xsl:apply-templates "
                                                       "select=\"doc\"/></top></xsl:template>")),
            "xsl:ROOTO{top{}}");
}

TEST(TransformTest, SelectPathsWalkEveryMatchInDocumentOrder) {
  const std::string document =
      "<doc n=\"d\"><item n=\"i1\"/><item n=\"i2\"><item n=\"i3\"/></item><other n=\"o\"/></doc>";
  const std::string hit = "<xsl:template match=\"*\"><hit><xsl:value-of select=\"@n\"/></hit></xsl:template>";
  struct Case {
    const char* select;
    const char* expected;
  };
  const Case cases[] = {
      {"item", "xsl:ROOTO{out{}}"},  // the document level compares with the document element
      {"doc", "xsl:ROOTO{out{hit{\"d\"}}}"},
      {"*", "xsl:ROOTO{out{hit{\"d\"}}}"},
      {"/doc", "xsl:ROOTO{out{hit{\"d\"}}}"},
      {"//doc/", "xsl:ROOTO{out{hit{\"d\"}}}"},
      {"doc/*", "xsl:ROOTO{out{hit{\"i1\"}hit{\"i2\"}hit{\"o\"}}}"},
      {"doc/item", "xsl:ROOTO{out{hit{\"i1\"}hit{\"i2\"}}}"},
      {"doc/item/item", "xsl:ROOTO{out{hit{\"i3\"}}}"},
      {"doc/*/*", "xsl:ROOTO{out{hit{\"i3\"}}}"},
      {"doc/none", "xsl:ROOTO{out{}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    const std::string root = std::string(
                                 "<xsl:template match=\"/\"><out><xsl:apply-templates "
                                 "select=\"") +
                             c.select + "\"/></out></xsl:template>";
    EXPECT_EQ(Transform(document, Stylesheet(root + hit)), c.expected);
  }
}

TEST(TransformTest, SelectedNodesAreProcessedCompletelyOneAfterAnother) {
  // Each selected node's whole output comes before the next node is reached.
  const std::string document = "<doc><a n=\"1\"><b n=\"1.1\"/></a><a n=\"2\"><b n=\"2.1\"/></a></doc>";
  const std::string stylesheet = Stylesheet(
      "<xsl:template match=\"/\"><xsl:apply-templates select=\"doc/a\"/></xsl:template>"
      "<xsl:template match=\"a\"><a><xsl:value-of select=\"@n\"/><xsl:apply-templates "
      "select=\"b\"/></a></xsl:template>"
      "<xsl:template match=\"b\"><b><xsl:value-of select=\"@n\"/></b></xsl:template>");
  EXPECT_EQ(Transform(document, stylesheet), "xsl:ROOTO{a{\"1\"b{\"1.1\"}}a{\"2\"b{\"2.1\"}}}");
}

TEST(TransformTest, AbsoluteSelectInsideATemplateIsRelative) {
  const std::string document = "<doc><doc><item n=\"deep\"/></doc><item n=\"top\"/></doc>";
  const std::string stylesheet = Stylesheet(
      "<xsl:template match=\"/\"><xsl:apply-templates select=\"doc\"/></xsl:template>"
      "<xsl:template match=\"doc\"><xsl:apply-templates select=\"/doc/item\"/></xsl:template>"
      "<xsl:template match=\"item\"><hit><xsl:value-of select=\"@n\"/></hit></xsl:template>");
  EXPECT_EQ(Transform(document, stylesheet), "xsl:ROOTO{hit{\"deep\"}}");
}

TEST(TransformTest, ValueOfReadsAttributesOfTheCurrentOrAFoundNode) {
  const std::string document = "<doc v=\"dv\"><a id=\"1\"/><a id=\"2\"/><x><y id=\"3\"/></x><item/></doc>";
  struct Case {
    const char* select;
    const char* expected;
  };
  const Case cases[] = {
      {"@v", "xsl:ROOTO{out{\"dv\"}}"},     {"@missing", "xsl:ROOTO{out{}}"},
      {"a/@id", "xsl:ROOTO{out{\"1\"}}"},   {"a@id", "xsl:ROOTO{out{\"1\"}}"},
      {"*@id", "xsl:ROOTO{out{\"1\"}}"},    {"x/y@id", "xsl:ROOTO{out{\"3\"}}"},
      {"/doc@v", "xsl:ROOTO{out{\"dv\"}}"}, {"doc@v", "xsl:ROOTO{out{}}"},  // relative: a child "doc" of doc
      {"a@missing", "xsl:ROOTO{out{}}"},    {"z/y@id", "xsl:ROOTO{out{}}"},
      {"/@v", "xsl:ROOTO{out{}}"},          {"id", "xsl:ROOTO{out{}}"},
      {"a@b@c", "xsl:ROOTO{out{}}"},        {"a@", "xsl:ROOTO{out{}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    const std::string stylesheet =
        Stylesheet(std::string("<xsl:template match=\"/\"><xsl:apply-templates select=\"doc\"/>"
                               "</xsl:template><xsl:template match=\"doc\"><out><xsl:value-of select=\"") +
                   c.select + "\"/></out></xsl:template>");
    EXPECT_EQ(Transform(document, stylesheet), c.expected);
  }
}

TEST(TransformTest, ValueOfAtTheDocumentLevel) {
  const std::string document = "<doc v=\"dv\"><a id=\"1\"/></doc>";
  struct Case {
    const char* select;
    const char* expected;
  };
  const Case cases[] = {
      {"@v", "xsl:ROOTO{out{}}"},  // the null node has no attribute
      {"doc@v", "xsl:ROOTO{out{\"dv\"}}"},
      {"/doc@v", "xsl:ROOTO{out{\"dv\"}}"},
      {"doc/a@id", "xsl:ROOTO{out{\"1\"}}"},
      {"a@id", "xsl:ROOTO{out{}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    EXPECT_EQ(Transform(document, Stylesheet(std::string("<xsl:template match=\"/\"><out>"
                                                         "<xsl:value-of select=\"") +
                                             c.select + "\"/></out></xsl:template>")),
              c.expected);
  }
  // From deep inside, an absolute path still starts at the document element.
  EXPECT_EQ(Transform(document, Stylesheet("<xsl:template match=\"/\"><xsl:apply-templates select=\"doc/a\"/>"
                                           "</xsl:template><xsl:template match=\"a\"><out><xsl:value-of "
                                           "select=\"/doc@v\"/></out></xsl:template>")),
            "xsl:ROOTO{out{\"dv\"}}");
}

TEST(TransformTest, InstructionsWithoutTheirAttributeOutputNothingAndTheRunGoesOn) {
  struct Case {
    const char* instruction;
  };
  const Case cases[] = {
      {"<xsl:apply-templates/>"},
      {"<xsl:value-of/>"},
      {"<xsl:attribute>x</xsl:attribute>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instruction);
    EXPECT_EQ(Transform("<doc/>", Stylesheet(std::string("<xsl:template match=\"/\"><out>a") + c.instruction +
                                             "b<next/></out></xsl:template>")),
              "xsl:ROOTO{out{\"ab\"next{}}}");
  }
}

TEST(TransformTest, ComputedAttributes) {
  struct Case {
    const char* body;
    const char* expected;
  };
  const Case cases[] = {
      // Replaces a copied attribute in place; a new name comes after the copied ones.
      {"<e id=\"1\" k=\"v\"><xsl:attribute name=\"id\">x</xsl:attribute></e>", "xsl:ROOTO{e[id=x,k=v]{}}"},
      {"<e id=\"1\"><xsl:attribute name=\"new\">n</xsl:attribute></e>", "xsl:ROOTO{e[id=1,new=n]{}}"},
      // Only the text before the first element produced inside counts.
      {"<e><xsl:attribute name=\"a\">x<b/>y</xsl:attribute></e>", "xsl:ROOTO{e[a=x]{}}"},
      {"<e><xsl:attribute name=\"a\">x<xsl:value-of select=\"doc@v\"/>y</xsl:attribute></e>",
       "xsl:ROOTO{e[a=xDVy]{}}"},
      {"<e><xsl:attribute name=\"a\"></xsl:attribute></e>", "xsl:ROOTO{e[a=]{}}"},
      // Directly in the "/" template: an attribute of the result element itself.
      {"<xsl:attribute name=\"top\">t</xsl:attribute>", "xsl:ROOTO[top=t]{}"},
      // Attribute values of literal elements are copied as they stand.
      {"<e a=\"{@v}\" b=\"\"/>", "xsl:ROOTO{e[a={@v},b=]{}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Transform("<doc v=\"DV\"/>",
                        Stylesheet(std::string("<xsl:template match=\"/\">") + c.body + "</xsl:template>")),
              c.expected);
  }
}

TEST(TransformTest, UnsupportedAndLiteralElementsAreCopied) {
  // xsl:for-each is a literal element: copied with its attributes, its content run once inside.
  EXPECT_EQ(Transform("<doc v=\"1\"/>",
                      Stylesheet("<xsl:template match=\"/\"><xsl:for-each select=\"doc\">"
                                 "<xsl:value-of select=\"doc@v\"/></xsl:for-each></xsl:template>")),
            "xsl:ROOTO{xsl:for-each[select=doc]{\"1\"}}");
  // A stylesheet whose root is a literal element.
  EXPECT_EQ(Transform("<doc v=\"1\"/>",
                      "<html lang=\"en\"><body>v=<xsl:value-of "
                      "select=\"doc@v\"/></body></html>"),
            "xsl:ROOTO{html[lang=en]{body{\"v=1\"}}}");
  // An xsl:template met inside a template runs in place, with the same current node.
  EXPECT_EQ(
      Transform("<doc v=\"1\"/>", Stylesheet("<xsl:template match=\"/\"><o><xsl:template>in<xsl:value-of "
                                             "select=\"doc@v\"/></xsl:template></o></xsl:template>")),
      "xsl:ROOTO{o{\"in1\"}}");
}

TEST(TransformTest, TextsKeepTheirPlaceBetweenElements) {
  struct Case {
    const char* body;
    const char* expected;
  };
  const Case cases[] = {
      {"a<b/>c", "xsl:ROOTO{\"a\"b{}\"c\"}"},
      {"a<b>in</b>c<d/>e", "xsl:ROOTO{\"a\"b{\"in\"}\"c\"d{}\"e\"}"},
      // Whitespace reaches the output as it stands.
      {"\n  <b> x </b>\n", "xsl:ROOTO{\"\n  \"b{\" x \"}\"\n\"}"},
      // Text of a value-of lands after the last element output so far.
      {"<b/><xsl:value-of select=\"doc@v\"/>!", "xsl:ROOTO{b{}\"1!\"}"},
      {"<o>x<i>y<j/>z</i>w</o>v", "xsl:ROOTO{o{\"x\"i{\"y\"j{}\"z\"}\"w\"}\"v\"}"},
      {"<e><xsl:attribute name=\"a\">x<b>in</b>y</xsl:attribute>after<f/></e>",
       "xsl:ROOTO{e[a=x]{\"after\"f{}}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Transform("<doc v=\"1\">source text</doc>",
                        Stylesheet(std::string("<xsl:template match=\"/\">") + c.body + "</xsl:template>")),
              c.expected);
  }
  // The stylesheet root's own text and the text between templates are never output.
  EXPECT_EQ(Transform("<doc/>",
                      "<xsl:stylesheet>\nroot text\n<xsl:template match=\"/\">in"
                      "</xsl:template>\nbetween\n</xsl:stylesheet>"),
            "xsl:ROOTO{\"in\"}");
}

TEST(TransformTest, LongTextsAreJoinedWithoutLimit) {
  const std::string big(10000, 'x');
  const std::string value(5000, 'v');
  const std::string result =
      Transform("<doc v=\"" + value + "\"/>",
                Stylesheet("<xsl:template match=\"/\"><o>" + big + "<xsl:value-of select=\"doc@v\"/>" + big +
                           "</o><t/>" + big + "<xsl:value-of select=\"doc@v\"/></xsl:template>"));
  EXPECT_EQ(result, "xsl:ROOTO{o{\"" + big + value + big + "\"}t{}\"" + big + value + "\"}");
}

TEST(TransformTest, ManySiblingsEachKeepTheirTailText) {
  std::string document = "<doc>";
  for (int i = 0; i < 3000; ++i) document += "<item n=\"" + std::to_string(i) + "\"/>";
  document += "</doc>";
  VoxPrtXMLParser parser;
  VoxPrtXMLNode result;
  parser.XSLTransform(
      Parse(document),
      Parse(Stylesheet("<xsl:template match=\"/\">[<xsl:apply-templates select=\"doc/item\"/>]"
                       "</xsl:template><xsl:template match=\"item\"><li/><xsl:value-of "
                       "select=\"@n\"/>,</xsl:template>")),
      result);
  EXPECT_STREQ(result.GetFirstContent(), "[");
  int index = 0;
  void* cursor = result.GetFirstNode();
  while (cursor) {
    const std::string tail = result.GetNodeContent(cursor);
    ASSERT_TRUE(result.GetNextNode(cursor).TagIs("li"));
    ASSERT_EQ(tail, std::to_string(index) + (index == 2999 ? ",]" : ","));
    ++index;
  }
  EXPECT_EQ(index, 3000);
}

TEST(TransformTest, ListenersOfSourceElementsSupplyChildren) {
  struct Supplier : VoxPrtXMLNodeListener {
    void Notify(VoxPrtXMLNode& node) override {
      if (node.AttrIs("filled", "yes")) return;
      node.SetAttr("filled", "yes");
      for (const char* name : {"p", "q"}) {
        VoxPrtXMLNode child("item");
        child.SetAttr("n", name);
        node.AddNode(child);
      }
    }
  } supplier;
  VoxPrtXMLNode document = Parse("<doc/>");
  document.AddListener(&supplier);
  VoxPrtXMLParser parser;
  VoxPrtXMLNode result;
  parser.XSLTransform(document,
                      Parse(Stylesheet("<xsl:template match=\"/\"><xsl:apply-templates select=\"doc/item\"/>"
                                       "</xsl:template><xsl:template match=\"item\"><i><xsl:value-of "
                                       "select=\"@n\"/></i></xsl:template>")),
                      result);
  document.RemoveListener(&supplier);
  EXPECT_EQ(Dump(result), "xsl:ROOTO{i{\"p\"}i{\"q\"}}");
}

// Recursion without end stops at the engine's depth limit; the run returns normally with what
// it has built, however deep the stylesheet or the document.
TEST(TransformTest, RunawayRecursionStopsWithTheOutputSoFar) {
  struct Case {
    const char* name;
    std::string templates;
  };
  const Case cases[] = {
      {"apply-templates without a step",
       "<xsl:template match=\"/\"><xsl:apply-templates select=\"doc\"/></xsl:template>"
       "<xsl:template match=\"doc\"><r>a<xsl:apply-templates select=\"\"/>b</r></xsl:template>"},
      {"xsl:stylesheet inside a template",
       "<xsl:template match=\"/\"><xsl:apply-templates select=\"doc\"/></xsl:template>"
       "<xsl:template match=\"doc\"><r>a<xsl:stylesheet/>b</r></xsl:template>"},
      {"at the document level",
       "<xsl:template match=\"/\"><r>a<xsl:apply-templates select=\"/\"/>b</r></xsl:template>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoxPrtXMLParser parser;
    VoxPrtXMLNode result;
    EXPECT_EQ(parser.XSLTransform(Parse("<doc/>"), Parse(Stylesheet(c.templates)), result), 0);
    // Every level got its leading text; the run stopped before any trailing one.
    const int levels = NestingBelow(result);
    EXPECT_GE(levels, 30);
    EXPECT_LE(levels, 256);
    VoxPrtXMLNode level = voxtest::ChildAt(result, 0);
    for (int i = 0; i < levels; ++i) {
      ASSERT_TRUE(level.TagIs("r"));
      ASSERT_STREQ(level.GetFirstContent(), "a");
      void* cursor = level.GetFirstNode();
      if (cursor) {
        ASSERT_STREQ(level.GetNodeContent(cursor), "");
      }
      level = voxtest::ChildAt(level, 0);
    }
    // The limit belongs to one run: the next one starts from nothing.
    VoxPrtXMLNode again;
    parser.XSLTransform(Parse(kWorkedDocument), Parse(Stylesheet(std::string(kListTemplate) + kItemTemplate)),
                        again);
    EXPECT_EQ(Dump(again), "xsl:ROOTO{list{entry[id=a]{}entry[id=b]{}}}");
  }
}

TEST(TransformTest, MillionLevelStylesheetDoesNotExhaustTheStack) {
  VoxPrtXMLNode stylesheet = Chain("a", 1000000);  // a literal root element nested a million deep
  VoxPrtXMLNode document = Parse("<doc/>");
  VoxPrtXMLNode result;
  OnSmallStack([&] {
    VoxPrtXMLParser parser;
    EXPECT_EQ(parser.XSLTransform(document, stylesheet, result), 0);
  });
  ASSERT_TRUE(voxtest::ChildAt(result, 0).TagIs("a"));
  const int levels = NestingBelow(result);
  EXPECT_GE(levels, 30);
  EXPECT_LE(levels, 256);
}

TEST(TransformTest, MillionLevelDocumentDoesNotExhaustTheStack) {
  const VoxPrtXMLNode stylesheet =
      Parse(Stylesheet("<xsl:template match=\"/\"><xsl:apply-templates select=\"*\"/>"
                       "</xsl:template><xsl:template match=\"*\"><n><xsl:apply-templates "
                       "select=\"*\"/></n></xsl:template>"));
  VoxPrtXMLNode document = Chain("d", 1000000);
  VoxPrtXMLNode deep;
  VoxPrtXMLNode ordinary;
  OnSmallStack([&] {
    VoxPrtXMLParser parser;
    EXPECT_EQ(parser.XSLTransform(document, stylesheet, deep), 0);
    // A document of ordinary depth is processed whole by the same recursive template.
    EXPECT_EQ(parser.XSLTransform(Chain("d", 40), stylesheet, ordinary), 0);
  });
  const int levels = NestingBelow(deep);
  EXPECT_GE(levels, 30);
  EXPECT_LE(levels, 256);
  EXPECT_EQ(NestingBelow(ordinary), 40);
}

TEST(TransformTest, ConcurrentTransformsOfSharedInputsAgree) {
  const VoxPrtXMLNode document = Parse(kWorkedDocument);
  const VoxPrtXMLNode stylesheet = Parse(Stylesheet(std::string(kListTemplate) + kItemTemplate));
  std::vector<std::string> dumps(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < dumps.size(); ++t) {
    threads.emplace_back([&, t] {
      VoxPrtXMLParser parser;
      for (int i = 0; i < 200; ++i) {
        VoxPrtXMLNode result;
        parser.XSLTransform(document, stylesheet, result);
        dumps[t] = Dump(result);
        if (dumps[t] != "xsl:ROOTO{list{entry[id=a]{}entry[id=b]{}}}") return;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& dump : dumps) {
    EXPECT_EQ(dump, "xsl:ROOTO{list{entry[id=a]{}entry[id=b]{}}}");
  }
}

}  // namespace
