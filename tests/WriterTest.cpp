// The writer: the bytes and the exact sequence of Write calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ElementRecord.h"
#include "LibraryObjects.h"
#include "TestSupport.h"

namespace {

using Calls = std::vector<std::string>;
using voxtest::RecordingStream;

Calls Recorded(const VoxPrtXMLNode& node) {
  RecordingStream stream;
  EXPECT_EQ(node.Stream(stream), 0);
  return stream.calls;
}

struct WriteCase {
  const char* name;
  std::function<VoxPrtXMLNode()> build;
  Calls expected;
};

TEST(Writer, EachLiteralTagNameValueAndTextIsOneCall) {
  const std::vector<WriteCase> cases = {
      {"empty element", [] { return VoxPrtXMLNode("a"); }, {"<", "a", "/>\n"}},
      {"attribute, content, child with tail",
       [] {
         VoxPrtXMLNode r("r");
         r.SetAttr("k", "v");
         r.SetFirstContent("x");
         VoxPrtXMLNode c("c");
         r.AddNode(c);
         void* cursor = r.GetFirstNode();
         r.SetNodeContent(cursor, "y");
         return r;
       },
       {"<", "r", " ", "k", "=\"", "v", "\"", ">\n", "x", "<", "c", "/>\n", "y", "</", "r", ">\n"}},
      {"empty content, one child: zero-length calls for the texts",
       [] {
         VoxPrtXMLNode r("r");
         r.AddNode(VoxPrtXMLNode("c"));
         return r;
       },
       {"<", "r", ">\n", "", "<", "c", "/>\n", "", "</", "r", ">\n"}},
      {"empty attribute value: no call for it",
       [] {
         VoxPrtXMLNode r("r");
         r.SetAttr("k", "");
         return r;
       },
       {"<", "r", " ", "k", "=\"", "\"", "/>\n"}},
      {"content only",
       [] {
         VoxPrtXMLNode r("r");
         r.SetFirstContent("x");
         return r;
       },
       {"<", "r", ">\n", "x", "</", "r", ">\n"}},
      {"attributes in order, nested children, tails",
       [] {
         VoxPrtXMLNode r("r");
         r.SetAttr("a", "1");
         r.SetAttr("b", "2");
         VoxPrtXMLNode p("p");
         VoxPrtXMLNode q("q");
         q.SetFirstContent("t");
         p.AddNode(q);
         r.AddNode(p);
         r.AddNode(VoxPrtXMLNode("s"));
         void* cursor = r.GetFirstNode();
         r.SetNodeContent(cursor, "u");
         return r;
       },
       {"<",  "r", " ",   "a",   "=\"", "1", "\"",   " ",   "b",  "=\"", "2",  "\"",  ">\n",
        "",   "<", "p",   ">\n", "",    "<", "q",    ">\n", "t",  "</",  "q",  ">\n", "",
        "</", "p", ">\n", "u",   "<",   "s", "/>\n", "",    "</", "r",   ">\n"}},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Recorded(c.build()), c.expected);
  }
}

TEST(Writer, ReadTreesWriteTheirStoredBytes) {
  VoxPrtXMLParser parser;
  // An empty tag read from text is Empty: no call for it at all.
  EXPECT_EQ(Recorded(parser.BuildFromBuffer("<a><></></a>")), (Calls{"<", "/>\n"}));
  // Nothing is escaped or converted.
  EXPECT_EQ(voxtest::Written(parser.BuildFromBuffer("<a><r k=\"&amp;\">&lt;\xff</r></a>")),
            "<r k=\"&amp;\">\n&lt;\xff</r>\n");
}

TEST(Writer, NullHandleWritesNothing) { EXPECT_TRUE(Recorded(VoxPrtXMLNode()).empty()); }

// Records listener calls among the stream's calls.
class MarkingListener : public VoxPrtXMLNodeListener {
 public:
  explicit MarkingListener(RecordingStream& stream) : stream_(stream) {}
  void Notify(VoxPrtXMLNode& node) override {
    stream_.calls.push_back(std::string("#") + node.GetTag());
    if (node.TagIs("r") && !added_) {
      added_ = true;
      node.AddNode(VoxPrtXMLNode("new"));
    }
  }

 private:
  RecordingStream& stream_;
  bool added_ = false;
};

