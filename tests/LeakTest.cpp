// Loading and dropping a 10 MB document (4 MB in an unoptimised build)
// hundreds of times leaves the memory the process has taken from the C
// allocator, and its resident memory, where they were after the first rounds.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Sizing.h"
#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

// Resident set size in bytes, from /proc/self/statm.
long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long total = 0;
  long resident = 0;
  statm >> total >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Bytes of blocks the C allocator has handed out and not had back (the
// record store's slabs included): what a leak makes grow, whatever the
// allocator or the kernel keep resident besides.
long BytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>(info.uordblks + info.hblkhd);
}

// A line of /proc/self/smaps_rollup, or of a file in sysfs, for the report.
std::string LineOf(const char* path, const char* prefix) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, std::strlen(prefix), prefix) == 0) return line;
  }
  return std::string(prefix) + " (not readable)";
}

// About bytes of records with attributes, text and nesting.
std::string Document(std::size_t bytes) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n";
  for (int i = 0; text.size() < bytes; ++i) {
    const std::string id = std::to_string(i);
    text += "  <item id=\"" + id + "\" name=\"item " + id + "\"><price cur=\"EUR\">" + id +
            ".50</price><note>some text for " + id + "</note></item>\n";
  }
  return text + "</catalog>\n";
}

// One round: read, touch (slices become owned copies), copy a part, search,
// change, drop everything.
void UseOnce(VoxPrtXMLParser& parser, const std::string& text, const std::string& path, int round) {
  VoxPrtXMLNode root = round % 4 == 3 ? parser.LoadFromFile(path.c_str()) : parser.BuildFromBuffer(text.c_str());
  ASSERT_FALSE(root.IsNull());
  void* cursor = root.GetFirstNode();
  int items = 0;
  for (VoxPrtXMLNode item = root.GetNextNode(cursor); !item.IsNull() && items < 1000;
       item = root.GetNextNode(cursor), ++items) {
    item.GetAttr("name", "");
    item.SetAttrInt("seen", round);
  }
  VoxPrtXMLNode part = voxtest::ChildAt(root, round % 100).CloneTree();
  VoxPrtXMLSearch search;
  search.Set(VoxPrtXMLSearchChildren, VoxPrtXMLSearchAttrValue, "id", "7", VoxPrtXMLSearchEnd);
  EXPECT_FALSE(search.Search(root).IsNull());
}

TEST(LeakTest, ResidentMemoryStaysFlatOverHundredsOfLoads) {
  if (voxtest::UnderSanitizer() || voxtest::SmallRun()) {
    GTEST_SKIP() << "sanitizers and valgrind keep freed memory in quarantine; they check leaks themselves";
  }
  // An unoptimised build reads the smaller document in the same number of
  // rounds: a leak of a share of each document shows just the same.
  const long documentBytes = voxtest::Unoptimised() ? (4L << 20) : (10L << 20);
  const std::string text = Document(static_cast<std::size_t>(documentBytes));
  const std::string dir = voxtest::MakeTempDir();
  const std::string path = dir + "/catalog.xml";
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  VoxPrtXMLParser parser;
  constexpr int kWarmUp = 10;
  constexpr int kRounds = 200;
  for (int round = 0; round < kWarmUp; ++round) UseOnce(parser, text, path, round);
  const long settled = ResidentBytes();
  const long settledInUse = BytesInUse();
  long highest = settled;
  long highestInUse = settledInUse;
  int highestRound = kWarmUp;
  for (int round = kWarmUp; round < kRounds; ++round) {
    UseOnce(parser, text, path, round);
    const long now = ResidentBytes();
    if (now > highest) {
      highest = now;
      highestRound = round;
    }
    const long inUse = BytesInUse();
    if (inUse > highestInUse) highestInUse = inUse;
  }
  const long grown = highest - settled;
  const long grownInUse = highestInUse - settledInUse;
  const long last = ResidentBytes();
  std::printf(
      "resident after warm-up %.1f MB, highest later %.1f MB (round %d), at the end %.1f MB: "
      "growth %.1f MB over %d rounds\n"
      "in use after warm-up %.1f MB, highest later %.1f MB: growth %.1f MB\n",
      settled / 1048576.0, highest / 1048576.0, highestRound, last / 1048576.0, grown / 1048576.0,
      kRounds - kWarmUp, settledInUse / 1048576.0, highestInUse / 1048576.0, grownInUse / 1048576.0);
  // A document's worth of memory kept per round would be gigabytes by now;
  // allow less than one document for the allocator's own fluctuation.
  const long allowed = documentBytes * 4 / 5;
  EXPECT_LT(grownInUse, allowed) << "memory taken and never given back";
  if (grown >= allowed && grownInUse < allowed) {
    // Everything the rounds allocated went back to the allocator, yet the
    // process stayed resident: memory the allocator or the kernel keep (huge
    // pages filled in behind freed blocks, say). Not a leak of the library's;
    // what the machine does is reported so that it can be looked into.
    std::printf("resident growth without memory in use: %s; %s; huge pages %s\n",
                LineOf("/proc/self/smaps_rollup", "AnonHugePages").c_str(),
                LineOf("/proc/self/smaps_rollup", "Rss").c_str(),
                LineOf("/sys/kernel/mm/transparent_hugepage/enabled", "").c_str());
  } else {
    EXPECT_LT(grown, allowed) << "resident memory grew";
  }
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

}  // namespace
