// SaveToFile on a full device, a full file system, unwritable directories and
// files that cannot be replaced: it returns 1 and an existing file keeps its
// bytes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

constexpr uid_t kNobody = 65534;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Entries in dir: a failed save leaves no temporary file behind.
int EntryCount(const std::string& dir) {
  DIR* listing = opendir(dir.c_str());
  if (!listing) return -1;
  int count = 0;
  while (const dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
  }
  closedir(listing);
  return count;
}

// As root, hands path to the user the unprivileged child runs as.
void GiveToChild(const std::string& path) {
  if (geteuid() == 0) {
    ASSERT_EQ(0, chown(path.c_str(), kNobody, kNobody));
  }
}

VoxPrtXMLNode BigTree() {
  VoxPrtXMLNode root("root");
  for (int i = 0; i < 2000; ++i) {
    VoxPrtXMLNode item("item");
    item.SetAttrInt("id", i);
    item.SetFirstContent("some text that makes the file larger than the limit");
    root.AddNode(item);
  }
  return root;
}

// Runs save in a forked child and returns its exit status (-1 when it died).
// As root, the child first becomes an unprivileged user, so that
// permissions apply; fileLimit, when set, caps the size of any file the
// child writes, which is how a full file system looks to the writer.
int InChild(const std::function<int()>& save, bool unprivileged, long fileLimit = -1) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (unprivileged && geteuid() == 0) {
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
    }
    if (fileLimit >= 0) {
      std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
      const rlimit limit{static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(101);
    }
    _exit(save());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SaveFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = voxtest::MakeTempDir();
    chmod(dir_.c_str(), 0755);  // reachable by the unprivileged child
    tree_ = BigTree();
  }
  void TearDown() override {
    chmod(dir_.c_str(), 0755);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  int Save(const std::string& path) const { return tree_.SaveToFile(path.c_str()); }

  std::string dir_;
  VoxPrtXMLNode tree_;
};

TEST_F(SaveFailureTest, AFullDeviceReturnsOne) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(1, Save("/dev/full"));
}

TEST_F(SaveFailureTest, AFullFileSystemReturnsOneAndKeepsTheOldFile) {
  const std::string path = dir_ + "/doc.xml";
  const std::string old = "<?xml version=\"1.0\"?>\n<old/>\n";
  WriteFile(path, old);
  EXPECT_EQ(1, InChild([&] { return Save(path); }, false, 4096));
  EXPECT_EQ(old, ReadFile(path));
  EXPECT_EQ(1, EntryCount(dir_));
  // A new file that cannot be written completely is not left behind.
  const std::string fresh = dir_ + "/new.xml";
  EXPECT_EQ(1, InChild([&] { return Save(fresh); }, false, 4096));
  EXPECT_NE(0, access(fresh.c_str(), F_OK));
}

TEST_F(SaveFailureTest, BadPathsReturnOne) {
  const std::string file = dir_ + "/plain";
  WriteFile(file, "x");
  const std::string paths[] = {
      dir_ + "/missing/doc.xml",  // a directory that does not exist
      file + "/doc.xml",          // a file where a directory should be
      dir_,                       // the directory itself
      "",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(1, Save(path));
  }
  EXPECT_EQ("x", ReadFile(file));
  struct stat info;
  ASSERT_EQ(0, stat(dir_.c_str(), &info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(SaveFailureTest, AReadOnlyDirectoryTakesNoNewFile) {
  const std::string path = dir_ + "/doc.xml";
  ASSERT_EQ(0, chmod(dir_.c_str(), 0555));
  EXPECT_EQ(1, InChild([&] { return Save(path); }, true));
  EXPECT_NE(0, access(path.c_str(), F_OK));
}

TEST_F(SaveFailureTest, AFileThatCannotBeReplacedKeepsItsBytes) {
  const std::string path = dir_ + "/doc.xml";
  const std::string old = "<?xml version=\"1.0\"?>\n<old a=\"1\"/>\n";
  WriteFile(path, old);
  ASSERT_EQ(0, chmod(path.c_str(), 0444));
  ASSERT_EQ(0, chmod(dir_.c_str(), 0555));
  EXPECT_EQ(1, InChild([&] { return Save(path); }, true));
  EXPECT_EQ(old, ReadFile(path));
  EXPECT_EQ(1, EntryCount(dir_));
}

TEST_F(SaveFailureTest, AReadOnlyFileInAWritableDirectoryIsRefused) {
  // Opening it for writing would fail, so the save fails, although the
  // directory would take a replacement.
  const std::string path = dir_ + "/doc.xml";
  const std::string old = "<?xml version=\"1.0\"?>\n<old/>\n";
  WriteFile(path, old);
  ASSERT_EQ(0, chmod(path.c_str(), 0444));
  GiveToChild(dir_);
  EXPECT_EQ(1, InChild([&] { return Save(path); }, true));
  EXPECT_EQ(old, ReadFile(path));
  EXPECT_EQ(1, EntryCount(dir_));
}

TEST_F(SaveFailureTest, AFullFileSystemUnderAReadOnlyDirectoryKeepsTheOldFile) {
  // No temporary can be made beside the file, so it can only be rewritten
  // in place; a write that fails half-way must not leave it truncated.
  const std::string path = dir_ + "/doc.xml";
  const std::string old = "<?xml version=\"1.0\"?>\n<old/>\n";
  WriteFile(path, old);
  GiveToChild(path);
  ASSERT_EQ(0, chmod(dir_.c_str(), 0555));
  EXPECT_EQ(1, InChild([&] { return Save(path); }, true, 4096));
  EXPECT_EQ(old, ReadFile(path));
}

}  // namespace
