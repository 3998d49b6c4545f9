// SaveToFile under pressure: full ext2 and tmpfs file systems, saves killed
// at random points of each path, two savers on one file, extended
// attributes and ACLs, links planted in sticky world-writable folders, and
// the removal of private copies from a signal handler.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Sizing.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

using voxtest::ReadFile;
using voxtest::WriteFile;

constexpr uid_t kNobody = 65534;

struct stat StatOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info;
}

// Private copies of saves in folder (their names say what they are).
std::vector<std::string> Copies(const std::string& folder) {
  std::vector<std::string> paths;
  DIR* listing = opendir(folder.c_str());
  if (!listing) return paths;
  while (const dirent* entry = readdir(listing)) {
    if (std::strstr(entry->d_name, "voxprt-save-")) paths.push_back(folder + "/" + entry->d_name);
  }
  closedir(listing);
  return paths;
}

bool Privileged() { return geteuid() == 0; }

// The user a child drops to, as root, so that permissions apply to it.
bool BecomeNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return false;
  prctl(PR_SET_DUMPABLE, 1);  // its /proc/self is its own
  return true;
}

// Starts work in a forked child: as root and unprivileged, as nobody; with
// tmpdir, that is its $TMPDIR.
pid_t Spawn(const std::function<int()>& work, bool unprivileged, const std::string& tmpdir = "") {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (unprivileged && Privileged() && !BecomeNobody()) _exit(100);
    if (!tmpdir.empty()) setenv("TMPDIR", tmpdir.c_str(), 1);
    _exit(work());
  }
  return child;
}

// The child's exit status; -1 when a signal ended it.
int Wait(pid_t child) {
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int InChild(const std::function<int()>& work, bool unprivileged, const std::string& tmpdir = "") {
  return Wait(Spawn(work, unprivileged, tmpdir));
}

// Runs a program quietly; true when it exits with 0.
bool Run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return Wait(child) == 0;
}

// This process's own mount namespace, made once: whatever is mounted in it
// goes when the process ends, however a test ends.
bool PrivateMounts() {
  static const bool ready =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return ready;
}

// A small file system on a folder of its own: tmpfs, or ext2 on a loop
// device that clears itself when the file system is unmounted.
class SmallFileSystem {
 public:
  ~SmallFileSystem() { Unmount(); }

  // "" once mounted, else why it cannot be (the reason to skip with).
  std::string Mount(const std::string& type, const std::string& where, const std::string& image, long kib) {
    if (!Privileged()) return "needs root to mount";
    if (!PrivateMounts()) return "no private mount namespace here";
    if (mkdir(where.c_str(), 0755) != 0) return "cannot make the mount point";
    if (type == "tmpfs") {
      const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
      if (mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) return "cannot mount a tmpfs";
    } else {
      const std::string why = MountImage(type, where, image, kib);
      if (!why.empty()) return why;
    }
    where_ = where;
    return "";
  }

  void Unmount() {
    if (!where_.empty()) umount2(where_.c_str(), MNT_DETACH);
    where_.clear();
  }

 private:
  static std::string MountImage(const std::string& type, const std::string& where, const std::string& image,
                                long kib) {
    if (truncate(image.c_str(), 0) != 0 && errno != ENOENT) return "cannot make the image";
    { std::ofstream made(image); }
    if (truncate(image.c_str(), kib * 1024) != 0) return "cannot size the image";
    // No blocks kept for root: a full disk is full for every saver.
    if (!Run({"mkfs." + type, "-q", "-F", "-m", "0", image})) return "no mkfs." + type + " (e2fsprogs)";
    const int file = open(image.c_str(), O_RDWR | O_CLOEXEC);
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    std::string why = "no free loop device";
    for (int attempt = 0; file >= 0 && control >= 0 && attempt < 8; ++attempt) {
      const int number = ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      const std::string device = "/dev/loop" + std::to_string(number);
      const int loop = open(device.c_str(), O_RDWR | O_CLOEXEC);
      if (loop < 0) {
        why = "cannot open " + device;
        break;
      }
      loop_config config{};
      config.fd = static_cast<unsigned>(file);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      const bool attached = ioctl(loop, LOOP_CONFIGURE, &config) == 0;
      const bool mounted = attached && mount(device.c_str(), where.c_str(), type.c_str(), 0, nullptr) == 0;
      close(loop);  // the mount keeps it; without one it clears now
      if (mounted) {
        why.clear();
        break;
      }
      if (attached || errno != EBUSY) {
        why = "cannot mount " + type + " on a loop device";
        break;
      }
    }
    if (file >= 0) close(file);
    if (control >= 0) close(control);
    unlink(image.c_str());  // the loop device holds it while it is needed
    return why;
  }

