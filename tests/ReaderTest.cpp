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
#include "NodeAccess.h"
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
      // "!" tags are dropped with their attributes; text on both sides is joined.
      {Decl("<r><!-- note --><c/></r>"), "(r (c))"},
      {Decl("<r>one<!-- x -->two</r>"), "(r \"onetwo\")"},
      {Decl("<r><c/>one<!x k=\"1\">two</r>"), "(r (c)~\"onetwo\")"},
      {Decl("<!DOCTYPE r [ <!ENTITY e \"v\"> ]><r/>"), "(r)"},
      {Decl("<r><!-- a > b --></r>"), "(r)"},
      // After the declaration, "<?" opens a processing instruction.
      {Decl("<?pi data?><r/>"), "(r)"},
      // End tags: only the tag's own bytes are compared.
      {Decl("<r><ab>t</abc>u</r>"), "(r (ab \"t\")~\">u\")"},
      {"<a><r><b>1</b >2</r></a>", "(r (b \"1\")~\"2\")"},  // blanks before ">" end the tag
      {"<a><r><b>1</b \t\n>2</r></a>", "(r (b \"1\")~\"2\")"},
      {"<a><r><b>1</b x>2</r></a>", "(r (b \"1\")~\"x>2\")"},  // else the byte after the tag is taken for ">"
      {Decl("<r>hello</x>world</r>"), "(r \"/x>world\")"},
      {"<a><r><b>1</r>2</b></a>", "(r (b \"/r>2\")~\"/a>\")"},
      {"<a><b/ ></a>", "(b \"/a>\")"},
      // Attributes: the value is the next quoted string.
      {Decl("<r k=1 m=\"2\"/>"), "(r k='2')"},
      {"<a><r k=\"1\" k=\"2\"/></a>", "(r k='1' k='2')"},
      {Decl("<r a=\"x>y\"/>"), "(r a='x>y')"},
      {"<a><r k='v'/></a>", "(r k='v')"},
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
      {"<a><r a#b=\"1\" c&d='2' e<f=\"3\" g?h=\"4\" i!j=\"5\" k$%l=\"6\"/></a>",
       "(r a#b='1' c&d='2' e<f='3' g?h='4' i!j='5' k$%l='6')"},
      // Blank is a byte of 32 or less: 0x7f and 0x80 up belong to names.
      {"<a><b\x80 c=\"1\"/></a>", "(b\x80 c='1')"},
      {"<a><b\x7f/></a>", "(b\x7f)"},
      {"<a><b\xff\x80=\"1\"/></a>", "(b\xff\x80=\"1\")"},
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

// Constructs of well-formed documents that must read without loss, each
// with malformed variants that keep the older, simpler rules.
TEST(Reader, CommentsEndAtTheirCloserAndTextAroundThemIsJoined) {
  const std::vector<ReadCase> cases = {
      {"<a><r><!-- see <http://example.org> --></r></a>", "(r)"},
      {"<a><r><!-- a -> b --></r></a>", "(r)"},
      {"<a><r><!-- <item/> --><c/></r></a>", "(r (c))"},
      {"<a><r>x<!-- ' \" </r> -->y</r></a>", "(r \"xy\")"},
      {"<a><r>x<!---->y</r></a>", "(r \"xy\")"},
      {"<a><r><c/>1<!--a-->2<!--b-->3</r></a>", "(r (c)~\"123\")"},
      {"<a><p><r>1<!--a-->2<?p?>3<!x>4</r>5<!--b-->6</p></a>", "(p (r \"1234\")~\"56\")"},
      {"<a><r>1<!--a--><c/>2</r></a>", "(r \"1\" (c)~\"2\")"},
      // Only an unmatched end tag still replaces the text before it.
      {"<a><r>1<!--a-->2</x>3</r></a>", "(r \"/x>3\")"},
      {"<a><r>1</x><!--a-->3</r></a>", "(r \"/x>3\")"},
      // A comment that never closes is a "!" tag that ends at the first ">".
      {"<a><r>x<!-- a > y</r></a>", "(r \"x y\")"},
      {"<a><r>x<!-->y</r></a>", "(r \"xy\")"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Read(c.input), c.expected);
  }
}

