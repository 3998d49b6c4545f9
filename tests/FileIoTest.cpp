// Saving to and loading from files and file streams; what a failed save
// does is in SaveFailureTest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "TreeDump.h"

namespace {

using voxtest::ReadFile;
using voxtest::WriteFile;
namespace fs = std::filesystem;
using voxtest::Dump;
using voxtest::kDeclaration;

// Checks that trees written to files, streams, pipes and links come back as expected, and that bad
// input gives a null handle. SetUp makes a fresh folder, test bodies name files in it through
// Path, and TearDown reopens locked folders and deletes the lot. Most checks save a tree or write
// raw bytes, load them with the shared parser_, then compare the Dump text or the exact bytes on
// disk. The pipe tests need a second thread, because opening one end waits for the other.
class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = voxtest::MakeTempDir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    // Folders a test locked must be opened again for their entries to go.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // An entry is reopened in the loop body, before the iterator steps down into it, so a locked
    // subfolder can still be listed. The error_code overloads keep a folder that is already gone
    // from throwing here.
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored)) {
      if (entry.is_directory(ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(dir_, ignored);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Directory order is unspecified, so a caller expecting several names would have to sort them
  // first.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    return names;
  }
  // Root passes permission checks on files whatever their mode bits say, so a test that relies on
  // a refusal must skip for it.
  static bool Privileged() { return geteuid() == 0; }

  VoxPrtXMLParser parser_;
  std::string dir_;
};

// One tree and the Dump text expected after loading it. In that text a quoted string inside the
// parentheses is the element's own content, and one after ~ is the text following that child.
struct RoundTrip {
  const char* name;
  std::function<VoxPrtXMLNode()> build;
  std::string once;  // after one save and load, and after every further one
};

// The first save puts a newline before a text, so "x" loads as "\nx". A second save must not add
// another, or documents would grow with every load and save.
TEST_F(FileIo, SavedTreesLoadBackWithOneNewlinePerTextThenStayTheSame) {
  const std::vector<RoundTrip> cases = {
      {"empty element", [] { return VoxPrtXMLNode("r"); }, "(r)"},
      {"content only",
       [] {
         VoxPrtXMLNode r("r");
         r.SetFirstContent("x");
         return r;
       },
       "(r \"\\nx\")"},
      {"attribute, content, child with tail",
       [] {
         VoxPrtXMLNode r("r");
         r.SetAttr("k", "v");
         r.SetFirstContent("x");
         r.AddNode(VoxPrtXMLNode("c"));
         void* cursor = r.GetFirstNode();
         r.SetNodeContent(cursor, "y");
         return r;
       },
       "(r k='v' \"\\nx\" (c)~\"\\ny\")"},
      {"empty content with children",
       [] {
         VoxPrtXMLNode r("r");
         VoxPrtXMLNode p("p");
         VoxPrtXMLNode q("q");
         q.SetFirstContent("t");
         p.AddNode(q);
         r.AddNode(p);
         return r;
       },
       "(r \"\\n\" (p \"\\n\" (q \"\\nt\")~\"\\n\")~\"\\n\")"},
      {"duplicate attributes from a read tree",
       [] { return VoxPrtXMLParser().BuildFromBuffer("<a><r k=\"1\" k=\"2\"/></a>"); }, "(r k='1' k='2')"},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("round.xml");
    ASSERT_EQ(c.build().SaveToFile(path.c_str()), 0);
    // 39 is the full length of the declaration, so this compares the whole of it with the start of
    // the file.
    EXPECT_EQ(ReadFile(path).compare(0, 39, kDeclaration), 0);
    VoxPrtXMLNode once = parser_.LoadFromFile(path.c_str());
    EXPECT_EQ(Dump(once), c.once);
    const std::string saved = ReadFile(path);
    ASSERT_EQ(once.SaveToFile(path.c_str()), 0);
    // The loaded tree now holds the newlines itself, yet must give the same bytes as the tree that
    // had none.
    EXPECT_EQ(ReadFile(path), saved);
    EXPECT_EQ(Dump(parser_.LoadFromFile(path.c_str())), c.once);
  }
}

TEST_F(FileIo, NullHandleSavesTheDeclarationAlone) {
  const std::string path = Path("null.xml");
  EXPECT_EQ(VoxPrtXMLNode().SaveToFile(path.c_str()), 0);
  EXPECT_EQ(ReadFile(path), kDeclaration);
  EXPECT_EQ(ReadFile(path).size(), 39u);
}

TEST_F(FileIo, SaveToStreamWritesNoDeclarationAndReadsBackAsTheFirstChild) {
  VoxPrtXMLNode r("r");
  VoxPrtXMLNode c("c");
  c.SetAttr("k", "v");
  r.AddNode(c);
  const std::string path = Path("stream.xml");
  std::ofstream out(path);
  EXPECT_EQ(r.SaveToStream(out), 0);
  EXPECT_TRUE(out.is_open());  // neither closed nor flushed by the save
  // Closing flushes the buffered text; ReadFile opens the file by its path and could otherwise see
  // only part of it.
  out.close();
  const std::string text = ReadFile(path);
  EXPECT_EQ(text, voxtest::Written(r));
  // r was written without a declaration, so reading yields its child c, not r as a load of a
  // SaveToFile result would.
  EXPECT_EQ(Dump(parser_.BuildFromBuffer(text.c_str())), "(c k='v')");
  std::ofstream other(Path("null-stream.xml"));
  EXPECT_EQ(VoxPrtXMLNode().SaveToStream(other), 0);
}

TEST_F(FileIo, LoadFailuresGiveTheNullHandle) {
  WriteFile(Path("empty.xml"), "");
  // The explicit length of 12 keeps the leading NUL, which a plain literal would end at. The text
  // stops before its first element, so this counts as empty.
  WriteFile(Path("nul.xml"), std::string("\0<a><b/></a>", 12));
  fs::create_directory(Path("sub"));
  const std::vector<std::string> paths = {Path("missing.xml"), Path("sub"),     Path("sub/"),
                                          Path("empty.xml"),   Path("nul.xml"), Path("missing/x.xml")};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(parser_.LoadFromFile(path.c_str()).IsNull(), 1);
  }
  EXPECT_EQ(parser_.LoadFromFile(nullptr).IsNull(), 1);
}

