// Adversarial documents: each loads, writes and frees, with the tree and the
// written size it must give.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "Sizing.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

using voxtest::ChainDepth;
using voxtest::kDeclaration;
using voxtest::Repeat;
using voxtest::WrittenSize;

// The cursor is null for an element with no attributes, which gives 0. GetNextAttr moves it on
// through the reference it takes and leaves it null after the last attribute, which ends the loop.
int AttrCount(const VoxPrtXMLNode& node) {
  int count = 0;
  for (void* attr = node.GetFirstAttr(); attr; node.GetNextAttr(attr)) ++count;
  return count;
}

// One row of the table both table-driven tests run. The save test uses only the document and
// leaves check alone.
struct HostileCase {
  const char* name;
  // A function and not a string, so a text of many megabytes exists only while its own case runs,
  // not for the whole table.
  std::function<std::string()> document;
  // Checks the tree read; returns the size Stream must write (-1: any).
  std::function<long long(const VoxPrtXMLNode&)> check;
};

// The checks work out their expected values from these constants and not from literals, so they
// hold at whichever size Sized gives.
const long kDepth = voxtest::Sized(1000000, 200000, 20000);
const long kAttrs = voxtest::Sized(100000, 100000, 5000);
const long kText = voxtest::Sized(50L << 20, 8L << 20, 1L << 20);
const long kName = voxtest::Sized(1L << 20, 1L << 20, 64L << 10);

std::vector<HostileCase> Cases() {
  return {
      {"nested start tags, never closed",
       [] { return kDeclaration + Repeat("<a>", kDepth); },
       [](const VoxPrtXMLNode& root) {
         EXPECT_EQ(kDepth, ChainDepth(root));
         // The end of the text closes every open tag. At depth 2 the output would be
         // "<a>\n<a/>\n</a>\n", 4 + 5 + 5 = 14 bytes, and 9 * 1 + 5 is 14.
         return 9LL * (kDepth - 1) + 5;  // "<a>\n", "</a>\n" each; "<a/>\n" at the bottom
       }},
      {"attributes in one tag",
       [] {
         std::string text = std::string(kDeclaration) + "<r";
         // Names run a0, a1, a2 and so on, so no two are equal and each one must be kept.
         for (long i = 0; i < kAttrs; ++i) text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
         return text + "/>";
       },
       [](const VoxPrtXMLNode& root) {
         EXPECT_EQ(kAttrs, AttrCount(root));
         // The count alone would not show that names and values stay paired. Looking up the last
         // one, such as a4999 with value 4999 when kAttrs is 5000, also has to get past all those
         // before it.
         EXPECT_STREQ(std::to_string(kAttrs - 1).c_str(), root.GetAttr(("a" + std::to_string(kAttrs - 1)).c_str(), ""));
         return -1LL;
       }},
      {"one long text run",
       [] { return std::string(kDeclaration) + "<r>" + std::string(static_cast<std::size_t>(kText), 'x') + "</r>"; },
       [](const VoxPrtXMLNode& root) {
         EXPECT_EQ(static_cast<std::size_t>(kText), std::strlen(root.GetFirstContent()));
         // 4 bytes for "<r>\n" and 5 for "</r>\n". The writer puts no newline after the text
         // itself.
         return kText + 4LL + 5;
       }},
      {"one long tag name",
       [] { return std::string(kDeclaration) + "<" + std::string(static_cast<std::size_t>(kName), 'n') + "/>"; },
       [](const VoxPrtXMLNode& root) {
         EXPECT_EQ(static_cast<std::size_t>(kName), std::strlen(root.GetTag()));
         // The 4 extra bytes are "<", "/>" and the newline.
         return kName + 4LL;
       }},
      {"a tag that never closes",
       [] { return std::string(kDeclaration) + "<r><c k=\"v\" x" + Repeat(" y", 1000); },
       [](const VoxPrtXMLNode& root) {
         // The tag cut off by the end of the text still becomes an element. It keeps k, which had
         // a value, while x and the thousand y names without one leave no attribute.
         EXPECT_EQ("c", voxtest::ChildTags(root));
         VoxPrtXMLNode c = voxtest::ChildAt(root, 0);
         EXPECT_EQ(1, AttrCount(c));
         EXPECT_STREQ("v", c.GetAttr("k", nullptr));
         return -1LL;
       }},
      {"a quote that never closes",
       [] { return std::string(kDeclaration) + "<r><c k=\"v>" + Repeat("<d>text</d>", 1000); },
       [](const VoxPrtXMLNode& root) {
         // The open quote takes in the rest of the text, so no d element turns up beside c, and
         // the unfinished k is dropped and not stored with a partial value.
         EXPECT_EQ("c", voxtest::ChildTags(root));
         EXPECT_EQ(0, AttrCount(voxtest::ChildAt(root, 0)));
         return -1LL;
       }},
      {"NUL bytes end the text",
       [] { return std::string(kDeclaration) + std::string("<r>ab\0<c/>\0</r>", 15); },
       [](const VoxPrtXMLNode& root) {
         EXPECT_STREQ("ab", root.GetFirstContent());
         EXPECT_EQ(0, voxtest::ChildCount(root));
         // 4 + 2 + 5 bytes: the r element is closed although its end tag lies behind the NUL.
         return 11LL;  // "<r>\n", "ab", "</r>\n"
       }},
      {"every byte value in text, values and tags",
       [] {
         std::string all;
         // Starts at 1 because a zero byte would end the document here.
         for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
         std::string value = all;
         // A double quote inside would close the attribute value early. The text and the tag
         // further on keep it.
         value.erase(value.find('"'), 1);
         return std::string(kDeclaration) + "<r v=\"" + value + "\">" + all + "<" + all + "</r>";
       },
       [](const VoxPrtXMLNode& root) {
         // Built again byte by byte, so the value read must hold every byte except the quote,
         // unchanged and in order, with "<", ">" and "&" among them. What the text and tag after
         // it turn into is left open.
         std::string value;
         for (int byte = 1; byte < 256; ++byte) {
           if (byte != '"') value += static_cast<char>(byte);
         }
         EXPECT_EQ(value, root.GetAttr("v", ""));
         return -1LL;
       }},
      {"references and an internal subset stay unexpanded",
       [] {
         // Expansion would show at once: e9 stands for ten references to e, and e for 100
         // characters, so a single "&e9;" would grow to 1000. The checks expect the 4 characters
         // as typed.
         std::string subset = "<!DOCTYPE r [<!ENTITY e \"" + std::string(100, 'x') + "\">";
         for (int level = 1; level < 10; ++level) {
           subset += "<!ENTITY e" + std::to_string(level) + " \"" + Repeat("&e;", 10) + "\">";
         }
         return kDeclaration + subset + "]><r a=\"&e9;\">&e9;&e;&#65;</r>";
       },
       [](const VoxPrtXMLNode& root) {
         EXPECT_STREQ("r", root.GetTag());
         EXPECT_STREQ("&e9;", root.GetAttr("a", ""));
         EXPECT_STREQ("&e9;&e;&#65;", root.GetFirstContent());
         EXPECT_EQ("<r a=\"&e9;\">\n&e9;&e;&#65;</r>\n", voxtest::Written(root));
         return -1LL;
       }},
  };
}