  std::string where_;
};

// A scratch folder per test, reachable by the unprivileged child, with a
// temporary folder of the child's own.
class FileReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = voxtest::MakeTempDir();
    ASSERT_FALSE(dir_.empty());
    chmod(dir_.c_str(), 0755);
    tmp_ = dir_ + "/tmp";
    // Sticky, so that the saver takes it whoever it is.
    ASSERT_EQ(0, mkdir(tmp_.c_str(), 0700));
    ASSERT_EQ(0, chmod(tmp_.c_str(), 01777));
  }
  void TearDown() override {
    fs_.Unmount();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_, ignored)) {
      chmod(entry.path().c_str(), 0755);  // folders a case made read-only
    }
    std::filesystem::remove_all(dir_, ignored);
  }
  // As root, hands path to the unprivileged child.
  static void GiveToNobody(const std::string& path) {
    if (Privileged()) {
      ASSERT_EQ(0, lchown(path.c_str(), kNobody, kNobody));
    }
  }
  static std::string Saved(const VoxPrtXMLNode& tree) {
    return std::string(voxtest::kDeclaration) + voxtest::Written(tree);
  }

  std::string dir_;
  std::string tmp_;
  SmallFileSystem fs_;
};

// ---- a full disk where nothing can be reserved ----

// Fills the file system holding folder but for about spare bytes.
void FillBut(const std::string& folder, long spare) {
  const std::string filler = folder + "/filler";
  const int out = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  const std::string block(4096, 'f');
  off_t size = 0;
  while (write(out, block.data(), block.size()) == static_cast<ssize_t>(block.size())) size += 4096;
  ASSERT_EQ(0, ftruncate(out, size > spare ? size - spare : 0));
  fsync(out);
  close(out);
}

TEST_F(FileReplacementTest, AFullDiskLeavesTheOldTextWhole) {
  struct Case {
    const char* name;
    const char* type;
    bool copyBeside;  // else the folder takes no new entries: the copy goes to the temporary folder
    bool sparse;      // the old file is mostly a hole: overwriting it takes space too
  };
  const Case cases[] = {
      {"ext2, copy beside a hard-linked file", "ext2", true, false},
      {"ext2, copy in the temporary folder", "ext2", false, false},
      {"ext2, a sparse file, copy beside", "ext2", true, true},
      {"tmpfs, copy beside a hard-linked file", "tmpfs", true, false},
      {"tmpfs, copy in the temporary folder", "tmpfs", false, false},
      {"tmpfs, a sparse file, copy beside", "tmpfs", true, true},
  };
  const VoxPrtXMLNode tree = voxtest::ItemTree(8000);
  const std::string fresh = Saved(tree);
  const std::string dense = Saved(voxtest::ItemTree(800));
  const std::string sparse = "<old>" + std::string(500 * 1024, '\0') + "</old>\n";
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string where = dir_ + "/fs" + std::to_string(run++);
    const std::string why = fs_.Mount(c.type, where, dir_ + "/image", 4096);
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string folder = where + "/docs";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    const std::string path = folder + "/doc.xml";
    const std::string& old = c.sparse ? sparse : dense;
    WriteFile(path, old.substr(0, 5));
    if (c.sparse) {
      ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(old.size() - 7)));
      std::ofstream(path, std::ios::binary | std::ios::app) << "</old>\n";
      ASSERT_LT(StatOf(path).st_blocks * 512, 100 * 1024) << "not sparse";
    } else {
      WriteFile(path, old);
    }
    if (c.copyBeside) {
      ASSERT_EQ(0, link(path.c_str(), (folder + "/other.xml").c_str()));
    } else {
      GiveToNobody(path);  // writable by the child, in a folder it cannot add to
    }
    // Room for the copy beside, not for it and the longer text too; the
    // child's temporary folder is on another file system.
    // The sparse file takes 140 KiB more at its end, 500 KiB in its hole.
    const long room = c.sparse ? 300 * 1024 : 150 * 1024;
    FillBut(where, static_cast<long>(c.copyBeside ? fresh.size() + room : room));
    const int status = InChild([&] { return tree.SaveToFile(path.c_str()); }, !c.copyBeside, tmp_);
    EXPECT_EQ(1, status);
    EXPECT_TRUE(old == ReadFile(path)) << path << " lost its old text";
    EXPECT_EQ(static_cast<off_t>(old.size()), StatOf(path).st_size);
    EXPECT_TRUE(Copies(folder).empty());
    EXPECT_TRUE(Copies(tmp_).empty());
    fs_.Unmount();
  }
}

