// The document checker: each kind of departure at its exact place, nothing for well-formed
// documents, and the limits, entry points and ownership of its results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

// "line:column kind" for each departure, in order.
std::vector<std::string> Departures(const VoxPrtXMLChecker& checker) {
  std::vector<std::string> found;
  for (int i = 0; i < checker.GetCount(); ++i) {
    // The strings copy what they need from the departure, so the list stays valid when the checker
    // is used again or destroyed, as happens when Check returns.
    const VoxPrtXMLDeparture* departure = checker.GetDeparture(i);
    found.push_back(std::to_string(departure->line) + ":" + std::to_string(departure->column) + " " +
                    departure->kind);
  }
  return found;
}

// Passes the size along with the bytes, so a case with a NUL inside reaches the checker whole. The
// limit of 100 is far above the longest expected list, three departures, so no list is cut short.
std::vector<std::string> Check(const std::string& text) {
  VoxPrtXMLChecker checker;
  checker.CheckBytes(text.data(), text.size(), 100);
  return Departures(checker);
}

using voxtest::kDeclaration;

TEST(DocumentCheckerTest, WellFormedDocumentsGiveNoDeparture) {
  // These hold the characters most easily misread: '>' and ']' inside a quoted entity value or a
  // comment of the document type, '>' in attribute values and processing instructions, and a
  // Shift_JIS name whose second byte is a backslash. The literal is split before "e" because a hex
  // escape takes in every hex digit that follows it. An empty document counts as having no
  // departure.
  const std::string cases[] = {
      std::string(kDeclaration) + "<r a=\"1\">x<c/>y</r>\n",
      "\xEF\xBB\xBF" + std::string(kDeclaration) + "<r/>",
      std::string(kDeclaration) + "<!DOCTYPE r [ <!ENTITY e \"a > b\"> <!-- ] > --> ]>\n<r>&e;</r>",
      std::string(kDeclaration) + "<?xml-stylesheet href=\"s.xsl\" type=\"text/xsl\"?>\n<r><?pi a > b?></r>\n",
      std::string(kDeclaration) + "<r><!-- see <http://example.org> -- a -> b --><![CDATA[ a < b ]]></r>",
      std::string(kDeclaration) + "<r b='1' c=\"2\" d = 'x\"y' e='a>b'/>",
      std::string(kDeclaration) + "<r>\n  <ab>x</ab >\n</r \t>",
      std::string(kDeclaration) + "<Gr\xC3\xB6\xC3\x9F" "e ma\xC3\x9F=\"1\"></Gr\xC3\xB6\xC3\x9F" "e>",
      std::string(kDeclaration) + "<a:b xmlns:a=\"u\"><a:c-d.e_f/></a:b>\n<!-- trailing -->\n",
      "<a><b/><c/></a>",
      "<?xml version='1.0' standalone='yes' ?><r/>",
      "<!-- first --><r>\n\t<x>1 &gt; 0</x>\r\n</r>",
      "<?xml-stylesheet href=\"s.xsl\"?><r/>",
      "<?pi a > b?>\n<r/>",
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r><\x95\\\x8e\xa6>x</\x95\\\x8e\xa6></r>",
      "",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // Comparing with an empty list, not just a count of zero, makes a failure print the kind and
    // place of what was found.
    EXPECT_EQ(Check(text), std::vector<std::string>{});
  }
}

