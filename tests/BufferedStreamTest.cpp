// VoxPrtXMLBufferedStream: the bytes and the blocks its target receives.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "AllocationFailure.h"
#include "TestSupport.h"

namespace {

using voxtest::RecordingStream;

// The element text is (the reader gives the first child of the document
// element).
VoxPrtXMLNode Parse(const char* text) {
  VoxPrtXMLParser parser;
  return parser.BuildFromBuffer(("<document>" + std::string(text) + "</document>").c_str());
}

// Every call but the last passes exactly one block; the last passes what
// was left (never an empty call).
void ExpectWholeBlocks(const RecordingStream& target, int blockSize) {
  for (std::size_t i = 0; i < target.calls.size(); ++i) {
    SCOPED_TRACE(i);
    const int length = static_cast<int>(target.calls[i].size());
    if (i + 1 < target.calls.size()) {
      EXPECT_EQ(length, blockSize);
    } else {
      EXPECT_GT(length, 0);
      EXPECT_LE(length, blockSize);
    }
  }
}

const char* const kDocuments[] = {
    "<a/>",
    "<a b=\"1\" c='x\"y'>text<b/>tail<c d=\"\">more</c>end</a>",
    "<r>\n  <item id=\"1\">one</item>\n  <item id=\"2\"><![CDATA[<raw>]]></item>\n</r>",
    "<r><!-- dropped -->kept<?pi x?>joined<e a=\"&amp;\"/></r>",
    "<deep><d><d><d><d><d><d><d>x</d></d></d></d></d></d></d></deep>",
};

TEST(BufferedStream, StreamWritesTheBytesOfThePlainStreamInWholeBlocks) {
  for (const char* document : kDocuments) {
    const VoxPrtXMLNode node = Parse(document);
    ASSERT_FALSE(node.IsNull());
    RecordingStream plain;
    ASSERT_EQ(node.Stream(plain), 0);
    for (int blockSize : {1, 2, 3, 7, 16, 64, 4096, VoxPrtXMLBufferedStream::kDefaultBlockSize}) {
      SCOPED_TRACE(std::string(document) + " in blocks of " + std::to_string(blockSize));
      RecordingStream target;
      {
        VoxPrtXMLBufferedStream buffered(target, blockSize);
        EXPECT_EQ(node.Stream(buffered), 0);
      }
      EXPECT_EQ(target.Text(), plain.Text());
      ExpectWholeBlocks(target, blockSize);
    }
  }
}

TEST(BufferedStream, PiecesOfEverySizeAgainstTheBlock) {
  // Block of 4: the calls the target receives for each sequence of pieces.
  struct Case {
    std::vector<int> pieces;
    std::vector<int> passed;  // before the final Flush
    std::vector<int> flushed;
  };
  const std::vector<Case> cases = {
      {{1, 1, 1}, {}, {3}},
      {{4}, {}, {4}},              // a full block waits for the next byte or Flush
      {{2, 2}, {}, {4}},
      {{4, 1}, {4}, {4, 1}},
      {{3, 3}, {4}, {4, 2}},
      {{9}, {4, 4}, {4, 4, 1}},    // larger than the block
      {{12}, {4, 4, 4}, {}},       // an exact multiple
      {{1, 8}, {4, 4}, {4, 4, 1}}, // fills the rest, passes whole blocks, gathers one
      {{0, 0, 2, 0}, {}, {2}},     // zero-length pieces are not passed
  };
  for (const Case& c : cases) {
    std::string trace;
    for (int piece : c.pieces) trace += std::to_string(piece) + " ";
    SCOPED_TRACE(trace);
    RecordingStream target;
    VoxPrtXMLBufferedStream buffered(target, 4);
    std::string expected;
    char next = 'a';
    for (int piece : c.pieces) {
      std::string bytes;
      for (int i = 0; i < piece; ++i) bytes += next++;
      EXPECT_EQ(buffered.Write(bytes.data(), piece), piece);
      expected += bytes;
    }
    EXPECT_EQ(target.Lengths(), c.passed);
    EXPECT_EQ(buffered.Flush(), 0);
    EXPECT_EQ(target.Lengths(), c.flushed.empty() ? c.passed : c.flushed);
    EXPECT_EQ(target.Text(), expected);
    EXPECT_EQ(buffered.Gathered(), 0);
  }
}

TEST(BufferedStream, PiecesOfEveryShortLengthKeepTheirBytes) {
  // Short pieces are copied in fixed-size moves that overlap: each length,
  // at every offset in the block, gives exactly its bytes.
  std::string source;
  for (int i = 0; i < 64; ++i) source += static_cast<char>('0' + i % 75);
  for (int blockSize : {17, 64, 1000}) {
    SCOPED_TRACE(blockSize);
    RecordingStream target;
    std::string expected;
    {
      VoxPrtXMLBufferedStream buffered(target, blockSize);
      for (int length = 1; length <= 40; ++length) {
        for (int from = 0; from < 3; ++from) {
          buffered.Write(source.data() + from, length);
          expected.append(source, static_cast<std::size_t>(from), static_cast<std::size_t>(length));
        }
      }
    }
    EXPECT_EQ(target.Text(), expected);
    ExpectWholeBlocks(target, blockSize);
  }
}

TEST(BufferedStream, FlushPassesWhatIsGatheredAndTheDestructorFlushes) {
  RecordingStream target;
  {
    VoxPrtXMLBufferedStream buffered(target);
    EXPECT_EQ(buffered.BlockSize(), VoxPrtXMLBufferedStream::kDefaultBlockSize);
    buffered << "ab" << 12;
    EXPECT_TRUE(target.calls.empty());
    EXPECT_EQ(buffered.Gathered(), 4);
    buffered.Flush();
    buffered.Flush();  // nothing left: no call
    EXPECT_EQ(target.calls, std::vector<std::string>{"ab12"});
    buffered.Write("cd", 2);
  }
  EXPECT_EQ(target.calls, (std::vector<std::string>{"ab12", "cd"}));
  // A block size below 1 takes the default.
  VoxPrtXMLBufferedStream defaulted(target, 0);
  EXPECT_EQ(defaulted.BlockSize(), VoxPrtXMLBufferedStream::kDefaultBlockSize);
}

TEST(BufferedStream, NestedStreamsKeepTheBytesAndTheOuterBlocks) {
  const VoxPrtXMLNode node = Parse(kDocuments[2]);
  RecordingStream plain;
  node.Stream(plain);
  RecordingStream target;
  {
    VoxPrtXMLBufferedStream inner(target, 8);
    VoxPrtXMLBufferedStream outer(inner, 3);
    EXPECT_EQ(node.Stream(outer), 0);
    outer.Flush();
  }
  EXPECT_EQ(target.Text(), plain.Text());
  ExpectWholeBlocks(target, 8);
}

// A target whose Write writes into the buffered stream that calls it.
class ReenteringStream : public RecordingStream {
 public:
  int Write(const char* data, int length) override {
    RecordingStream::Write(data, length);
    if (source && !reentered) {
      reentered = true;
      source->Write("!", 1);
      source->Flush();  // the block is being passed: nothing to do
    }
    return length;
  }
  VoxPrtXMLBufferedStream* source = nullptr;
  bool reentered = false;
};

TEST(BufferedStream, AWriteFromInsideTheTargetGoesStraightThrough) {
  ReenteringStream target;
  VoxPrtXMLBufferedStream buffered(target, 4);
  target.source = &buffered;
  buffered.Write("abcdef", 6);
  EXPECT_EQ(target.calls, (std::vector<std::string>{"abcd", "!"}));
  buffered.Write("gh", 2);
  buffered.Flush();
  EXPECT_EQ(target.calls, (std::vector<std::string>{"abcd", "!", "efgh"}));
}

TEST(BufferedStream, AListenerWritingDuringStreamKeepsItsPlace) {
  // A listener that writes into the stream being written puts its bytes
  // where the plain stream would have them.
  const char* const document = "<r><a>x</a><b><c/></b></r>";
  auto written = [document](bool buffer) {
    const VoxPrtXMLNode node = Parse(document);
    RecordingStream target;
    VoxPrtXMLBufferedStream buffered(target, 5);
    VoxPrtXMLStream& sink = buffer ? static_cast<VoxPrtXMLStream&>(buffered) : target;
    voxtest::ActionListener listener(
        [&sink](VoxPrtXMLNode& element) { sink << "[" << element.GetTag() << "]"; });
    void* cursor = node.GetFirstNode();
    for (VoxPrtXMLNode child = node.GetNextNode(cursor); !child.IsNull(); child = node.GetNextNode(cursor)) {
      child.AddListener(&listener);
    }
    EXPECT_EQ(node.Stream(sink), 0);
    buffered.Flush();
    cursor = node.GetFirstNode();
    for (VoxPrtXMLNode child = node.GetNextNode(cursor); !child.IsNull(); child = node.GetNextNode(cursor)) {
      child.RemoveListener(&listener);
    }
    return target.Text();
  };
  const std::string plain = written(false);
  EXPECT_NE(plain.find("[a]"), std::string::npos);
  EXPECT_EQ(written(true), plain);
}

// Takes budget bytes, then throws on every Write.
class ThrowingStream : public RecordingStream {
 public:
  explicit ThrowingStream(int budget) : budget_(budget) {}
  int Write(const char* data, int length) override {
    if (length > budget_) throw std::runtime_error("full");
    budget_ -= length;
    return RecordingStream::Write(data, length);
  }

