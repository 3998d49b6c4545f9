// What runs outside the tree lock (the reader, trees freed whole, the record
// cache's trimming, the store of large text blocks) mixed on several threads with what defers, walks or calls
// back under it (writes, saves, searches, copies, transforms, listeners), on
// shared and on separate trees. Meant for ThreadSanitizer and
// AddressSanitizer; every thread also checks what it got.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RecordArena.h"
#include "TestSupport.h"
#include "TextBlockStore.h"
#include "VoxPrtXML.h"

namespace {

using namespace voxtest;

// Every kind of markup the reader meets: a declaration, a document type with
// an internal subset, comments, processing instructions, CDATA sections, and
// "<!" declarations that are none of these, which the reader drops (a few
// hundred of them between ordinary elements).
std::string MarkupDocument() {
  std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE doc [ <!ELEMENT doc ANY> <!-- in the subset --> ]>\n"
      "<doc kind=\"markup\">lead<!-- a comment -->ing\n";
  for (int i = 0; i < 40; ++i) {
    text += "<item n=\"" + std::to_string(i) + "\">v<![CDATA[<raw>]]>w<?pi data?></item>\n";
    for (int k = 0; k < 8; ++k) text += "<!ENTITY e \"x\">\n<!ELEMENT item ANY>\n";
    text += "<!ATTLIST item n CDATA #IMPLIED>";
  }
  text += "<last/></doc>\n";
  return text;
}

const char kStylesheet[] =
    "<xsl:stylesheet><xsl:template match=\"/\"><list><xsl:apply-templates select=\"doc/item\"/></list>"
    "</xsl:template><xsl:template match=\"item\"><entry><xsl:attribute name=\"id\"><xsl:value-of "
    "select=\"@n\"/></xsl:attribute></entry></xsl:template></xsl:stylesheet>";

// Failures seen on any thread, reported by the test's own thread.
class Failures {
 public:
  void Check(bool ok, const std::string& what) {
    if (ok) return;
    const std::lock_guard<std::mutex> hold(lock_);
    if (seen_.size() < 20) seen_.push_back(what);
    ++count_;
  }
  void Report() const {
    for (const std::string& what : seen_) ADD_FAILURE() << what;
    EXPECT_EQ(0, count_);
  }

 private:
  std::mutex lock_;
  std::vector<std::string> seen_;
  int count_ = 0;
};

// The text Stream writes, without the gtest checks of the shared helper (this
// runs on other threads).
std::string Text(const VoxPrtXMLNode& node, int* status = nullptr) {
  RecordingStream stream;
  const int result = node.Stream(stream);
  if (status) *status = result;
  return stream.Text();
}

int CountResults(const VoxPrtXMLNode& start, const char* tag) {
  VoxPrtXMLSearch search;
  search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, tag, VoxPrtXMLSearchEnd);
  int found = 0;
  void* cursor = search.Start(start);
  for (VoxPrtXMLNode result = search.Next(cursor); !result.IsNull(); result = search.Next(cursor)) ++found;
  return found;
}

// Reads a document with every kind of markup and drops it, from inside a
// listener or a caller's stream: the read then runs inside a walk that
// defers, on the walking thread.
void ReadAndDrop(const std::string& document, Failures& failures) {
  VoxPrtXMLNode tree = VoxPrtXMLParser().BuildFromBuffer(document.c_str());
  failures.Check(tree.TagIs("doc") == 1, "a read inside a walk gave the wrong first element");
}

// A stream whose writes read documents and take a child out of a tree of its
// own, so that records die while the write runs and are deferred.
class BusyStream : public RecordingStream {
 public:
  BusyStream(const std::string& document, Failures& failures) : document_(document), failures_(failures) {
    for (int i = 0; i < 20; ++i) own_.AddNode(VoxPrtXMLNode("spare"));
  }
  int Write(const char* data, int length) override {
    if (++calls_ % 16 == 0) {
      ReadAndDrop(document_, failures_);
      void* cursor = own_.GetFirstNode();
      VoxPrtXMLNode spare = own_.GetNextNode(cursor);
      own_.RemoveNode(spare);
    }
    return RecordingStream::Write(data, length);
  }

