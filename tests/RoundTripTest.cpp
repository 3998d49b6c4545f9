// Save and load reach a fixed point: the newline the writer puts after a tag
// comes back as the first byte of the text after it, and the next save does
// not add another. A text read, written, read and written again gives the
// same bytes on the second write as on the first.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using voxtest::kDeclaration;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What SaveToFile writes for the element the text gives.
std::string Saved(const std::string& text) {
  VoxPrtXMLParser parser;
  return kDeclaration + voxtest::Written(parser.BuildFromBuffer(text.c_str()));
}

TEST(RoundTrip, SecondWriteGivesTheBytesOfTheFirst) {
  struct Case {
    const char* name;
    std::string text;
    std::string firstWrite;  // empty: the text itself
  };
  const std::string d = kDeclaration;
  const Case cases[] = {
      {"content text", d + "<r>Aruba</r>", d + "<r>\nAruba</r>\n"},
      {"empty element with a tail", d + "<r><c/>y</r>", d + "<r>\n<c/>\ny</r>\n"},
      {"the writer's own layout", d + "<r k=\"v\">\nx<c/>\ny</r>\n", ""},
      {"empty content with children", d + "<r>\n<p>\n<q>\nt</q>\n</p>\n</r>\n", ""},
      {"indented document", d + "<r>\n  <a>x</a>\n  <b/>\n  <c>\n    <d/>\n  </c>\n</r>\n",
       d + "<r>\n  <a>\nx</a>\n  <b/>\n  <c>\n    <d/>\n  </c>\n</r>\n"},
      {"texts that begin with several newlines", d + "<r>\n\n<a/>\n\n\n</r>\n", ""},
      {"carriage returns and line feeds", d + "<r>\r\n  <a>x</a>\r\n  <b/>\r\n</r>\r\n",
       d + "<r>\r\n  <a>\nx</a>\r\n  <b/>\r\n</r>\n"},
      {"a tail that does not begin a line", d + "<r><a>x</a> <b/>z</r>",
       d + "<r>\n<a>\nx</a>\n <b/>\nz</r>\n"},
      {"a root without content", d + "<r/>", d + "<r/>\n"},
      {"a root with a tail of its own", d + "<r/>\n\n", d + "<r/>\n"},
      {"single-quoted values", d + "<r a='say \"hi\"'>\nx</r>\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = Saved(c.text);
    EXPECT_EQ(first, c.firstWrite.empty() ? c.text : c.firstWrite);
    EXPECT_EQ(Saved(first), first);
  }
}

// Trees built through the API hold no text that begins with a newline: their
// first write is as it always was, and from then on the bytes stay.
TEST(RoundTrip, BuiltTreesWriteTheSameAfterEachLoad) {
  VoxPrtXMLNode r("r");
  r.SetAttr("k", "v");
  r.SetFirstContent("x");
  VoxPrtXMLNode c("c");
  r.AddNode(c);
  r.AddNode(VoxPrtXMLNode("d"));
  void* cursor = r.GetFirstNode();
  r.SetNodeContent(cursor, "y");
  const std::string first = kDeclaration + voxtest::Written(r);
  EXPECT_EQ(first, std::string(kDeclaration) + "<r k=\"v\">\nx<c/>\ny<d/>\n</r>\n");
  EXPECT_EQ(Saved(first), first);
}

// Files from disk: the first save may change the text (comments, the
// document type and text outside the root are not kept), every later one
// gives the same bytes. Files missing on this machine are skipped.
TEST(RoundTrip, FilesReachAFixedPointAfterOneSave) {
  const std::string dir = voxtest::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string data = VOXPRT_EXAMPLE_DATA;
  const std::vector<std::string> files = {
      data + "/catalog.xml",
      data + "/catalog.xsl",
      data + "/order-draft.xml",
      "/usr/share/xml/iso-codes/iso_3166-1.xml",
      "/usr/share/mime/packages/freedesktop.org.xml",
      "/usr/share/X11/xkb/rules/base.xml",
      "/usr/share/xml/docbook/stylesheet/docbook-xsl/VERSION.xsl",
  };
  const std::string first = dir + "/first.xml";
  const std::string second = dir + "/second.xml";
  int checked = 0;
  VoxPrtXMLParser parser;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    if (!std::ifstream(file)) continue;
    ++checked;
    const VoxPrtXMLNode loaded = parser.LoadFromFile(file.c_str());
    ASSERT_EQ(loaded.IsNull(), 0);
    ASSERT_EQ(loaded.SaveToFile(first.c_str()), 0);
    ASSERT_EQ(parser.LoadFromFile(first.c_str()).SaveToFile(second.c_str()), 0);
    EXPECT_EQ(ReadWhole(second), ReadWhole(first));
  }
  EXPECT_GE(checked, 3);
  // The bundled catalogue is in the writer's own layout: saved as it stands.
  ASSERT_EQ(parser.LoadFromFile((data + "/catalog.xml").c_str()).SaveToFile(first.c_str()), 0);
  EXPECT_EQ(ReadWhole(first), ReadWhole(data + "/catalog.xml"));
  std::remove(first.c_str());
  std::remove(second.c_str());
  std::remove(dir.c_str());
}

}  // namespace
