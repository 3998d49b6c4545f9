// A million nesting levels, from the reader and from the API, read, written,
// copied, searched, transformed and destroyed on a 256 KiB thread stack.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "Sizing.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

using voxtest::ChainDepth;
using voxtest::Descend;
using voxtest::kDeclaration;
using voxtest::OnSmallStack;
using voxtest::Repeat;
using voxtest::WrittenSize;

const long kDepth = voxtest::Sized(1000000, 200000, 20000);

// A chain of elements tagged tag, every one but the last with one child:
// "<t>\n" and "</t>\n" per level with a child, "<t/>\n" for the last.
long long ChainSize(long depth, std::size_t tagLength) {
  return static_cast<long long>(depth - 1) * static_cast<long long>(2 * tagLength + 7) +
         static_cast<long long>(tagLength) + 4;
}

// Built bottom-up: each new parent adopts the chain so far, which keeps
// every AddNode constant time.
VoxPrtXMLNode BuildChain(long depth) {
  VoxPrtXMLNode chain("n");
  chain.SetAttrInt("level", static_cast<int>(depth - 1));
  for (long level = depth - 2; level >= 0; --level) {
    VoxPrtXMLNode parent("n");
    parent.SetAttrInt("level", static_cast<int>(level));
    parent.AddNode(chain);
    chain = std::move(parent);
  }
  return chain;
}

struct ReadDocument {
  const char* name;
  std::string text;
};

TEST(DeepTreeTest, ReaderChainsReadWriteCopyAndFree) {
  const ReadDocument documents[] = {
      {"closed", kDeclaration + Repeat("<a>", kDepth) + Repeat("</a>", kDepth)},
      {"never closed", kDeclaration + Repeat("<a>", kDepth)},
      {"with attributes and text", kDeclaration + Repeat("<a k=\"v\">", kDepth)},
  };
  for (const ReadDocument& document : documents) {
    SCOPED_TRACE(document.name);
    OnSmallStack([&document] {
      VoxPrtXMLParser parser;
      VoxPrtXMLNode root = parser.BuildFromBuffer(document.text.c_str());
      ASSERT_FALSE(root.IsNull());
      EXPECT_EQ(kDepth, ChainDepth(root));
      const long long size = WrittenSize(root);
      if (document.name[0] != 'w') {
        EXPECT_EQ(ChainSize(kDepth, 1), size);
      }

      VoxPrtXMLNode copy = root.CloneTree();
      EXPECT_EQ(kDepth, ChainDepth(copy));
      EXPECT_EQ(size, WrittenSize(copy));  // no text in either
      VoxPrtXMLNode single = root.Clone();
      EXPECT_EQ(1, ChainDepth(single));

      // A handle deep inside keeps its subtree when the root goes.
      VoxPrtXMLNode middle = Descend(root, kDepth / 2);
      root = VoxPrtXMLNode();
      copy = VoxPrtXMLNode();
      EXPECT_TRUE(middle.GetFather().IsNull());
      EXPECT_EQ(kDepth - kDepth / 2, ChainDepth(middle));
    });
  }
}

TEST(DeepTreeTest, ApiChainsWriteCopySearchAndFree) {
  OnSmallStack([] {
    VoxPrtXMLNode chain = BuildChain(kDepth);
    EXPECT_EQ(kDepth, ChainDepth(chain));
    const long long attributes = static_cast<long long>(kDepth) * 9;  // ` level="` and `"`
    long long digits = 0;
    for (long level = 0; level < kDepth; ++level) digits += static_cast<long long>(std::to_string(level).size());
    EXPECT_EQ(ChainSize(kDepth, 1) + attributes + digits, WrittenSize(chain));

    VoxPrtXMLNode copy = chain.CloneTree();
    EXPECT_EQ(kDepth, ChainDepth(copy));
    EXPECT_EQ(kDepth - 1, Descend(copy, kDepth - 1).GetAttrInt("level", "-1"));

    VoxPrtXMLSearch search;
    search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, "n", VoxPrtXMLSearchEnd);
    long found = 0;
    void* cursor = search.Start(chain);
    VoxPrtXMLNode last;
    for (VoxPrtXMLNode hit = search.Next(cursor); !hit.IsNull(); hit = search.Next(cursor)) {
      ++found;
      last = hit;
    }
    EXPECT_EQ(kDepth, found);
    EXPECT_EQ(kDepth - 1, last.GetAttrInt("level", "-1"));
    const std::string deepest = std::to_string(kDepth - 1);  // the program keeps the pointer
    search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchAttrValue, "level", deepest.c_str(),
               VoxPrtXMLSearchEnd);
    EXPECT_EQ(kDepth - 1, search.Search(chain).GetAttrInt("level", "-1"));

    // The search's results hold the elements: they outlive the tree.
    search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchEnd);
    search.Start(chain);
    chain = VoxPrtXMLNode();
    copy = VoxPrtXMLNode();
    search.Set(VoxPrtXMLSearchEnd);  // releases them, deepest last
  });
}