TEST(HostileInputTest, EachDocumentLoadsWritesAndFrees) {
  VoxPrtXMLParser parser;
  for (const HostileCase& hostile : Cases()) {
    SCOPED_TRACE(hostile.name);
    // Kept for the whole pass because its size is needed for the limit on the written size below.
    const std::string text = hostile.document();
    VoxPrtXMLNode root = parser.BuildFromBuffer(text.c_str());
    ASSERT_FALSE(root.IsNull());
    const long long expected = hostile.check(root);
    const long long written = WrittenSize(root);
    // A negative result leaves the exact size open, but the upper limit below still applies.
    if (expected >= 0) {
      EXPECT_EQ(expected, written);
    }
    // Nothing is expanded or duplicated: the output is never larger than
    // the input plus the newlines the writer adds (at most two per tag).
    EXPECT_LE(written, static_cast<long long>(text.size()) * 3 + 16);
    // Letting go of the root frees the tree. In the nested case that is a chain of kDepth elements
    // released in one go.
    root = VoxPrtXMLNode();
  }
}

TEST(HostileInputTest, EachDocumentSavesToAFileAndLoadsBack) {
  const std::string dir = voxtest::MakeTempDir();
  const std::string path = dir + "/hostile.xml";
  VoxPrtXMLParser parser;
  for (const HostileCase& hostile : Cases()) {
    SCOPED_TRACE(hostile.name);
    // The document is a temporary that ends with this statement, so the tree is written and saved
    // with its source text already gone.
    VoxPrtXMLNode root = parser.BuildFromBuffer(hostile.document().c_str());
    ASSERT_FALSE(root.IsNull());
    // Taken before the root is dropped, since the comparison at the end needs the text and not the
    // tree.
    const std::string written = voxtest::Written(root);
    // Zero means success. Every case saves to the same path, so a save must fully replace the
    // longer or shorter file before it.
    ASSERT_EQ(0, root.SaveToFile(path.c_str()));
    root = VoxPrtXMLNode();
    VoxPrtXMLNode loaded = parser.LoadFromFile(path.c_str());
    ASSERT_FALSE(loaded.IsNull());
    // A save and load adds a newline per text but keeps the elements.
    EXPECT_EQ(ChainDepth(loaded), ChainDepth(parser.BuildFromBuffer((kDeclaration + written).c_str())));
  }
  // The file goes first because a directory can be removed only once it is empty.
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

TEST(HostileInputTest, AFileWithANulByteIsReadUpToIt) {
  const std::string dir = voxtest::MakeTempDir();
  const std::string path = dir + "/nul.xml";
  {
    // Binary mode keeps the bytes as given, and the enclosing block closes the stream, so the data
    // is in the file before it is loaded.
    std::ofstream out(path, std::ios::binary);
    const std::string text = std::string(kDeclaration) + std::string("<r>ab\0<c/></r>", 14);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  VoxPrtXMLParser parser;
  VoxPrtXMLNode root = parser.LoadFromFile(path.c_str());
  ASSERT_FALSE(root.IsNull());
  EXPECT_STREQ("ab", root.GetFirstContent());
  // The c element behind the NUL is in the file but not in the tree, the same result as for a
  // buffer.
  EXPECT_EQ(0, voxtest::ChildCount(root));
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

TEST(HostileInputTest, EverySingleByteAfterAStartTag) {
  VoxPrtXMLParser parser;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string text = std::string(kDeclaration) + "<r>" + std::string(1, static_cast<char>(byte)) + "</r>";
    VoxPrtXMLNode root = parser.BuildFromBuffer(text.c_str());
    ASSERT_FALSE(root.IsNull());
    // Byte 0 cuts the document to "<r>" and "<" opens a new tag, so neither is plain content.
    // These two need only load and be written. Any other byte, a lone space, newline or "&"
    // included, must come back as the content.
    if (byte != 0 && byte != '<') {
      EXPECT_EQ(std::string(1, static_cast<char>(byte)), root.GetFirstContent());
      EXPECT_EQ(0, voxtest::ChildCount(root));
    }
    // The size is not compared. The call makes the writer go through the tree for each byte, the
    // two excepted above included.
    WrittenSize(root);
  }
}

}  // namespace