// ---- saves killed at random points ----

struct SavePath {
  const char* name;
  bool renames;
  bool hardLink;        // in place, the copy beside
  bool readOnlyFolder;  // in place, the copy in the temporary folder
  bool throughStdout;   // in place through /dev/stdout, the copy in the temporary folder
};
const SavePath kPaths[] = {
    {"rename", true, false, false, false},
    {"in place, the copy beside (a hard-linked file)", false, true, false, false},
    {"in place, the copy in the temporary folder (a folder that takes no new entries)", false, false, true,
     false},
    {"in place through /dev/stdout, the copy in the temporary folder", false, false, false, true},
};

// Saves tree to path the way given (in a child: it may change its output).
int SaveBy(const SavePath& way, const VoxPrtXMLNode& tree, const std::string& path) {
  if (!way.throughStdout) return tree.SaveToFile(path.c_str());
  const int out = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (out < 0 || dup2(out, 1) != 1) return 10;
  close(out);
  return tree.SaveToFile("/dev/stdout");
}

// As root a read-only folder's child is nobody, who may write the file but
// not the folder; otherwise the folder itself is made read-only.
bool Unprivileged(const SavePath& way) { return way.readOnlyFolder; }

// Makes folder with doc.xml holding old, set up for the way; returns its path.
std::string Prepare(const SavePath& way, const std::string& folder, const std::string& old) {
  const std::string path = folder + "/doc.xml";
  EXPECT_EQ(0, mkdir(folder.c_str(), 0755));
  WriteFile(path, old);
  if (way.hardLink) {
    EXPECT_EQ(0, link(path.c_str(), (folder + "/other.xml").c_str()));
  }
  if (way.readOnlyFolder) {
    if (Privileged()) {
      EXPECT_EQ(0, chown(path.c_str(), kNobody, kNobody));
    } else {
      EXPECT_EQ(0, chmod(folder.c_str(), 0555));
    }
  }
  return path;
}

constexpr int kKills = 16;

TEST_F(FileReplacementTest, AKilledSaveLeavesTheOldOrTheNewTextOrATornFileWithACompleteCopy) {
  const VoxPrtXMLNode tree = voxtest::ItemTree(40000);  // some MB: a long enough rewrite
  const std::string fresh = Saved(tree);
  const std::string old = Saved(voxtest::ItemTree(25000));
  std::random_device seed;
  std::mt19937 random(seed());
  int run = 0;
  for (const SavePath& way : kPaths) {
    SCOPED_TRACE(way.name);
    const std::string folder = dir_ + "/case" + std::to_string(run++);
    const std::string path = Prepare(way, folder, old);
    const bool unprivileged = Unprivileged(way);
    const auto save = [&] { return SaveBy(way, tree, path); };
    // One whole save sets the range the kills are spread over.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(0, InChild(save, unprivileged, tmp_));
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(fresh == ReadFile(path));
    int torn = 0;
    for (int kill = 0; kill < kKills; ++kill) {
      WriteFile(path, old);
      const struct stat before = StatOf(path);
      // Half the kills anywhere in the save, half just after the file
      // first changes (where a rewrite in place runs).
      const bool afterChange = kill % 2 == 1;
      const long delay =
          std::uniform_int_distribution<long>(0, afterChange ? 2000 : whole.count() * 6 / 5)(random);
      SCOPED_TRACE("killed " + std::to_string(delay) + " us after " +
                   (afterChange ? "the change" : "the start") + " of a " + std::to_string(whole.count()) +
                   " us save");
      const pid_t child = Spawn(save, unprivileged, tmp_);
      for (bool ended = false; afterChange && !ended;) {
        const struct stat now = StatOf(path);
        if (now.st_size != before.st_size || now.st_ino != before.st_ino ||
            now.st_mtim.tv_nsec != before.st_mtim.tv_nsec || now.st_mtim.tv_sec != before.st_mtim.tv_sec) {
          break;
        }
        int status = 0;
        ended = waitpid(child, &status, WNOHANG) == child;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      ::kill(child, SIGKILL);
      Wait(child);
      const std::string now = ReadFile(path);
      std::vector<std::string> copies = Copies(folder);
      for (const std::string& other : Copies(tmp_)) copies.push_back(other);
      if (now != old && now != fresh) {
        ++torn;
        bool complete = false;
        for (const std::string& copy : copies) complete = complete || ReadFile(copy) == fresh;
        EXPECT_TRUE(complete) << "the file is torn and no complete copy of the new text is left";
        EXPECT_FALSE(way.renames) << "a rename never tears";
      }
      for (const std::string& copy : copies) {
        // A rename's temporary takes the target's mode just before the
        // rename; a copy for a rewrite in place stays private.
        const mode_t mode = StatOf(copy).st_mode & 07777;
        if (way.renames) {
          EXPECT_TRUE(mode == 0600u || mode == (StatOf(path).st_mode & 07777)) << copy << " " << mode;
        } else {
          EXPECT_EQ(0600u, mode) << copy;
        }
        chmod(folder.c_str(), 0755);
        EXPECT_EQ(0, unlink(copy.c_str())) << copy;
        if (way.readOnlyFolder && !Privileged()) chmod(folder.c_str(), 0555);
      }
    }
    std::printf("%s: %d of %d kills left the file torn\n", way.name, torn, kKills);
  }
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* listing = opendir("/proc/self/fd")) {
    while (readdir(listing)) ++count;
    closedir(listing);
  }
  return count;
}