 private:
  const std::string& document_;
  Failures& failures_;
  VoxPrtXMLNode own_{"own"};
  int calls_ = 0;
};

}  // namespace

TEST(SharedStateTest, ReadsFreesAndTrimsBesideWritesSearchesCopiesTransformsAndListeners) {
  constexpr int kRounds = 60;
  const std::string document = MarkupDocument();
  const std::string directory = MakeTempDir();
  const std::string source = directory + "/source.xml";
  std::ofstream(source, std::ios::binary) << document;

  // What every thread must get, worked out before they start.
  VoxPrtXMLParser parser;
  const VoxPrtXMLNode shared = parser.BuildFromBuffer(document.c_str());
  ASSERT_TRUE(shared.TagIs("doc"));  // the first child of the declaration, read as a tag
  const VoxPrtXMLNode sharedDocument = parser.BuildFromBuffer(document.c_str());
  VoxPrtXMLNode lone = parser.BuildFromBuffer("<r><doc><item n='1'/><item n='2'/></doc></r>");
  ASSERT_FALSE(lone.IsNull());
  const std::string sharedText = Text(shared);
  const std::string documentText = Text(sharedDocument);
  const std::string cloneText = Text(sharedDocument.CloneTree());
  const VoxPrtXMLNode stylesheet =
      parser.BuildFromBuffer((std::string("<s>") + kStylesheet + "</s>").c_str());
  VoxPrtXMLNode transformed;
  ASSERT_EQ(0, parser.XSLTransform(lone, stylesheet, transformed));
  const std::string transformedText = Text(transformed);
  ASSERT_FALSE(transformedText.empty());
  const int items = CountResults(sharedDocument, "item");
  ASSERT_EQ(40, items);

  Failures failures;
  std::atomic<int> notified{0};
  ActionListener listener([&](VoxPrtXMLNode&) {
    ++notified;
    ReadAndDrop(document, failures);
  });
  // Listeners on an element of each shared tree: every walk over them reads
  // a document on the walking thread.
  VoxPrtXMLNode listened = sharedDocument;
  listened.AddListener(&listener);
  VoxPrtXMLNode sharedLast = ChildAt(shared, 0);

  std::vector<std::thread> threads;
  // Readers: each reads, checks, writes and drops trees of its own; the
  // trees go whole unless a write defers them.
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      VoxPrtXMLParser reader;
      for (int round = 0; round < kRounds; ++round) {
        VoxPrtXMLNode tree = (round + t) % 4 == 0 ? reader.LoadFromFile(source.c_str())
                                                  : reader.BuildFromBuffer(document.c_str());
        failures.Check(tree.TagIs("doc") == 1, "a read gave the wrong first element");
        if (round % 3 == 0) failures.Check(Text(tree) == sharedText, "an own tree was written wrongly");
      }
    });
  }
  // The record cache, trimmed and limited while trees come and go.
  threads.emplace_back([&] {
    for (int round = 0; round < 4 * kRounds; ++round) {
      VoxReleaseRecordCache();
      VoxSetRecordCacheLimit(round % 2 == 0 ? 0 : (std::size_t{1} << 20));
      std::this_thread::yield();
    }
  });
  // Writes of both shared trees, through every output path.
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      int status = -1;
      failures.Check(Text(shared, &status) == sharedText && status == 0,
                     "the shared tree was written wrongly");
      failures.Check(Text(sharedDocument) == documentText, "the listened tree was written wrongly");
      if (round % 4 == 0) {
        const std::string path = directory + "/out" + std::to_string(round % 8) + ".xml";
        {
          std::ofstream out(path, std::ios::binary);
          failures.Check(shared.SaveToStream(out) == 0, "SaveToStream failed");
        }
        std::stringstream saved;
        saved << std::ifstream(path, std::ios::binary).rdbuf();
        failures.Check(saved.str() == sharedText, "SaveToStream wrote the wrong bytes");
        failures.Check(sharedDocument.SaveToFile(path.c_str()) == 0, "SaveToFile failed");
        std::stringstream file;
        file << std::ifstream(path, std::ios::binary).rdbuf();
        failures.Check(file.str() == kDeclaration + documentText, "SaveToFile wrote the wrong bytes");
      }
    }
  });
  // A write whose stream reads documents and lets records die meanwhile.
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds / 2; ++round) {
      BusyStream stream(document, failures);
      failures.Check(shared.Stream(stream) == 0 && stream.Text() == sharedText, "a busy write went wrong");
    }
  });
  // Searches, copies and transforms of the shared trees.
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      failures.Check(CountResults(sharedDocument, "item") == items, "a search missed results");
      failures.Check(VoxPrtXMLSearch::Search(sharedDocument, "item", "n", "7").AttrIs("n", "7") == 1,
                     "a search by value failed");
      failures.Check(Text(sharedDocument.CloneTree()) == cloneText, "a copy differs");
      VoxPrtXMLNode result;
      VoxPrtXMLParser transformer;
      failures.Check(
          transformer.XSLTransform(lone, stylesheet, result) == 0 && Text(result) == transformedText,
          "a transform differs");
      failures.Check(sharedLast.TagIs("item") == 1, "a held element changed");
    }
  });
  for (std::thread& thread : threads) thread.join();
  VoxPrtLXMLRecordArena::RestoreDefaultStoreLimit();
  failures.Report();
  EXPECT_GT(notified.load(), 0);
  listened.RemoveListener(&listener);
  for (int i = 0; i < 8; ++i) std::remove((directory + "/out" + std::to_string(i) + ".xml").c_str());
  std::remove(source.c_str());
  rmdir(directory.c_str());
}

