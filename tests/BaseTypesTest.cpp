// The base string, list and message types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "VoxList.h"
#include "VoxMsgCatalog.h"
#include "VoxString.h"
#include "VoxUnicodeString.h"

// Checks the observable behaviour of the base types through small tests that share no state, so
// they can run in any order. Strings are built, joined and searched, with a null pointer counting
// as empty text; tables drive the search offsets and the UTF-16 conversion. The list test covers
// one-based access and copying, and the catalog test covers a known key and a missing one that
// falls back to the caller's text.
TEST(VoxStringTest, ConstructsAssignsAndAppends) {
  VoxString empty;
  EXPECT_STREQ("", empty);
  VoxString fromNull(static_cast<const char*>(nullptr));
  EXPECT_EQ(0, fromNull.length());
  VoxString text("abc");
  VoxString copy(text);
  copy += "de";
  copy += VoxString("f");
  EXPECT_STREQ("abcdef", copy);
  EXPECT_STREQ("abc", text);
  text = "xyz";
  EXPECT_TRUE(text == "xyz");
  EXPECT_TRUE(text == VoxString("xyz"));
  EXPECT_FALSE(text == "xy");
  EXPECT_EQ(3, text.length());
}

TEST(VoxStringTest, SubStringAndFindPosition) {
  VoxString text("a, b, c");
  // SubString takes a zero-based start and a length. In "a, b, c" index 3 is b; a length of 10
  // from index 6 is cut at the end, and a start past the end gives an empty string.
  EXPECT_STREQ("b", text.SubString(3, 1));
  EXPECT_STREQ("c", text.SubString(6, 10));
  EXPECT_STREQ("", text.SubString(20, 1));
  struct Case {
    const char* what;
    // The search includes this index: from 2 the next ", " is at 4, while from 7, the length of
    // the text, nothing is left and the result is -1.
    int from;
    int expected;
  } cases[] = {{", ", 0, 1}, {", ", 2, 4}, {", ", 5, -1}, {"a", 0, 0}, {"c", 7, -1}, {"zz", 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, text.FindPosition(c.what, c.from));
  }
}

TEST(VoxUnicodeStringTest, NumbersConcatenationAndBytes) {
  VoxUnicodeString number;
  number.BuildFromNum(-3, "%d");
  EXPECT_STREQ("-3", number.CastToCharPtr());
  number.BuildFromNum(0.5, "%g");
  EXPECT_STREQ("0.5", static_cast<const char*>(number));
  VoxUnicodeString joined = VoxUnicodeString("ab") + "cd" + VoxUnicodeString("ef");
  EXPECT_STREQ("abcdef", joined.CastToCharPtr());
  EXPECT_STREQ("", VoxUnicodeString(static_cast<const char*>(nullptr)).CastToCharPtr());
  EXPECT_STREQ("ab", VoxUnicodeString("abcdef", 2).CastToCharPtr());
}

TEST(VoxUnicodeStringTest, BuildFromWCharConvertsUtf16ToUtf8) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"Service Pack 1", "Service Pack 1"},
      {u"\u00e9", "\xc3\xa9"},
      {u"\u20ac", "\xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},                   // a surrogate pair
      {std::u16string(1, char16_t(0xD800)), "\xef\xbf\xbd"},  // a lone surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    // Starts with other contents so that each case, above all the empty one, also shows that the
    // conversion replaces the text and does not append.
    VoxUnicodeString text("old");
    text.BuildFromWChar(c.in.c_str());
    EXPECT_EQ(c.out, std::string(text.CastToCharPtr()));
  }
}

TEST(VoxListTest, CountsFromOneAndRemoves) {
  VoxListValVoxString list;
  list.Append("a");
  list.Append("b");
  list.Append("c");
  ASSERT_EQ(3, list.Size());
  EXPECT_STREQ("a", list[1]);
  EXPECT_STREQ("c", list[3]);
  EXPECT_STREQ("", list[0]);  // outside the range reads empty
  EXPECT_STREQ("", list[4]);
  // Later elements move down: "c" goes from position 3 to 2.
  list.RemovePosition(2);
  ASSERT_EQ(2, list.Size());
  EXPECT_STREQ("c", list[2]);
  // Copied before RemoveAll, so the copy must keep its own two elements.
  VoxListValVoxString copy(list);
  list.RemoveAll(VoxCollec::MemoryHandling(1));
  EXPECT_EQ(0, list.Size());
  EXPECT_EQ(2, copy.Size());
}

TEST(VoxMsgCatalogTest, KnownMessageAndFallback) {
  // The fallback is null here, so the text has to come from the catalog; it must contain the build
  // level and stay on one line.
  VoxUnicodeString message =
      VoxMsgCatalog::BuildMessage("Ulmar", "Copyright.5", nullptr, 0, VoxUnicodeString(nullptr));
  EXPECT_NE(nullptr, std::strstr(message.CastToCharPtr(), VoxGetBuildLevel()));
  EXPECT_EQ(nullptr, std::strchr(message.CastToCharPtr(), '\n'));
  VoxUnicodeString missing =
      VoxMsgCatalog::BuildMessage("Ulmar", "No.Such.Key", nullptr, 0, VoxUnicodeString("fallback"));
  EXPECT_STREQ("fallback", missing.CastToCharPtr());
  EXPECT_GT(std::strlen(VoxGetBuildLevel()), 0u);
}
