// The reader: documents in, trees out, quirks and all.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "ElementRecord.h"
#include "Sizing.h"
#include "TestSupport.h"
#include "TreeDump.h"

namespace {

using voxtest::Dump;
using voxtest::kDeclaration;

struct ReadCase {
  std::string input;
  std::string expected;  // Dump of the result element
};

std::string Decl(const std::string& rest) { return kDeclaration + rest; }

std::string Read(const std::string& text) {
  VoxPrtXMLParser parser;
  return Dump(parser.BuildFromBuffer(text.c_str()));
}

TEST(Reader, DocumentsGiveTheseTrees) {
  const std::vector<ReadCase> cases = {
      // The result: the first child of the first top-level element.
      {Decl("<r a=\"1\">x<c/>y</r>"), "(r a='1' \"x\" (c)~\"y\")"},
      {"<a><b/></a>", "(b)"},
      {"<a><b/></a><z><y/></z>", "(b)"},
      {"<a/>", "null"},
      {"", "null"},
      {"just text", "null"},
      {"<a>text only</a>", "null"},
      {"\xEF\xBB\xBF" + Decl("<r/>"), "(r)"},
      // Text is kept raw, whitespace included.
      {"<a>\n <b>\n  x\n </b>\n</a>", "(b \"\\n  x\\n \")"},
      {"<a><b><c>t</c>u<d/>v</b></a>", "(b (c \"t\")~\"u\" (d)~\"v\")"},
      {"<a><b>&amp;&#38;</b></a>", "(b \"&amp;&#38;\")"},
      // "!" tags are dropped with their attributes; text after them is the parent's.
      {Decl("<r><!-- note --><c/></r>"), "(r (c))"},
      {Decl("<r>one<!-- x -->two</r>"), "(r \"two\")"},
      {Decl("<r><c/>one<!x k=\"1\">two</r>"), "(r (c)~\"two\")"},
      {Decl("<!DOCTYPE r [ <!ENTITY e \"v\"> ]><r/>"), "(r)"},
      {Decl("<r><!-- a > b --></r>"), "(r \" b -->\")"},
      // A processing instruction is never closed either.
      {Decl("<?pi data?><r/>"), "(?pi (r))"},
      // End tags: only the tag's own bytes are compared.
      {Decl("<r><ab>t</abc>u</r>"), "(r (ab \"t\")~\">u\")"},
      {"<a><r><b>1</b >2</r></a>", "(r (b \"1\")~\">2\")"},  // the blank is taken for ">"
      {Decl("<r>hello</x>world</r>"), "(r \"/x>world\")"},
      {"<a><r><b>1</r>2</b></a>", "(r (b \"/r>2\")~\"/a>\")"},
      {"<a><b/ ></a>", "(b \"/a>\")"},
      // Attributes: the value is the next double-quoted string.
      {Decl("<r k=1 m=\"2\"/>"), "(r k='2')"},
      {"<a><r k=\"1\" k=\"2\"/></a>", "(r k='1' k='2')"},
      {Decl("<r a=\"x>y\"/>"), "(r a='x>y')"},
      {"<a><r k='v'/></a>", "(r)"},
      {"<a><r b/></a>", "(r)"},
      {"<a><r =\"v\"/></a>", "(r ='v')"},
      {"<a><r k=\"\"/></a>", "(r k='')"},
      {"<a><r k = \"1\"/></a>", "(r k='1')"},
      {"<a><r\tk=\"1\"\x01m=\"2\"\n/></a>", "(r k='1' m='2')"},
      {"<a><r k=\"1\">t\"x\"</r></a>", "(r k='1' \"t\"x\"\")"},
      // Odd forms after ordinary pairs: the rest of the tag follows the same rules.
      {"<a><r k=\"1\" m n=\"2\"/></a>", "(r k='1' m='2')"},
      {"<a><r k=\"1\"m=\"2\" b/></a>", "(r k='1' m='2')"},
      {"<a><r k=\"1\" \"x\" m=\"2\"></r></a>", "(r k='1' \"x\"='2')"},
      {"<a><r k=\"1\" m=2 n=\"3\"></r></a>", "(r k='1' m='3')"},
      {"<a><r k=\"a>b\" m=\"c/\"/></a>", "(r k='a>b' m='c/')"},
      {"<a><r k=\"1\" /x=\"2\"/></a>", "(r k='1' /x='2')"},
      // Blank is a signed byte of 32 or less: 0x80 and up end a name, 0x7f does not.
      {"<a><b\x80"
       "c=\"1\"/></a>",
       "(b c='1')"},
      {"<a><b\x7f/></a>", "(b\x7f)"},
      {"<a><b /></a>", "(b)"},
      // An empty tag, and the end tag that any "</" is for it.
      {"<a><>x</></a>", "( \"x\")"},
      {"<a>< c=\"1\"/></a>", "( c='1')"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Read(c.input), c.expected);
  }
}

// Every input ends before its markup does; the copy the reader makes ends at
// the NUL, so a read past it shows under the address sanitizer.
TEST(Reader, TextEndingInsideMarkupStopsAtTheNul) {
  const std::vector<ReadCase> cases = {
      {"<a><b><cd", "(b (cd))"},  // inside a tag name
      {"<a><b><c k", "(b (c))"},  // inside an attribute name
      {"<a><b><c k=", "(b (c))"},
      {"<a><b><c k=\"v", "(b (c))"},          // inside an open quote
      {"<a><b><c k=\"v\"", "(b (c k='v'))"},  // the start tag never closes
      {"<a><b><c k=\"v\" ", "(b (c k='v'))"},
      {"<a><b><c/", "(b (c))"},
      {"<a><b \"x>", "(b)"},
      {"<a><b k=\"x>y", "(b)"},
      {"<a><b>x</b", "(b \"x\")"},  // inside an end tag
      {"<a><b>x</bc", "(b \"x\")"},
      {"<a><b>x</", "(b \"/\")"},
      {"<a><b>x<", "(b \"x\" ())"},
      {"<a><b>x<!-- never closed", "(b \"x\")"},  // inside a comment
      {"<a><b>x<!--", "(b \"x\")"},
      {"<a><b>x<!", "(b \"x\")"},
      {"<?xml version=\"1.0\" encoding=", "null"},  // inside the declaration
      {"<?xml version=\"1.0", "null"},
      {"<?xml version=\"1.0\"?>", "null"},
      {"<?xml", "null"},
      {"<?", "null"},
      {"<", "null"},
      {"</", "null"},
      {"<a></", "null"},
      {"<a></a", "null"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Read(c.input), c.expected);
  }
}

TEST(Reader, NullTextGivesTheNullHandle) {
  VoxPrtXMLParser parser;
  EXPECT_EQ(parser.BuildFromBuffer(nullptr).IsNull(), 1);
}

TEST(Reader, EveryTextIsASliceOfOneBuffer) {
  const std::string text = "<a><r k=\"v\">x<c/>y</r></a>";
  VoxPrtXMLParser parser;
  VoxPrtXMLNode r = parser.BuildFromBuffer(text.c_str());
  ASSERT_EQ(r.IsNull(), 0);
  const VoxPrtLXMLNode* record = r.GetRecord();
  const VoxPrtLXMLNode* c = record->firstNode;
  ASSERT_NE(c, nullptr);
  for (const VoxPrtLXMLText* t : std::initializer_list<const VoxPrtLXMLText*>{
           &record->tag, &record->firstAttr->name, &record->firstAttr->value, &record->firstContent, &c->tag,
           &c->nodeContent}) {
    EXPECT_EQ(t->GetKind(), VoxPrtLXMLText::kSlice);
  }
  // Distances between the slices are those in the text: one buffer, no copies.
  const char* base = record->tag.Bytes() - text.find("r k");
  EXPECT_EQ(record->firstAttr->value.Bytes() - base, static_cast<long>(text.find("v\"")));
  EXPECT_EQ(record->firstContent.Bytes() - base, static_cast<long>(text.find("x<")));
  EXPECT_EQ(c->nodeContent.Bytes() - base, static_cast<long>(text.find("y<")));
  // The reader works on its own copy.
  EXPECT_NE(base, text.c_str());
}

TEST(Reader, ResultIsDetachedAndOutlivesTheRest) {
  VoxPrtXMLParser parser;
  VoxPrtXMLNode b = parser.BuildFromBuffer("<a><b><x/></b><c/><d/></a><e/>");
  ASSERT_EQ(voxtest::Dump(b), "(b (x))");
  EXPECT_EQ(b.GetFather().IsNull(), 1);
  EXPECT_EQ(b.GetRecord()->refCount, 1);
  EXPECT_EQ(b.GetRecord()->nextNode, nullptr);
  EXPECT_EQ(b.GetRecord()->previousNode, nullptr);
}

TEST(Reader, DuplicateAttributesAreBothKeptAndTheFirstIsFound) {
  VoxPrtXMLParser parser;
  VoxPrtXMLNode r = parser.BuildFromBuffer("<a><r k=\"1\" k=\"2\"/></a>");
  EXPECT_STREQ(r.GetAttr("k", "d"), "1");
  EXPECT_EQ(r.AttrIs("k", "2"), 0);
}

TEST(Reader, TheParserObjectServesManyCalls) {
  VoxPrtXMLParser parser;
  VoxPrtXMLParser copy = parser;
  EXPECT_EQ(Dump(parser.BuildFromBuffer("<a><b/></a>")), "(b)");
  EXPECT_EQ(Dump(copy.BuildFromBuffer("<a><c/></a>")), "(c)");
  EXPECT_EQ(Dump(parser.BuildFromBuffer("<a><d/></a>")), "(d)");
}

// Address space the process has mapped now, from /proc/self/status.
long MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long kilobytes = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kilobytes;
      break;
    }
  }
  return kilobytes * 1024;
}

// Exits with 0 when a document too large for the address space left gives
// the null handle and a small one still reads.
[[noreturn]] void ReadWithLittleMemory() {
  std::string text = "<r><doc>";
  while (text.size() < (16u << 20)) text += "<item id=\"1\" name=\"n\">x</item>";
  text += "</doc></r>";
  const rlim_t room = static_cast<rlim_t>(MappedBytes() + (48L << 20));
  const rlimit limit{room, room};
  setrlimit(RLIMIT_AS, &limit);
  VoxPrtXMLParser parser;
  const bool null = parser.BuildFromBuffer(text.c_str()).IsNull();
  const bool small = !parser.BuildFromBuffer("<r><a><b/></a></r>").IsNull();
  std::exit(null && small ? 0 : 1);
}

TEST(Reader, RunningOutOfMemoryGivesTheNullHandle) {
  if (voxtest::UnderSanitizer() || voxtest::SmallRun()) {
    GTEST_SKIP() << "sanitizers and valgrind reserve address space of their own";
  }
  // A child process with little address space to spare reads a document
  // whose records need far more: the reader must give the null handle and
  // leave the process able to go on, not throw.
  EXPECT_EXIT(ReadWithLittleMemory(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
