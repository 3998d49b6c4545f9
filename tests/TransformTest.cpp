// Tests of VoxPrtXMLParser::XSLTransform: templates, select paths, value-of, computed
// attributes, literal elements, text order, depth, recursion without end, and listeners that edit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ElementRecord.h"
#include "LibraryObjects.h"
#include "NodeAccess.h"
#include "Sizing.h"
#include "TestSupport.h"
#include "TransformEngine.h"
#include "VoxPrtXML.h"

extern char** environ;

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

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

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

constexpr long kStopped = static_cast<long>(0x80004005u);

// Listeners run where the engine reads an element's children, in the order it reads them: the
// stylesheet root at every template lookup, each template, literal element and "xsl:attribute"
// executed, and each source element whose children a select step tests.
TEST(TransformTest, ListenersRunInTheOrderTheEngineReadsChildren) {
  struct Recorder : VoxPrtXMLNodeListener {
    std::string order;
    void Notify(VoxPrtXMLNode& node) override { order += std::string(node.GetTag()) + " "; }
  } recorder;
  VoxPrtXMLNode document = Parse(kWorkedDocument);
  VoxPrtXMLNode stylesheet = Parse(Stylesheet(std::string(kListTemplate) + kItemTemplate));
  std::function<void(const VoxPrtXMLNode&)> listen = [&](const VoxPrtXMLNode& node) {
    VoxPrtXMLNode(node).AddListener(&recorder);
    for (int i = 0; i < voxtest::ChildCount(node); ++i) listen(voxtest::ChildAt(node, i));
  };
  listen(document);
  listen(stylesheet);
  recorder.order.clear();
  VoxPrtXMLParser parser;
  VoxPrtXMLNode result;
  ASSERT_EQ(parser.XSLTransform(document, stylesheet, result), 0);
  EXPECT_EQ(recorder.order,
            "xsl:stylesheet xsl:template list doc "
            "xsl:stylesheet xsl:template entry xsl:attribute "
            "xsl:stylesheet xsl:template entry xsl:attribute ");
  EXPECT_EQ(Dump(result), "xsl:ROOTO{list{entry[id=a]{}entry[id=b]{}}}");
}

// Children a listener of a stylesheet element supplies when they are first read are executed.
TEST(TransformTest, ListenersOfStylesheetElementsSupplyChildren) {
  struct Supplier : VoxPrtXMLNodeListener {
    bool supplied = false;
    void Notify(VoxPrtXMLNode& node) override {
      if (supplied) return;
      supplied = true;
      VoxPrtXMLNode value("xsl:value-of");
      value.SetAttr("select", "@name");
      node.AddNode(value);
    }
  } supplier;
  VoxPrtXMLNode stylesheet = Parse(Stylesheet(
      "<xsl:template match=\"/\"><xsl:apply-templates select=\"doc/item\"/></xsl:template>"
      "<xsl:template match=\"item\"><e/></xsl:template>"));
  VoxPrtXMLNode literal = voxtest::ChildAt(voxtest::ChildAt(stylesheet, 1), 0);
  literal.AddListener(&supplier);
  VoxPrtXMLParser parser;
  VoxPrtXMLNode result;
  ASSERT_EQ(parser.XSLTransform(Parse(kWorkedDocument), stylesheet, result), 0);
  literal.RemoveListener(&supplier);
  EXPECT_EQ(Dump(result), "xsl:ROOTO{e{\"a\"}e{\"b\"}}");
}

