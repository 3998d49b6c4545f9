// Text2Attribute and Attribute2Text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

using voxtest::Repeat;

struct Conversion {
  std::string input;
  std::string expected;
};

// The conversion changes the string in place and returns 0 on success. The result is copied out as
// a std::string, because the converted object ends with this call.
std::string ToAttribute(const std::string& text) {
  VoxUnicodeString s(text.c_str());
  EXPECT_EQ(VoxPrtXMLParser::Text2Attribute(s), 0);
  return s.CastToCharPtr();
}

std::string ToText(const std::string& text) {
  VoxUnicodeString s(text.c_str());
  EXPECT_EQ(VoxPrtXMLParser::Attribute2Text(s), 0);
  return s.CastToCharPtr();
}

TEST(EntityConversion, Text2AttributeEscapesQuoteAndAmpersandOnly) {
  // An ampersand is escaped even where it already starts an entity, so "&amp;" grows to
  // "&amp;amp;". The boundary cases add the 6 bytes of "&quot;" to 505 or 506 others.
  const std::vector<Conversion> cases = {
      {"a\"b&c", "a&quot;b&amp;c"},
      {"&amp;", "&amp;amp;"},
      {"<x> 'y'", "<x> 'y'"},
      {"", ""},
      {"\"", "&quot;"},
      {"&&", "&amp;&amp;"},
      // Results on both sides of the 512-byte stack buffer.
      {Repeat("x", 505) + "\"", Repeat("x", 505) + "&quot;"},  // 511 bytes
      {Repeat("x", 506) + "\"", Repeat("x", 506) + "&quot;"},  // 512 bytes
      {Repeat("\"", 600), Repeat("&quot;", 600)},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    EXPECT_EQ(ToAttribute(c.input), c.expected);
  }
}

TEST(EntityConversion, Attribute2TextUndoesTheTwoEntitiesInOnePass) {
  // Replaced text is not scanned again: "&amp;quot;" becomes "&quot;", not a quote. An entity
  // without its semicolon, or any other entity such as "&lt;", stays as it is.
  const std::vector<Conversion> cases = {
      {"a&quot;b&amp;c", "a\"b&c"},
      {"&lt;x&gt;", "&lt;x&gt;"},
      {"&&amp;", "&&"},
      {"&amp;quot;", "&quot;"},
      {"&quot", "&quot"},
      {"&amp", "&amp"},
      {"x&", "x&"},
      {"&quot;&amp;&", "\"&&"},
      {"", ""},
      {"plain", "plain"},
      // Sources on both sides of the 512-byte stack buffer.
      {Repeat("x", 506) + "&amp;", Repeat("x", 506) + "&"},  // 511 bytes
      {Repeat("x", 507) + "&amp;", Repeat("x", 507) + "&"},  // 512 bytes
      {Repeat("&quot;", 600), Repeat("\"", 600)},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    EXPECT_EQ(ToText(c.input), c.expected);
  }
}

TEST(EntityConversion, TheTwoAreInverse) {
  const std::vector<std::string> texts = {"a\"b&c",   "&amp;", "&quot;&",
                                          "\"\"&&\"", "none",  Repeat("&\"x", 300)};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    // This holds in this order only: "x&" taken as an attribute stays "x&" as text, then comes
    // back as "x&amp;".
    EXPECT_EQ(ToText(ToAttribute(text)), text);
  }
}

}  // namespace
