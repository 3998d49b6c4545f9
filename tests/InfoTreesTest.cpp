// The information trees built from fixed platform facts: shapes, names, values, disk walk.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "InfoTrees.h"
#include "TestSupport.h"
#include "VoxMsgCatalog.h"
#include "VoxPrtXML.h"

namespace {

using voxprt::internal::FormatInfoSize;
using voxprt::internal::BuildInfoHardware;
using voxprt::internal::BuildInfoOS;
using voxprt::internal::BuildInfoLicense;
using voxprt::internal::BuildInfoDisplay;
using voxprt::internal::AddInfoEntry;
using voxprt::internal::AddInfoInt;
using voxprt::internal::AddInfoWideText;

using voxtest::ChildAt;
using voxtest::ChildCount;

// Facts set by the test; a root missing from spaces fails its query, and
// every query is logged so the order of querying can be checked.
class FixedPlatform final : public VoxPrtLPlatformFacts {
 public:
  // Each query logs itself before it answers, so the log holds the order of the calls and not of
  // the results.
  Processor QueryProcessor() const override {
    Log("processor");
    return processor;
  }
  Memory QueryMemory() const override {
    Log("memory");
    return memory;
  }
  std::vector<std::string> QueryDriveRoots() const override {
    Log("roots");
    return roots;
  }
  bool QueryDiskSpace(const std::string& root, DiskSpace& space) const override {
    Log("disk " + root);
    // A failed lookup returns before space is written, so the caller's structure is left as it
    // was.
    auto found = spaces.find(root);
    if (found == spaces.end()) return false;
    space = found->second;
    return true;
  }
  Version QueryVersion() const override {
    Log("version");
    return version;
  }
  Display QueryDisplay() const override {
    Log("display");
    return display;
  }

  Processor processor;
  Memory memory;
  // Handed out in this order, which the Disks folder must follow.
  std::vector<std::string> roots;
  // Used for lookup only; its sorted order has no effect on the walk. An entry whose root is not
  // in roots is not asked for.
  std::map<std::string, DiskSpace> spaces;
  Version version;
  Display display;
  // Mutable because the query methods are const and still have to log.
  mutable std::vector<std::string> queries;

