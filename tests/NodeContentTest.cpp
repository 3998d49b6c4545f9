// Content and tail texts, and the line-list forms of the content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

// An element's leading text and the texts after its children are written and read back, as single
// strings and as lists of lines. Lines passes one content through both list forms of
// GetFirstContent, requires them to agree, and returns the lines for comparison with a table. The
// list setters do the reverse and join lines into one content. Tail texts belong to the parent's
// walk and are addressed by its cursor.
std::vector<std::string> Lines(const char* content) {
  VoxPrtXMLNode node("n");
  node.SetFirstContent(content);
  VoxListValVoxUnicodeString unicode;
  node.GetFirstContent(unicode);
  VoxListValVoxString plain;
  plain.Append("kept");
  node.GetFirstContent(plain);
  std::vector<std::string> lines;
  // These lists count from 1, so the loop runs up to and including Size.
  for (int i = 1; i <= unicode.Size(); ++i) lines.push_back(unicode[i].CastToCharPtr());
  // The 8-bit form appends the same lines after what the list held.
  EXPECT_EQ(unicode.Size() + 1, plain.Size());
  EXPECT_STREQ("kept", plain[1]);
  for (int i = 1; i <= unicode.Size(); ++i) EXPECT_STREQ(unicode[i].CastToCharPtr(), plain[i + 1]);
  return lines;
}

}  // namespace

