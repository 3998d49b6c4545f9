// Very deep trees load, save and free without exhausting the stack.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ElementRecord.h"
#include "TestSupport.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define VOXPRT_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOXPRT_TEST_SANITIZED 1
#endif
#endif

#ifdef VOXPRT_TEST_SANITIZED
constexpr int kDepth = 200000;  // deep enough to overflow a recursive walk, quick under ASan
#else
constexpr int kDepth = 1000000;
#endif

std::string Repeat(const char* piece, int times) {
  std::string out;
  out.reserve(static_cast<std::size_t>(times) * std::char_traits<char>::length(piece));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Elements on the first-child chain below node, node included.
int ChainDepth(const VoxPrtXMLNode& node) {
  int depth = 0;
  for (const VoxPrtLXMLNode* record = node.GetRecord(); record; record = record->firstNode) ++depth;
  return depth;
}

// Counts bytes without keeping them.
class CountingStream : public VoxPrtXMLStream {
 public:
  int Read(char*, int) override { return 0; }
  int Write(const char*, int length) override {
    bytes += length;
    ++calls;
    return length;
  }
  long long bytes = 0;
  long long calls = 0;
};

class Depth : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = voxtest::MakeTempDir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    std::remove((dir + "/deep.xml").c_str());
    rmdir(dir.c_str());
  }
  // Saves node, loads it back and checks the depth survives.
  void SaveAndLoad(const VoxPrtXMLNode& node, int depth) {
    const std::string path = dir + "/deep.xml";
    ASSERT_EQ(node.SaveToFile(path.c_str()), 0);
    VoxPrtXMLNode loaded = parser.LoadFromFile(path.c_str());
    EXPECT_EQ(ChainDepth(loaded), depth);
  }

  VoxPrtXMLParser parser;
  std::string dir;
};

TEST_F(Depth, ClosedNestingLoadsWritesAndFrees) {
  const std::string text = "<r>" + Repeat("<a>", kDepth) + Repeat("</a>", kDepth) + "</r>";
  VoxPrtXMLNode top = parser.BuildFromBuffer(text.c_str());
  ASSERT_EQ(ChainDepth(top), kDepth);
  CountingStream stream;
  top.Stream(stream);
  // Per element: "<", "a", ">\n", the empty content, "</", "a", ">\n"; the
  // innermost is "<", "a", "/>\n"; an empty tail for all but the outermost.
  EXPECT_EQ(stream.calls, 8LL * kDepth - 5);
  EXPECT_EQ(stream.bytes, 9LL * kDepth - 4);
  SaveAndLoad(top, kDepth);
}

TEST_F(Depth, UnclosedNestingLoadsWritesAndFrees) {
  const std::string text = "<r>" + Repeat("<a k=\"v\">", kDepth);
  VoxPrtXMLNode top = parser.BuildFromBuffer(text.c_str());
  ASSERT_EQ(ChainDepth(top), kDepth);
  CountingStream stream;
  top.Stream(stream);
  EXPECT_GT(stream.bytes, 0);
  SaveAndLoad(top, kDepth);
}

TEST_F(Depth, BuiltChainsWriteAndFree) {
  VoxPrtXMLNode top("a");
  VoxPrtXMLNode last = top;
  for (int i = 1; i < kDepth; ++i) {
    VoxPrtXMLNode next("a");
    last.AddNode(next);
    last = next;
  }
  ASSERT_EQ(ChainDepth(top), kDepth);
  SaveAndLoad(top, kDepth);
}

}  // namespace