// The store of large text blocks, taken from and given back by reads of long
// texts on several threads, by threads holding blocks of their own, and
// limited and emptied meanwhile: no block is handed to two holders at once,
// and every read is of its own text.
TEST(SharedStateTest, TextBlocksTakenAndGivenOnEveryThreadWhileTheLimitChanges) {
  constexpr int kRounds = 12;
  // Past the 64 KiB the reader reads before it turns to a kept block, and
  // one long enough for a block of its own.
  auto document = [](int items, char mark) {
    std::string text = "<r><doc>";
    for (int i = 0; i < items; ++i) text += "<item id=\"" + std::to_string(i) + "\">" + mark + "</item>";
    return text + "</doc></r>";
  };
  const char marks[] = {'a', 'b', 'c'};
  const std::string longTexts[] = {document(6000, 'a'), document(6000, 'b'), document(170000, 'c')};
  Failures failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      VoxPrtXMLParser reader;
      for (int round = 0; round < kRounds; ++round) {
        const int which = (t + round) % 3;
        VoxPrtXMLNode root = reader.BuildFromBuffer(longTexts[which].c_str());
        void* cursor = root.GetFirstNode();
        const VoxPrtXMLNode first = root.GetNextNode(cursor);
        failures.Check(
            !first.IsNull() && std::string(first.GetFirstContent()) == std::string(1, marks[which]),
            "a long text was read from another text's bytes");
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        std::size_t capacity = 0;
        char* block = VoxPrtLXMLTakeTextBlock((2u + t) << 20, capacity);
        if (!block) continue;
        const char mark = static_cast<char>('0' + t);
        std::memset(block, mark, 4096);
        std::memset(block + capacity - 4096, mark, 4096);
        std::this_thread::yield();
        failures.Check(block[0] == mark && block[4095] == mark && block[capacity - 1] == mark,
                       "a block was handed to two holders");
        VoxPrtLXMLGiveTextBlock(block, capacity);
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < 4 * kRounds; ++round) {
      if (round % 3 == 0) VoxReleaseRecordCache();
      VoxSetRecordCacheLimit(round % 2 == 0 ? (std::size_t{8} << 20) : (std::size_t{64} << 20));
      std::this_thread::yield();
    }
  });
  for (std::thread& thread : threads) thread.join();
  VoxPrtLXMLRecordArena::RestoreDefaultStoreLimit();
  VoxReleaseRecordCache();
  failures.Report();
}
