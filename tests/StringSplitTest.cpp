// VoxSplitString: the four forms, driven by one table of calls.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "VoxPrtXMLFunctions.h"

namespace {

enum class Form { kDefault, kSeparator, kSeparatorCount, kFixed };

struct SplitCase {
  Form form;
  const char* text;
  const char* separator;  // three- and four-argument forms
  int count;              // four-argument and fixed-count forms
  std::vector<std::string> entries;
  int result;
};

std::string Describe(const SplitCase& c) {
  static const char* const kForms[] = {"default", "separator", "separator+count", "fixed"};
  std::string text = std::string(kForms[static_cast<int>(c.form)]) + " on '" + (c.text ? c.text : "<null>") + "'";
  if (c.form == Form::kSeparator || c.form == Form::kSeparatorCount)
    text += std::string(" sep '") + (c.separator ? c.separator : "<null>") + "'";
  if (c.form == Form::kSeparatorCount || c.form == Form::kFixed) text += " count " + std::to_string(c.count);
  return text;
}

int Split(const SplitCase& c, VoxListValVoxString& list) {
  switch (c.form) {
    case Form::kDefault: return VoxSplitString(c.text, list);
    case Form::kSeparator: return VoxSplitString(c.text, list, c.separator);
    case Form::kSeparatorCount: return VoxSplitString(c.text, list, c.separator, c.count);
    case Form::kFixed: return VoxSplitString(c.text, list, c.count);
  }
  return -1;
}

std::vector<std::string> Entries(const VoxListValVoxString& list) {
  std::vector<std::string> entries;
  for (int i = 1; i <= list.Size(); ++i) entries.emplace_back(list[i].c_str());
  return entries;
}

TEST(StringSplit, CallsGiveTheirEntriesAndResult) {
  const SplitCase cases[] = {
      // The documented cases (separator " " unless named).
      {Form::kSeparator, "a b  c", " ", 0, {"a", "b", "c"}, 3},
      {Form::kSeparator, " a ", " ", 0, {"a"}, 1},
      {Form::kSeparator, "", " ", 0, {}, 0},
      {Form::kSeparator, "x, y, z", ", ", 0, {"x", "y", "z"}, 3},
      {Form::kSeparatorCount, "x, y, z", ", ", 5, {"x", "y", "z"}, 3},
      {Form::kSeparatorCount, "a b c d", " ", 3, {"a", "b", "c d"}, 3},
      {Form::kSeparatorCount, "a  b c", " ", 3, {"a", "b c"}, 2},
      {Form::kSeparatorCount, "a b", " ", 0, {"a b"}, 1},
      {Form::kSeparatorCount, "a b", " ", 1, {"a b"}, 1},
      {Form::kFixed, "a b", nullptr, 4, {"a", "b", "", ""}, 4},
      {Form::kFixed, "a b c d e", nullptr, 2, {"a", "b c d e"}, 2},
      {Form::kFixed, "a b", nullptr, 0, {"a b"}, 0},
      // The default separator is one blank, matched whole.
      {Form::kDefault, "  one two\tthree  ", nullptr, 0, {"one", "two\tthree"}, 2},
      {Form::kDefault, "", nullptr, 0, {}, 0},
      // A separator is a whole string, not a set of characters.
      {Form::kSeparator, "a-b+c-+d", "-+", 0, {"a-b+c", "d"}, 2},
      {Form::kSeparator, "-+-+", "-+", 0, {}, 0},
      // After a match the search resumes past the whole separator.
      {Form::kSeparator, "aaa", "aa", 0, {"a"}, 1},
      {Form::kSeparator, "xaaaay", "aa", 0, {"x", "y"}, 2},
      {Form::kSeparator, "abc", "abcd", 0, {"abc"}, 1},
      {Form::kSeparator, "abc", "abc", 0, {}, 0},
      // Four-argument form: a limit larger than the pieces, negative counts,
      // and the rest keeps its leading separator when two of them touch.
      {Form::kSeparatorCount, "a b c", " ", 2, {"a", "b c"}, 2},
      {Form::kSeparatorCount, "a b c", " ", -3, {"a b c"}, 1},
      {Form::kSeparatorCount, "a   b", " ", 3, {"a", " b"}, 2},
      {Form::kSeparatorCount, "", " ", 3, {}, 0},
      {Form::kSeparatorCount, " ", " ", 1, {" "}, 1},
      // Fixed-count form: padding an empty text, and a negative count.
      {Form::kFixed, "", nullptr, 3, {"", "", ""}, 3},
      {Form::kFixed, "a b", nullptr, -2, {"a b"}, -2},
      // An empty separator never matches: the whole text is one piece.
      {Form::kSeparator, "a b", "", 0, {"a b"}, 1},
      {Form::kSeparator, "", "", 0, {}, 0},
      {Form::kSeparatorCount, "a b", "", 5, {"a b"}, 1},
      // Null strings are the empty string.
      {Form::kSeparator, nullptr, " ", 0, {}, 0},
      {Form::kSeparator, "a b", nullptr, 0, {"a b"}, 1},
      {Form::kSeparatorCount, nullptr, nullptr, 4, {}, 0},
      {Form::kDefault, nullptr, nullptr, 0, {}, 0},
      {Form::kFixed, nullptr, nullptr, 2, {"", ""}, 2},
      // Bytes of 128 and above are ordinary bytes.
      {Form::kSeparator, "\xe9t\xe9\xff\xe9", "\xff", 0, {"\xe9t\xe9", "\xe9"}, 2},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(Describe(c));
    VoxListValVoxString list;
    list.Append("left over");
    list.Append("from before");
    EXPECT_EQ(Split(c, list), c.result);
    EXPECT_EQ(Entries(list), c.entries);
  }
}

TEST(StringSplit, ListIsReusedAcrossSplits) {
  VoxListValVoxString list;
  EXPECT_EQ(VoxSplitString("a b c d", list), 4);
  EXPECT_EQ(VoxSplitString("e", list), 1);
  EXPECT_EQ(Entries(list), std::vector<std::string>{"e"});
  EXPECT_EQ(VoxSplitString("", list, 2), 2);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"", ""}));
}