// A template applied again to the node it is running for is recursion without end: the run stops
// there with status 0x80004005, says where, and the result holds what was built up to then.
TEST(TransformTest, RecursionWithoutEndStopsWithTheOutputSoFar) {
  struct Case {
    const char* name;
    std::string templates;
    std::string expected;
    int hasMatch;
    const char* match;
    const char* tag;
    long depth;
  };
  const Case cases[] = {
      {"apply-templates without a step",
       "<xsl:template match=\"/\"><xsl:apply-templates select=\"doc\"/></xsl:template>"
       "<xsl:template match=\"doc\"><r>a<xsl:apply-templates select=\"\"/>b</r></xsl:template>",
       "xsl:ROOTO{r{\"a\"}}", 1, "doc", "doc", 1},
      {"xsl:stylesheet inside a template",
       "<xsl:template match=\"/\"><xsl:apply-templates select=\"doc/*\"/></xsl:template>"
       "<xsl:template match=\"it*\"><r n=\"1\">a<xsl:stylesheet/>b</r></xsl:template>",
       "xsl:ROOTO{r[n=1]{\"a\"}}", 1, "it*", "item", 2},
      {"at the document level",
       "<xsl:template match=\"/\"><r>a<xsl:apply-templates select=\"/\"/>b</r></xsl:template>",
       "xsl:ROOTO{r{\"a\"}}", 1, "/", "", 0},
      {"through another template",
       "<xsl:template match=\"/\"><xsl:apply-templates select=\"doc\"/></xsl:template>"
       "<xsl:template match=\"doc\"><p><xsl:apply-templates select=\"item\"/></p></xsl:template>"
       "<xsl:template match=\"item\"><q><xsl:attribute name=\"x\">v<xsl:stylesheet/></xsl:attribute>"
       "</q></xsl:template>",
       "xsl:ROOTO{p{q[x=v]{}}}", 1, "item", "item", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoxPrtXMLParser parser;
    VoxPrtXMLNode result;
    VoxPrtXMLTransformStop stop;
    EXPECT_EQ(parser.XSLTransform(Parse("<doc><item/></doc>"), Parse(Stylesheet(c.templates)), result, &stop),
              kStopped);
    EXPECT_EQ(Dump(result), c.expected);
    EXPECT_EQ(stop.reason, VoxPrtXMLTransformStop::kCycle);
    EXPECT_EQ(stop.hasMatch, c.hasMatch);
    EXPECT_STREQ(stop.match, c.match);
    EXPECT_STREQ(stop.tag, c.tag);
    EXPECT_EQ(stop.depth, c.depth);
    // The three-argument form reports the same status; the next run starts from nothing.
    EXPECT_EQ(parser.XSLTransform(Parse("<doc><item/></doc>"), Parse(Stylesheet(c.templates)), result), kStopped);
    EXPECT_EQ(parser.XSLTransform(Parse(kWorkedDocument), Parse(Stylesheet(std::string(kListTemplate) + kItemTemplate)),
                                  result, &stop),
              0);
    EXPECT_EQ(stop.reason, VoxPrtXMLTransformStop::kNone);
    EXPECT_EQ(Dump(result), "xsl:ROOTO{list{entry[id=a]{}entry[id=b]{}}}");
  }
}

// A root that is a literal element applies itself to each node its select paths reach; reaching
// the same node again is the same recursion without end.
TEST(TransformTest, ALiteralRootAppliedToItsOwnNodeAgainStops) {
  VoxPrtXMLParser parser;
  VoxPrtXMLNode result;
  VoxPrtXMLTransformStop stop;
  EXPECT_EQ(parser.XSLTransform(Parse("<doc/>"), Parse("<h>t<xsl:apply-templates select=\"doc\"/>"
                                                       "<xsl:apply-templates select=\"\"/></h>"),
                                result, &stop),
            kStopped);
  EXPECT_EQ(Dump(result), "xsl:ROOTO{h{\"t\"h{\"t\"}}}");
  EXPECT_EQ(stop.hasMatch, 0);
  EXPECT_STREQ(stop.tag, "doc");
  EXPECT_EQ(stop.depth, 1);
}

// A document chain of n elements tagged "n" whose attribute "k" is the level, built with the API.
VoxPrtXMLNode NumberedChain(int levels) {
  VoxPrtXMLNode root("n");
  root.SetAttrInt("k", 1);
  VoxPrtXMLNode last = root;
  for (int i = 2; i <= levels; ++i) {
    VoxPrtXMLNode next("n");
    next.SetAttrInt("k", i);
    last.AddNode(next);
    last = next;
  }
  return root;
}

// Any finite nesting is followed to its end, on a 256 KiB thread stack: a template recursing
// over a document, and literal elements nested in the stylesheet.
TEST(TransformTest, DeepRunsAreFollowedToTheirEnd) {
  const VoxPrtXMLNode recursive = Parse(Stylesheet(
      "<xsl:template match=\"/\"><xsl:apply-templates select=\"n\"/></xsl:template>"
      "<xsl:template match=\"n\"><m><xsl:attribute name=\"k\"><xsl:value-of select=\"@k\"/></xsl:attribute>"
      "<xsl:apply-templates select=\"n\"/></m></xsl:template>"));
  for (int levels : {100, 10000, 100000}) {
    SCOPED_TRACE(levels);
    const VoxPrtXMLNode document = NumberedChain(levels);
    VoxPrtXMLNode templates;
    VoxPrtXMLNode literals;
    long templatesStatus = -1;
    long literalsStatus = -1;
    voxtest::OnSmallStack([&] {
      VoxPrtXMLParser parser;
      templatesStatus = parser.XSLTransform(document, recursive, templates);
      literalsStatus = parser.XSLTransform(document, voxtest::ChainBuiltTopDown(levels, "a"), literals);
    });
    EXPECT_EQ(templatesStatus, 0);
    EXPECT_EQ(literalsStatus, 0);
    EXPECT_EQ(voxtest::ChainDepth(literals) - 1, levels);
    ASSERT_EQ(voxtest::ChainDepth(templates) - 1, levels);
    VoxPrtXMLNode level = templates;
    for (int i = 1; i <= levels; ++i) {
      level = voxtest::ChildAt(level, 0);
      ASSERT_TRUE(level.TagIs("m"));
      ASSERT_EQ(level.GetAttrInt("k", nullptr), i);
    }
  }
}

TEST(TransformTest, MillionLevelStylesheetDoesNotExhaustTheStack) {
  // A literal root element nested a million deep.
  VoxPrtXMLNode stylesheet = voxtest::ChainBuiltTopDown(1000000, "a");
  VoxPrtXMLNode document = Parse("<doc/>");
  VoxPrtXMLNode result;
  voxtest::OnSmallStack([&] {
    VoxPrtXMLParser parser;
    EXPECT_EQ(parser.XSLTransform(document, stylesheet, result), 0);
  });
  ASSERT_TRUE(voxtest::ChildAt(result, 0).TagIs("a"));
  EXPECT_EQ(voxtest::ChainDepth(result) - 1, 1000000);
}

TEST(TransformTest, MillionLevelDocumentDoesNotExhaustTheStack) {
  const VoxPrtXMLNode stylesheet =
      Parse(Stylesheet("<xsl:template match=\"/\"><xsl:apply-templates select=\"*\"/>"
                       "</xsl:template><xsl:template match=\"*\"><n><xsl:apply-templates "
                       "select=\"*\"/></n></xsl:template>"));
  VoxPrtXMLNode document = voxtest::ChainBuiltTopDown(1000000, "d");
  VoxPrtXMLNode deep;
  voxtest::OnSmallStack([&] {
    VoxPrtXMLParser parser;
    EXPECT_EQ(parser.XSLTransform(document, stylesheet, deep), 0);
  });
  EXPECT_EQ(voxtest::ChainDepth(deep) - 1, 1000000);
}

// Literal elements copy their attributes in one pass, merging repeated names as SetAttr would
// (first position, last value); computed attributes replace in place or append.
TEST(TransformTest, ManyAttributesAreCopiedAndSetInOrder) {
  std::string literal = "<e";
  for (int i = 0; i < 100000; ++i) literal += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  literal += " a5=\"again\"><xsl:attribute name=\"a99999\">last</xsl:attribute>"
             "<xsl:attribute name=\"new\">n</xsl:attribute><xsl:attribute name=\"a7\">seven</xsl:attribute></e>";
  VoxPrtXMLParser parser;
  VoxPrtXMLNode result;
  ASSERT_EQ(parser.XSLTransform(Parse("<doc/>"),
                                Parse(Stylesheet("<xsl:template match=\"/\">" + literal + "</xsl:template>")),
                                result),
            0);
  const VoxPrtXMLNode e = voxtest::ChildAt(result, 0);
  int index = 0;
  for (void* attr = e.GetFirstAttr(); attr; e.GetNextAttr(attr), ++index) {
    const std::string name = e.GetAttrName(attr);
    const std::string value = e.GetAttrValue(attr);
    if (index == 100000) {
      ASSERT_EQ(name + "=" + value, "new=n");
      continue;
    }
    ASSERT_EQ(name, "a" + std::to_string(index));
    const char* expected = index == 5 ? "again" : index == 7 ? "seven" : index == 99999 ? "last" : nullptr;
    ASSERT_EQ(value, expected ? std::string(expected) : std::to_string(index));
  }
  EXPECT_EQ(index, 100001);
}

// Listeners of source elements may edit the document while the transform walks it: a removed
// element is not visited, nothing freed is touched, and what remains is processed in order.
TEST(TransformTest, ListenersThatRemoveElementsDuringTheWalk) {
  struct Remover : VoxPrtXMLNodeListener {
    std::function<void(VoxPrtXMLNode&)> action;
    void Notify(VoxPrtXMLNode& node) override {
      auto run = std::move(action);  // once
      if (run) run(node);
    }
  };
  struct Case {
    const char* name;
    std::function<void(VoxPrtXMLNode& document, VoxPrtXMLNode& notified)> edit;
    std::string expected;
  };
  const Case cases[] = {
      {"the next sibling of the element processed",
       [](VoxPrtXMLNode& document, VoxPrtXMLNode&) { document.RemoveNode(voxtest::ChildAt(document, 1)); },
       "xsl:ROOTO{e[k=1]{}e[k=3]{}}"},
      {"the element processed itself",
       [](VoxPrtXMLNode& document, VoxPrtXMLNode& notified) { document.RemoveNode(notified); },
       "xsl:ROOTO{e[k=1]{}e[k=2]{}e[k=3]{}}"},
      {"the element processed and its next sibling",
       [](VoxPrtXMLNode& document, VoxPrtXMLNode& notified) {
         document.RemoveNode(voxtest::ChildAt(document, 1));
         document.RemoveNode(notified);
       },
       "xsl:ROOTO{e[k=1]{}}"},
      {"every child, the last handle on each dropped",
       [](VoxPrtXMLNode& document, VoxPrtXMLNode&) {
         while (voxtest::ChildCount(document) > 0) document.RemoveNode(voxtest::ChildAt(document, 0));
       },
       "xsl:ROOTO{e[k=1]{}}"},
  };
  const VoxPrtXMLNode stylesheet = Parse(Stylesheet(
      "<xsl:template match=\"/\"><xsl:apply-templates select=\"doc/item\"/></xsl:template>"
      "<xsl:template match=\"item\"><e><xsl:attribute name=\"k\"><xsl:value-of select=\"@k\"/>"
      "</xsl:attribute></e><xsl:apply-templates select=\"x\"/></xsl:template>"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoxPrtXMLNode document = Parse("<doc><item k=\"1\"/><item k=\"2\"/><item k=\"3\"/></doc>");
    Remover remover;
    VoxPrtXMLNode first = voxtest::ChildAt(document, 0);
    remover.action = [&](VoxPrtXMLNode& notified) { c.edit(document, notified); };
    first.AddListener(&remover);  // runs when the walk reads the children of the first item
    first = VoxPrtXMLNode();
    VoxPrtXMLParser parser;
    VoxPrtXMLNode result;
    EXPECT_EQ(parser.XSLTransform(document, stylesheet, result), 0);
    EXPECT_EQ(Dump(result), c.expected);
  }
}

// A listener that throws ends the run as a failure (an allocation failure inside it as running
// out of memory); nothing leaks and the element's listeners work as before.
TEST(TransformTest, AThrowingListenerEndsTheRunAsAFailure) {
  struct Thrower : VoxPrtXMLNodeListener {
    bool outOfMemory = false;
    int calls = 0;
    void Notify(VoxPrtXMLNode&) override {
      ++calls;
      if (outOfMemory) throw std::bad_alloc();
      throw std::runtime_error("listener");
    }
  };
  for (bool outOfMemory : {false, true}) {
    SCOPED_TRACE(outOfMemory);
    Thrower thrower;
    thrower.outOfMemory = outOfMemory;
    VoxPrtXMLNode document = Parse("<doc><item k=\"1\"/><item k=\"2\"/></doc>");
    document.AddListener(&thrower);
    VoxPrtXMLParser parser;
    VoxPrtXMLNode result;
    VoxPrtXMLTransformStop stop;
    EXPECT_EQ(parser.XSLTransform(document,
                                  Parse(Stylesheet("<xsl:template match=\"/\"><out>a<xsl:apply-templates "
                                                   "select=\"doc/item\"/>b</out></xsl:template>")),
                                  result, &stop),
              kStopped);
    EXPECT_EQ(stop.reason,
              outOfMemory ? VoxPrtXMLTransformStop::kOutOfMemory : VoxPrtXMLTransformStop::kListenerFailed);
    EXPECT_STREQ(stop.match, "/");
    EXPECT_EQ(Dump(result), "xsl:ROOTO{out{\"a\"}}");
    EXPECT_EQ(thrower.calls, 1);
    // The listener walk ended cleanly: its count and reference are given back.
    EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(document)->NotifyDepth(), 0);
    EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(document)->References(), 1);
    document.RemoveListener(&thrower);
    VoxPrtXMLTreeLockHolder hold;  // the listener table is read under the tree lock
    EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(document)->ListenerHead(), nullptr);
  }
}

