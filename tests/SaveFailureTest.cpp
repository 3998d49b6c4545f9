// SaveToFile on a full device, a full file system, unwritable directories,
// files that cannot be replaced and listeners or streams that throw: it
// returns 1 and an existing file keeps its bytes; SaveToStream on a stream
// that is or goes bad returns 1. And what a save keeps: the file's inode,
// links, owner and mode, and its content private while the save runs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

using voxtest::ReadFile;
using voxtest::WriteFile;

constexpr uid_t kNobody = 65534;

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

// Items in the saved tree: larger than the file size limits below, in more
// than one 64 KiB block.
constexpr int kItems = 2000;

// Runs save in a forked child and returns its exit status (-1 when it died).
// As root, the child first becomes an unprivileged user, so that
// permissions apply; fileLimit, when set, caps the size of any file the
// child writes, which is how a full file system looks to the writer.
int InChild(const std::function<int()>& save, bool unprivileged, long fileLimit = -1) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
      // As a process that never had privileges: its /proc/self is its own.
      prctl(PR_SET_DUMPABLE, 1);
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
    tree_ = voxtest::ItemTree(kItems);
  }
  void TearDown() override {
    chmod(dir_.c_str(), 0755);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  int Save(const std::string& path) const { return tree_.SaveToFile(path.c_str()); }
  // What SaveToFile of tree_ writes.
  std::string Saved() const { return std::string(voxtest::kDeclaration) + voxtest::Written(tree_); }

  std::string dir_;
  VoxPrtXMLNode tree_;
};

TEST_F(SaveFailureTest, AFullDeviceReturnsOne) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(1, Save("/dev/full"));
  // Small enough to wait in a buffer: the failure shows when it is flushed.
  EXPECT_EQ(1, VoxPrtXMLNode("r").SaveToFile("/dev/full"));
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
  EXPECT_EQ(1, tree_.SaveToFile(nullptr));
  EXPECT_EQ("x", ReadFile(file));
  struct stat info;
  ASSERT_EQ(0, stat(dir_.c_str(), &info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(SaveFailureTest, AReadOnlyDirectoryTakesNoNewFile) {
  const std::string path = dir_ + "/doc.xml";
  const std::string existing = dir_ + "/old.xml";
  WriteFile(existing, "<old/>\n");
  GiveToChild(existing);
  ASSERT_EQ(0, chmod(dir_.c_str(), 0555));
  EXPECT_EQ(1, InChild([&] { return Save(path); }, true));
  EXPECT_NE(0, access(path.c_str(), F_OK));
  // A writable file in it is still saved, in place.
  EXPECT_EQ(0, InChild([&] { return Save(existing); }, true));
  EXPECT_TRUE(Saved() == ReadFile(existing)) << existing << " does not hold the saved tree";
  EXPECT_EQ(1, EntryCount(dir_));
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

TEST_F(SaveFailureTest, WhatListenersAndStreamsThrowFailsTheSave) {
  struct Thrower {
    const char* name;
    std::function<void()> toss;
  };
  const std::vector<Thrower> throwers = {
      {"std::runtime_error", [] { throw std::runtime_error("from the caller"); }},
      {"std::bad_alloc", [] { throw std::bad_alloc(); }},
      {"an int", [] { throw 7; }},
  };
  const std::string path = dir_ + "/doc.xml";
  const std::string streamed = dir_ + "/stream.xml";
  for (const Thrower& thrower : throwers) {
    SCOPED_TRACE(thrower.name);
    VoxPrtXMLNode root = voxtest::ItemTree(3000);  // more than one 64 KiB block before the throw
    const std::string whole = voxtest::Written(root);
    voxtest::ActionListener listener([&](VoxPrtXMLNode&) { thrower.toss(); });
    VoxPrtXMLNode late = voxtest::ChildAt(root, 2500);
    late.AddListener(&listener);
    WriteFile(path, "previous");
    EXPECT_EQ(1, root.SaveToFile(path.c_str()));
    EXPECT_EQ("previous", ReadFile(path));
    EXPECT_EQ(1, EntryCount(dir_));  // no temporary left
    {
      std::ofstream out(streamed);
      EXPECT_EQ(1, root.SaveToStream(out));
    }
    voxtest::RecordingStream recording;
    EXPECT_EQ(1, root.Stream(recording));
    late.RemoveListener(&listener);
    // A caller's stream that throws, at its first call and deep in the tree.
    for (int calls : {0, 5000}) {
      SCOPED_TRACE(calls);
      voxtest::ActionStream throwing([&](int index, const std::string&) {
        if (index == calls) thrower.toss();
      });
      EXPECT_EQ(1, root.Stream(throwing));
    }
    // The tree is whole and usable afterwards.
    EXPECT_EQ(whole, voxtest::Written(root));
    EXPECT_EQ(0, root.SaveToFile(path.c_str()));
    std::remove(streamed.c_str());
    EXPECT_EQ(1, EntryCount(dir_));
  }
}

TEST_F(SaveFailureTest, SaveToStreamReportsAStreamThatIsOrGoesBad) {
  std::ofstream unopened;
  EXPECT_EQ(1, VoxPrtXMLNode("r").SaveToStream(unopened));
  EXPECT_EQ(1, VoxPrtXMLNode().SaveToStream(unopened));
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::ofstream full("/dev/full");
  ASSERT_TRUE(full.good());
  EXPECT_EQ(1, voxtest::ItemTree(5000).SaveToStream(full));  // larger than the stream's buffer
}

TEST_F(SaveFailureTest, AStreamSetToThrowOnFailureIsReportedNotThrown) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::ofstream full("/dev/full");
  ASSERT_TRUE(full.good());
  full.exceptions(std::ios::badbit | std::ios::failbit);
  EXPECT_EQ(1, voxtest::ItemTree(5000).SaveToStream(full));
}

// ---- what a save keeps ----

// Modes of the entries in dir other than keep.
std::vector<mode_t> OtherModes(const std::string& dir, const std::string& keep) {
  std::vector<mode_t> modes;
  DIR* listing = opendir(dir.c_str());
  if (!listing) return modes;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == keep) continue;
    struct stat info;
    if (lstat((dir + "/" + name).c_str(), &info) == 0) modes.push_back(info.st_mode & 07777);
  }
  closedir(listing);
  return modes;
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info;
}

