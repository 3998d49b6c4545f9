// The writer: the bytes and the exact sequence of Write calls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ElementRecord.h"
#include "LibraryObjects.h"
#include "NodeAccess.h"
#include "TestSupport.h"
#include "Writer.h"

namespace {

using Calls = std::vector<std::string>;
using voxtest::RecordingStream;

// Gives one entry for each Write call, in order, so a test sees how the output was split as well
// as its bytes. A nonzero result from Stream fails the test, but the calls made so far are still
// returned.
Calls Recorded(const VoxPrtXMLNode& node) {
  RecordingStream stream;
  EXPECT_EQ(node.Stream(stream), 0);
  return stream.calls;
}

struct WriteCase {
  const char* name;
  // A function rather than a finished node, so that each tree is built when its case runs, under
  // that case's trace.
  std::function<VoxPrtXMLNode()> build;
  Calls expected;
};

// An element with neither content nor children ends in "/>"; any other gets ">", its content, each
// child followed by its tail, and a closing tag. Content and tails make a call even when empty, as
// long as the element has a child; an empty attribute value makes none.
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
         // The cursor stands at c, so SetNodeContent sets the text that follows c inside r, not
         // the content of c itself.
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
         // The cursor stands at p, so u becomes the tail of p. The child s keeps an empty tail,
         // which is the zero-length call just before the last closing tag.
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
  // BuildFromBuffer gives the element inside the outer a, so the outer tags do not appear in what
  // is written.
  VoxPrtXMLParser parser;
  // An empty tag read from text is Empty: no call for it at all.
  EXPECT_EQ(Recorded(parser.BuildFromBuffer("<a><></></a>")), (Calls{"<", "/>\n"}));
  // Nothing is escaped or converted.
  EXPECT_EQ(voxtest::Written(parser.BuildFromBuffer("<a><r k=\"&amp;\">&lt;\xff</r></a>")),
            "<r k=\"&amp;\">\n&lt;\xff</r>\n");
}

// Where the text after a tag begins a line (as every text the writer's own output reads back
// to does), the tag's one call is shorter by its newline; the calls stay the same.
TEST(Writer, TextsThatBeginALineTakeTheNewlineOfTheirTag) {
  VoxPrtXMLParser parser;
  EXPECT_EQ(Recorded(parser.BuildFromBuffer("<a><r>\nx<c/>\ny<d>\r\nz</d>\n</r>\n</a>")),
            (Calls{"<", "r", ">", "\nx", "<", "c", "/>", "\ny", "<", "d", ">", "\r\nz", "</", "d", ">", "\n",
                   "</", "r", ">\n"}));
  // The element written first keeps its newline: its own tail is not written.
  EXPECT_EQ(Recorded(parser.BuildFromBuffer("<a><r/>\n</a>")), (Calls{"<", "r", "/>\n"}));
  // A newline later in a text, or a blank before it, does not count.
  EXPECT_EQ(voxtest::Written(parser.BuildFromBuffer("<a><r> \nx<c/>y\n</r></a>")),
            "<r>\n \nx<c/>\ny\n</r>\n");
}

TEST(Writer, NullHandleWritesNothing) { EXPECT_TRUE(Recorded(VoxPrtXMLNode()).empty()); }

// Records listener calls among the stream's calls.
class MarkingListener : public VoxPrtXMLNodeListener {
 public:
  explicit MarkingListener(RecordingStream& stream) : stream_(stream) {}
  void Notify(VoxPrtXMLNode& node) override {
    // The mark goes into the same list as the Write calls, so its position shows what had been
    // written when the listener ran.
    stream_.calls.push_back(std::string("#") + node.GetTag());
    if (node.TagIs("r") && !added_) {
      // Set before AddNode, so that a further notification for r, even one raised during that
      // call, could not add a second child.
      added_ = true;
      node.AddNode(VoxPrtXMLNode("new"));
    }
  }

 private:
  RecordingStream& stream_;
  bool added_ = false;
};

// The mark #r comes after the attributes and before ">". The child added at that moment turns an
// element that would have ended in "/>" into one with a closing tag.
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
  // The listener is added through c before c joins p, and it still runs when p is written. It
  // leaves c unchanged here, so c keeps the short form.
  c.AddListener(&childListener);
  p.AddNode(c);
  p.Stream(second);
  EXPECT_EQ(second.calls, (Calls{"<", "p", ">\n", "", "<", "c", "#c", "/>\n", "", "</", "p", ">\n"}));
}