// An output text longer than the run may build stops it; the texts before it stay.
TEST(TransformTest, AnOverlongTextStopsTheRun) {
  VoxPrtXMLNode document = Parse("<doc v=\"12345\"/>");
  VoxPrtXMLNode stylesheet = Parse(Stylesheet(
      "<xsl:template match=\"/\"><a>x<xsl:value-of select=\"doc@v\"/></a><b><xsl:value-of select=\"doc@v\"/>"
      "<xsl:value-of select=\"doc@v\"/>y</b></xsl:template>"));
  VoxPrtXMLNode output("xsl:ROOTO");
  VoxPrtLXMLTransformLimits limits;
  limits.maxTextLength = 10;
  VoxPrtLXMLTransformOutcome outcome;
  {
    VoxPrtXMLTreeLockHolder hold;
    VoxPrtLXMLRunTransform(VoxPrtLXMLNodeAccess::Record(document), VoxPrtLXMLNodeAccess::Record(stylesheet), VoxPrtLXMLNodeAccess::Record(output), limits, outcome);
  }
  EXPECT_EQ(outcome.stop, VoxPrtLXMLTransformStop::kTextTooLong);
  EXPECT_EQ(outcome.atDocumentLevel, true);
  EXPECT_EQ(outcome.match, "/");
  EXPECT_EQ(Dump(output), "xsl:ROOTO{a{\"x12345\"}b{\"1234512345\"}}");
}