TEST_F(FileReplacementTest, EachPathClosesEveryDescriptorItOpens) {
  int run = 0;
  for (const SavePath& way : kPaths) {
    SCOPED_TRACE(way.name);
    const std::string path = Prepare(way, dir_ + "/open" + std::to_string(run++), "<old/>\n");
    const VoxPrtXMLNode tree = voxtest::ItemTree(10);
    const int status = InChild(
        [&] {
          const int before = OpenDescriptors();
          for (int save = 0; save < 3; ++save) {
            if (SaveBy(way, tree, path) != 0) return 1;
          }
          return OpenDescriptors() == before ? 0 : 2;
        },
        Unprivileged(way), tmp_);
    EXPECT_EQ(0, status);
    EXPECT_TRUE(Saved(tree) == ReadFile(path));
  }
}

// ---- two savers on one file ----

TEST_F(FileReplacementTest, SavesInPlaceToOneFileEndWithTheLastOneWhole) {
  const VoxPrtXMLNode big = voxtest::ItemTree(150000);  // about 12 MB
  const VoxPrtXMLNode small("small");
  for (bool processes : {false, true}) {
    SCOPED_TRACE(processes ? "two processes" : "two threads");
    const std::string path = dir_ + (processes ? "/processes.xml" : "/threads.xml");
    WriteFile(path, "<old/>\n");
    // A second link keeps both saves in place.
    ASSERT_EQ(0, link(path.c_str(), (path + ".link").c_str()));
    const struct stat before = StatOf(path);
    const auto changed = [&] {
      const struct stat now = StatOf(path);
      return now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
             now.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
    };
    std::atomic<int> bigResult{-1};
    pid_t child = -1;
    std::thread first;
    if (processes) {
      child = Spawn([&] { return big.SaveToFile(path.c_str()); }, false);
    } else {
      first = std::thread([&] { bigResult = big.SaveToFile(path.c_str()); });
    }
    // The second save starts as soon as the first has changed the file.
    int status = -1;
    bool ended = false;
    while (!changed() && !ended) {
      int raw = 0;
      ended = processes ? waitpid(child, &raw, WNOHANG) == child : bigResult.load() != -1;
      if (ended && processes) status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    EXPECT_FALSE(ended) << "the first save ended without changing the file";
    EXPECT_EQ(0, small.SaveToFile(path.c_str()));
    if (processes) {
      bigResult = ended ? status : Wait(child);
    } else {
      first.join();
    }
    EXPECT_EQ(0, bigResult.load());
    const std::string after = ReadFile(path);
    EXPECT_TRUE(Saved(small) == after)
        << "the file holds " << after.size() << " bytes, not the small document";
    EXPECT_TRUE(after == ReadFile(path + ".link"));
    EXPECT_TRUE(Copies(dir_).empty());
  }
}

TEST_F(FileReplacementTest, SavesReplacingOneFileFromSeveralThreadsAllSucceed) {
  // Each save renames its copy over the file, so the file each one looked at first may be gone
  // (replaced by another's) when it takes that file's owner, mode and attributes: the file then
  // at the name is the one to take them from, not a reason to fail.
  const std::string path = dir_ + "/doc.xml";
  WriteFile(path, "<old/>\n");
  constexpr int kSavers = 4;
  std::vector<VoxPrtXMLNode> trees;
  for (int saver = 0; saver < kSavers; ++saver) trees.push_back(voxtest::ItemTree(200 + 50 * saver));
  std::atomic<int> failed{0};
  std::vector<std::thread> savers;
  for (int saver = 0; saver < kSavers; ++saver) {
    savers.emplace_back([&, saver] {
      for (int save = 0; save < 40; ++save) {
        if (trees[static_cast<std::size_t>(saver)].SaveToFile(path.c_str()) != 0) ++failed;
      }
    });
  }
  for (std::thread& saver : savers) saver.join();
  EXPECT_EQ(0, failed.load());
  const std::string after = ReadFile(path);
  EXPECT_TRUE(std::any_of(trees.begin(), trees.end(),
                          [&](const VoxPrtXMLNode& tree) { return Saved(tree) == after; }))
      << "the file holds " << after.size() << " bytes, none of the documents";
  EXPECT_TRUE(Copies(dir_).empty());
}

// Whether /proc/locks lists someone waiting for a lock on inode.
bool SomeoneWaitsFor(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string key = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(key) != std::string::npos) return true;
  }
  return false;
}

