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

// "line:column class kind" for each departure, in order.
std::vector<std::string> Departures(const VoxPrtXMLChecker& checker) {
  // The strings are copies, so the list stays valid after the checker is reused or destroyed.
  // Check depends on this, because its checker is a local.
  std::vector<std::string> found;
  for (int i = 0; i < checker.GetCount(); ++i) {
    const VoxPrtXMLDeparture* departure = checker.GetDeparture(i);
    found.push_back(std::to_string(departure->line) + ":" + std::to_string(departure->column) +
                    (departure->departureClass == VoxPrtXMLDepartureWarning ? " warning " : " error ") +
                    departure->kind);
  }
  return found;
}

// Gives errors and warnings together, in the order the checker lists them.
std::vector<std::string> Check(const std::string& text) {
  VoxPrtXMLChecker checker;
  // The length is passed along with the pointer so that texts holding NUL bytes reach the checker
  // whole; a C string would end at the first NUL. The limit of 100 is far above the few departures
  // the tables expect, so a list is not cut short there.
  checker.CheckBytes(text.data(), text.size(), 100);
  return Departures(checker);
}

// The errors alone.
std::vector<std::string> Errors(const std::string& text) {
  std::vector<std::string> errors;
  for (const std::string& departure : Check(text)) {
    // The blanks around the word tie the match to the class field, because neither the position
    // nor the kind names used here contain a blank.
    if (departure.find(" error ") != std::string::npos) errors.push_back(departure);
  }
  return errors;
}

using voxtest::kDeclaration;

// Uses Errors rather than Check because some of these texts are well-formed but still earn a
// warning. For example, "<a><b/><c/></a>" has no declaration and the last case declares Shift_JIS.
TEST(DocumentCheckerTest, WellFormedDocumentsGiveNoError) {
  // Many cases put markup bytes where they are plain data: ">" in entity values, attribute values
  // and processing instructions, "]" inside a comment of the document type, "<" inside CDATA. The
  // Shift_JIS names hold bytes that are not valid UTF-8, which must not count as an error under
  // that declared encoding.
  const std::string cases[] = {
      std::string(kDeclaration) + "<r a=\"1\">x<c/>y</r>\n",
      "\xEF\xBB\xBF" + std::string(kDeclaration) + "<r/>",
      std::string(kDeclaration) + "<!DOCTYPE r [ <!ENTITY e \"a > b\"> <!-- ] > --> ]>\n<r>&e;</r>",
      std::string(kDeclaration) +
          "<?xml-stylesheet href=\"s.xsl\" type=\"text/xsl\"?>\n<r><?pi a > b?></r>\n",
      std::string(kDeclaration) + "<r><!-- see <http://example.org> - a -> b --><![CDATA[ a < b ]]></r>",
      std::string(kDeclaration) + "<r b='1' c=\"2\" d = 'x\"y' e='a>b'/>",
      std::string(kDeclaration) + "<r>\n  <ab>x</ab >\n</r \t>",
      std::string(kDeclaration) +
          "<Gr\xC3\xB6\xC3\x9F"
          "e ma\xC3\x9F=\"1\"></Gr\xC3\xB6\xC3\x9F"
          "e>",
      std::string(kDeclaration) + "<a:b xmlns:a=\"u\"><a:c-d.e_f/></a:b>\n<!-- trailing -->\n",
      "<a><b/><c/></a>",
      "<?xml version='1.0' standalone='yes' ?><r/>",
      "<!-- first --><r>\n\t<x>1 &gt; 0</x>\r\n</r>",
      "<?xml-stylesheet href=\"s.xsl\"?><r/>",
      "<?pi a > b?>\n<r/>",
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r><\x95\\\x8e\xa6>x</\x95\\\x8e\xa6></r>",
  };
  for (const std::string& text : cases) {
    // Names the failing text in the output, since the cases share one assertion.
    SCOPED_TRACE(text);
    EXPECT_EQ(Errors(text), std::vector<std::string>{});
  }
}