TEST(Writer, WritingLeavesTheTreeAsItFoundIt) {
  VoxPrtXMLParser parser;
  VoxPrtXMLNode r = parser.BuildFromBuffer("<a><r k=\"v\">x<c/>y<d>z</d></r></a>");
  ASSERT_EQ(r.IsNull(), 0);
  const VoxPrtLXMLNode* record = VoxPrtLXMLNodeAccess::Record(r);
  // A pointer handed out before a save stays valid and unchanged.
  VoxPrtXMLNode d = voxtest::ChildAt(r, 1);
  const char* handedOut = d.GetFirstContent();
  const std::string dir = voxtest::MakeTempDir();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(voxtest::Written(r), "<r k=\"v\">\nx<c/>\ny<d>\nz</d>\n</r>\n");
    EXPECT_EQ(r.SaveToFile((dir + "/out.xml").c_str()), 0);
  }
  std::remove((dir + "/out.xml").c_str());
  rmdir(dir.c_str());
  EXPECT_EQ(record->FirstContent().GetKind(), VoxPrtLXMLText::kSlice);
  EXPECT_EQ(record->FirstNode()->NodeContent().GetKind(), VoxPrtLXMLText::kSlice);
  EXPECT_EQ(record->Tag().GetKind(), VoxPrtLXMLText::kSlice);
  EXPECT_EQ(record->FirstAttr()->Name().GetKind(), VoxPrtLXMLText::kSlice);
  EXPECT_EQ(record->FirstAttr()->Value().GetKind(), VoxPrtLXMLText::kSlice);
  EXPECT_EQ(d.GetFirstContent(), handedOut);
  EXPECT_STREQ(handedOut, "z");
}

// ---- listeners and streams that change the tree being written ----

// Writes node through one of the three entry points; gives the bytes after
// any declaration.
using Save = std::function<std::string(const VoxPrtXMLNode&)>;

// The cases below run through each of these, and all must give the same bytes. A new entry has to
// return the element's text without a declaration to fit the shared expectations.
std::vector<std::pair<const char*, Save>> Saves() {
  return {
      {"Stream", [](const VoxPrtXMLNode& node) { return voxtest::Written(node); }},
      {"SaveToStream",
       [](const VoxPrtXMLNode& node) {
         const std::string dir = voxtest::MakeTempDir();
         const std::string path = dir + "/s.xml";
         {
           // The enclosing block ends the life of out, which flushes and closes the file before it
           // is read back.
           std::ofstream out(path, std::ios::binary);
           EXPECT_EQ(node.SaveToStream(out), 0);
         }
         std::ifstream in(path, std::ios::binary);
         // The extra parentheses around the first iterator keep this from being parsed as a
         // function declaration.
         const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         std::remove(path.c_str());
         rmdir(dir.c_str());
         return text;
       }},
      {"SaveToFile",
       [](const VoxPrtXMLNode& node) {
         const std::string dir = voxtest::MakeTempDir();
         const std::string path = dir + "/f.xml";
         EXPECT_EQ(node.SaveToFile(path.c_str()), 0);
         std::ifstream in(path, std::ios::binary);
         std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         std::remove(path.c_str());
         rmdir(dir.c_str());
         const std::string declaration = VoxPrtXMLDeclaration;
         EXPECT_EQ(text.compare(0, declaration.size(), declaration), 0);
         // std::min keeps the start within the text: a file shorter than the declaration gives an
         // empty string instead of an out_of_range exception.
         return text.substr(std::min(text.size(), declaration.size()));
       }},
  };
}

// r with the children a, b, c; the case's listener goes on a.
VoxPrtXMLNode* ThreeChildren() {
  // Made with new so that a listener can delete the handle while a save is running. The caller
  // owns it.
  auto* r = new VoxPrtXMLNode("r");
  for (const char* tag : {"a", "b", "c"}) r->AddNode(VoxPrtXMLNode(tag));
  return r;
}

using voxtest::NextSibling;
using voxtest::TakeOut;

struct ListenerCase {
  const char* name;
  // Notified on a; may delete the caller's handle on r (the only one).
  std::function<void(VoxPrtXMLNode& a, VoxPrtXMLNode*& r)> notify;
  const char* expected;
};