// The run reads the input trees in place: texts read from XML stay slices of their document.
TEST(TransformTest, InputTextsAreReadInPlace) {
  VoxPrtXMLNode document = Parse(kWorkedDocument);
  VoxPrtXMLNode stylesheet = Parse(Stylesheet(std::string(kListTemplate) + kItemTemplate));
  VoxPrtXMLParser parser;
  VoxPrtXMLNode result;
  ASSERT_EQ(parser.XSLTransform(document, stylesheet, result), 0);
  const VoxPrtLXMLNode* item = VoxPrtLXMLNodeAccess::Record(document)->FirstNode();
  EXPECT_EQ(item->Tag().GetKind(), VoxPrtLXMLText::kSlice);
  EXPECT_EQ(item->FirstAttr()->Value().GetKind(), VoxPrtLXMLText::kSlice);
  const VoxPrtLXMLNode* itemTemplate = VoxPrtLXMLNodeAccess::Record(stylesheet)->LastNode();
  EXPECT_EQ(itemTemplate->FirstAttr()->Value().GetKind(), VoxPrtLXMLText::kSlice);
  EXPECT_EQ(itemTemplate->FirstNode()->Tag().GetKind(), VoxPrtLXMLText::kSlice);
}

// ---- against xsltproc ----

// A random source of small choices, the same on every machine.
class Choices {
 public:
  explicit Choices(std::uint32_t seed) : state_(seed) {}
  int Below(int n) {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(n));
  }
  template <std::size_t N>
  const char* Pick(const char* const (&options)[N]) {
    return options[Below(static_cast<int>(N))];
  }

 private:
  std::uint32_t state_;
};

