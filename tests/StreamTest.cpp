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
  const std::vector<std::pair<int, std::string>> cases = {
      {123, "123"}, {-5, "-5"}, {0, "0"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    RecordingStream stream;
    stream << c.first;
    EXPECT_EQ(stream.calls, std::vector<std::string>{c.second});
  }
}

TEST(Stream, StringsAreOneCallEvenWhenEmpty) {
  RecordingStream stream;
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
  EXPECT_EQ(out.str(), std::string("ab\0cd42", 7));
  char buffer[4];
  EXPECT_EQ(stream.Read(buffer, 4), 0);
}

}  // namespace