TEST_F(FileIo, UnreadableFileGivesTheNullHandle) {
  if (Privileged()) GTEST_SKIP() << "permissions do not apply to root";
  const std::string path = Path("secret.xml");
  WriteFile(path, "<a><b/></a>");
  // Mode 0200 leaves the owner write access only, so opening the file for reading fails.
  chmod(path.c_str(), 0200);
  EXPECT_EQ(parser_.LoadFromFile(path.c_str()).IsNull(), 1);
}

TEST_F(FileIo, ANulByteEndsTheDocument) {
  const std::string path = Path("nul.xml");
  WriteFile(path, std::string("<a><b>x\0y<c/></b></a>", 21));
  // The text stops after x with b and a still open; the parser accepts that and keeps what it has,
  // without c.
  EXPECT_EQ(Dump(parser_.LoadFromFile(path.c_str())), "(b \"x\")");
  // Large files are read a piece at a time: a NUL in a later piece ends
  // the text there, and so does one that lies before a long tail.
  const std::string padding(3u << 20, ' ');
  // The NUL lies at offset 7 + 3 MiB = 3145735, so x and all the padding must survive while <c/>
  // is cut off.
  WriteFile(path, "<a><b>x" + padding + std::string("\0<c/>", 5) + "</b></a>");
  EXPECT_EQ(Dump(parser_.LoadFromFile(path.c_str())), "(b \"x" + padding + "\")");
  WriteFile(path, std::string("<a><b>x\0", 8) + padding + "<c/></b></a>");
  EXPECT_EQ(Dump(parser_.LoadFromFile(path.c_str())), "(b \"x\")");
}

TEST_F(FileIo, FilesLargerThan64KiBLoadWhole) {
  for (int children : {3000, 40000}) {
    SCOPED_TRACE(children);
    const std::string path = Path("big.xml");
    ASSERT_EQ(voxtest::ItemTree(children).SaveToFile(path.c_str()), 0);
    ASSERT_GT(fs::file_size(path), 64u * 1024u);
    VoxPrtXMLNode root = parser_.LoadFromFile(path.c_str());
    EXPECT_EQ(voxtest::ChildCount(root), children);
    // The last child shows that the end of the file arrived intact: n must be 2999 or 39999, which
    // the -1 passed here cannot match.
    EXPECT_EQ(voxtest::ChildAt(root, children - 1).GetAttrInt("n", "-1"), children - 1);
  }
}