TEST(Writer, ListenersThatChangeTheTreeNeverPullItFromUnderTheWriter) {
  // The walk goes on after a child with its next sibling as it is then, or,
  // when the child was taken out, with the sibling that followed it, or with
  // what follows the child before; children taken out before the walk
  // reaches them are not written.
  const ListenerCase cases[] = {
      {"takes its element out", [](VoxPrtXMLNode& a, VoxPrtXMLNode*&) { TakeOut(a); },
       "<r>\n<a/>\n<b/>\n<c/>\n</r>\n"},
      {"takes its element out, then that element's next sibling",
       [](VoxPrtXMLNode& a, VoxPrtXMLNode*&) {
         // b is looked up while a still has its place among the siblings. With both gone and no
         // child before a, the walk goes on at c.
         VoxPrtXMLNode b = NextSibling(a);
         TakeOut(a);
         TakeOut(b);
       },
       "<r>\n<a/>\n<c/>\n</r>\n"},
      {"takes the next sibling out", [](VoxPrtXMLNode& a, VoxPrtXMLNode*&) { TakeOut(NextSibling(a)); },
       "<r>\n<a/>\n<c/>\n</r>\n"},
      {"takes out every sibling and itself",
       [](VoxPrtXMLNode& a, VoxPrtXMLNode*&) {
         // The father is fetched while a is still in the tree, as z is added through it at the
         // end. The siblings go from the far end, c and then b, so that each can still be reached
         // from a. Since a had no child before it, the walk goes on with the new first child, z.
         VoxPrtXMLNode father = a.GetFather();
         TakeOut(NextSibling(NextSibling(a)));
         TakeOut(NextSibling(a));
         TakeOut(a);
         father.AddNode(VoxPrtXMLNode("z"));
       },
       "<r>\n<a/>\n<z/>\n</r>\n"},
      {"drops the last handle on the root",
       [](VoxPrtXMLNode&, VoxPrtXMLNode*& r) {
         delete r;
         r = nullptr;
       },
       "<r>\n<a/>\n<b/>\n<c/>\n</r>\n"},
      {"drops the root after taking it apart",
       [](VoxPrtXMLNode& a, VoxPrtXMLNode*& r) {
         // b goes while a can still lead to it, then a, then the handle on r. The writer must
         // still reach c, although no handle of the test holds the root any more.
         TakeOut(NextSibling(a));
         TakeOut(a);
         delete r;
         r = nullptr;
       },
       "<r>\n<a/>\n<c/>\n</r>\n"},
      {"gives its element a child and a new tag",
       [](VoxPrtXMLNode& a, VoxPrtXMLNode*&) {
         // The opening tag has gone out by the time the listener runs, so the new name shows in
         // the closing tag alone: a opens and A closes.
         a.SetTag("A");
         a.AddNode(VoxPrtXMLNode("in"));
       },
       "<r>\n<a>\n<in/>\n</A>\n<b/>\n<c/>\n</r>\n"},
  };
  for (const auto& save : Saves()) {
    for (const ListenerCase& c : cases) {
      SCOPED_TRACE(std::string(save.first) + ": " + c.name);
      VoxPrtXMLNode* r = ThreeChildren();
      bool done = false;
      voxtest::ActionListener listener([&](VoxPrtXMLNode& a) {
        if (done) return;  // the first notification only
        done = true;
        c.notify(a, r);
      });
      voxtest::ChildAt(*r, 0).AddListener(&listener);
      EXPECT_EQ(save.second(*r), c.expected);
      // Null when the case has already dropped the handle, and deleting a null pointer does
      // nothing.
      delete r;
    }
  }
}

struct StreamCase {
  const char* name;
  // When true, act runs before the stream has taken the bytes it was given, so a change to the
  // tree could still spoil them.
  bool actFirst;
  // Called on every Write with r, the call's index and bytes.
  std::function<void(VoxPrtXMLNode& r, int index, const std::string& bytes)> act;
  const char* expected;
};

