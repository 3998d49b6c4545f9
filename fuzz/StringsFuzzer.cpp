// fuzz_strings: VoxStringMatch and every VoxSplitString form against direct
// implementations of their rules, and the entity conversion round trip.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "VoxPrtXML.h"

namespace {

using voxfuzz::Check;
using Pieces = std::vector<std::string>;

// As a limit this lets Split consume more separators than the texts here hold, so the whole text
// is split.
constexpr int kNoLimit = INT_MAX;

// Splits at whole-string separators, consuming at most limit - 1 of them;
// empty pieces are not stored.
Pieces Split(const std::string& text, const std::string& separator, int limit) {
  Pieces pieces;
  // An empty separator is found at every position without moving start, so the loop below would
  // spin up to the limit. The text counts as one piece instead, whatever the limit.
  if (separator.empty()) {
    if (!text.empty()) pieces.push_back(text);
    return pieces;
  }
  std::size_t start = 0;
  // used starts at 1, so a limit of 3 consumes at most two separators: "a b c d" gives "a", "b"
  // and "c d". A limit of 1, 0 or less consumes none and leaves the text whole.
  for (int used = 1; used < limit; ++used) {
    const std::size_t found = text.find(separator, start);
    if (found == std::string::npos) break;
    // An empty piece is dropped, but its separator still counts against the limit: " a b" at limit
    // 2 gives the single piece "a b".
    if (found > start) pieces.push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

int Match(const std::string& text, const std::string& pattern) {
  // Equality is tested first, so a text that itself contains stars still matches itself.
  if (pattern == "*" || text == pattern) return 1;
  const Pieces pieces = Split(pattern, "*", kNoLimit);
  // Only an empty pattern or a run of stars has no pieces, so "**" matches no text but "**".
  if (pieces.empty()) return 0;
  if (pattern.front() != '*' && text.compare(0, pieces.front().size(), pieces.front()) != 0) return 0;
  // A last piece longer than the text is not compared, since the subtraction would wrap; the
  // search below cannot find it and returns 0.
  if (pattern.back() != '*' && pieces.back().size() <= text.size() &&
      text.compare(text.size() - pieces.back().size(), pieces.back().size(), pieces.back()) != 0) {
    return 0;
  }
  std::size_t from = 0;
  for (const std::string& piece : pieces) {
    // The next search starts at the first character of the piece just found, not behind it, so
    // pieces may overlap: "a*a" matches "a".
    from = text.find(piece, from);
    if (from == std::string::npos) return 0;
  }
  return 1;
}

Pieces FromList(const VoxListValVoxString& list) {
  Pieces pieces;
  // The list counts from 1.
  for (int i = 1; i <= list.Size(); ++i) pieces.emplace_back(static_cast<const char*>(list[i]));
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int count = input.ConsumeIntegralInRange(-2, 12);
  const std::string separator = input.ConsumeRandomLengthString(4);
  const std::string pattern = input.ConsumeRandomLengthString(24);
  const std::string text = input.ConsumeRemainingBytesAsString();
  // The functions take C strings: the texts end at their first NUL.
  const std::string t = text.c_str();
  const std::string s = separator.c_str();
  const std::string p = pattern.c_str();

  Check(VoxStringMatch(t.c_str(), p.c_str()) == Match(t, p), "VoxStringMatch");
  Check(VoxStringMatch(t.c_str(), t.c_str()) == 1, "a text does not match itself");

  VoxListValVoxString list;
  // An entry from before the first split shows that a split replaces the list's contents instead
  // of adding to them.
  list.Append("left over");
  Check(VoxSplitString(t.c_str(), list) == static_cast<int>(Split(t, " ", kNoLimit).size()), "split result");
  Check(FromList(list) == Split(t, " ", kNoLimit), "split with the default separator");
  Check(VoxSplitString(t.c_str(), list, s.c_str()) == static_cast<int>(Split(t, s, kNoLimit).size()),
        "split result with a separator");
  Check(FromList(list) == Split(t, s, kNoLimit), "split with a separator");
  const Pieces limited = Split(t, s, count);
  Check(VoxSplitString(t.c_str(), list, s.c_str(), count) == static_cast<int>(limited.size()),
        "split result with a count");
  Check(FromList(list) == limited, "split with a separator and a count");
  // Short results are padded with empty fields: "a b" at count 3 gives "a", "b" and "". At 0 or
  // less nothing is padded and the text stays one piece, yet the call must still return count
  // itself.
  Pieces fields = Split(t, " ", count);
  while (static_cast<int>(fields.size()) < count) fields.emplace_back();
  Check(VoxSplitString(t.c_str(), list, count) == count, "fixed split result");
  Check(FromList(list) == fields, "split into fields");

  VoxUnicodeString converted(t.c_str());
  Check(VoxPrtXMLParser::Text2Attribute(converted) == 0, "Text2Attribute result");
  const std::string attribute = converted.CastToCharPtr();
  Check(attribute.find('"') == std::string::npos, "Text2Attribute left a double quote");
  Check(VoxPrtXMLParser::Attribute2Text(converted) == 0, "Attribute2Text result");
  Check(t == converted.CastToCharPtr(), "Attribute2Text(Text2Attribute(x)) != x");
  VoxUnicodeString raw(p.c_str());
  VoxPrtXMLParser::Attribute2Text(raw);  // any text, entities or not
  return 0;
}