TEST_F(FileReplacementTest, ASaveThatWaitedWritesTheFileRenamedIntoItsPlace) {
  // Another save replaced the file while this one waited to rewrite it:
  // writing the old, unnamed inode would lose this save's text.
  const std::string path = dir_ + "/doc.xml";
  const std::string other = dir_ + "/other.xml";
  WriteFile(path, "<old/>\n");
  ASSERT_EQ(0, link(path.c_str(), other.c_str()));
  const int holder = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(0, fcntl(holder, F_OFD_SETLK, &lock));
  const VoxPrtXMLNode tree = voxtest::ItemTree(100);
  std::atomic<int> result{-1};
  std::thread saver([&] { result = tree.SaveToFile(path.c_str()); });
  while (!SomeoneWaitsFor(StatOf(path).st_ino) && result.load() == -1) {
    std::this_thread::yield();
  }
  const std::string replacement = dir_ + "/replacement.xml";
  WriteFile(replacement, "<replacement/>\n");
  EXPECT_EQ(0, rename(replacement.c_str(), path.c_str()));
  close(holder);
  saver.join();
  EXPECT_EQ(0, result.load());
  EXPECT_TRUE(Saved(tree) == ReadFile(path)) << "the file holds " << ReadFile(path);
  EXPECT_EQ("<old/>\n", ReadFile(other));
  EXPECT_TRUE(Copies(dir_).empty());
}

// ---- access rights ----

// A POSIX ACL as the kernel stores it: the owner rw, user rw, the owning
// group r, mask rw, others r (mode 0664).
std::string AclGranting(uint32_t user) {
  struct Entry {
    uint16_t tag;
    uint16_t permissions;
    uint32_t id;
  };
  const Entry entries[] = {
      {0x01, 6, UINT32_MAX},  // owner
      {0x02, 6, user},        // the named user
      {0x04, 4, UINT32_MAX},  // owning group
      {0x10, 6, UINT32_MAX},  // mask
      {0x20, 4, UINT32_MAX},  // others
  };
  std::string acl(4, '\0');
  const uint32_t version = 2;
  std::memcpy(&acl[0], &version, 4);
  for (const Entry& entry : entries) acl.append(reinterpret_cast<const char*>(&entry), sizeof entry);
  return acl;
}

std::string Attribute(const std::string& path, const char* name) {
  char value[512];
  const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(size));
}