TEST_F(FileIo, APipeIsReadInChunksToItsEnd) {
  const std::string path = Path("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::ostringstream text;
  text << kDeclaration << "<root>";
  for (int i = 0; i < 20000; ++i) text << "<i n=\"" << i << "\"/>";
  text << "</root>";
  const std::string bytes = text.str();
  // The text is 268942 bytes, more than a pipe holds by default on Linux, so the writer can finish
  // only while the load is draining it. On one thread this would hang.
  std::thread writer([&] { WriteFile(path, bytes); });
  VoxPrtXMLNode root = parser_.LoadFromFile(path.c_str());
  writer.join();
  EXPECT_EQ(voxtest::ChildCount(root), 20000);
}

TEST_F(FileIo, ReplacingKeepsPermissionBitsAndLeavesNoTemporary) {
  const std::string path = Path("doc.xml");
  WriteFile(path, "previous");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EXPECT_EQ(VoxPrtXMLNode("r").SaveToFile(path.c_str()), 0);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits, leaving permissions, set-id and sticky bits to compare.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(path), std::string(kDeclaration) + "<r/>\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"doc.xml"});
}

TEST_F(FileIo, ANewFileGetsTheModeTheUmaskLeaves) {
  // Made private while it is written, it ends as any new file would.
  const std::vector<std::pair<mode_t, mode_t>> cases = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
  // The umask can be read only by setting it, and it belongs to the whole process, so the old
  // value is kept to be put back at the end.
  const mode_t previous = umask(022);
  for (const auto& [mask, mode] : cases) {
    SCOPED_TRACE(mask);
    const std::string path = Path("new.xml");
    umask(mask);
    EXPECT_EQ(VoxPrtXMLNode("r").SaveToFile(path.c_str()), 0);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    // An existing file keeps its own mode when saved over, so the next mask needs the name free
    // again.
    fs::remove(path);
  }
  umask(previous);
}

TEST_F(FileIo, ASymbolicLinkIsFollowed) {
  const std::string target = Path("target.xml");
  const std::string link = Path("link.xml");
  WriteFile(target, "previous");
  // A relative target is resolved from the link's own folder, not the working directory, so this
  // names the file beside it.
  ASSERT_EQ(symlink("target.xml", link.c_str()), 0);
  EXPECT_EQ(VoxPrtXMLNode("r").SaveToFile(link.c_str()), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(target), std::string(kDeclaration) + "<r/>\n");
  // Chains, relative links into another folder and dangling links end at
  // the file they name, which is made there; the links stay links.
  fs::create_directory(Path("sub"));
  ASSERT_EQ(symlink("link.xml", Path("chain.xml").c_str()), 0);
  ASSERT_EQ(symlink("sub/inner.xml", Path("into.xml").c_str()), 0);
  ASSERT_EQ(symlink("../made.xml", Path("sub/dangling.xml").c_str()), 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"chain.xml", "target.xml"}, {"into.xml", "sub/inner.xml"}, {"sub/dangling.xml", "made.xml"}};
  for (const auto& [through, named] : cases) {
    SCOPED_TRACE(through);
    // Saving s rather than r keeps the text already in target.xml from passing for a successful
    // save through the chain.
    EXPECT_EQ(VoxPrtXMLNode("s").SaveToFile(Path(through).c_str()), 0);
    EXPECT_TRUE(fs::is_symlink(Path(through)));
    EXPECT_EQ(ReadFile(Path(named)), std::string(kDeclaration) + "<s/>\n");
  }
}

TEST_F(FileIo, APipeIsWrittenInPlace) {
  const std::string path = Path("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::string received;
  // Renaming a new file over the pipe would leave this reader without data and a regular file at
  // the path. The join below must come before received is read.
  std::thread reader([&] { received = ReadFile(path); });
  EXPECT_EQ(VoxPrtXMLNode("r").SaveToFile(path.c_str()), 0);
  reader.join();
  EXPECT_EQ(received, std::string(kDeclaration) + "<r/>\n");
  EXPECT_TRUE(fs::is_fifo(path));
}

TEST_F(FileIo, APipeWithoutAReaderDoesNotStallOtherThreads) {
  const std::string path = Path("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  VoxPrtXMLNode tree = voxtest::ItemTree(100);
  std::atomic<bool> writing{false};
  voxtest::ActionListener signal([&](VoxPrtXMLNode&) { writing = true; });
  tree.AddListener(&signal);
  int result = -1;
  std::thread saver([&] { result = tree.SaveToFile(path.c_str()); });
  // The save writes its body first, then waits for a reader of the pipe.
  for (int i = 0; i < 2000 && !writing; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Node work on an unrelated tree: it stalls if the save holds some lock shared between trees
  // while it waits for the pipe.
  std::future<std::string> other = std::async(std::launch::async, [] {
    VoxPrtXMLNode node("other");
    node.SetAttr("k", "v");
    return std::string(node.GetAttr("k", ""));
  });
  // The outcome is only noted here. The pipe must be read and the saver joined before any check,
  // since leaving with a joinable thread ends the process and a stalled task could not finish.
  const bool otherFinished = other.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  const std::string received = ReadFile(path);  // the reader lets the save end
  saver.join();
  EXPECT_TRUE(writing);
  EXPECT_TRUE(otherFinished) << "another thread's node operation waited for the pipe's reader";
  EXPECT_EQ(other.get(), "v");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(received, std::string(kDeclaration) + voxtest::Written(tree));
}

}  // namespace
