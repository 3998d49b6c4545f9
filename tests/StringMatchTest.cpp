// VoxStringMatch: the documented cases and each rule of the match, in one table.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "VoxPrtXMLFunctions.h"

namespace {

struct MatchCase {
  const char* text;
  const char* pattern;
  int result;
};

std::string Show(const char* s) { return s ? "'" + std::string(s) + "'" : "<null>"; }

TEST(StringMatch, TextAgainstPattern) {
  const MatchCase cases[] = {
      // The documented cases.
      {"abc", "*", 1},
      {"", "*", 1},
      {"", "", 1},
      {"abc", "", 0},
      {"abc", "**", 0},
      {"**", "**", 1},
      {"abc", "ABC", 0},
      {"abc", "a?c", 0},
      {"abc", "a*", 1},
      {"bac", "a*", 0},
      {"bca", "*a", 1},
      {"bac", "*a*", 1},
      {"axbxc", "a*b*c", 1},
      {"acb", "a*b*c", 0},
      {"ab", "a**b", 1},
      {"xbyaz", "*a*b*", 0},
      {"aba", "a", 1},
      {"abc", "a", 0},
      {"a", "a*a", 1},
      {"ab", "ab*ab", 1},
      {"", "a*", 0},
      {"", "*a", 0},
      // Rule 2: equal texts match, which is the only way to ask for a "*".
      {"a*b", "a*b", 1},
      {"*", "*", 1},
      {"***", "***", 1},
      {"x", "***", 0},
      // '?' and every other byte stand for themselves.
      {"a?c", "a?c", 1},
      {"a?c", "a?*", 1},
      {"\xe9t\xe9", "\xe9*", 1},
      {"\xe9t\xe9", "\xc9*", 0},
      // Rule 4: the text must begin with the first piece.
      {"abc", "abc*", 1},
      {"ab", "abc*", 0},
      {"xabc", "abc*", 0},
      {"abcdef", "ab*ef", 1},
      // Rule 5: the text must end with the last piece; a longer last piece
      // fails in the search.
      {"abcx", "*abc", 0},
      {"ab", "*abc", 0},
      {"ab", "abc", 0},
      {"abcd", "a*bc", 0},
      // Rule 6: pieces are searched in order, each from where the previous
      // one begins, so they may share bytes of the text.
      {"ab", "a*b*b", 1},
      {"aXa", "a*a", 1},
      {"abab", "ab*ab", 1},
      {"aab", "a*ab", 1},
      {"ba", "*a*b*", 0},
      {"xaybz", "*a*b*", 1},
      {"xyz", "*q*", 0},
      {"abcabc", "*c*a*", 1},
      // Without a star the pattern matches a text that begins and ends with it.
      {"abab", "ab", 1},
      {"aXa", "a", 1},
      {"aXa", "aXaa", 0},
      // Null strings are the empty string.
      {nullptr, nullptr, 1},
      {nullptr, "*", 1},
      {nullptr, "a", 0},
      {"abc", nullptr, 0},
      {"", nullptr, 1},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(Show(c.text) + " against " + Show(c.pattern));
    EXPECT_EQ(VoxStringMatch(c.text, c.pattern), c.result);
  }
}

// The rules of the match written out as directly as possible, over
// std::string: the model the library's single-pass match must agree with.
int ModelMatch(const std::string& text, const std::string& pattern) {
  if (pattern == "*" || text == pattern) return 1;
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : pattern) {
    if (c != '*') {
      piece += c;
    } else if (!piece.empty()) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  if (pieces.empty()) return 0;
  if (pattern.front() != '*' && text.compare(0, pieces.front().size(), pieces.front()) != 0) return 0;
  const std::string& last = pieces.back();
  if (pattern.back() != '*' && last.size() <= text.size() &&
      text.compare(text.size() - last.size(), last.size(), last) != 0) {
    return 0;
  }
  std::size_t position = 0;
  for (const std::string& each : pieces) {
    position = position < text.size() ? text.find(each, position) : std::string::npos;
    if (position == std::string::npos) return 0;
  }
  return 1;
}

TEST(StringMatch, AgreesWithTheRulesOnRandomShortInputs) {
  std::mt19937 random(20261225);
  const char alphabet[] = "ab*";
  auto word = [&](int maxLength, int letters) {
    std::string s(random() % static_cast<unsigned>(maxLength + 1), 'a');
    for (char& c : s) c = alphabet[random() % static_cast<unsigned>(letters)];
    return s;
  };
  for (int round = 0; round < 200000; ++round) {
    const std::string text = word(8, round % 4 == 0 ? 3 : 2);
    const std::string pattern = word(7, 3);
    SCOPED_TRACE("'" + text + "' against '" + pattern + "'");
    ASSERT_EQ(VoxStringMatch(text.c_str(), pattern.c_str()), ModelMatch(text, pattern));
  }
}

TEST(StringMatch, LongPatternOverLongText) {
  std::string text;
  std::string pattern = "*";
  for (int i = 0; i < 2000; ++i) {
    text += "k" + std::to_string(i) + ";";
    if (i % 100 == 0) pattern += "k" + std::to_string(i) + ";*";
  }
  EXPECT_EQ(VoxStringMatch(text.c_str(), pattern.c_str()), 1);
  // The same pieces out of order do not match.
  EXPECT_EQ(VoxStringMatch(text.c_str(), ("*k1900;*" + pattern).c_str()), 0);
}

}  // namespace