// Covers texts that the reader takes differently from what their markup suggests, often with a
// second departure that follows from the first.
TEST(DocumentCheckerTest, EachDepartureAtItsPlace) {
  struct Case {
    std::string text;
    // The complete list in order, so an extra departure fails the case just as a missing one does.
    std::vector<std::string> expected;
  };
  const std::string d = kDeclaration;  // line 1; documents start on line 2
  // Columns count from 1. In "<r>hello</x>world</r>" the start tag takes columns 1 to 3 and the
  // text 4 to 8, so "</x>" is reported at 2:9. Elements still open at the end are each reported at
  // the end position, which is why "<r><a>" and a newline give 3:1 twice. In "<r><!-- no end </r>"
  // the broken comment runs to the ">" of the end tag and swallows it, so <r> is also left open at
  // 2:20. Texts with a NUL inside need the explicit length of the string constructor.
  const Case cases[] = {
      {d + "<r>hello</x>world</r>", {"2:9 error unmatched-end-tag"}},
      {d + "<r/>\n</r>", {"3:1 error unmatched-end-tag"}},
      {"<a><b/></a></a>", {"1:4 warning no-declaration", "1:12 error unmatched-end-tag"}},
      {d + "<ab>x</abc>", {"2:6 error end-tag-prefix"}},
      {d + "<ab>x</ab", {"2:6 error end-tag-prefix"}},
      {d + "<r>\n  <ab>x</abc >\n</r>", {"3:8 error end-tag-prefix"}},
      {"<a/></XML>rest", {"1:1 warning no-declaration", "1:5 error document-closed"}},
      {d + "<r><a>\n", {"3:1 error unclosed-element", "3:1 error unclosed-element"}},
      {d + "<r>\n<a b=\"1\"", {"3:1 error unterminated"}},
      {d + "<r a=\"x>text</r>", {"2:1 error unterminated"}},
      {d + "<r><!-- no end </r>", {"2:4 error unterminated", "2:20 error unclosed-element"}},
      {d + "<r><!-- no end", {"2:4 error unterminated"}},
      {d + "<r><![CDATA[ x </r>", {"2:4 error unterminated", "2:20 error unclosed-element"}},
      {"<!DOCTYPE r [ <!ENTITY e 'v'>\n<r/>", {"1:1 error unterminated", "2:1 warning no-declaration"}},
      {d + "<r><?pi never ends</r>", {"2:4 error unterminated", "2:23 error unclosed-element"}},
      {d + "<r><?pi never ends", {"2:4 error unterminated"}},
      {d + "<r>if a < b then</r>", {"2:9 error stray-lt", "2:21 error unclosed-element"}},
      {d + "<r>1 <2</r>", {"2:6 error stray-lt", "2:12 error unclosed-element"}},
      {d + "<r><a&b/></r>", {"2:4 error bad-name"}},
      {d + "<r 1x=\"1\"/>", {"2:4 error bad-name"}},
      {d + "<r \"v\"/>", {"2:4 error bad-name"}},
      {d + "<r / >\n</r>", {"2:4 error bad-name"}},
      {d + "<r k=1 m=\"2\"/>", {"2:4 error unquoted-value"}},
      {d + "<r\n  disabled/>", {"3:3 error unquoted-value"}},
      {d + "<r k=\"1\" k='2'/>", {"2:10 error duplicate-attribute"}},
      {d + "<r><!ELEMENT r ANY></r>", {"2:4 error unknown-markup"}},
      // The reader skips the first document type wherever it stands and reads a later one as a
      // tag: the "]>" after this one's first ">" becomes text.
      {d + "<r><!DOCTYPE r></r>", {"2:4 error misplaced-doctype"}},
      {d + "<r/>\n<!DOCTYPE r>", {"3:1 error misplaced-doctype"}},
      {d + "<!DOCTYPE r>\n<r><!DOCTYPE s [<!ENTITY e 'x'>]>t</r>", {"3:4 error misplaced-doctype"}},
      {d + "<!DOCTYPE r>\n<!DOCTYPE r [<!ENTITY e 'x'>]><r/>",
       {"3:1 error misplaced-doctype", "3:29 error text-outside-root"}},
      {d + "<r/>\n<?xml version=\"1.0\"?>", {"3:1 error misplaced-declaration"}},
      {d + "stray<r/>", {"2:1 error text-outside-root"}},
      {d + "<r/>\n  tail", {"3:3 error text-outside-root"}},
      {"<a/><![CDATA[x]]>", {"1:1 warning no-declaration", "1:5 error text-outside-root"}},
      {d + "<r/>\n<c/>\n<d></d>", {"3:1 error second-root", "4:1 error second-root"}},
      {"<a><b/></a><c/>", {"1:4 warning no-declaration", "1:12 error second-root"}},
      {d + "<r>\n</r>x", {"3:5 error text-outside-root"}},
      {d + "<r><a></r>",
       {"2:7 error unmatched-end-tag", "2:11 error unclosed-element", "2:11 error unclosed-element"}},
      {std::string("<r>a\0b</r>", 10), {"1:5 error nul-byte", "1:5 error unclosed-element"}},
      {std::string("\xFF\xFE<\0r\0/\0>\0", 10), {"1:1 warning utf-16"}},
      {"<?pi a><b/>?>\n<r/>", {"1:1 warning first-pi"}},
      {"<?pi don't?>\n<r/>", {"1:1 warning first-pi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Check(c.text), c.expected);
  }
}

// Texts that are not well-formed XML although the reader reads them as their markup says:
// each gives an error at the place the standard's rule is broken.
TEST(DocumentCheckerTest, EachRuleOfTheStandardGivesAnError) {
  // The same layout as in the test above: a text and its complete list of departures.
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const std::string d = kDeclaration;  // line 1; documents start on line 2
  // In declarations the position tells name from value. In <?xml version="2.0"?> the value is
  // wrong, so the error stands at its first byte, 1:16, while an unexpected "lang" is reported at
  // its name, 1:21. An "encoding" after "standalone" is out of order and is also reported at its
  // name, 1:38. Neighbouring invalid bytes give one departure: in "caf\xE9\xE9 au lait \xFF" the
  // pair is reported once at 2:7 and the last byte at 2:18.
  const Case cases[] = {
      // "--" inside a comment, "--->" included
      {d + "<r><!-- a -- b --></r>", {"2:11 error comment-double-hyphen"}},
      {d + "<r><!-- a ---></r>", {"2:11 error comment-double-hyphen"}},
      {d + "<!-- a -- b --><r/>", {"2:8 error comment-double-hyphen"}},
      // "<" inside an attribute value
      {d + "<r a=\"1 < 2\"/>", {"2:9 error lt-in-value"}},
      {d + "<r a='<'/>", {"2:7 error lt-in-value"}},
      // no blank between attributes
      {d + "<r a=\"1\"b=\"2\"/>", {"2:9 error missing-blank"}},
      {d + "<r a='1'b='2'></r>", {"2:9 error missing-blank"}},
      // no root element
      {"", {"1:1 error no-root"}},
      {d, {"2:1 error no-root"}},
      {d + "<!-- only a comment -->\n", {"3:1 error no-root"}},
      {"<!-- c --><!-- d -->", {"1:21 error no-root"}},
      {d + "<!DOCTYPE r [<!ENTITY e '<r/>'>]>", {"2:34 error no-root"}},
      {"\n\n", {"3:1 error no-root"}},
      // the XML declaration anywhere but at the very first byte
      {"\n" + d + "<r/>", {"2:1 error misplaced-declaration"}},
      {" " + d + "<r/>", {"1:2 error misplaced-declaration"}},
      {"<!-- c -->" + d + "<r/>", {"1:11 error misplaced-declaration"}},
      {"<!DOCTYPE r>" + d + "<r/>", {"1:13 error misplaced-declaration"}},
      {"<?pi x?>" + d + "<r/>", {"1:9 error misplaced-declaration"}},
      // an XML declaration ended by ">"
      {"<?xml version=\"1.0\">\n<r/>", {"1:20 error bad-declaration"}},
      // a first processing instruction without its "?>", read as a start tag
      {"<?x a>\n<r/>", {"1:1 error unterminated"}},
      // processing-instruction targets
      {d + "<?XML y?><r/>", {"2:1 error bad-pi-target"}},
      {d + "<r><?xMl y?></r>", {"2:4 error bad-pi-target"}},
      {d + "<r><? ?></r>", {"2:4 error bad-pi-target"}},
      {d + "<r><?"
           "?></r>",
       {"2:4 error bad-pi-target"}},
      {d + "<r><?pi+++?></r>", {"2:4 error bad-pi-target"}},
      {"<?XML y?><r/>", {"1:1 error bad-pi-target"}},
      // "]]>" in character data
      {d + "<r>a ]]> b</r>", {"2:6 error cdata-end-in-text"}},
      {d + "<r><c/>]]></r>", {"2:8 error cdata-end-in-text"}},
      // a bare "&" or a malformed reference, in text or values
      {d + "<r>fish & chips</r>", {"2:9 error bad-reference"}},
      {d + "<r>&#xZZ;</r>", {"2:4 error bad-reference"}},
      {d + "<r>&;</r>", {"2:4 error bad-reference"}},
      {d + "<r>& x;</r>", {"2:4 error bad-reference"}},
      {d + "<r>&#12a;</r>", {"2:4 error bad-reference"}},
      {d + "<r>&#0;</r>", {"2:4 error bad-reference"}},
      {d + "<r>&#x110000;</r>", {"2:4 error bad-reference"}},
      {d + "<r>&1x;</r>", {"2:4 error bad-reference"}},
      {d + "<r>&amp</r>", {"2:4 error bad-reference"}},
      {d + "<r a=\"R&D\"/>", {"2:8 error bad-reference"}},
      {d + "<r a='&#x;'/>", {"2:7 error bad-reference"}},
      // control bytes other than tab, newline and carriage return
      {d + "<r>a\x01"
           "b</r>",
       {"2:5 error control-byte"}},
      {d + "<r a=\"\x1F\"/>", {"2:7 error control-byte"}},
      {d + "<r/><!-- \x0C -->", {"2:10 error control-byte"}},
      {"\x07" + d + "<r/>", {"1:1 error control-byte", "1:2 error misplaced-declaration"}},
      // bytes that are not UTF-8, where the text is read as UTF-8
      {d + "<r>caf\xE9</r>", {"2:7 error invalid-utf8"}},
      {"<?xml version=\"1.0\"?>\n<r>caf\xE9\xE9 au lait \xFF</r>",
       {"2:7 error invalid-utf8", "2:18 error invalid-utf8"}},
      {"<?xml version=\"1.0\" encoding=\"us-ascii\"?>\n<r a=\"\xC3\"/>", {"2:7 error invalid-utf8"}},
      {d + "<r>\xC0\x80</r>", {"2:4 error invalid-utf8"}},       // overlong
      {d + "<r>\xED\xA0\x80</r>", {"2:4 error invalid-utf8"}},   // a surrogate
      {d + "<r>\xEF\xBF\xBE</r>", {"2:4 error non-character"}},  // U+FFFE
      // malformed declarations
      {"<?xml?><r/>", {"1:6 error bad-declaration"}},
      {"<?xml encoding=\"UTF-8\"?><r/>", {"1:7 error bad-declaration"}},
      {"<?xml version=\"2.0\"?><r/>", {"1:16 error bad-declaration"}},
      {"<?xml version=\"1.\"?><r/>", {"1:16 error bad-declaration"}},
      {"<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?><r/>", {"1:38 error bad-declaration"}},
      {"<?xml version=\"1.0\" lang=\"en\"?><r/>", {"1:21 error bad-declaration"}},
      {"<?xml version=\"1.0\" standalone=\"true\"?><r/>", {"1:33 error bad-declaration"}},
      {"<?xml version=\"1.0\"encoding=\"UTF-8\"?><r/>", {"1:20 error bad-declaration"}},
      {"<?xml version=\"1.0\" encoding=\"8bit\"?><r/>", {"1:31 error bad-declaration"}},
      {"<?xml version=1.0?><r/>", {"1:7 error bad-declaration"}},
      {"<?xml Version=\"1.0\"?><r/>", {"1:7 error bad-declaration"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Check rather than Errors, so an unexpected warning beside the error fails the case too.
    EXPECT_EQ(Check(c.text), c.expected);
  }
}

// Well-formed texts that the library will not give back as they stand: a warning each.
TEST(DocumentCheckerTest, WhatASaveDoesNotKeepGivesAWarning) {
  // Expected lists may mix classes: a text can earn a warning and still have errors after it.
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const std::string d = kDeclaration;
  // The missing declaration is reported at the root's first child element, such as 2:8 for the <a>
  // after two blanks and "text ". If the root has no child element, the place is the empty root
  // tag itself (1:1) or the root's end tag, 1:13 in "<r>text only</r>". Entity references give one
  // warning at the first of them: with &e; in both the attribute and the text, only 6:7 is listed.
  // An encoding is reported at the first byte of its value, 1:31.
  const Case cases[] = {
      // no declaration: the reader returns the root's first child element
      {"<r><a/><b/></r>", {"1:4 warning no-declaration"}},
      {"<r>\n  text <a>x</a>\n</r>", {"2:8 warning no-declaration"}},
      {"<r/>", {"1:1 warning no-declaration"}},
      {"<r>text only</r>", {"1:13 warning no-declaration"}},
      {"<!-- c -->\n<r><a/></r>", {"2:4 warning no-declaration"}},
      {"\xEF\xBB\xBF<r><a/></r>", {"1:7 warning no-declaration"}},
      // a document type whose entities the text references
      {d + "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", {"2:34 warning doctype-entities"}},
      {d + "<!DOCTYPE a [\n<!ENTITY % p \"y\">\n<!ENTITY e 'x'>\n]>\n<a v=\"&e;\">&e;</a>",
       {"6:7 warning doctype-entities"}},
      // a declared encoding other than UTF-8 or US-ASCII
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>caf\xE9</r>", {"1:31 warning declared-encoding"}},
      {"<?xml version='1.0' encoding='windows-1252' standalone='no'?><r/>",
       {"1:31 warning declared-encoding"}},
      // the first processing instruction read in the declaration's role; UTF-16
      {"<?pi a><b/>?>\n<r/>", {"1:1 warning first-pi"}},
      {"<?pi don't?>\n<r/>", {"1:1 warning first-pi"}},
      // past the warning the text is judged as XML reads it: the instruction ends at "?>"
      {"<?pi a>b<<<?>\n<r/>", {"1:1 warning first-pi"}},
      {"<? \"?>", {"1:1 warning first-pi", "1:1 error bad-pi-target", "1:7 error no-root"}},
      {std::string("\xFF\xFE<\0r\0/\0>\0", 10), {"1:1 warning utf-16"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Check(c.text), c.expected);
  }
  // Nothing for what a save keeps: declared UTF-8 or ASCII in any case, predefined and
  // character references, an entity the document type does not declare.
  const std::string quiet[] = {
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><r/>",
      "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r/>",
      d + "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&amp;&#233;&#xE9;&lt;</a>",
      d + "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&nbsp;</a>",
      d + "<!DOCTYPE a [<!ENTITY % e \"x\">]><a>&e;</a>",
      // the predefined entities, declared again as the standard allows, resolve in a saved copy
      d + "<!DOCTYPE a [<!ENTITY lt \"&#38;#60;\"><!ENTITY amp '&#38;#38;'>]><a v='&amp;'>&lt;</a>",
  };
  for (const std::string& text : quiet) {
    SCOPED_TRACE(text);
    // An empty list from Check means neither an error nor a warning.
    EXPECT_EQ(Check(text), std::vector<std::string>{});
  }
}

// The kind and place are pinned elsewhere; here the full wording is compared, including the names
// and positions filled into it.
TEST(DocumentCheckerTest, WarningsSayWhatTheReaderReturnsAndWhatIsLost) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Adjacent literals are joined into one message, so the line breaks between them are not part of
  // the expected text.
  const Case cases[] = {
      {"<r>\n<a/><b/></r>",
       "no XML declaration: the reader returns this <a> alone, the first child of the root <r> (opened at "
       "1:1), "
       "and drops <r> with everything else in it"},
      {"<r>x</r>",
       "no XML declaration: the reader returns the first child of the root <r>, which has none, so it "
       "returns no "
       "element and drops <r>"},
      {std::string(kDeclaration) + "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
       "&e; names an entity of the document type, which a save does not keep: the reader keeps the reference "
       "as "
       "it stands, and in a saved copy it resolves to nothing"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>",
       "the text declares the encoding ISO-8859-1; the reader keeps its bytes as they stand, and a save "
       "declares "
       "UTF-8 over the same bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VoxPrtXMLChecker checker;
    // Exactly one departure is required, with room for ten, so a second one would be noticed. The
    // assertion also ends the test before index 0 is dereferenced on an empty list.
    ASSERT_EQ(checker.Check(c.text.c_str(), 10), 1);
    EXPECT_EQ(checker.GetDeparture(0)->departureClass, VoxPrtXMLDepartureWarning);
    EXPECT_STREQ(checker.GetDeparture(0)->message, c.message.c_str());
  }
}

// Compares the wording for errors, including how it changes with the text around the markup.
TEST(DocumentCheckerTest, MessagesSayHowTheTextIsRead) {
  struct Case {
    std::string text;
    std::string message;
    // Zero unless a case sets it. Cases set 1 when another departure comes first: "<a/>" before
    // "</XML>" already gives the warning about the missing declaration.
    int index = 0;  // of the departure that carries it
  };
  const std::string d = kDeclaration;
  // The first two cases differ only in what stands before the unmatched end tag. After "text" the
  // message adds that the earlier text is replaced; after a newline and blanks it does not. In the
  // case with a newline inside the version value, the message shows "1?.0", because a message
  // stays on one line.
  const Case cases[] = {
      {d + "<x>\n  <r>text</x></r></x>",
       "end tag </x> does not close <r> (opened at 3:3); read as text, which replaces the text before it"},
      {d + "<x>\n  <r>\n  </x></r></x>", "end tag </x> does not close <r> (opened at 3:3); read as text"},
      {d + "<r/></q>", "end tag </q> matches no open element; read as text"},
      {d + "<r>one<!-- c -->two</x>three</r>",
       "end tag </x> does not close <r> (opened at 2:1); read as text, which replaces the text before it"},
      {d + "<ab></abc>",
       "end tag </abc> closes <ab> (opened at 2:1) by its first 2 bytes; the rest is read as text"},
      {d + "<r><a", "tag <a never closed; the document ends inside it"},
      {d + "<r><a b=\"c>",
       "tag <a never closed; the document ends inside it (its quote at 2:9 is never closed)"},
      {d + "<r>", "the document ends inside <r> (opened at 2:1); its end tag is missing"},
      {d + "<r><!-- a -> b </r>\n</r>",
       "comment never closed ('-->' missing); read as a tag up to the '>' at 2:12 and dropped"},
      {d + "<r><?pi a?</r>",
       "processing instruction <?pi never closed ('?>' missing); read as a start tag <?pi, which opens an "
       "element"},
      {d + "<r><!x>",
       "<!x is not a comment, CDATA section or document type declaration; read as a tag up to the '>' "
       "at 2:7 and dropped"},
      {d + "<r b=1 c=\"2\"/>", "attribute b has no quoted value; it takes the next quoted string"},
      {d + "<r b=1/>", "attribute b has no quoted value; it is dropped"},
      {d + "<r>a < b</r>", "'<' in text starts a tag here"},
      {d + "<r>a < b>c</r>", "end tag </r> closes the tag that '<' at 2:6 started; the rest is read as text",
       1},
      {d + "<r/><c/>", "second top-level element <c> is dropped; the root is <r> (opened at 2:1)"},
      {"<a/>\n</XML>", "end tag </XML> closes the document; the rest is not read", 1},
      {"<?xml version=\"1\n.0\"?><r/>",
       "version '1?.0' in the XML declaration is not 1.x; the reader reads the declaration as a tag all the "
       "same"},
      {"<?xml version=\"1.0\"?><r>&#1;</r>",
       "character reference &#1; names no XML character; the reader keeps it as it stands"},
      {"<?xml version=\"1.0\"?><r a='1'b='2'/>",
       "no blank between the attributes of <r> before b; the reader reads b all the same"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VoxPrtXMLChecker checker;
    // Strictly greater, because the departure at c.index exists only when the count is at least
    // c.index + 1.
    ASSERT_GT(checker.Check(c.text.c_str(), 10), c.index);
    EXPECT_STREQ(checker.GetDeparture(c.index)->message, c.message.c_str());
  }
}

// One checker is used for several runs, so each run must also replace the count, the list and the
// stopped state of the run before.
TEST(DocumentCheckerTest, StopsAfterTheGivenNumber) {
  std::string text = std::string(kDeclaration) + "<r>";
  for (int i = 0; i < 50; ++i) text += "</x>\n";
  text += "</r>";
  VoxPrtXMLChecker checker;
  EXPECT_EQ(checker.Check(text.c_str(), 3), 3);
  EXPECT_EQ(checker.IsStopped(), 1);
  EXPECT_EQ(checker.GetDeparture(2)->line, 4);
  // The index just past the end gives null rather than an older entry.
  EXPECT_EQ(checker.GetDeparture(3), nullptr);
  EXPECT_EQ(checker.Check(text.c_str(), 50), 50);
  EXPECT_EQ(checker.IsStopped(), 0);  // exactly as many as allowed: the end was reached
  // A limit of zero is accepted: nothing is recorded, and the 50 departures of the previous run
  // are gone.
  EXPECT_EQ(checker.Check(text.c_str(), 0), 0);
  EXPECT_EQ(checker.GetCount(), 0);
}

// Separates the two kinds of result: a count from zero upwards for a text, and -1 when a file
// can't be read.
TEST(DocumentCheckerTest, NullAndMissingInputs) {
  VoxPrtXMLChecker checker;
  // Leaves one departure behind, so that the null text on the next line has something to clear.
  EXPECT_EQ(checker.Check((std::string(kDeclaration) + "<r></x></r>").c_str(), 5), 1);
  EXPECT_EQ(checker.Check(nullptr, 5), 0);
  EXPECT_EQ(checker.GetCount(), 0);
  // A null pointer overrides the length given with it.
  EXPECT_EQ(checker.CheckBytes(nullptr, 10, 5), 1);  // the empty text: no root
  EXPECT_STREQ(checker.GetDeparture(0)->kind, "no-root");
  EXPECT_EQ(checker.CheckFile(nullptr, 5), -1);
  EXPECT_EQ(checker.CheckFile("/nonexistent/file.xml", 5), -1);
  // A directory must fail like a missing file, not count as an empty document.
  EXPECT_EQ(checker.CheckFile("/", 5), -1);
  // A negative index gives null, as one past the end does.
  EXPECT_EQ(checker.GetDeparture(-1), nullptr);
}

// Checks that the file entry point works on the file's full length, as CheckBytes does, and does
// not end the text silently at a NUL.
TEST(DocumentCheckerTest, FilesAreCheckedWithTheirNulBytes) {
  const std::string dir = voxtest::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/nul.xml";
  // The 9 is the full length of the literal with its NUL: 3 bytes for <r>, "a", the NUL and 4 for
  // </r>. Without it the string would end after "a".
  const std::string bytes = std::string(kDeclaration) + std::string("<r>a\0</r>", 9);
  // Binary mode writes the bytes unchanged on every platform, which the offset check below relies
  // on.
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  VoxPrtXMLChecker checker;
  EXPECT_EQ(checker.CheckFile(path.c_str(), 10), 2);
  // Both departures share one place: the text ends at the NUL, so the </r> behind it does not
  // close <r>.
  EXPECT_EQ(Departures(checker),
            (std::vector<std::string>{"2:5 error nul-byte", "2:5 error unclosed-element"}));
  EXPECT_EQ(checker.GetDeparture(0)->offset, static_cast<std::int64_t>(sizeof kDeclaration - 1 + 4));
  // The file goes first, because a directory can be removed only when it is empty.
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

// Covers both the copy constructor and assignment: the first must not share a list with its
// source, the second must drop the list it had.
TEST(DocumentCheckerTest, CopiesOwnTheirDepartures) {
  VoxPrtXMLChecker checker;
  checker.Check((std::string(kDeclaration) + "<r/><c/>").c_str(), 5);
  VoxPrtXMLChecker copy(checker);
  // Empties the original's list. If the copy shared it, the copy would lose its departure here.
  checker.Check((std::string(kDeclaration) + "<r/>").c_str(), 5);
  ASSERT_EQ(copy.GetCount(), 1);
  EXPECT_STREQ(copy.GetDeparture(0)->kind, "second-root");
  // Assigning from a checker without departures must replace the one that the copy still holds.
  copy = checker;
  EXPECT_EQ(copy.GetCount(), 0);
}

TEST(DocumentCheckerTest, DeepNestingNeedsNoStack) {
  std::string text = kDeclaration;
  // Deep enough that one call frame per open element would be likely to exhaust an ordinary thread
  // stack.
  constexpr int kDepth = 200000;
  for (int i = 0; i < kDepth; ++i) text += "<a>";
  for (int i = 0; i < kDepth; ++i) text += "</a>";
  VoxPrtXMLChecker checker;
  EXPECT_EQ(checker.Check(text.c_str(), 5), 0);
  // Cuts off the last "</a>", 4 bytes, so only the outermost element stays open and exactly one
  // departure is expected.
  text.resize(text.size() - 4);
  EXPECT_EQ(checker.Check(text.c_str(), 5), 1);
  EXPECT_STREQ(checker.GetDeparture(0)->kind, "unclosed-element");
}

// On texts made of markup bytes in any order: departures come in document order, each line and
// column agrees with its offset, a smaller limit keeps a prefix of the same list, and the text
// and byte entry points agree.
TEST(DocumentCheckerTest, AnyBytesGiveOrderedConsistentDepartures) {
  // Repeating "<", ">" and "/" makes them likelier, so more of the texts form tags. The two bytes
  // of a UTF-8 character are drawn separately and so are often left broken. The letters X, M and L
  // make "</XML>" possible.
  const char alphabet[] = "<<<>>//!?-[]=\"'\n ab\xC3\xA9XML";
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed]() {
    // Unsigned arithmetic wraps at 32 bits, which is defined behaviour and serves as the
    // generator's modulus.
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are dropped. The first
    // call gives 13884438, and 13884438 % 48 is 6, so the first text has 6 bytes.
    return seed >> 8;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Lengths run from 0 to 47, so the empty text is among them.
    const std::size_t length = next() % 48;
    // Subtracting 1 leaves out the literal's terminator. A NUL in the text would end it early for
    // Check but not for CheckBytes, and the comparison below would no longer hold.
    for (std::size_t i = 0; i < length; ++i) text += alphabet[next() % (sizeof alphabet - 1)];
    SCOPED_TRACE(text);
    VoxPrtXMLChecker all;
    // The limit is far above the length of the texts, so this list serves as the complete one for
    // the comparisons below.
    const int count = all.Check(text.c_str(), 1000);
    ASSERT_GE(count, 0);
    std::int64_t previous = 0;
    for (int i = 0; i < count; ++i) {
      const VoxPrtXMLDeparture& departure = *all.GetDeparture(i);
      // Equal offsets are allowed, since several departures can share one place, such as two
      // elements left open at the end.
      ASSERT_GE(departure.offset, previous);
      // An offset equal to the size is valid: it marks the end of the text.
      ASSERT_LE(departure.offset, static_cast<std::int64_t>(text.size()));
      previous = departure.offset;
      const std::string before = text.substr(0, static_cast<std::size_t>(departure.offset));
      const std::size_t lastNewline = before.rfind('\n');
      const long line = 1 + static_cast<long>(std::count(before.begin(), before.end(), '\n'));
      // Columns count bytes, not characters. With "ab\nc" before the departure, the size is 4 and
      // the newline is at index 2, so the column is 2. Without a newline the column is the offset
      // plus 1.
      const long column = static_cast<long>(lastNewline == std::string::npos ? before.size() + 1
                                                                             : before.size() - lastNewline);
      ASSERT_EQ(departure.line, line);
      ASSERT_EQ(departure.column, column);
      ASSERT_NE(std::strlen(departure.message), 0u);
      // Text quoted from the document may contain newlines, but the message must remain a single
      // line.
      ASSERT_EQ(std::strchr(departure.message, '\n'), nullptr);
    }
    VoxPrtXMLChecker bytes;
    ASSERT_EQ(bytes.CheckBytes(text.data(), text.size(), 1000), count);
    // With two or more departures, a limit one below the count is still at least 1 and is certain
    // to cut something off.
    if (count > 1) {
      VoxPrtXMLChecker fewer;
      ASSERT_EQ(fewer.Check(text.c_str(), count - 1), count - 1);
      // One departure was left out, so the run must report that it stopped early.
      ASSERT_EQ(fewer.IsStopped(), 1);
      for (int i = 0; i < count - 1; ++i) {
        // Matching messages index by index shows that the limit only shortens the list and does
        // not change which departures come first or how they are worded.
        ASSERT_STREQ(fewer.GetDeparture(i)->message, all.GetDeparture(i)->message);
        ASSERT_STREQ(fewer.GetDeparture(i)->message, bytes.GetDeparture(i)->message);
      }
    }
  }
}

}  // namespace