// A document under "doc" with a chain of depth elements and random branches off it; every
// element has the attributes k and v (a first child's attribute then reads alike in both
// engines). Tags are a, b and c.
std::string GeneratedDocument(Choices& choices, int depth) {
  static const char* const kTags[] = {"a", "b", "c"};
  std::string text = "<?xml version=\"1.0\"?>\n<doc k=\"root\">";
  std::vector<const char*> open;
  int counter = 0;
  auto start = [&](const char* tag) {
    text += std::string("<") + tag + " k=\"k" + std::to_string(counter++) + "\" v=\"v" +
            std::to_string(choices.Below(100)) + "\">";
    open.push_back(tag);
  };
  auto finish = [&] {
    text += std::string("</") + open.back() + ">";
    open.pop_back();
  };
  for (int level = 0; level < depth; ++level) {
    start(choices.Pick(kTags));
    // A few leaves and small branches beside the chain.
    for (int side = choices.Below(3); side > 0; --side) {
      start(choices.Pick(kTags));
      if (choices.Below(2) == 0) {
        start(choices.Pick(kTags));
        finish();
      }
      finish();
    }
  }
  while (!open.empty()) finish();
  return text + "</doc>\n";
}

// A stylesheet of the subset both engines read alike: a "/" template, templates for some of the
// tags, then a "*" template last (so that the choice agrees with xsltproc's priorities), literal
// elements with an "xsl:attribute" first, texts without blanks, value-of of attributes of the
// current node or of a first child, and select paths of tags and "*". Each template applies
// templates once, so that every node is processed a bounded number of times; paths of two steps
// (which reach a node along several routes) only over shallow documents.
std::string GeneratedStylesheet(Choices& choices, bool shallow) {
  static const char* const kRootSelects[] = {"doc", "*", "doc/*", "doc/a", "doc/*/b"};
  static const char* const kSelects[] = {"*", "*", "a", "b", "c", "a/b", "*/*"};
  static const char* const kValues[] = {"@k", "@v", "@m", "a/@k", "*/@v"};
  static const char* const kLiterals[] = {"x", "y", "z"};
  int texts = 0;
  std::function<std::string(int)> body = [&](int nesting) {
    std::string out = std::string("<") + choices.Pick(kLiterals);
    if (choices.Below(2) == 0) out += " t=\"" + std::to_string(choices.Below(9)) + "\"";
    out += ">";
    if (choices.Below(2) == 0) {
      out += "<xsl:attribute name=\"p\">q<xsl:value-of select=\"" + std::string(choices.Pick(kValues)) +
             "\"/></xsl:attribute>";
    }
    bool descends = nesting > 0;
    for (int item = 1 + choices.Below(3); item > 0; --item) {
      switch (choices.Below(4)) {
        case 0: out += "w" + std::to_string(texts++); break;
        case 1: out += "<xsl:value-of select=\"" + std::string(choices.Pick(kValues)) + "\"/>"; break;
        case 2:
          if (nesting < 2) {
            out += body(nesting + 1);
            break;
          }
          out += "e" + std::to_string(texts++);
          break;
        default:
          if (descends) {
            out += "u" + std::to_string(texts++);
            break;
          }
          out += "<xsl:apply-templates select=\"" + std::string(kSelects[choices.Below(shallow ? 7 : 5)]) + "\"/>";
          descends = true;
      }
    }
    if (!descends) out += "<xsl:apply-templates select=\"*\"/>";
    return out + "</" + out.substr(1, 1) + ">";
  };
  std::string text = "<?xml version=\"1.0\"?>\n<xsl:stylesheet version=\"1.0\" "
                     "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
  text += "<xsl:template match=\"/\"><out><xsl:apply-templates select=\"" + std::string(choices.Pick(kRootSelects)) +
          "\"/></out></xsl:template>";
  for (const char* tag : {"a", "b", "c"}) {
    if (choices.Below(3) != 0) text += std::string("<xsl:template match=\"") + tag + "\">" + body(0) + "</xsl:template>";
  }
  text += "<xsl:template match=\"*\">" + (choices.Below(3) == 0 ? std::string() : body(0)) + "</xsl:template>";
  return text + "</xsl:stylesheet>\n";
}