// The splitting rules written out over std::string, as the model the
// library's single pass must agree with (limit 0: no limit).
std::vector<std::string> ModelSplit(const std::string& text, const std::string& separator, bool limited,
                                    int count) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  if (!separator.empty()) {
    for (int used = 1; !limited || used < count; ++used) {
      const std::size_t found = start < text.size() ? text.find(separator, start) : std::string::npos;
      if (found == std::string::npos) break;
      if (found > start) pieces.push_back(text.substr(start, found - start));
      start = found + separator.size();
    }
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

TEST(StringSplit, AgreesWithTheRulesOnRandomShortInputs) {
  std::mt19937 random(20261225);
  auto word = [&](int maxLength) {
    std::string s(random() % static_cast<unsigned>(maxLength + 1), 'a');
    for (char& c : s) c = "ab "[random() % 3];
    return s;
  };
  VoxListValVoxString list;
  for (int round = 0; round < 100000; ++round) {
    const std::string text = word(10);
    const std::string separator = word(3);
    const int count = static_cast<int>(random() % 5);
    SCOPED_TRACE("'" + text + "' at '" + separator + "' count " + std::to_string(count));
    const std::vector<std::string> whole = ModelSplit(text, separator, false, 0);
    ASSERT_EQ(VoxSplitString(text.c_str(), list, separator.c_str()), static_cast<int>(whole.size()));
    ASSERT_EQ(Entries(list), whole);
    const std::vector<std::string> limited = ModelSplit(text, separator, true, count);
    ASSERT_EQ(VoxSplitString(text.c_str(), list, separator.c_str(), count), static_cast<int>(limited.size()));
    ASSERT_EQ(Entries(list), limited);
  }
}

TEST(StringSplit, LongTextSplitsIntoEveryPiece) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "w" + std::to_string(i) + ", ";
  VoxListValVoxString list;
  ASSERT_EQ(VoxSplitString(text.c_str(), list, ", "), 5000);
  EXPECT_STREQ(list[1].c_str(), "w0");
  EXPECT_STREQ(list[5000].c_str(), "w4999");
  // The limited form keeps the rest whole, separators included.
  ASSERT_EQ(VoxSplitString(text.c_str(), list, ", ", 3), 3);
  EXPECT_STREQ(list[2].c_str(), "w1");
  EXPECT_EQ(std::string(list[3].c_str()), text.substr(8));
}

}  // namespace