TEST(DeepTreeTest, SavedAndLoadedFromAFile) {
  const std::string dir = voxtest::MakeTempDir();
  const std::string path = dir + "/deep.xml";
  OnSmallStack([&path] {
    VoxPrtXMLNode chain = BuildChain(kDepth);
    ASSERT_EQ(0, chain.SaveToFile(path.c_str()));
    VoxPrtXMLParser parser;
    VoxPrtXMLNode loaded = parser.LoadFromFile(path.c_str());
    EXPECT_EQ(kDepth, ChainDepth(loaded));
    EXPECT_EQ(kDepth - 1, Descend(loaded, kDepth - 1).GetAttrInt("level", "-1"));
  });
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

TEST(DeepTreeTest, LastReleaseOnAnotherThread) {
  VoxPrtXMLNode chain = BuildChain(kDepth);
  VoxPrtXMLParser parser;
  VoxPrtXMLNode read = parser.BuildFromBuffer((kDeclaration + Repeat("<a>", kDepth)).c_str());
  VoxPrtXMLSearch search;
  search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchEnd);
  search.Start(read);
  // Handed over: the small-stack thread drops the last references.
  std::pair<VoxPrtXMLNode, VoxPrtXMLNode> handed(std::move(chain), std::move(read));
  OnSmallStack([&handed, &search] {
    handed = {};
    search.Set(VoxPrtXMLSearchEnd);
  });
  EXPECT_TRUE(handed.first.IsNull());
}

struct FileCase {
  const char* name;
  std::string text;  // read from it; empty: built top-down
  long long calls;   // Write calls Stream makes; -1: not pinned
  long long bytes;   // bytes Stream writes; -1: any but none
};

TEST(DeepTreeTest, ChainsOfEachOriginSurviveAFile) {
  // Without a declaration the first tag takes its place: the chain starts below it.
  const FileCase cases[] = {
      // Per element "<", "a", ">\n", the empty content, "</", "a", ">\n", and
      // an empty tail for all but the outermost; the innermost is "<", "a", "/>\n".
      {"read closed, after a first element", "<r>" + Repeat("<a>", kDepth) + Repeat("</a>", kDepth) + "</r>",
       8LL * kDepth - 5, ChainSize(kDepth, 1)},
      {"read never closed, with attributes, after a first element", "<r>" + Repeat("<a k=\"v\">", kDepth), -1, -1},
      {"built top-down", "", -1, ChainSize(kDepth, 1)},
  };
  const std::string dir = voxtest::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/deep.xml";
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    OnSmallStack([&c, &path] {
      VoxPrtXMLParser parser;
      VoxPrtXMLNode top =
          c.text.empty() ? voxtest::ChainBuiltTopDown(kDepth, "a") : parser.BuildFromBuffer(c.text.c_str());
      ASSERT_EQ(kDepth, ChainDepth(top));
      voxtest::CountingStream stream;
      top.Stream(stream);
      if (c.calls >= 0) {
        EXPECT_EQ(c.calls, stream.calls);
      }
      if (c.bytes >= 0) {
        EXPECT_EQ(c.bytes, stream.bytes);
      } else {
        EXPECT_GT(stream.bytes, 0);
      }
      ASSERT_EQ(0, top.SaveToFile(path.c_str()));
      EXPECT_EQ(kDepth, ChainDepth(parser.LoadFromFile(path.c_str())));
    });
  }
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

// A template that builds one output level per source level, applied until
// the engine's own nesting limit stops it.
const char kRecursiveStylesheet[] =
    "<?xml version=\"1.0\"?><xsl:stylesheet>"
    "<xsl:template match=\"/\"><out><xsl:apply-templates select=\"*\"/></out></xsl:template>"
    "<xsl:template match=\"*\"><e><xsl:attribute name=\"k\"><xsl:value-of select=\"@k\"/>"
    "</xsl:attribute><xsl:apply-templates select=\"*\"/></e></xsl:template>"
    "</xsl:stylesheet>";

TEST(DeepTreeTest, TransformOfDeepDocumentsAndStylesheets) {
  OnSmallStack([] {
    VoxPrtXMLParser parser;
    VoxPrtXMLNode document = parser.BuildFromBuffer((kDeclaration + Repeat("<a k=\"v\">", kDepth)).c_str());
    VoxPrtXMLNode stylesheet = parser.BuildFromBuffer(kRecursiveStylesheet);
    VoxPrtXMLNode result;
    EXPECT_EQ(0, parser.XSLTransform(document, stylesheet, result));
    ASSERT_FALSE(result.IsNull());
    const long depth = ChainDepth(result);
    EXPECT_GT(depth, 10);  // xsl:ROOTO, out, then e per level until the limit
    EXPECT_STREQ("v", Descend(result, 2).GetAttr("k", ""));  // the first 'e'

    WrittenSize(result);

    // A stylesheet nested a million literal elements deep.
    VoxPrtXMLNode deepSheet = parser.BuildFromBuffer(
        (std::string(kDeclaration) + "<xsl:stylesheet><xsl:template match=\"/\">" + Repeat("<x>", kDepth)).c_str());
    VoxPrtXMLNode deepResult;
    EXPECT_EQ(0, parser.XSLTransform(document, deepSheet, deepResult));
    ASSERT_FALSE(deepResult.IsNull());
    EXPECT_GT(ChainDepth(deepResult), 1);
    WrittenSize(deepResult);

    // A deep source with a stylesheet that walks it with one select path.
    VoxPrtXMLNode walker = parser.BuildFromBuffer(
        "<?xml?><xsl:stylesheet><xsl:template match=\"/\"><xsl:apply-templates select=\"a/a/a/a\"/>"
        "</xsl:template><xsl:template match=\"a\"><hit/></xsl:template></xsl:stylesheet>");
    VoxPrtXMLNode walked;
    parser.XSLTransform(document, walker, walked);
    EXPECT_EQ("hit", voxtest::ChildTags(walked));  // the path starts at the document element
  });
}

}  // namespace