// xsltproc's exit status for the arguments; -1 when it cannot be started.
int RunXsltproc(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {"xsltproc"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "xsltproc", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Generated stylesheets over generated documents up to 1,000 levels deep give the tree xsltproc
// gives, element for element, attribute for attribute, text for text.
TEST(TransformTest, AgreesWithXsltprocOnGeneratedStylesheets) {
  if (RunXsltproc({"--version"}) != 0) GTEST_SKIP() << "xsltproc is not installed";
  const std::string dir = voxtest::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string documentPath = dir + "/doc.xml";
  const std::string stylesheetPath = dir + "/sheet.xsl";
  const std::string outputPath = dir + "/out.xml";
  const int depths[] = {1, 3, 10, 100, 1000};
  for (int round = 0; round < 40; ++round) {
    Choices choices(static_cast<std::uint32_t>(round) * 7919u + 17u);
    const int depth = depths[round % 5];
    const std::string document = GeneratedDocument(choices, depth);
    const std::string stylesheet = GeneratedStylesheet(choices, depth <= 10);
    SCOPED_TRACE("round " + std::to_string(round) + ", depth " + std::to_string(depth) + "\n" + stylesheet);
    WriteText(documentPath, document);
    WriteText(stylesheetPath, stylesheet);
    std::remove(outputPath.c_str());
    ASSERT_EQ(RunXsltproc({"--huge", "--maxdepth", "100000", "-o", outputPath, stylesheetPath, documentPath}), 0);
    VoxPrtXMLParser parser;
    const VoxPrtXMLNode expected = parser.LoadFromFile(outputPath.c_str());
    ASSERT_FALSE(expected.IsNull());
    VoxPrtXMLNode result;
    long status = -1;
    voxtest::OnSmallStack([&] {
      status = parser.XSLTransform(parser.LoadFromFile(documentPath.c_str()), parser.LoadFromFile(stylesheetPath.c_str()),
                                   result);
    });
    ASSERT_EQ(status, 0);
    ASSERT_EQ(voxtest::ChildCount(result), 1);
    EXPECT_EQ(Dump(voxtest::ChildAt(result, 0)), Dump(expected));
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// A transform holds the tree lock for its whole run: another thread that removes and re-adds
// children of the document meanwhile changes it only between runs, so each result is the
// output of one whole state of the document.
TEST(TransformTest, ATransformIsAtomicAgainstAnEditingThread) {
  constexpr int kItems = 50;
  std::string text = "<doc>";
  for (int i = 0; i < kItems; ++i) text += "<item name=\"" + std::to_string(i) + "\"/>";
  VoxPrtXMLNode document = Parse(text + "</doc>");
  const VoxPrtXMLNode stylesheet = Parse(Stylesheet(std::string(kListTemplate) + kItemTemplate));
  std::atomic<bool> done{false};
  std::thread editor([&] {
    for (int round = 0; !done.load(); ++round) {
      // Take a child out (its last handle here), then put it back at the end: the document
      // has kItems - 1 children in between.
      VoxPrtXMLNode child = voxtest::ChildAt(document, round % kItems);
      document.RemoveNode(child);
      document.AddNode(child);
    }
  });
  VoxPrtXMLParser parser;
  for (int run = 0; run < 300; ++run) {
    VoxPrtXMLNode result;
    ASSERT_EQ(parser.XSLTransform(document, stylesheet, result), 0);
    const VoxPrtXMLNode list = voxtest::ChildAt(result, 0);
    const int entries = voxtest::ChildCount(list);
    ASSERT_TRUE(entries == kItems || entries == kItems - 1) << entries;
    std::vector<bool> seen(kItems, false);
    for (int i = 0; i < entries; ++i) {
      const int id = voxtest::ChildAt(list, i).GetAttrInt("id", nullptr);
      ASSERT_FALSE(seen[static_cast<std::size_t>(id)]) << id;
      seen[static_cast<std::size_t>(id)] = true;
    }
  }
  done = true;
  editor.join();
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
