// VoxPrtXMLStream's operators and the library's file-backed sink.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "FileStream.h"
#include "TestSupport.h"

namespace {

using voxtest::RecordingStream;

TEST(Stream, NumbersAreOneCallOfTheirDigits) {
  // INT_MIN is the edge case: its magnitude, 2147483648, does not fit in an int, so plain negation
  // before taking digits would overflow.
  const std::vector<std::pair<int, std::string>> cases = {
      {123, "123"}, {-5, "-5"}, {0, "0"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    RecordingStream stream;
    stream << c.first;
    // Comparing the whole vector checks the split as well as the text: "-" followed by "5" would
    // fail for -5.
    EXPECT_EQ(stream.calls, std::vector<std::string>{c.second});
  }
}

TEST(Stream, StringsAreOneCallEvenWhenEmpty) {
  RecordingStream stream;
  // The cast gives the null pointer the string type; null must then arrive as an empty write, not
  // be skipped.
  stream << "abc"
         << "" << static_cast<const char*>(nullptr);
  EXPECT_EQ(stream.calls, (std::vector<std::string>{"abc", "", ""}));
}

TEST(FileStream, WritesExactlyTheBytesGiven) {
  std::ostringstream out;
  VoxPrtXMLFileStream stream(&out);
  EXPECT_EQ(stream.Write("ab\0cd", 5), 5);
  EXPECT_EQ(stream.Write("zz", 0), 0);
  stream << 42;
  stream.Flush();
  // The explicit length 7 (5 bytes plus "42") keeps the expected text from ending at the embedded
  // NUL.
  EXPECT_EQ(out.str(), std::string("ab\0cd42", 7));
  char buffer[4];
  EXPECT_EQ(stream.Read(buffer, 4), 0);
}

TEST(FileStream, GatheredBlocksKeepTheOrderOfAllSizes) {
  // Small writes are gathered; one longer than the block goes straight
  // through after what was gathered before it.
  std::ostringstream out;
  std::string expected;
  {
    VoxPrtXMLFileStream stream(&out);
    const std::string big(200 * 1024, 'b');
    const std::string middle(40 * 1024, 'm');
    for (int round = 0; round < 3; ++round) {
      // 5000 writes of 3 bytes gather 15,000 bytes before the larger ones; later rounds check
      // small writes following a big one.
      for (int i = 0; i < 5000; ++i) {
        stream.Write("<x>", 3);
        expected += "<x>";
      }
      stream.Write(middle.data(), static_cast<int>(middle.size()));
      stream.Write(big.data(), static_cast<int>(big.size()));
      expected += middle + big;
    }
    stream.Flush();
  }
  EXPECT_EQ(out.str(), expected);
}

}  // namespace