// Each case runs as the user the tests run as and, when that is root, as an
// unprivileged one too.
constexpr bool kAsEither[] = {false, true};
const char* Who(bool unprivileged) { return unprivileged ? "unprivileged" : "as invoked"; }

class SaveIdentityTest : public SaveFailureTest {
 protected:
  // A fresh folder per run, writable by the user the child runs as.
  std::string Folder(bool unprivileged) {
    const std::string folder = dir_ + (unprivileged ? "/unprivileged" : "/invoked");
    EXPECT_EQ(0, mkdir(folder.c_str(), 0755));
    if (unprivileged) GiveToChild(folder);
    return folder;
  }
};

TEST_F(SaveIdentityTest, TheTemporaryIsPrivateWhileTheSaveRuns) {
  const mode_t mask = umask(022);
  for (bool unprivileged : kAsEither) {
    SCOPED_TRACE(Who(unprivileged));
    const std::string folder = Folder(unprivileged);
    const std::string path = folder + "/doc.xml";
    WriteFile(path, "<old/>\n");
    ASSERT_EQ(0, chmod(path.c_str(), 0644));
    if (unprivileged) GiveToChild(path);
    // The listener runs mid-save, when the temporary holds the start tag.
    const int status = InChild(
        [&] {
          std::vector<mode_t> seen;
          voxtest::ActionListener look([&](VoxPrtXMLNode&) { seen = OtherModes(folder, "doc.xml"); });
          tree_.AddListener(&look);
          const int result = Save(path);
          if (result != 0) return result;
          if (seen.size() != 1) return 10 + static_cast<int>(seen.size());
          return seen[0] == 0600 ? 0 : 20;
        },
        unprivileged);
    EXPECT_EQ(0, status);
    EXPECT_EQ(0644u, StatOf(path).st_mode & 07777);
    EXPECT_TRUE(Saved() == ReadFile(path)) << path << " does not hold the saved tree";
    EXPECT_EQ(1, EntryCount(folder));
  }
  umask(mask);
}