bool SetAttribute(const std::string& path, const char* name, const std::string& value) {
  return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

TEST_F(FileReplacementTest, AReplacedFileKeepsItsAclAndExtendedAttributes) {
  const VoxPrtXMLNode tree = voxtest::ItemTree(100);
  const std::string path = dir_ + "/doc.xml";
  WriteFile(path, "<old/>\n");
  ASSERT_EQ(0, chmod(path.c_str(), 0644));
  const uid_t granted = geteuid() == kNobody ? 1 : kNobody;
  const std::string acl = AclGranting(granted);
  if (!SetAttribute(path, "system.posix_acl_access", acl)) GTEST_SKIP() << "no POSIX ACLs here";
  ASSERT_TRUE(SetAttribute(path, "user.voxprt-test", "kept"));
  const struct stat before = StatOf(path);
  ASSERT_EQ(0664u, before.st_mode & 07777);
  ASSERT_EQ(0, tree.SaveToFile(path.c_str()));
  const struct stat after = StatOf(path);
  EXPECT_NE(before.st_ino, after.st_ino) << "meant to be replaced by a rename";
  EXPECT_TRUE(acl == Attribute(path, "system.posix_acl_access")) << "the ACL was lost or changed";
  EXPECT_EQ("kept", Attribute(path, "user.voxprt-test"));
  EXPECT_EQ(before.st_mode, after.st_mode);
  EXPECT_TRUE(Saved(tree) == ReadFile(path));
  if (Privileged()) {
    // The user the ACL names may still write it.
    EXPECT_EQ(0, InChild([&] { return access(path.c_str(), W_OK) == 0 ? 0 : 1; }, true));
  }
  EXPECT_TRUE(Copies(dir_).empty());
}

TEST_F(FileReplacementTest, AReplacedFileGetsNoAclFromItsFolder) {
  // A folder's default ACL would be inherited by the replacement.
  const std::string folder = dir_ + "/shared";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  const std::string path = folder + "/doc.xml";
  WriteFile(path, "<old/>\n");
  ASSERT_EQ(0, chmod(path.c_str(), 0644));
  if (!SetAttribute(folder, "system.posix_acl_default", AclGranting(kNobody))) {
    GTEST_SKIP() << "no POSIX ACLs here";
  }
  const VoxPrtXMLNode tree = voxtest::ItemTree(10);
  ASSERT_EQ(0, tree.SaveToFile(path.c_str()));
  EXPECT_EQ("(none)", Attribute(path, "system.posix_acl_access"));
  EXPECT_EQ(0644u, StatOf(path).st_mode & 07777);
  EXPECT_TRUE(Saved(tree) == ReadFile(path));
}

TEST_F(FileReplacementTest, AnAttributeTheSaverCannotSetKeepsTheFileInPlace) {
  if (!Privileged()) GTEST_SKIP() << "needs root to set a security attribute";
  const std::string folder = dir_ + "/own";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  GiveToNobody(folder);
  const std::string path = folder + "/doc.xml";
  WriteFile(path, "<old/>\n");
  GiveToNobody(path);
  if (!SetAttribute(path, "security.voxprt-test", "root's")) GTEST_SKIP() << "no security attributes here";
  const ino_t inode = StatOf(path).st_ino;
  const VoxPrtXMLNode tree = voxtest::ItemTree(10);
  EXPECT_EQ(0, InChild([&] { return tree.SaveToFile(path.c_str()); }, true));
  EXPECT_EQ(inode, StatOf(path).st_ino);
  EXPECT_EQ("root's", Attribute(path, "security.voxprt-test"));
  EXPECT_TRUE(Saved(tree) == ReadFile(path));
  EXPECT_TRUE(Copies(folder).empty());
}

TEST_F(FileReplacementTest, ALinkInAStickyWorldWritableFolderIsFollowedOnlyForItsOwnerOrTheFolders) {
  if (!Privileged()) GTEST_SKIP() << "needs root to make links and folders of other users";
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
  };
  // The saver is root.
  const Case cases[] = {
      {"another user's link in a sticky world-writable folder", 01777, 0, kNobody, false},
      {"the saver's own link there", 01777, 0, 0, true},
      {"the folder owner's link there", 01777, kNobody, kNobody, true},
      {"another user's link in a world-writable folder without the sticky bit", 0777, 0, kNobody, true},
      {"another user's link in a sticky folder others cannot write", 01775, 0, kNobody, true},
  };
  const VoxPrtXMLNode tree = voxtest::ItemTree(10);
  const std::string old = "<victim/>\n";
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string victim = dir_ + "/victim" + std::to_string(run) + ".xml";
    WriteFile(victim, old);
    const std::string folder = dir_ + "/public" + std::to_string(run++);
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, chown(folder.c_str(), c.folderOwner, c.folderOwner));
    ASSERT_EQ(0, chmod(folder.c_str(), c.folderMode));
    const std::string planted = folder + "/doc.xml";
    ASSERT_EQ(0, symlink(victim.c_str(), planted.c_str()));
    ASSERT_EQ(0, lchown(planted.c_str(), c.linkOwner, c.linkOwner));
    EXPECT_EQ(c.followed ? 0 : 1, tree.SaveToFile(planted.c_str()));
    EXPECT_EQ(c.followed ? Saved(tree) : old, ReadFile(victim));
    struct stat link {};
    ASSERT_EQ(0, lstat(planted.c_str(), &link));
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link itself was replaced";
    EXPECT_TRUE(Copies(folder).empty());
    EXPECT_TRUE(Copies(dir_).empty());
  }
}