TEST(Reader, CDataSectionsStayInTheTextAsTheyStand) {
  const std::vector<ReadCase> cases = {
      {"<a><r><![CDATA[ if (a < b) x > y ]]></r></a>", "(r \"<![CDATA[ if (a < b) x > y ]]>\")"},
      {"<a><r>x<![CDATA[<c/></r>]]>y<d/>z</r></a>", "(r \"x<![CDATA[<c/></r>]]>y\" (d)~\"z\")"},
      {"<a><r><![CDATA[1]]><![CDATA[2]]></r></a>", "(r \"<![CDATA[1]]><![CDATA[2]]>\")"},
      {"<a><r><![CDATA[a]]b]>c]]></r></a>", "(r \"<![CDATA[a]]b]>c]]>\")"},
      {"<a><r><c/><![CDATA[]]></r></a>", "(r (c)~\"<![CDATA[]]>\")"},
      {"<a><r>x<!--c--><![CDATA[<y>]]></r></a>", "(r \"x<![CDATA[<y>]]>\")"},
      // One that never closes is a "!" tag that ends at the first ">".
      {"<a><r>x<![CDATA[ a > b</r></a>", "(r \"x b\")"},
      {"<a><r>x<![CDATA[ a <c/>y</r></a>", "(r \"xy\")"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Read(c.input), c.expected);
  }
}

TEST(Reader, ProcessingInstructionsAfterTheFirstTagAreDiscarded) {
  const std::vector<ReadCase> cases = {
      {Decl("<?xml-stylesheet href=\"s.xsl\"?>\n<r/>"), "(r)"},
      {Decl("<?a?><?b x?>\n<r><?c <d/> ?>x</r>"), "(r \"x\")"},
      {"<!-- c -->" + Decl("<?pi?><r/>"), "(r)"},
      // The first top-level tag keeps its role, whatever it is.
      {"<?pi x?><r><c/></r>", "(r (c))"},
      // One that never closes is a start tag as before.
      {Decl("<?pi data><r/>"), "(?pi (r))"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Read(c.input), c.expected);
  }
}

TEST(Reader, DocumentTypesEndAfterTheirInternalSubset) {
  const std::vector<ReadCase> cases = {
      {"<a><r>x<!DOCTYPE d [ <!ENTITY e \"v>\"> <!-- ] > --> <?p ]>?> <!ATTLIST d a CDATA '>'> ]>y</r></a>",
       "(r \"xy\")"},
      {"<a><r>x<!DOCTYPE d SYSTEM \"a>b\">y</r></a>", "(r \"xy\")"},
      {"<a><r>x<!DOCTYPE d>y</r></a>", "(r \"xy\")"},
      {Decl("<!DOCTYPE r [\n<!ENTITY e \"v\">\n]>\n<r>t</r>"), "(r \"t\")"},
      // One that never closes is a "!" tag that ends at the first ">".
      {"<a><r>x<!DOCTYPE d [ <!ENTITY e \"v\"> y</r></a>", "(r \"x y\")"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Read(c.input), c.expected);
  }
}

TEST(Reader, ValuesRunToTheMatchingQuoteOfEitherKind) {
  const std::vector<ReadCase> cases = {
      {"<a><r b='1' c=\"2\"/></a>", "(r b='1' c='2')"},
      {"<a><r b='x\"y' c=\"it's\"/></a>", "(r b='x\"y' c='it's')"},
      {"<a><r b='x>y'>t</r></a>", "(r b='x>y' \"t\")"},
      {"<a><r b = '1' c=''/></a>", "(r b='1' c='')"},
      {"<a><r b='1'c='2'/></a>", "(r b='1' c='2')"},
      // Malformed: the value is the next quoted string, wherever it stands.
      {"<a><r b=1 c=\"2\"/></a>", "(r b='2')"},
      {"<a><r b=1 c='2'/></a>", "(r b='2')"},
      {"<a><r b c='2' d=\"3\"/></a>", "(r b='2' d='3')"},
      {"<a><r b='1>x</r></a>", "(r)"},  // an open quote runs to the end
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Read(c.input), c.expected);
  }
}

TEST(Reader, Utf8NamesStayWhole) {
  const std::vector<ReadCase> cases = {
      {"<a><p><Gr\xC3\xB6\xC3\x9F" "e ma\xC3\x9F=\"1\">x</Gr\xC3\xB6\xC3\x9F" "e>y</p></a>",
       "(p (Gr\xC3\xB6\xC3\x9F" "e ma\xC3\x9F='1' \"x\")~\"y\")"},
      {"<a><\xE9\x80\xB1\xE5\xA0\xB1/></a>", "(\xE9\x80\xB1\xE5\xA0\xB1)"},
      {"<a><r \xC3\xA9='\xC3\xA9'/></a>", "(r \xC3\xA9='\xC3\xA9')"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Read(c.input), c.expected);
  }
}