TEST_F(SaveIdentityTest, AKilledSaveLeavesNoReadableCopy) {
  const mode_t mask = umask(022);
  for (bool unprivileged : kAsEither) {
    SCOPED_TRACE(Who(unprivileged));
    const std::string folder = Folder(unprivileged);
    const std::string path = folder + "/doc.xml";
    const std::string old = "<old/>\n";
    WriteFile(path, old);
    ASSERT_EQ(0, chmod(path.c_str(), 0644));
    if (unprivileged) GiveToChild(path);
    // Killed three quarters through, with more than one block written.
    EXPECT_EQ(-1, InChild(
                      [&] {
                        voxtest::ActionListener kill([](VoxPrtXMLNode&) { raise(SIGKILL); });
                        voxtest::ChildAt(tree_, 1500).AddListener(&kill);
                        return Save(path);
                      },
                      unprivileged));
    EXPECT_EQ(old, ReadFile(path));
    for (mode_t mode : OtherModes(folder, "doc.xml")) EXPECT_EQ(0u, mode & 077) << std::oct << mode;
  }
  umask(mask);
}

TEST_F(SaveIdentityTest, AHardLinkedFileKeepsItsInodeAndItsOtherLinkSeesTheSave) {
  for (bool unprivileged : kAsEither) {
    SCOPED_TRACE(Who(unprivileged));
    const std::string folder = Folder(unprivileged);
    const std::string path = folder + "/doc.xml";
    const std::string other = folder + "/other.xml";
    WriteFile(path, "<old/>\n");
    if (unprivileged) GiveToChild(path);
    ASSERT_EQ(0, link(path.c_str(), other.c_str()));
    const ino_t inode = StatOf(path).st_ino;
    EXPECT_EQ(0, InChild([&] { return Save(path); }, unprivileged));
    EXPECT_EQ(inode, StatOf(path).st_ino);
    EXPECT_EQ(2u, StatOf(path).st_nlink);
    EXPECT_TRUE(Saved() == ReadFile(path)) << path << " does not hold the saved tree";
    EXPECT_TRUE(Saved() == ReadFile(other)) << other << " does not hold the saved tree";
    EXPECT_EQ(2, EntryCount(folder));
    // A full disk is found in the temporary, before the file is touched.
    VoxPrtXMLNode larger = voxtest::ItemTree(kItems);
    larger.AddNode(voxtest::ItemTree(kItems));
    EXPECT_EQ(1, InChild([&] { return larger.SaveToFile(path.c_str()); }, unprivileged,
                         static_cast<long>(Saved().size()) + 1000));
    EXPECT_TRUE(Saved() == ReadFile(other)) << other << " changed";
    EXPECT_EQ(2, EntryCount(folder));
  }
}

TEST_F(SaveIdentityTest, AFileThatTheSaverDoesNotOwnKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t owner;
    gid_t group;
    mode_t fileMode;
  };
  // The unprivileged child may write each file but not rename over it, or
  // not give a replacement the file's owner.
  const Case cases[] = {
      {"another user's file in a sticky folder", 01777, 0, 0, 0666},
      {"a group member's save of a file it does not own", 0777, 1, kNobody, 0664},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_ + "/case" + std::to_string(run++);
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, chmod(folder.c_str(), c.folderMode));
    const std::string path = folder + "/doc.xml";
    WriteFile(path, "<old/>\n");
    ASSERT_EQ(0, chown(path.c_str(), c.owner, c.group));
    ASSERT_EQ(0, chmod(path.c_str(), c.fileMode));
    const ino_t inode = StatOf(path).st_ino;
    EXPECT_EQ(0, InChild([&] { return Save(path); }, true));
    const struct stat after = StatOf(path);
    EXPECT_EQ(inode, after.st_ino);
    EXPECT_EQ(c.owner, after.st_uid);
    EXPECT_EQ(c.group, after.st_gid);
    EXPECT_EQ(c.fileMode, after.st_mode & 07777);
    EXPECT_TRUE(Saved() == ReadFile(path)) << path << " does not hold the saved tree";
    EXPECT_EQ(1, EntryCount(folder));
  }
}