 private:
  int budget_;
};

TEST(BufferedStream, AThrowingTargetFailsTheStreamAndDropsWhatWasGathered) {
  const VoxPrtXMLNode node = Parse(kDocuments[1]);
  ThrowingStream target(8);
  VoxPrtXMLBufferedStream buffered(target, 8);
  EXPECT_EQ(node.Stream(buffered), 1);
  EXPECT_EQ(target.Lengths(), std::vector<int>{8});
  EXPECT_EQ(buffered.Gathered(), 0);
  // Still usable; what it cannot pass throws from Flush, not from the destructor.
  buffered.Write("x", 1);
  EXPECT_THROW(buffered.Flush(), std::runtime_error);
  EXPECT_EQ(buffered.Gathered(), 0);
  buffered.Write("y", 1);
}

bool FailEveryAllocation() { return true; }

TEST(BufferedStream, WithoutItsBlockEveryWriteGoesStraightThrough) {
  RecordingStream target;
  VoxPrtLXMLFailAllocation = &FailEveryAllocation;
  VoxPrtXMLBufferedStream buffered(target, 4);
  VoxPrtLXMLFailAllocation = nullptr;
  EXPECT_EQ(buffered.BlockSize(), 0);
  buffered.Write("ab", 2);
  buffered.Write("", 0);
  buffered.Write("cdefg", 5);
  buffered.Flush();
  EXPECT_EQ(target.calls, (std::vector<std::string>{"ab", "cdefg"}));
}

}  // namespace
