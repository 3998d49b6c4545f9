// The Linux platform layer: its parsers on sample files, its queries on this machine.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "InfoTrees.h"
#include "LinuxPlatform.h"
#include "TestSupport.h"

namespace {

using voxprt::internal::ParseCpuInfo;
using voxprt::internal::ParseMemInfo;
using voxprt::internal::ParseLocalMounts;
using voxprt::internal::ParseKernelRelease;
using voxprt::internal::ParseOsReleaseName;

using Facts = VoxPrtLPlatformFacts;

// Level and revision come from the first processor block alone: the second x86 block would give 6
// and 0x9E0A, yet 23 and 0x0102 are expected. The revision packs two fields into one number, model
// 1 and stepping 2 giving 1 << 8 | 2 = 0x0102 on x86, variant 3 and revision 1 giving 0x0301 on
// ARM. The ARM fields mix hexadecimal and decimal text, so the parser has to accept both.
TEST(ParseCpuInfo, LevelAndRevisionOfTheFirstProcessor) {
  const struct {
    const char* label;
    const char* text;
    int level;
    int revision;
  } cases[] = {
      {"x86: family, model << 8 | stepping",
       "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 23\nmodel\t\t: 1\n"
       "model name\t: AMD EPYC\nstepping\t: 2\n\nprocessor\t: 1\ncpu family\t: 6\n"
       "model\t\t: 158\nstepping\t: 10\n",
       23, 0x0102},
      {"ARM: part, variant << 8 | revision",
       "processor\t: 0\nBogoMIPS\t: 50.00\nCPU implementer\t: 0x41\nCPU architecture: 8\n"
       "CPU variant\t: 0x3\nCPU part\t: 0xd0c\nCPU revision\t: 1\n\nprocessor\t: 1\n"
       "CPU variant\t: 0x0\nCPU part\t: 0xd05\nCPU revision\t: 0\n",
       0xd0c, 0x0301},
      {"nothing known leaves zeros", "processor\t: 0\nisa\t: rv64imafdc\n\n", 0, 0},
      {"empty file", "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Facts::Processor processor;
    // A value that appears in none of the texts, set beforehand to show that the parser leaves the
    // processor count alone.
    processor.numberOfProcessors = 3;
    ParseCpuInfo(c.text, processor);
    EXPECT_EQ(processor.processorLevel, c.level);
    EXPECT_EQ(processor.processorRevision, c.revision);
    EXPECT_EQ(processor.numberOfProcessors, 3);
  }
}

// With overcommit mode 0 the page file total is MemTotal + SwapTotal, 16000 + 4000 = 20000 kB, and
// the free part is that less Committed_AS, 20000 - 5000 = 15000. Mode 2 takes CommitLimit as the
// total instead, leaving 12000 - 5000 = 7000.
TEST(ParseMemInfo, PhysicalAndCommitFigures) {
  const char* kFull =
      "MemTotal:       16000 kB\nMemFree:         2000 kB\nMemAvailable:    9000 kB\n"
      "Buffers:          100 kB\nCached:          3000 kB\nSwapTotal:       4000 kB\n"
      "SwapFree:        4000 kB\nCommitLimit:    12000 kB\nCommitted_AS:    5000 kB\n";
  // Without MemAvailable the available memory is the sum of free, buffers and cached: 2000 + 100 +
  // 3000 = 5100 kB. Committed_AS at 30000 exceeds the total of 16000, so the free page file must
  // stop at 0 and not turn negative.
  const char* kOld =  // before MemAvailable existed
      "MemTotal:       16000 kB\nMemFree:         2000 kB\nBuffers:          100 kB\n"
      "Cached:          3000 kB\nSwapTotal:          0 kB\nCommitted_AS:   30000 kB\n";
  const struct {
    const char* label;
    const char* text;
    int overcommit;
    double available, pageFile, pageFileFree;
  } cases[] = {
      {"heuristic overcommit: memory plus swap", kFull, 0, 9000, 20000, 15000},
      {"strict accounting: the commit limit", kFull, 2, 9000, 12000, 7000},
      {"no MemAvailable; committed past the limit", kOld, 0, 5100, 16000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Facts::Memory memory;
    // The address space is not in this text, so the parser must keep whatever the caller has
    // already stored there.
    memory.totalVirtual = 77;
    ASSERT_TRUE(ParseMemInfo(c.text, c.overcommit, memory));
    // The file counts in kB and the facts are in bytes, hence the factor of 1024 on each figure.
    EXPECT_DOUBLE_EQ(memory.totalPhysical, 16000 * 1024.0);
    EXPECT_DOUBLE_EQ(memory.availablePhysical, c.available * 1024);
    EXPECT_DOUBLE_EQ(memory.totalPageFile, c.pageFile * 1024);
    EXPECT_DOUBLE_EQ(memory.availablePageFile, c.pageFileFree * 1024);
    EXPECT_DOUBLE_EQ(memory.totalVirtual, 77);
  }
  Facts::Memory memory;
  // Neither text has a MemTotal line, and the parser reports that by returning false, so a caller
  // has to check the result before using the figures.
  EXPECT_FALSE(ParseMemInfo("MemFree: 10 kB\n", 0, memory));
  EXPECT_FALSE(ParseMemInfo("", 0, memory));
}

// The device name alone does not decide what is kept: /dev/fuse is dropped although it lies under
// /dev, while tank/home and the overlay root stay without a /dev source. Network, kernel and
// memory filesystems go, and so does a line with too few fields.
TEST(ParseLocalMounts, KeepsLocalDisksOnly) {
  const char* kMounts =
      "proc /proc proc rw,relatime 0 0\n"
      "sysfs /sys sysfs rw,relatime 0 0\n"
      "devtmpfs /dev devtmpfs rw,relatime,size=12331920k 0 0\n"
      "overlay / overlay rw,relatime,lowerdir=/l,upperdir=/u 0 0\n"
      "tmpfs /dev/shm tmpfs rw,relatime 0 0\n"
      "/dev/vda /data ext4 rw,relatime 0 0\n"
      "/dev/vdb1 /media/usb\\040stick vfat rw 0 0\n"
      "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
      "server:/export /net nfs4 rw 0 0\n"
      "//server/share /smb cifs rw 0 0\n"
      "user@host: /remote fuse.sshfs rw 0 0\n"
      "lxcfs /proc/cpuinfo fuse.lxcfs rw 0 0\n"
      "/dev/fuse /dev/fusething fuse rw 0 0\n"
      "/dev/sdc1 /win fuseblk rw 0 0\n"
      "tank/home /tank/home zfs rw 0 0\n"
      "/dev/vda /data ext4 rw,relatime 0 0\n"
      "/dev/loop0 /snap/core/1 squashfs ro 0 0\n"
      "truncated-line\n"
      "systemd-1 /boot autofs rw 0 0\n"
      "/dev/nvme0n1p1 /boot vfat rw 0 0";
  // Paths come in the order of the mount table. The second /data line adds nothing, the octal
  // escape \040 turns into a space, and /boot comes from its vfat line, because the autofs line
  // for the same path is skipped. That vfat line is the last one and has no newline, yet it still
  // counts.
  EXPECT_EQ(ParseLocalMounts(kMounts), (std::vector<std::string>{"/", "/data", "/media/usb stick", "/win",
                                                                 "/tank/home", "/snap/core/1", "/boot"}));
  EXPECT_TRUE(ParseLocalMounts("").empty());
}

// Parsing stops at the first character that cannot continue the three numbers, so 6.1.0-13-amd64
// gives 6, 1, 0 and the 13 is ignored. Missing parts stay 0, as do all three for a null, empty or
// non-numeric release.
TEST(ParseKernelRelease, MajorMinorPatch) {
  const struct {
    const char* release;
    int major, minor, build;
  } cases[] = {
      {"6.18.44-fc-v5701", 6, 18, 44},
      {"6.1.0-13-amd64", 6, 1, 0},
      {"5.15", 5, 15, 0},
      {"4", 4, 0, 0},
      {"", 0, 0, 0},
      {"abc", 0, 0, 0},
      {nullptr, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release ? c.release : "(null)");
    Facts::Version version;
    ParseKernelRelease(c.release, version);
    EXPECT_EQ(version.major, c.major);
    EXPECT_EQ(version.minor, c.minor);
    EXPECT_EQ(version.build, c.build);
  }
}

// PRETTY_NAME wins whenever it is present, even when empty; NAME is used only if there is no such
// line. Backslash escapes inside double quotes are resolved, UTF-8 becomes UTF-16 with a surrogate
// pair for the emoji, and an invalid byte such as 0xFF becomes U+FFFD.
TEST(ParseOsReleaseName, PrettyNameUnquoted) {
  const struct {
    const char* text;
    std::u16string expected;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       u"Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single quoted'\n", u"Single quoted"},
      {"PRETTY_NAME=Bare\n", u"Bare"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\$x\"\n", u"Say \"hi\" $x"},
      {"# comment\nNAME=Fallback\n", u"Fallback"},
      {"PRETTY_NAME=\"\"\nNAME=Other\n", u""},
      {"PRETTY_NAME=\"Caf\xC3\xA9 \xF0\x9F\x98\x80 \xFF\"\n", u"Caf\u00E9 \U0001F600 \uFFFD"},
      {"ID=debian\n", u""},
      {"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseOsReleaseName(c.text), c.expected);
  }
}

TEST(LinuxPlatform, ProcessorAndMemoryOfThisMachine) {
  VoxPrtLLinuxPlatform platform;
  Facts::Processor processor = platform.QueryProcessor();
  // ParseCpuInfo never sets this count, so the query has to fill it in separately, with the
  // processors now online.
  EXPECT_EQ(processor.numberOfProcessors, sysconf(_SC_NPROCESSORS_ONLN));
#if defined(__x86_64__)
  // The expected number follows the build target; on targets other than these two the architecture
  // is not checked.
  EXPECT_EQ(processor.processorArchitecture, 9);
  EXPECT_GT(processor.processorLevel, 0);  // the family is never 0
#elif defined(__aarch64__)
  EXPECT_EQ(processor.processorArchitecture, 12);
#endif

  Facts::Memory memory = platform.QueryMemory();
  EXPECT_GT(memory.totalPhysical, 0);
  EXPECT_GT(memory.availablePhysical, 0);
  // Live figures change between two reads, so only relations that hold within one answer are
  // tested, not exact values.
  EXPECT_LE(memory.availablePhysical, memory.totalPhysical);
  EXPECT_GT(memory.totalVirtual, 0);
  EXPECT_GT(memory.availableVirtual, 0);
  EXPECT_LT(memory.availableVirtual, memory.totalVirtual);  // this test is mapped
  EXPECT_GT(memory.totalPageFile, 0);
  EXPECT_LE(memory.availablePageFile, memory.totalPageFile);
}

TEST(LinuxPlatform, DisksOfThisMachine) {
  VoxPrtLLinuxPlatform platform;
  std::vector<std::string> roots = platform.QueryDriveRoots();
  // A container may have no local disk mounted, which is no failure of the query.
  if (roots.empty()) GTEST_SKIP() << "no local disk filesystem is mounted here";
  int answered = 0;
  for (const std::string& root : roots) {
    SCOPED_TRACE(root);
    EXPECT_EQ(root[0], '/');
    Facts::DiskSpace space;
    // A listed root may still refuse the space query. Such roots are passed over here, and only
    // the others are counted, for the comparison with the hardware tree below.
    if (!platform.QueryDiskSpace(root, space)) continue;
    ++answered;
    EXPECT_GT(space.totalClusters, 0u);
    EXPECT_LE(space.freeClusters, space.totalClusters);
    EXPECT_GT(space.bytesPerSector * space.sectorsPerCluster, 0u);
  }
  // Stops the test here if no disk answered, since the code below reads the first disk of the
  // tree.
  ASSERT_GT(answered, 0);
  Facts::DiskSpace space;
  EXPECT_FALSE(platform.QueryDiskSpace("/no/such/mount/point", space));

  // The hardware tree lists those disks by their mount paths.
  VoxPrtXMLNode disks = voxtest::ChildAt(VoxGetInfoHardware(), 2);
  // The tree has to leave out the same roots that were passed over above, otherwise the counts
  // differ.
  ASSERT_EQ(voxtest::ChildCount(disks), answered);
  std::string first = voxtest::ChildAt(disks, 0).GetAttr("Name", "");
  EXPECT_EQ(first.compare(0, 1, "/"), 0) << first;
  EXPECT_NE(first.find(" - "), std::string::npos) << first;
  // Compares just the last six characters, so the amount and any unit prefix before the B are left
  // open.
  EXPECT_EQ(first.substr(first.size() - 6), "B Free") << first;
}

// Both sides go through ParseKernelRelease, so this shows that the query reads the running
// kernel's release; the parsing itself is tested above. The check on major rules out a match of
// zeros on both sides.
TEST(LinuxPlatform, VersionOfThisMachine) {
  utsname names;
  ASSERT_EQ(uname(&names), 0);
  Facts::Version expected;
  ParseKernelRelease(names.release, expected);
  Facts::Version version = VoxPrtLLinuxPlatform().QueryVersion();
  EXPECT_GT(version.major, 0);
  EXPECT_EQ(version.major, expected.major);
  EXPECT_EQ(version.minor, expected.minor);
  EXPECT_EQ(version.build, expected.build);
}

TEST(LinuxPlatform, DisplayIsAModeOrZeros) {
  Facts::Display display = VoxPrtLLinuxPlatform().QueryDisplay();
  EXPECT_GE(display.pixelWidth, 0);
  // Width and height are either both zero, when no mode is known, or both set; one without the
  // other is an error.
  EXPECT_EQ(display.pixelWidth == 0, display.pixelHeight == 0);
  EXPECT_GE(display.bitsPerPixel, 0);
  EXPECT_EQ(display.frequency, 0);
}

}  // namespace