TEST_F(SaveIdentityTest, ABindMountedFileIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  constexpr int kNoMount = 77;
  for (bool unprivileged : kAsEither) {
    SCOPED_TRACE(Who(unprivileged));
    const std::string folder = Folder(unprivileged);
    const std::string source = folder + "/source.xml";
    const std::string target = folder + "/doc.xml";
    WriteFile(source, "<source/>\n");
    WriteFile(target, "<target/>\n");
    if (unprivileged) GiveToChild(source);
    const ino_t inode = StatOf(source).st_ino;
    // The mount lives in the child's own namespace and goes with it.
    const int status = InChild(
        [&] {
          if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
              mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return kNoMount;
          }
          if (unprivileged && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            return 100;
          }
          return Save(target);
        },
        false);
    if (status == kNoMount) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(0, status);
    EXPECT_EQ(inode, StatOf(source).st_ino);
    EXPECT_TRUE(Saved() == ReadFile(source)) << source << " does not hold the saved tree";
    EXPECT_EQ("<target/>\n", ReadFile(target));
    EXPECT_EQ(2, EntryCount(folder));
  }
}

TEST_F(SaveIdentityTest, ADescriptorsPathWritesTheOpenFileInPlace) {
  // Saving to these paths with a regular file as standard output writes that
  // file; the file behind them is never replaced by a new one.
  const char* const paths[] = {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"};
  for (bool unprivileged : kAsEither) {
    SCOPED_TRACE(Who(unprivileged));
    const std::string folder = Folder(unprivileged);
    const std::string path = folder + "/out.xml";
    for (const char* through : paths) {
      SCOPED_TRACE(through);
      WriteFile(path, std::string(200000, 'x'));  // longer than the save: cut to it
      if (unprivileged) GiveToChild(path);
      const ino_t inode = StatOf(path).st_ino;
      const int status = InChild(
          [&] {
            const int out = open(path.c_str(), O_WRONLY);
            if (out < 0 || dup2(out, 1) != 1) return 10;
            return tree_.SaveToFile(through);
          },
          unprivileged);
      EXPECT_EQ(0, status);
      EXPECT_EQ(inode, StatOf(path).st_ino);
      EXPECT_TRUE(Saved() == ReadFile(path)) << path << " does not hold the saved tree";
      EXPECT_EQ(1, EntryCount(folder));
    }
  }
}

TEST_F(SaveIdentityTest, APathNearTheLongestIsSaved) {
  for (bool unprivileged : kAsEither) {
    SCOPED_TRACE(Who(unprivileged));
    const std::string folder = Folder(unprivileged);
    // Built in the child, so that its folders belong to the user saving.
    const int status = InChild(
        [&] {
          std::string path = folder;
          const std::size_t longest = PATH_MAX - 1;
          // Folders take all but a short name's room: a temporary named
          // after the file would not fit.
          while (longest - path.size() > 9) {
            path += "/" + std::string(std::min<std::size_t>(200, longest - path.size() - 9), 'd');
            if (mkdir(path.c_str(), 0755) != 0) return 10;
          }
          path += "/" + std::string(longest - path.size() - 1, 'n');
          if (path.size() != longest) return 11;
          if (Save(path) != 0) return 1;
          if (Save(path) != 0) return 2;  // replacing it
          return ReadFile(path) == Saved() ? 0 : 3;
        },
        unprivileged);
    EXPECT_EQ(0, status);
  }
}

}  // namespace