TEST(Writer, ListenersRunAsEachElementIsReachedBeforeTheFormIsChosen) {
  RecordingStream stream;
  MarkingListener listener(stream);
  VoxPrtXMLNode r("r");
  r.SetAttr("k", "v");
  r.AddListener(&listener);
  // r had neither content nor children until its listener ran.
  r.Stream(stream);
  const Calls expected = {"<", "r", " ",   "k",    "=\"", "v",  "\"", "#r", ">\n",
                          "",  "<", "new", "/>\n", "",    "</", "r",  ">\n"};
  EXPECT_EQ(stream.calls, expected);

  RecordingStream second;
  MarkingListener childListener(second);
  VoxPrtXMLNode p("p");
  VoxPrtXMLNode c("c");
  c.AddListener(&childListener);
  p.AddNode(c);
  p.Stream(second);
  EXPECT_EQ(second.calls, (Calls{"<", "p", ">\n", "", "<", "c", "#c", "/>\n", "", "</", "p", ">\n"}));
}

TEST(Writer, ContentAndTailSlicesBecomeOwnedWhileTagsStaySlices) {
  VoxPrtXMLParser parser;
  VoxPrtXMLNode r = parser.BuildFromBuffer("<a><r k=\"v\">x<c/>y</r></a>");
  ASSERT_EQ(r.IsNull(), 0);
  voxtest::Written(r);
  const VoxPrtLXMLNode* record = r.GetRecord();
  EXPECT_EQ(record->firstContent.GetKind(), VoxPrtLXMLText::kOwned);
  EXPECT_EQ(record->firstNode->nodeContent.GetKind(), VoxPrtLXMLText::kOwned);
  EXPECT_EQ(record->tag.GetKind(), VoxPrtLXMLText::kSlice);
  EXPECT_EQ(record->firstAttr->name.GetKind(), VoxPrtLXMLText::kSlice);
  EXPECT_EQ(record->firstAttr->value.GetKind(), VoxPrtLXMLText::kSlice);
}

// While a Write runs, another thread cannot take the tree lock.
class LockProbeStream : public VoxPrtXMLStream {
 public:
  int Read(char*, int) override { return 0; }
  int Write(const char*, int length) override {
    if (!probed) {
      probed = true;
      other = std::thread([this] {
        VoxPrtXMLTreeLockHolder hold;
        otherGotLock = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      lockHeldDuringWrite = !otherGotLock;
    }
    return length;
  }
  bool probed = false;
  bool lockHeldDuringWrite = false;
  std::atomic<bool> otherGotLock{false};
  std::thread other;
};

TEST(Writer, StreamHoldsTheTreeLockWhileWriting) {
  LockProbeStream stream;
  {
    VoxPrtXMLNode a("a");
    a.Stream(stream);
  }
  stream.other.join();
  EXPECT_TRUE(stream.lockHeldDuringWrite);
  EXPECT_TRUE(stream.otherGotLock);
}

// A value with a double quote and no single quote goes between single
// quotes, so that the output stays well-formed; every other value between
// double quotes, as always (one holding both cannot be written well-formed).
TEST(Writer, QuotesEachValueSoThatItReadsBackWhole) {
  struct QuoteCase {
    const char* value;
    Calls expected;
  };
  const std::vector<QuoteCase> cases = {
      {"v", {"<", "r", " ", "k", "=\"", "v", "\"", "/>\n"}},
      {"say \"hi\"", {"<", "r", " ", "k", "='", "say \"hi\"", "'", "/>\n"}},
      {"it's", {"<", "r", " ", "k", "=\"", "it's", "\"", "/>\n"}},
      {"\"it's\"", {"<", "r", " ", "k", "=\"", "\"it's\"", "\"", "/>\n"}},
      {"", {"<", "r", " ", "k", "=\"", "\"", "/>\n"}},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.value);
    VoxPrtXMLNode r("r");
    r.SetAttr("k", c.value);
    EXPECT_EQ(Recorded(r), c.expected);
  }
  // Read values of either kind come back whole.
  VoxPrtXMLParser parser;
  const VoxPrtXMLNode read = parser.BuildFromBuffer("<a><r b='x\"y' c=\"it's\"/></a>");
  EXPECT_EQ(voxtest::Written(read), "<r b='x\"y' c=\"it's\"/>\n");
}

}  // namespace