TEST(DocumentCheckerTest, EachDepartureAtItsPlace) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const std::string d = kDeclaration;  // line 1; documents start on line 2
  // Columns start at 1 and count bytes: in "<r>hello</x>" the tag takes columns 1 to 3 and the
  // text 4 to 8, so </x> is at 2:9. What is missing at the end is placed one past the last byte:
  // "<r>if a < b then</r>" has 20 bytes, giving 2:21. An end tag is matched against the innermost
  // open element alone, so </r> in "<r><a></r>" closes nothing and both elements stay open. Cases
  // holding NUL bytes give their length, since the string would otherwise end at the first one.
  const Case cases[] = {
      {d + "<r>hello</x>world</r>", {"2:9 unmatched-end-tag"}},
      {d + "<r/>\n</r>", {"3:1 unmatched-end-tag"}},
      {"<a><b/></a></a>", {"1:12 unmatched-end-tag"}},
      {d + "<ab>x</abc>", {"2:6 end-tag-prefix"}},
      {d + "<ab>x</ab", {"2:6 end-tag-prefix"}},
      {d + "<r>\n  <ab>x</abc >\n</r>", {"3:8 end-tag-prefix"}},
      {"<a/></XML>rest", {"1:5 document-closed"}},
      {d + "<r><a>\n", {"3:1 unclosed-element", "3:1 unclosed-element"}},
      {d + "<r>\n<a b=\"1\"", {"3:1 unterminated"}},
      {d + "<r a=\"x>text</r>", {"2:1 unterminated"}},
      {d + "<r><!-- no end </r>", {"2:4 unterminated", "2:20 unclosed-element"}},
      {d + "<r><!-- no end", {"2:4 unterminated"}},
      {d + "<r><![CDATA[ x </r>", {"2:4 unterminated", "2:20 unclosed-element"}},
      {"<!DOCTYPE r [ <!ENTITY e 'v'>\n<r/>", {"1:1 unterminated"}},
      {d + "<r><?pi never ends</r>", {"2:4 unterminated", "2:23 unclosed-element"}},
      {d + "<r><?pi never ends", {"2:4 unterminated"}},
      {d + "<r>if a < b then</r>", {"2:9 stray-lt", "2:21 unclosed-element"}},
      {d + "<r>1 <2</r>", {"2:6 stray-lt", "2:12 unclosed-element"}},
      {d + "<r><a&b/></r>", {"2:4 bad-name"}},
      {d + "<r 1x=\"1\"/>", {"2:4 bad-name"}},
      {d + "<r \"v\"/>", {"2:4 bad-name"}},
      {d + "<r / >\n</r>", {"2:4 bad-name"}},
      {d + "<r k=1 m=\"2\"/>", {"2:4 unquoted-value"}},
      {d + "<r\n  disabled/>", {"3:3 unquoted-value"}},
      {d + "<r k=\"1\" k='2'/>", {"2:10 duplicate-attribute"}},
      {d + "<r><!ELEMENT r ANY></r>", {"2:4 unknown-markup"}},
      {d + "<r/>\n<?xml version=\"1.0\"?>", {"3:1 misplaced-declaration"}},
      {d + "stray<r/>", {"2:1 text-outside-root"}},
      {d + "<r/>\n  tail", {"3:3 text-outside-root"}},
      {"<a/><![CDATA[x]]>", {"1:5 text-outside-root"}},
      {d + "<r/>\n<c/>\n<d></d>", {"3:1 second-root", "4:1 second-root"}},
      {"<a><b/></a><c/>", {"1:12 second-root"}},
      {d + "<r>\n</r>x", {"3:5 text-outside-root"}},
      {d + "<r><a></r>", {"2:7 unmatched-end-tag", "2:11 unclosed-element", "2:11 unclosed-element"}},
      {std::string("<r>a\0b</r>", 10), {"1:5 nul-byte", "1:5 unclosed-element"}},
      {std::string("\xFF\xFE<\0r\0/\0>\0", 10), {"1:1 utf-16"}},
      {"<?pi a><b/>?>\n<r/>", {"1:1 first-pi", "1:12 text-outside-root", "2:1 second-root"}},
      {"<?pi don't?>\n<r/>", {"1:1 first-pi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The whole list is compared, so a missing, extra or misordered departure fails as well as a
    // wrong place.
    EXPECT_EQ(Check(c.text), c.expected);
  }
}

TEST(DocumentCheckerTest, MessagesSayHowTheTextIsRead) {
  // Cases that leave out the index check the first departure. The one with index 1 has a stray '<'
  // reported first, and the end tag that closes its tag second.
  struct Case {
    std::string text;
    std::string message;
    int index = 0;  // of the departure that carries it
  };
  const std::string d = kDeclaration;
  const Case cases[] = {
      {d + "<x>\n  <r>text</x></r></x>",
       "end tag </x> does not close <r> (opened at 3:3); read as text, which replaces the text before it"},
      {d + "<x>\n  <r>\n  </x></r></x>", "end tag </x> does not close <r> (opened at 3:3); read as text"},
      {d + "<r/></q>", "end tag </q> matches no open element; read as text"},
      {d + "<r>one<!-- c -->two</x>three</r>",
       "end tag </x> does not close <r> (opened at 2:1); read as text, which replaces the text before it"},
      {d + "<ab></abc>", "end tag </abc> closes <ab> (opened at 2:1) by its first 2 bytes; the rest is read as text"},
      {d + "<r><a", "tag <a never closed; the document ends inside it"},
      {d + "<r><a b=\"c>", "tag <a never closed; the document ends inside it (its quote at 2:9 is never closed)"},
      {d + "<r>", "the document ends inside <r> (opened at 2:1); its end tag is missing"},
      {d + "<r><!-- a -> b </r>\n</r>",
       "comment never closed ('-->' missing); read as a tag up to the '>' at 2:12 and dropped"},
      {d + "<r><?pi a?</r>",
       "processing instruction <?pi never closed ('?>' missing); read as a start tag <?pi, which opens an element"},
      {d + "<r><!x>", "<!x is not a comment, CDATA section or document type declaration; read as a tag up to the '>' "
                      "at 2:7 and dropped"},
      {d + "<r b=1 c=\"2\"/>", "attribute b has no quoted value; it takes the next quoted string"},
      {d + "<r b=1/>", "attribute b has no quoted value; it is dropped"},
      {d + "<r>a < b</r>", "'<' in text starts a tag here"},
      {d + "<r>a < b>c</r>", "end tag </r> closes the tag that '<' at 2:6 started; the rest is read as text", 1},
      {d + "<r/><c/>", "second top-level element <c> is dropped; the root is <r> (opened at 2:1)"},
      {"<a/>\n</XML>", "end tag </XML> closes the document; the rest is not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VoxPrtXMLChecker checker;
    // A count above the index is required before the message is read, because GetDeparture returns
    // null past the end.
    ASSERT_GT(checker.Check(c.text.c_str(), 10), c.index);
    EXPECT_STREQ(checker.GetDeparture(c.index)->message, c.message.c_str());
  }
}

TEST(DocumentCheckerTest, StopsAfterTheGivenNumber) {
  std::string text = std::string(kDeclaration) + "<r>";
  for (int i = 0; i < 50; ++i) text += "</x>\n";
  // The final </r> closes the root, so the text holds exactly 50 departures and no unclosed
  // element as a fifty-first.
  text += "</r>";
  VoxPrtXMLChecker checker;
  EXPECT_EQ(checker.Check(text.c_str(), 3), 3);
  EXPECT_EQ(checker.IsStopped(), 1);
  EXPECT_EQ(checker.GetDeparture(2)->line, 4);
  EXPECT_EQ(checker.GetDeparture(3), nullptr);
  EXPECT_EQ(checker.Check(text.c_str(), 50), 50);
  EXPECT_EQ(checker.IsStopped(), 0);  // exactly as many as allowed: the end was reached
  // A limit of zero reports nothing, and it also clears the 50 departures of the call before.
  EXPECT_EQ(checker.Check(text.c_str(), 0), 0);
  EXPECT_EQ(checker.GetCount(), 0);
}

TEST(DocumentCheckerTest, NullAndMissingInputs) {
  VoxPrtXMLChecker checker;
  // Leaves one departure behind, so the zero count after the null text shows that a new check
  // drops old results.
  EXPECT_EQ(checker.Check("<r></x></r>", 5), 1);
  EXPECT_EQ(checker.Check(nullptr, 5), 0);
  EXPECT_EQ(checker.GetCount(), 0);
  EXPECT_EQ(checker.CheckBytes(nullptr, 10, 5), 0);
  // A file that can't be read gives -1, which keeps it apart from a null text, where the result is
  // 0 departures.
  EXPECT_EQ(checker.CheckFile(nullptr, 5), -1);
  EXPECT_EQ(checker.CheckFile("/nonexistent/file.xml", 5), -1);
  // A directory may open for reading and fail only when it is read; that has to count as a
  // failure, not as an empty document.
  EXPECT_EQ(checker.CheckFile("/", 5), -1);
  EXPECT_EQ(checker.GetDeparture(-1), nullptr);
}

TEST(DocumentCheckerTest, FilesAreCheckedWithTheirNulBytes) {
  const std::string dir = voxtest::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/nul.xml";
  // The length of 9 keeps the NUL and the end tag after it. Reading stops at the NUL, so </r> is
  // not seen and the element is reported as unclosed at the same place.
  const std::string bytes = std::string(kDeclaration) + std::string("<r>a\0</r>", 9);
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  VoxPrtXMLChecker checker;
  EXPECT_EQ(checker.CheckFile(path.c_str(), 10), 2);
  EXPECT_EQ(Departures(checker), (std::vector<std::string>{"2:5 nul-byte", "2:5 unclosed-element"}));
  // The array size includes its terminating NUL, hence the minus 1. The 4 bytes of "<r>a" come
  // before the NUL byte in the file.
  EXPECT_EQ(checker.GetDeparture(0)->offset, static_cast<std::int64_t>(sizeof kDeclaration - 1 + 4));
  // The file goes first, since a directory can be removed only when it is empty.
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

TEST(DocumentCheckerTest, CopiesOwnTheirDepartures) {
  VoxPrtXMLChecker checker;
  checker.Check("<r/><c/>", 5);
  VoxPrtXMLChecker copy(checker);
  // Checking another text with the original would change the copy too if the two shared one list.
  checker.Check("<r/>", 5);
  ASSERT_EQ(copy.GetCount(), 1);
  EXPECT_STREQ(copy.GetDeparture(0)->kind, "second-root");
  // Assignment replaces the copy's one departure with the original's empty list.
  copy = checker;
  EXPECT_EQ(copy.GetCount(), 0);
}

TEST(DocumentCheckerTest, DeepNestingNeedsNoStack) {
  std::string text = kDeclaration;
  constexpr int kDepth = 200000;
  for (int i = 0; i < kDepth; ++i) text += "<a>";
  for (int i = 0; i < kDepth; ++i) text += "</a>";
  VoxPrtXMLChecker checker;
  EXPECT_EQ(checker.Check(text.c_str(), 5), 0);
  // Cuts the last "</a>", 4 bytes. The other end tags still pair up from the inside out, so just
  // the outermost element stays open.
  text.resize(text.size() - 4);
  EXPECT_EQ(checker.Check(text.c_str(), 5), 1);
  EXPECT_STREQ(checker.GetDeparture(0)->kind, "unclosed-element");
}

// On texts made of markup bytes in any order: departures come in document order, each line and
// column agrees with its offset, a smaller limit keeps a prefix of the same list, and the text
// and byte entry points agree.
TEST(DocumentCheckerTest, AnyBytesGiveOrderedConsistentDepartures) {
  // Repeating '<', '>' and '/' makes them more likely, so more of the texts contain tags. The two
  // bytes of the accented letter are drawn separately, so invalid UTF-8 occurs as well.
  const char alphabet[] = "<<<>>//!?-[]=\"'\n ab\xC3\xA9XML";
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // Unsigned arithmetic wraps modulo 2^32, and the low bits of such a generator repeat after
    // short periods, so the lowest eight are dropped before the modulo is taken.
    return seed >> 8;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t length = next() % 48;
    // The minus 1 leaves out the array's terminating NUL. A NUL in the text would end it for Check
    // but not for CheckBytes, and the two would no longer be comparable.
    for (std::size_t i = 0; i < length; ++i) text += alphabet[next() % (sizeof alphabet - 1)];
    SCOPED_TRACE(text);
    VoxPrtXMLChecker all;
    const int count = all.Check(text.c_str(), 1000);
    ASSERT_GE(count, 0);
    std::int64_t previous = 0;
    for (int i = 0; i < count; ++i) {
      const VoxPrtXMLDeparture& departure = *all.GetDeparture(i);
      // Equal offsets are allowed, because several unclosed elements are all reported at the end
      // of the text.
      ASSERT_GE(departure.offset, previous);
      ASSERT_LE(departure.offset, static_cast<std::int64_t>(text.size()));
      previous = departure.offset;
      const std::string before = text.substr(0, static_cast<std::size_t>(departure.offset));
      const std::size_t lastNewline = before.rfind('\n');
      const long line = 1 + static_cast<long>(std::count(before.begin(), before.end(), '\n'));
      // For offset 5 in "ab\ncd<" the text before is 5 bytes long with its newline at index 2,
      // giving column 3. On the first line there is no newline to subtract, so the column is the
      // offset plus 1.
      const long column =
          static_cast<long>(lastNewline == std::string::npos ? before.size() + 1 : before.size() - lastNewline);
      ASSERT_EQ(departure.line, line);
      ASSERT_EQ(departure.column, column);
      ASSERT_NE(std::strlen(departure.message), 0u);
      // A message stays on one line even when the text around the departure has newlines.
      ASSERT_EQ(std::strchr(departure.message, '\n'), nullptr);
    }
    VoxPrtXMLChecker bytes;
    ASSERT_EQ(bytes.CheckBytes(text.data(), text.size(), 1000), count);
    // With a single departure the smaller limit would be zero, which has nothing to compare.
    if (count > 1) {
      VoxPrtXMLChecker fewer;
      ASSERT_EQ(fewer.Check(text.c_str(), count - 1), count - 1);
      ASSERT_EQ(fewer.IsStopped(), 1);
      for (int i = 0; i < count - 1; ++i) {
        ASSERT_STREQ(fewer.GetDeparture(i)->message, all.GetDeparture(i)->message);
        // Up to here only the count of the byte entry point was checked; this compares its
        // messages too.
        ASSERT_STREQ(fewer.GetDeparture(i)->message, bytes.GetDeparture(i)->message);
      }
    }
  }
}

}  // namespace