// Read, write with the declaration, read again: the same tags, attributes
// and texts, with the newline the writer puts in front of each text.
TEST(Reader, TheNewConstructsSurviveAWriteAndARead) {
  const std::vector<ReadCase> cases = {
      {Decl("<?xml-stylesheet href=\"s.xsl\"?><!DOCTYPE r [ <!ENTITY e \"v>\"> ]>"
            "<r b='say \"hi\"' c=\"it's\">1<!-- <x/> -->2<c/><![CDATA[</r>]]></r>"),
       "(r b='say \"hi\"' c='it's' \"\\n12\" (c)~\"\\n<![CDATA[</r>]]>\")"},
      {Decl("<\xE9\x80\xB1 \xC3\xA9='1'><\xC3\xA9/></\xE9\x80\xB1>"),
       "(\xE9\x80\xB1 \xC3\xA9='1' \"\\n\" (\xC3\xA9)~\"\\n\")"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.input);
    VoxPrtXMLParser parser;
    const VoxPrtXMLNode first = parser.BuildFromBuffer(c.input.c_str());
    const std::string written = kDeclaration + voxtest::Written(first);
    EXPECT_EQ(Read(written), c.expected) << written;
  }
}

// Openers that never close, many times over: each is read by the older
// rules, and the whole text in one pass (a search per opener to the end of
// the text would take minutes here).
TEST(Reader, ManyUnclosedOpenersReadInOnePass) {
  const std::vector<std::pair<std::string, std::string>> openers = {
      {"<!-- ", "(r \"x\")"}, {"<![CDATA[", "(r \"x\")"}, {"<!DOCTYPE d [", "(r \"x\")"}};
  for (const auto& opener : openers) {
    SCOPED_TRACE(opener.first);
    std::string text = "<a><r>x";
    while (text.size() < (4u << 20)) text += opener.first + ">";
    text += "</r></a>";
    EXPECT_EQ(Read(text), opener.second);
  }
  std::string instructions = kDeclaration + std::string("<r>x");
  while (instructions.size() < (4u << 20)) instructions += "<?p/>";
  instructions += "</r>";
  const std::string read = Read(instructions);
  EXPECT_EQ(read.substr(0, 16), "(r \"x\" (?p) (?p)");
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
  const std::string text = "<a><r k=\"v\">x<c/>y<![CDATA[<z>]]></r></a>";
  VoxPrtXMLParser parser;
  VoxPrtXMLNode r = parser.BuildFromBuffer(text.c_str());
  ASSERT_EQ(r.IsNull(), 0);
  const VoxPrtLXMLNode* record = VoxPrtLXMLNodeAccess::Record(r);
  const VoxPrtLXMLNode* c = record->FirstNode();
  ASSERT_NE(c, nullptr);
  for (const VoxPrtLXMLTextView& t : std::initializer_list<VoxPrtLXMLTextView>{
           record->Tag(), record->FirstAttr()->Name(), record->FirstAttr()->Value(), record->FirstContent(),
           c->Tag(), c->NodeContent()}) {
    EXPECT_EQ(t.GetKind(), VoxPrtLXMLText::kSlice);
  }
  // Distances between the slices are those in the text: one buffer, no copies.
  const char* base = record->Tag().Bytes() - text.find("r k");
  EXPECT_EQ(record->FirstAttr()->Value().Bytes() - base, static_cast<long>(text.find("v\"")));
  EXPECT_EQ(record->FirstContent().Bytes() - base, static_cast<long>(text.find("x<")));
  EXPECT_EQ(c->NodeContent().Bytes() - base, static_cast<long>(text.find("y<")));
  // The reader works on its own copy.
  EXPECT_NE(base, text.c_str());
}

TEST(Reader, ResultIsDetachedAndOutlivesTheRest) {
  VoxPrtXMLParser parser;
  VoxPrtXMLNode b = parser.BuildFromBuffer("<a><b><x/></b><c/><d/></a><e/>");
  ASSERT_EQ(voxtest::Dump(b), "(b (x))");
  EXPECT_EQ(b.GetFather().IsNull(), 1);
  EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(b)->References(), 1);
  EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(b)->Next(), nullptr);
  EXPECT_EQ(VoxPrtLXMLNodeAccess::Record(b)->PreviousLink(), nullptr);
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