// ---- removing the private copies from a signal handler ----

void RemoveAndExit(int) {
  VoxPrtXMLNode::RemoveSaveTemporaries();
  _exit(7);
}

TEST_F(FileReplacementTest, RemovingTheCopiesMidSaveLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    bool fromSignal;
  };
  const Case cases[] = {{"called by a listener: the save fails", false}, {"from a SIGINT handler", true}};
  for (const SavePath& way : kPaths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ", " + c.name);
      const std::string folder = dir_ + "/" + std::to_string(&c - cases) + std::to_string(&way - kPaths);
      const std::string old = "<old/>\n";
      const std::string path = Prepare(way, folder, old);
      const int status = InChild(
          [&] {
            VoxPrtXMLNode tree = voxtest::ItemTree(3000);
            voxtest::ActionListener interrupt([&](VoxPrtXMLNode&) {
              if (c.fromSignal) raise(SIGINT);
              VoxPrtXMLNode::RemoveSaveTemporaries();
            });
            voxtest::ChildAt(tree, 2000).AddListener(&interrupt);
            std::signal(SIGINT, RemoveAndExit);
            return SaveBy(way, tree, path);
          },
          Unprivileged(way), tmp_);
      EXPECT_EQ(c.fromSignal ? 7 : 1, status);
      EXPECT_EQ(old, ReadFile(path));
      EXPECT_TRUE(Copies(folder).empty());
      EXPECT_TRUE(Copies(tmp_).empty());
    }
  }
}

// Saves of a small tree one after another, interrupted at a random moment by
// a handler that removes the copies and ends the process: whichever step the
// save was at (its copy being named, made, written or renamed), no copy is
// left beside the target.
TEST_F(FileReplacementTest, AnInterruptAtAnyMomentOfASaveLeavesNoCopy) {
  const std::string folder = dir_ + "/interrupted";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  const std::string path = folder + "/doc.xml";
  std::mt19937 random(20261231);
  const int trials = static_cast<int>(voxtest::Sized(150, 40, 10));
  for (int trial = 0; trial < trials; ++trial) {
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t child = Spawn(
        [&] {
          std::signal(SIGINT, RemoveAndExit);
          VoxPrtXMLNode tree = voxtest::ItemTree(20);
          const char byte = 1;
          if (write(ready[1], &byte, 1) != 1) return 101;
          for (;;) {
            if (tree.SaveToFile(path.c_str()) != 0) return 102;
          }
        },
        false);
    ASSERT_GT(child, 0);
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(1, read(ready[0], &byte, 1));
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    kill(child, SIGINT);
    ASSERT_EQ(7, Wait(child)) << "trial " << trial;
    const std::vector<std::string> left = Copies(folder);
    ASSERT_TRUE(left.empty()) << "trial " << trial << " left " << left.front();
  }
}

TEST_F(FileReplacementTest, AChildForkedMidSaveRemovesNoCopyOfItsParent) {
  const std::string path = dir_ + "/doc.xml";
  WriteFile(path, "<old/>\n");
  VoxPrtXMLNode tree = voxtest::ItemTree(3000);
  int childStatus = -1;
  voxtest::ActionListener fork([&](VoxPrtXMLNode&) {
    childStatus = InChild([] { return VoxPrtXMLNode::RemoveSaveTemporaries(); }, false);
  });
  voxtest::ChildAt(tree, 2000).AddListener(&fork);
  EXPECT_EQ(0, tree.SaveToFile(path.c_str()));
  EXPECT_EQ(0, childStatus);
  voxtest::ChildAt(tree, 2000).RemoveListener(&fork);
  EXPECT_TRUE(Saved(tree) == ReadFile(path));
}

}  // namespace
