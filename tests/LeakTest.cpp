// Loading and dropping a 10 MB document (4 MB in an unoptimised build)
// hundreds of times leaves the process's resident memory where it was after
// the first rounds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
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
  long highest = settled;
  for (int round = kWarmUp; round < kRounds; ++round) {
    UseOnce(parser, text, path, round);
    const long now = ResidentBytes();
    if (now > highest) highest = now;
  }
  const long grown = highest - settled;
  std::printf("resident after warm-up %.1f MB, highest later %.1f MB, growth %.1f MB over %d rounds\n",
              settled / 1048576.0, highest / 1048576.0, grown / 1048576.0, kRounds - kWarmUp);
  // A document's worth of memory kept per round would be gigabytes by now;
  // allow less than one document for the allocator's own fluctuation.
  EXPECT_LT(grown, documentBytes * 4 / 5);
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

}  // namespace