TEST(NodeContentTest, ReadingLines) {
  // Reading skips the first character and takes a line only where a newline ends it. "ab\ncd\n"
  // gives "b" and "cd", "\nx" gives nothing because x is not ended, and "\n\n" gives one empty
  // line.
  struct Case {
    const char* content;
    std::vector<std::string> lines;
  } cases[] = {
      {"\nx\ny\n", {"x", "y"}}, {"\nx", {}},          {"x", {}},
      {"ab\ncd\n", {"b", "cd"}}, {"\n\n", {""}},       {"", {}},
      {"\n\n\nz\n", {"", "", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(c.lines, Lines(c.content));
  }
  VoxListValVoxString none;
  VoxPrtXMLNode().GetFirstContent(none);
  EXPECT_EQ(0, none.Size());
}

TEST(NodeContentTest, WritingLines) {
  VoxPrtXMLNode node("n");
  VoxListValVoxString lines;
  lines.Append("a");
  lines.Append("b");
  node.SetFirstContent(lines);
  // Every line gets a newline of its own, the last one included.
  EXPECT_STREQ("a\nb\n", node.GetFirstContent());
  // Read back before saving: position 0 is skipped, so the first line loses a byte.
  EXPECT_EQ((std::vector<std::string>{"", "b"}), Lines(node.GetFirstContent()));

  VoxListValVoxUnicodeString unicode;
  // The bytes are UTF-8 for two accented letters around a t; they come back unchanged, with a
  // newline added.
  unicode.Append("\xc3\xa9t\xc3\xa9");
  node.SetFirstContent(unicode);
  EXPECT_STREQ("\xc3\xa9t\xc3\xa9\n", node.GetFirstContent());

  node.SetFirstContent(VoxListValVoxString());  // an empty list changes nothing
  EXPECT_STREQ("\xc3\xa9t\xc3\xa9\n", node.GetFirstContent());
}

TEST(NodeContentTest, SingleTextForms) {
  VoxPrtXMLNode node("n");
  EXPECT_STREQ("", node.GetFirstContent());
  node.SetFirstContent("text");
  EXPECT_STREQ("text", node.GetFirstContent());
  node.SetFirstContent("");
  // Cleared content reads as an empty string; a null pointer is what the null handle returns.
  ASSERT_NE(nullptr, node.GetFirstContent());
  EXPECT_STREQ("", node.GetFirstContent());
  node.SetFirstContent("x");
  node.SetFirstContent(nullptr);
  EXPECT_STREQ("", node.GetFirstContent());
  EXPECT_EQ(nullptr, VoxPrtXMLNode().GetFirstContent());
  VoxPrtXMLNode().SetFirstContent("ignored");
}

TEST(NodeContentTest, TailTextsFollowTheCursor) {
  VoxPrtXMLNode root("root");
  for (const char* tag : {"a", "b"}) {
    VoxPrtXMLNode child(tag);
    root.AddNode(child);
  }
  void* cursor = root.GetFirstNode();
  // The cursor stands at a, and the text set through it is the one after that child.
  root.SetNodeContent(cursor, "after a");
  EXPECT_STREQ("after a", root.GetNodeContent(cursor));
  // Called just to move the cursor to b; the returned handle is dropped.
  root.GetNextNode(cursor);
  EXPECT_STREQ("", root.GetNodeContent(cursor));
  root.SetNodeContent(cursor, "after b");
  EXPECT_STREQ("after b", root.GetNodeContent(cursor));
  root.GetNextNode(cursor);
  EXPECT_EQ(nullptr, cursor);
  EXPECT_STREQ("", root.GetNodeContent(cursor));  // past the end
  root.SetNodeContent(cursor, "nowhere");         // a null cursor does nothing
  // On the null handle the result is a null pointer, not the empty string that a real element
  // gives for a null cursor.
  EXPECT_EQ(nullptr, VoxPrtXMLNode().GetNodeContent(cursor));

  void* again = root.GetFirstNode();
  EXPECT_STREQ("after a", root.GetNodeContent(again));
  // A second copy of the cursor goes into the call, so the comparison below can tell whether it
  // was moved.
  void* moved = again;
  VoxPrtXMLNode().SetNodeContent(moved, "ignored");
  EXPECT_STREQ("after a", root.GetNodeContent(again));
  EXPECT_EQ(again, moved);
}

// The reader's elements keep their texts in a form of their own: every text
// of a read element takes every change the API makes, and what was read
// stays readable after the element moves out of its document and the
// document goes.
TEST(NodeContentTest, TextsOfAReadElementTakeEveryChangeAndOutliveTheirDocument) {
  VoxPrtXMLNode moved;
  {
    VoxPrtXMLNode r = VoxPrtXMLParser().BuildFromBuffer(
        "<?xml version=\"1.0\"?><r>lead<a>in a<c>deep</c>tail c</a>tail a<b/></r>");
    ASSERT_EQ(1, r.TagIs("r"));
    void* cursor = r.GetFirstNode();
    VoxPrtXMLNode a = r.GetNextNode(cursor);
    ASSERT_EQ(1, a.TagIs("a"));
    void* atA = a.GetFirstNode();
    EXPECT_STREQ("in a", a.GetFirstContent());
    EXPECT_STREQ("tail c", a.GetNodeContent(atA));

    a.SetTag("renamed");
    a.SetFirstContent("new content");
    a.SetNodeContent(atA, "");  // the tail of c, emptied
    void* tailOfA = r.GetFirstNode();
    r.SetNodeContent(tailOfA, "new tail");
    EXPECT_STREQ("renamed", a.GetTag());
    EXPECT_STREQ("new content", a.GetFirstContent());
    EXPECT_STREQ("", a.GetNodeContent(atA));
    EXPECT_EQ("<r>\nlead<renamed>\nnew content<c>\ndeep</c>\n</renamed>\nnew tail<b/>\n</r>\n",
              voxtest::Written(r));

    r.RemoveNode(a);
    moved = VoxPrtXMLNode("holder");
    moved.AddNode(a);
  }
  // c's tag and text are still slices of the document's text, which they keep.
  EXPECT_EQ("<holder>\n<renamed>\nnew content<c>\ndeep</c>\n</renamed>\nnew tail</holder>\n",
            voxtest::Written(moved));
  void* cursor = moved.GetFirstNode();
  VoxPrtXMLNode a = moved.GetNextNode(cursor);
  void* atA = a.GetFirstNode();
  VoxPrtXMLNode c = a.GetNextNode(atA);
  EXPECT_STREQ("c", c.GetTag());
  EXPECT_STREQ("deep", c.GetFirstContent());
}