TEST(Writer, StreamsThatChangeTheTreeNeverPullItFromUnderTheWriter) {
  const StreamCase cases[] = {
      // Attributes follow the rule of children: after the one written, its
      // next one; when it was removed, the one that followed it; when that is
      // gone too, what follows the one before.
      {"removes the attribute being written", false,
       [](VoxPrtXMLNode& r, int, const std::string& bytes) {
         // At this point the name k2 is written but its value is not. The removed attribute must
         // still supply the 2, and the walk then goes on at k3.
         if (bytes == "k2") r.SetAttr("k2", nullptr);
       },
       "<r k1=\"1\" k2=\"2\" k3=\"3\">\nx<a/>\n<b/>\n<c/>\n</r>\n"},
      {"removes the attribute being written and the next, adds one", false,
       [](VoxPrtXMLNode& r, int, const std::string& bytes) {
         if (bytes != "k2") return;
         // With k2 and k3 both gone, the walk falls back to what follows k1, which by then is the
         // newly added k4.
         r.SetAttr("k2", nullptr);
         r.SetAttr("k3", nullptr);
         r.SetAttr("k4", "4");
       },
       "<r k1=\"1\" k2=\"2\" k4=\"4\">\nx<a/>\n<b/>\n<c/>\n</r>\n"},
      {"removes the next attribute", false,
       [](VoxPrtXMLNode& r, int, const std::string& bytes) {
         // Acts on the value of k2, when k3 has not been reached; k3 is therefore left out and the
         // start tag ends after k2.
         if (bytes == "2") r.SetAttr("k3", nullptr);
       },
       "<r k1=\"1\" k2=\"2\">\nx<a/>\n<b/>\n<c/>\n</r>\n"},
      {"replaces every attribute while writing the first", false,
       [](VoxPrtXMLNode& r, int, const std::string& bytes) {
         if (bytes != "k1") return;
         // No attribute comes before k1, so once all three are gone the walk goes on with the
         // first one now in the list, k4. The value of k1 is still written.
         for (const char* k : {"k1", "k2", "k3"}) r.SetAttr(k, nullptr);
         r.SetAttr("k4", "4");
       },
       "<r k1=\"1\" k4=\"4\">\nx<a/>\n<b/>\n<c/>\n</r>\n"},
      {"removes the element's first child after the writer read it", false,
       [](VoxPrtXMLNode& r, int, const std::string& bytes) {
         if (bytes == "x") TakeOut(voxtest::ChildAt(r, 0));
       },
       "<r k1=\"1\" k2=\"2\" k3=\"3\">\nx<b/>\n<c/>\n</r>\n"},
      {"removes the child being written and its next sibling", false,
       [](VoxPrtXMLNode& r, int, const std::string& bytes) {
         if (bytes != "a") return;
         // b is found before a leaves the tree. The element a is finished although it has been
         // taken out, b is skipped, and c comes next.
         VoxPrtXMLNode a = voxtest::ChildAt(r, 0);
         VoxPrtXMLNode b = NextSibling(a);
         TakeOut(a);
         TakeOut(b);
       },
       "<r k1=\"1\" k2=\"2\" k3=\"3\">\nx<a/>\n<c/>\n</r>\n"},
      {"replaces the value, tag and content it is given before taking them", true,
       [](VoxPrtXMLNode& r, int index, const std::string&) {
         // Calls count from 0: 1 is the tag r, 10 the value of k2 and 18 the content x. Each is
         // replaced just as it is handed over, and the old bytes must still come out. The closing
         // tag is read later and so shows R.
         if (index == 1) r.SetTag("R");
         if (index == 10) r.SetAttr("k2", "changed");
         if (index == 18) r.SetFirstContent("y");
       },
       "<r k1=\"1\" k2=\"2\" k3=\"3\">\nx<a/>\n<b/>\n<c/>\n</R>\n"},
      {"removes every child and the attributes while writing the content", false,
       [](VoxPrtXMLNode& r, int, const std::string& bytes) {
         if (bytes != "x") return;
         // Asks for child 0 each time because taking one out moves the next to the front; after a,
         // b and c the handle is null. The start tag is already written, so removing k1 no longer
         // shows.
         for (VoxPrtXMLNode child = voxtest::ChildAt(r, 0); !child.IsNull(); child = voxtest::ChildAt(r, 0))
           TakeOut(child);
         r.SetAttr("k1", nullptr);
       },
       "<r k1=\"1\" k2=\"2\" k3=\"3\">\nx</r>\n"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    VoxPrtXMLNode* r = ThreeChildren();
    // k + 1 skips the letter, so k1 gets the value 1, k2 the value 2 and k3 the value 3.
    for (const char* k : {"k1", "k2", "k3"}) r->SetAttr(k, k + 1);
    r->SetFirstContent("x");
    voxtest::ActionStream stream([&](int index, const std::string& bytes) { c.act(*r, index, bytes); },
                                 c.actFirst);
    EXPECT_EQ(r->Stream(stream), 0);
    EXPECT_EQ(stream.Text(), c.expected);
    delete r;
  }
}

// The reader's records keep their texts in a form of their own; a stream
// that renames the element being written, between the "<" or "</" and the
// tag, gets the tag as it is then (the old one may be gone: the sanitizers
// check that it is never read), and the texts it set stay the element's.
TEST(Writer, StreamsThatRenameAReadElementGetItsTagAsItIsThen) {
  VoxPrtXMLNode r = VoxPrtXMLParser().BuildFromBuffer("<?xml version=\"1.0\"?><r><a>t</a><b/></r>");
  ASSERT_EQ(1, r.TagIs("r"));
  VoxPrtXMLNode a = voxtest::ChildAt(r, 0);
  int opened = 0;
  voxtest::ActionStream stream([&](int, const std::string& bytes) {
    if (bytes == "<" && ++opened == 2) a.SetTag("renamed");
    if (bytes == "</" && a.TagIs("renamed")) a.SetTag("again");
  });
  EXPECT_EQ(0, r.Stream(stream));
  EXPECT_EQ("<r>\n<renamed>\nt</again>\n<b/>\n</r>\n", stream.Text());
  EXPECT_STREQ("again", a.GetTag());
  EXPECT_EQ("<r>\n<again>\nt</again>\n<b/>\n</r>\n", voxtest::Written(r));
}

// While a Write runs, another thread cannot take the tree lock.
class LockProbeStream : public VoxPrtXMLStream {
 public:
  int Read(char*, int) override { return 0; }
  int Write(const char*, int length) override {
    // Probes on the first Write alone: assigning a new thread to other while it is still joinable
    // would end the program.
    if (!probed) {
      probed = true;
      // The holder waits for the tree lock, so the flag stays false for as long as the writing
      // thread keeps it.
      other = std::thread([this] {
        VoxPrtXMLTreeLockHolder hold;
        otherGotLock = true;
      });
      // Gives the other thread time to start and to take the lock if it were free; without the
      // pause the flag could be false merely because that thread had not run yet.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      lockHeldDuringWrite = !otherGotLock;
    }
    return length;
  }
  bool probed = false;
  bool lockHeldDuringWrite = false;
  // Atomic because one thread sets it while the other reads it.
  std::atomic<bool> otherGotLock{false};
  std::thread other;
};

TEST(Writer, StreamHoldsTheTreeLockWhileWriting) {
  LockProbeStream stream;
  {
    VoxPrtXMLNode a("a");
    a.Stream(stream);
  }
  // Joined after Stream has returned, since the other thread cannot finish while the lock is held;
  // joining inside Write would wait forever. It also has to happen before stream is destroyed. The
  // last check then shows that the lock was released.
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
  // The opening quote shares a call with the equals sign, so the kind of quote is settled before
  // any of the value is written. The closing quote is a call of its own and must match it.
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
  // b holds a double quote and c a single one, so each value is written between the same quotes it
  // was read from.
  EXPECT_EQ(voxtest::Written(read), "<r b='x\"y' c=\"it's\"/>\n");
}

// The quote choice looks at every byte of a value of any length, wherever
// its quotes are, in a read value (a slice) as in a set one, and the bytes
// come out the same through a buffered stream whose small block makes the
// pieces straddle its passes.
TEST(Writer, QuoteChoiceSeesEveryByteOfValuesOfAnyLength) {
  for (int length = 1; length <= 40; ++length) {
    for (int at = 0; at < length; ++at) {
      for (const char* quotes : {"\"", "'", "\"'"}) {
        std::string value(static_cast<std::size_t>(length), 'v');
        value[static_cast<std::size_t>(at)] = quotes[0];
        if (quotes[1]) value[static_cast<std::size_t>(length - 1 - at)] = quotes[1];
        SCOPED_TRACE(value);
        const bool hasDouble = value.find('"') != std::string::npos;
        const bool hasSingle = value.find('\'') != std::string::npos;
        const char quote = hasDouble && !hasSingle ? '\'' : '"';
        const std::string expected = std::string("<r k=") + quote + value + quote + "/>\n";
        VoxPrtXMLNode set("r");
        set.SetAttr("k", value.c_str());
        EXPECT_EQ(voxtest::Written(set), expected);
        if (hasDouble && hasSingle) continue;  // no quote reads back whole
        VoxPrtXMLParser parser;
        const VoxPrtXMLNode read =
            parser.BuildFromBuffer(("<d>" + std::string(expected, 0, expected.size() - 1) + "</d>").c_str());
        EXPECT_EQ(voxtest::Written(read), expected);
        voxtest::RecordingStream target;
        {
          VoxPrtXMLBufferedStream buffered(target, 5);
          read.Stream(buffered);
        }
        EXPECT_EQ(target.Text(), expected);
      }
    }
  }
}

}  // namespace