 private:
  void Log(const std::string& what) const { queries.push_back(what); }
};

// A disk of total and free bytes (multiples of 4), in clusters of 2 sectors
// of 2 bytes so that both factors count.
VoxPrtLPlatformFacts::DiskSpace Disk(double total, double free) {
  VoxPrtLPlatformFacts::DiskSpace space;
  space.sectorsPerCluster = 2;
  space.bytesPerSector = 2;
  // 2 sectors of 2 bytes make a cluster of 4. Disk(1536, 1024) gives 384 clusters in total and 256
  // free, and leaving out either factor would halve the sizes in the folder name.
  space.totalClusters = static_cast<unsigned long long>(total / 4);
  space.freeClusters = static_cast<unsigned long long>(free / 4);
  return space;
}

// Every attribute of an element as "name=value", in order.
std::vector<std::string> Attributes(const VoxPrtXMLNode& node) {
  std::vector<std::string> attributes;
  for (void* cursor = node.GetFirstAttr(); cursor; node.GetNextAttr(cursor)) {
    // GetAttrName returns a plain pointer, so it is made a std::string first to let the +
    // operators join the parts.
    attributes.push_back(std::string(node.GetAttrName(cursor)) + "=" + node.GetAttrValue(cursor));
  }
  return attributes;
}

// The element checked as a folder: tag, a single "Name" attribute.
void ExpectFolder(const VoxPrtXMLNode& node, const std::string& name) {
  // An ASSERT in a helper leaves only the helper, so the calling test goes on after the failure is
  // recorded.
  ASSERT_FALSE(node.IsNull());
  EXPECT_STREQ(node.GetTag(), "InfoFolder");
  // The whole list is compared, so an extra attribute fails as well as a wrong name.
  EXPECT_EQ(Attributes(node), std::vector<std::string>{"Name=" + name});
}

// An "Info" entry: "Name" then "Value", no children, no content.
void ExpectEntry(const VoxPrtXMLNode& entry, const std::string& name, const std::string& value) {
  SCOPED_TRACE(name);
  ASSERT_FALSE(entry.IsNull());
  EXPECT_STREQ(entry.GetTag(), "Info");
  EXPECT_EQ(Attributes(entry), (std::vector<std::string>{"Name=" + name, "Value=" + value}));
  EXPECT_EQ(ChildCount(entry), 0);
  // An element without content must give an empty string; a null pointer would fail this
  // comparison.
  EXPECT_STREQ(entry.GetFirstContent(), "");
}

// The children of folder are exactly these entries, in order.
void ExpectEntries(const VoxPrtXMLNode& folder,
                   const std::vector<std::pair<std::string, std::string>>& expected) {
  // Checked first and fatally, so ChildAt below is not asked for a child past the end.
  ASSERT_EQ(ChildCount(folder), static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ExpectEntry(ChildAt(folder, static_cast<int>(i)), expected[i].first, expected[i].second);
  }
}

// A machine with figures that exercise each size unit.
void SetSampleMachine(FixedPlatform& platform) {
  platform.processor.numberOfProcessors = 8;
  platform.processor.processorLevel = 6;
  // 40458 in decimal, the form the entry shows.
  platform.processor.processorRevision = 0x9E0A;
  platform.processor.processorArchitecture = VoxPrtLPlatformFacts::kArchitectureX86_64;
  // The leading double makes the whole product a double. In int arithmetic 16 * (1 << 30) would
  // overflow.
  platform.memory.totalPhysical = 16.0 * (1 << 30);
  platform.memory.availablePhysical = 1536.0 * (1 << 20);
  // 2^47 bytes, shown as "131072.00 G" because G is the largest unit.
  platform.memory.totalVirtual = 128.0 * 1024 * (1 << 30);
  platform.memory.availableVirtual = 1536;
  platform.memory.totalPageFile = 20.0 * (1 << 30);
  // Below 1024, so it has no unit and prints with six decimals, "512.000000".
  platform.memory.availablePageFile = 512;
}

// The unit is chosen from the byte count before any rounding. 1073741823 is below 2^30, so it is
// divided by 2^20, and 1023.999999 then rounds up to "1024.00 M" and does not become "1.00 G".
TEST(FormatInfoSize, EachUnitAndBoundary) {
  const struct {
    double bytes;
    const char* expected;
  } cases[] = {
      {0, "0.000000"},
      {512, "512.000000"},
      {1023, "1023.000000"},
      {1024, "1.00 k"},
      {1536, "1.50 k"},
      {1048575, "1024.00 k"},  // 2^20 - 1: still kilobytes, rounded up
      {1048576, "1.00 M"},
      {1073741823, "1024.00 M"},
      {1073741824, "1.00 G"},
      {1099511627776.0, "1024.00 G"},  // no unit above G
      {34359738368.0, "32.00 G"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_STREQ(FormatInfoSize(c.bytes), c.expected);
  }
}

TEST(FormatInfoSize, HugeCountIsCutToTheBuffer) {
  // "%.2f" of 1e300 / 2^30 has nearly 300 digits; the text stops at 31 bytes.
  VoxString text = FormatInfoSize(1e300);
  // 1e300 / 2^30 is about 9.3e290, which has 291 digits before the decimal point. The cut at 31
  // falls among them, so neither the point nor the unit is left.
  EXPECT_EQ(text.length(), 31);
  EXPECT_EQ(std::string(text).find_first_not_of("0123456789"), std::string::npos);
}

TEST(InfoEntries, EachFormGivesNameThenValue) {
  VoxPrtXMLNode folder("InfoFolder");
  AddInfoInt(folder, "int", -7);
  // Written as a subtraction because 2147483648 does not fit in an int, so negating it would not
  // be an int expression.
  AddInfoInt(folder, "min", -2147483647 - 1);
  // The markup characters must be stored as they are. The tree holds raw text.
  AddInfoEntry(folder, "text", "a <b> & c");
  AddInfoEntry(folder, "empty", "");
  // "Größe 😀" with a lone surrogate at the end: U+FFFD takes its place.
  const char16_t wide[] = {u'G', u'r', 0x00F6, 0x00DF, u'e', u' ', 0xD83D, 0xDE00, 0xD800, 0};
  // The pair 0xD83D, 0xDE00 becomes one four-byte UTF-8 character. 0xD800 is followed by the
  // terminator and not by its second half, so it turns into the three bytes EF BF BD.
  AddInfoWideText(folder, "wide", wide);
  // A null text still makes an entry, with an empty value.
  AddInfoWideText(folder, "null", nullptr);
  // The expected text is split in two before the "e" because a hex escape takes every hex digit
  // that follows, and "\x9Fe" would be read as a single number.
  ExpectEntries(folder, {{"int", "-7"},
                         {"min", "-2147483648"},
                         {"text", "a <b> & c"},
                         {"empty", ""},
                         {"wide",
                          "Gr\xC3\xB6\xC3\x9F"
                          "e \xF0\x9F\x98\x80\xEF\xBF\xBD"},
                         {"null", ""}});
}

TEST(InfoHardware, FoldersEntriesAndValues) {
  FixedPlatform platform;
  SetSampleMachine(platform);
  platform.roots = {"C:\\"};
  // 34359738368 is 32 * 2^30, so the folder name must show 32.00 G and 12.00 G, each with a "B"
  // added after the unit.
  platform.spaces["C:\\"] = Disk(34359738368.0, 12.0 * (1 << 30));

  VoxPrtXMLNode hardware = BuildInfoHardware(platform);
  ExpectFolder(hardware, "Hardware");
  // The tree is returned without a parent, so the caller can use it on its own or place it in
  // another.
  EXPECT_TRUE(hardware.GetFather().IsNull());
  ASSERT_EQ(ChildCount(hardware), 3);

  VoxPrtXMLNode processor = ChildAt(hardware, 0);
  ExpectFolder(processor, "Processor");
  // Values are plain decimal numbers. The architecture appears as its number, 9, and not as a
  // name.
  ExpectEntries(processor, {{"Number Of Processors", "8"},
                            {"Processor Level", "6"},
                            {"Processor Revision", "40458"},
                            {"Processor Architecture", "9"}});

  VoxPrtXMLNode memory = ChildAt(hardware, 1);
  ExpectFolder(memory, "Memory");
  // The total comes before the free amount in each pair. The six figures are all different, so two
  // swapped fields would show.
  ExpectEntries(memory, {{"Physical Memory Size", "16.00 G"},
                         {"Free Physical Memory", "1.50 G"},
                         {"Virtual Memory Size", "131072.00 G"},
                         {"Free Virtual Memory", "1.50 k"},
                         {"Paging File Size", "20.00 G"},
                         {"Free Paging File Size", "512.000000"}});

  VoxPrtXMLNode disks = ChildAt(hardware, 2);
  ExpectFolder(disks, "Disks");
  ASSERT_EQ(ChildCount(disks), 1);
  ExpectFolder(ChildAt(disks, 0), "C:\\ - 32.00 GB / 12.00 GB Free");
  // All the facts on a disk are in the folder's name; it has no entries.
  EXPECT_EQ(ChildCount(ChildAt(disks, 0)), 0);
}

TEST(InfoHardware, EachFactIsQueriedAfterItsFolderIsMade) {
  FixedPlatform platform;
  SetSampleMachine(platform);
  platform.roots = {"C:\\"};
  platform.spaces["C:\\"] = Disk(4096, 4096);
  BuildInfoHardware(platform);
  // The full log is compared, so each fact is asked for exactly once, the disk only after the list
  // of roots, and neither the version nor the display is queried for this tree.
  EXPECT_EQ(platform.queries, (std::vector<std::string>{"processor", "memory", "roots", "disk C:\\"}));
}

TEST(InfoHardware, DiskWalk) {
  const double kGiB = 1073741824.0;
  const struct {
    const char* label;
    std::vector<std::string> roots;
    // The figures a query can find. A root listed without figures here makes its query fail.
    std::vector<std::pair<std::string, VoxPrtLPlatformFacts::DiskSpace>> spaces;
    // The roots whose space was asked for, in order, failed queries included.
    std::vector<std::string> queried;
    std::vector<std::string> folders;
  } cases[] = {
      {"no drives", {}, {}, {}, {}},
      {"A and B are never queried, a failing drive is left out",
       {"A:\\", "C:\\", "D:\\"},
       {{"A:\\", Disk(kGiB, kGiB)}, {"C:\\", Disk(32 * kGiB, 12 * kGiB)}},
       {"C:\\", "D:\\"},
       {"C:\\ - 32.00 GB / 12.00 GB Free"}},
      {"small free space prints in bytes",
       {"E:\\"},
       {{"E:\\", Disk(2 * kGiB, 0)}},
       {"E:\\"},
       {"E:\\ - 2.00 GB / 0.000000B Free"}},
      {"roots without a colon, B and bytes above 0x7F are skipped",
       {"B:\\", "CD", "\xC3:\\", "c:\\"},
       {{"c:\\", Disk(1536, 1024)}},
       {"c:\\"},
       {"c:\\ - 1.50 kB / 1.00 kB Free"}},
      {"mount paths are taken as they are, in list order",
       {"/", "/home", "/media/usb stick"},
       {{"/", Disk(8 * kGiB, 4 * kGiB)}, {"/media/usb stick", Disk(1048576, 4096)}},
       {"/", "/home", "/media/usb stick"},
       {"/ - 8.00 GB / 4.00 GB Free", "/media/usb stick - 1.00 MB / 4.00 kB Free"}},
      {"an empty root ends the list",
       {"C:\\", "", "D:\\"},
       {{"C:\\", Disk(4096, 4096)}, {"D:\\", Disk(4096, 4096)}},
       {"C:\\"},
       {"C:\\ - 4.00 kB / 4.00 kB Free"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FixedPlatform platform;
    SetSampleMachine(platform);
    platform.roots = c.roots;
    // The platform is new for each case, so no root or logged query carries over from the case
    // before.
    for (const auto& space : c.spaces) platform.spaces[space.first] = space.second;

    VoxPrtXMLNode hardware = BuildInfoHardware(platform);
    ASSERT_EQ(ChildCount(hardware), 3);
    VoxPrtXMLNode disks = ChildAt(hardware, 2);
    ExpectFolder(disks, "Disks");

    std::vector<std::string> queried;
    for (const std::string& query : platform.queries) {
      // Keeps only the disk queries and cuts the five characters of "disk ", so "disk C:\" becomes
      // "C:\". The processor, memory and roots queries are passed over.
      if (query.compare(0, 5, "disk ") == 0) queried.push_back(query.substr(5));
    }
    EXPECT_EQ(queried, c.queried);
    // Fatal on a mismatch, so the loop below indexes only folders that exist.
    ASSERT_EQ(ChildCount(disks), static_cast<int>(c.folders.size()));
    for (std::size_t i = 0; i < c.folders.size(); ++i) {
      ExpectFolder(ChildAt(disks, static_cast<int>(i)), c.folders[i]);
      EXPECT_EQ(ChildCount(ChildAt(disks, static_cast<int>(i))), 0);
    }
  }
}

TEST(InfoHardware, DiskSizesAreComputedInDoublePrecision) {
  // 2^33 clusters of 2^20 bytes, 2^53 bytes: far past any 32-bit product.
  FixedPlatform platform;
  SetSampleMachine(platform);
  platform.roots = {"/big"};
  VoxPrtLPlatformFacts::DiskSpace space;
  // 2048 * 512 is 2^20 bytes per cluster. Times 2^33 clusters that is 2^53, and divided by 2^30 it
  // is 2^23, the 8388608.00 in the name. The free half gives 4194304.00.
  space.sectorsPerCluster = 2048;
  space.bytesPerSector = 512;
  space.totalClusters = 1ull << 33;
  space.freeClusters = 1ull << 32;
  platform.spaces["/big"] = space;
  // The Hardware root is a temporary that goes away with this statement. The handle to its third
  // child is used afterwards, so it must stay valid without the root.
  VoxPrtXMLNode disks = ChildAt(BuildInfoHardware(platform), 2);
  ExpectFolder(ChildAt(disks, 0), "/big - 8388608.00 GB / 4194304.00 GB Free");
}

TEST(InfoOS, EntriesInOrder) {
  FixedPlatform platform;
  platform.version.major = 6;
  platform.version.minor = 1;
  platform.version.build = 7601;
  // The comment is UTF-16 text, and the entry must hold it as narrow text.
  platform.version.comment = u"Service Pack 1";
  VoxPrtXMLNode system = BuildInfoOS(platform);
  ExpectFolder(system, "Operating System");
  ExpectEntries(system, {{"Major Version", "6"},
                         {"Minor Version", "1"},
                         {"Build Number", "7601"},
                         {"Comment", "Service Pack 1"}});

  // An empty comment must keep its entry with an empty value, so the folder has four entries
  // either way.
  platform.version.comment.clear();
  ExpectEntries(BuildInfoOS(platform),
                {{"Major Version", "6"}, {"Minor Version", "1"}, {"Build Number", "7601"}, {"Comment", ""}});
}

TEST(InfoLicense, VersionBuildAndEmptyLicenses) {
  VoxPrtXMLNode application = BuildInfoLicense();
  ExpectFolder(application, "Application");
  ASSERT_EQ(ChildCount(application), 3);
  // The expected version is looked up in the message catalogue and not spelled out here, so a
  // change to the message text does not break the test.
  std::string version =
      VoxMsgCatalog::BuildMessage("Ulmar", "Copyright.5", nullptr, 0, VoxUnicodeString(nullptr))
          .CastToCharPtr();
  // Without this, a message that came back empty for both the tree and the test would compare
  // equal and pass.
  ASSERT_FALSE(version.empty());
  ExpectEntry(ChildAt(application, 0), "Version", version);
  ExpectEntry(ChildAt(application, 1), "Build", VoxGetBuildLevel());
  ExpectFolder(ChildAt(application, 2), "Licenses");
  // The Licenses folder is always added, even with nothing in it.
  EXPECT_EQ(ChildCount(ChildAt(application, 2)), 0);
}

TEST(InfoDisplay, EntriesInOrder) {
  FixedPlatform platform;
  // Four different numbers, so an entry filled from the wrong field would fail.
  platform.display.pixelWidth = 1920;
  platform.display.pixelHeight = 1080;
  platform.display.bitsPerPixel = 32;
  platform.display.frequency = 60;
  VoxPrtXMLNode display = BuildInfoDisplay(platform);
  ExpectFolder(display, "Display");
  ExpectEntries(display, {{"Pixel Width", "1920"},
                          {"Pixel Height", "1080"},
                          {"Bits per Pixel", "32"},
                          {"Display Frequency", "60"}});
}

TEST(InfoTrees, ExportedFunctionsReturnCompleteTrees) {
  // Whatever this machine has, the shapes are fixed.
  VoxPrtXMLNode hardware = VoxGetInfoHardware();
  ExpectFolder(hardware, "Hardware");
  ASSERT_EQ(ChildCount(hardware), 3);
  // These counts do not depend on the values: an entry is made for every fact, even a zero or
  // empty one. The number of disks does vary by machine, so only the folder itself is checked.
  EXPECT_EQ(ChildCount(ChildAt(hardware, 0)), 4);
  EXPECT_EQ(ChildCount(ChildAt(hardware, 1)), 6);
  ExpectFolder(ChildAt(hardware, 2), "Disks");

  VoxPrtXMLNode system = VoxGetInfoOS();
  ExpectFolder(system, "Operating System");
  EXPECT_EQ(ChildCount(system), 4);

  VoxPrtXMLNode application = VoxGetInfoLicense();
  ExpectFolder(application, "Application");
  EXPECT_EQ(ChildCount(application), 3);

  VoxPrtXMLNode display = VoxGetInfoDisplay();
  ExpectFolder(display, "Display");
  EXPECT_EQ(ChildCount(display), 4);

  // Each call builds a new tree.
  VoxPrtXMLNode again = VoxGetInfoLicense();
  // Both trees hold the same values, so this comparison tells elements apart by identity and not
  // by content. The first tree is still held here, so its memory cannot have been reused for the
  // second.
  EXPECT_FALSE(again == application);
}

TEST(InfoTrees, ThreadsBuildSeparateTrees) {
  // Each thread builds and drops its own trees while the others do the same.
  std::vector<std::thread> threads;
  // Sized before any thread starts, so it does not move in memory. Each thread writes only its own
  // element, which needs no lock.
  std::vector<int> complete(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop changes it while the threads run. The vector
    // can be captured by reference because it outlives the joins.
    threads.emplace_back([t, &complete] {
      for (int i = 0; i < 50; ++i) {
        VoxPrtXMLNode hardware = VoxGetInfoHardware();
        VoxPrtXMLNode system = VoxGetInfoOS();
        // Results are counted here and compared once, after the threads are done. A single wrong
        // tree leaves its thread's count below 50.
        if (ChildCount(hardware) == 3 && ChildCount(ChildAt(hardware, 1)) == 6 && ChildCount(system) == 4 &&
            hardware.GetFather().IsNull()) {
          ++complete[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  // The counts may be read only after the joins. A thread still joinable when the vector is
  // destroyed would end the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(complete, std::vector<int>(4, 50));
}

}  // namespace
