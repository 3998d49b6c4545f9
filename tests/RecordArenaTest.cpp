// The reader's record arena: chunks live exactly as long as their records.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LibraryObjects.h"
#include "RecordArena.h"
#include "RecordBuilder.h"
#include "VoxPrtXML.h"

namespace {

std::vector<VoxPrtLXMLNode*> MakeRecords(VoxPrtLXMLRecordArena& arena, int count) {
  std::vector<VoxPrtLXMLNode*> records;
  for (int i = 0; i < count; ++i) {
    auto* record = new (arena) VoxPrtLXMLArenaNode(VoxPrtLXMLText::BuildFromName("r"));
    VoxPrtLXMLRecordBuilder::AppendAttr(
        record, new (arena) VoxPrtLXMLArenaAttr(VoxPrtLXMLText::BuildFromName("k"),
                                                VoxPrtLXMLText::BuildFromString("v", -1)));
    records.push_back(record);
  }
  return records;
}

}  // namespace

TEST(RecordArenaTest, ChunksOutliveTheArenaWhileRecordsLive) {
  // Enough records for several chunks; released in a scrambled order, some
  // before the arena is closed and the rest after (ASan catches a chunk freed
  // too early or never).
  std::vector<VoxPrtLXMLNode*> records;
  {
    VoxPrtLXMLRecordArena arena;
    records = MakeRecords(arena, 5000);
    std::shuffle(records.begin(), records.end(), std::mt19937(7));
    VoxPrtXMLTreeLockHolder hold;
    for (int i = 0; i < 2000; ++i) {
      records.back()->Release();
      records.pop_back();
    }
    arena.Close();
  }
  for (VoxPrtLXMLNode* record : records) EXPECT_EQ(1, record->References());
  VoxPrtXMLTreeLockHolder hold;
  for (VoxPrtLXMLNode* record : records) record->Release();
}

TEST(RecordArenaTest, ArenaRecordsMixWithOrdinaryOnes) {
  VoxPrtXMLNode root("root");
  {
    VoxPrtLXMLRecordArena arena;
    for (VoxPrtLXMLNode* record : MakeRecords(arena, 100)) {
      VoxPrtXMLNode child(record);
      {
        VoxPrtXMLTreeLockHolder hold;
        record->Release();
      }
      root.AddNode(child);
      VoxPrtXMLNode api("api");
      child.AddNode(api);
    }
    VoxPrtXMLTreeLockHolder hold;
    arena.Close();
  }
  void* cursor = root.GetFirstNode();
  VoxPrtXMLNode first = root.GetNextNode(cursor);
  EXPECT_STREQ("v", first.GetAttr("k", nullptr));
  root = VoxPrtXMLNode();
  EXPECT_EQ(1, first.GetFather().IsNull());
}

#ifdef VOXPRT_ARENA_POISONING
TEST(RecordArenaTest, AReleasedRecordIsPoisonedForAddressSanitizer) {
  // Chunks are kept for reuse instead of being freed; a record used after its
  // release must still be reported.
  EXPECT_DEATH(
      {
        VoxPrtLXMLRecordArena arena;
        VoxPrtLXMLNode* record = MakeRecords(arena, 1).front();
        {
          VoxPrtXMLTreeLockHolder hold;
          arena.Close();
          record->Release();
        }
        volatile std::int32_t count = record->References();
        (void)count;
      },
      "use-after-poison");
}
#endif

// The process-wide store of empty chunks, each case from an empty store with
// the default rule.
class RecordStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    VoxPrtLXMLRecordArena::RestoreDefaultStoreLimit();
    VoxReleaseRecordCache();
  }
  // A document of items records whose tree is dropped at once.
  static void ReadAndDrop(int items) {
    VoxPrtXMLNode root = VoxPrtXMLParser().BuildFromBuffer(Document(items).c_str());
    ASSERT_FALSE(root.IsNull());
  }
  static std::string Document(int items) {
    std::string text = "<r><doc>";
    for (int i = 0; i < items; ++i) text += "<item id=\"" + std::to_string(i) + "\">x</item>";
    return text + "</doc></r>";
  }
  static std::size_t StoredBytes() {
    return VoxPrtLXMLRecordArena::StoredChunks() * VoxPrtLXMLRecordArena::kChunkSize;
  }
  static constexpr std::size_t kDefaultBytes = 4u << 20;
  static constexpr int kLarge = 100000;  // some 20 MiB of records
};

TEST_F(RecordStoreTest, KeepsWhatTheLastReadNeededThenShrinksToTheDefault) {
  ReadAndDrop(kLarge);
  const std::size_t kept = VoxPrtLXMLRecordArena::StoredChunks();
  EXPECT_GT(kept * VoxPrtLXMLRecordArena::kChunkSize, 2 * kDefaultBytes);
  // Reading the same document again reuses the store and adds nothing.
  ReadAndDrop(kLarge);
  EXPECT_EQ(kept, VoxPrtLXMLRecordArena::StoredChunks());
  // A small read needs little: the large read's chunks go back.
  ReadAndDrop(10);
  EXPECT_LE(StoredBytes(), kDefaultBytes);
  EXPECT_GT(StoredBytes(), 0u);
}

// A job reads a large document, then a small stylesheet while the document
// lives, and drops both: the document's chunks stay for the same job run
// again, and so do those of a transform's output.
TEST_F(RecordStoreTest, KeepsWhatTheTreesAliveAfterTheLastReadHeld) {
  {
    VoxPrtXMLParser parser;
    VoxPrtXMLNode document = parser.BuildFromBuffer(Document(kLarge).c_str());
    VoxPrtXMLNode small = parser.BuildFromBuffer(Document(10).c_str());
    ASSERT_FALSE(document.IsNull());
    ASSERT_FALSE(small.IsNull());
  }
  EXPECT_GT(StoredBytes(), 2 * kDefaultBytes);
  VoxReleaseRecordCache();

  {
    VoxPrtXMLParser parser;
    VoxPrtXMLNode document = parser.BuildFromBuffer(Document(kLarge).c_str());
    VoxPrtXMLNode stylesheet = parser.BuildFromBuffer(
        "<r><xsl:stylesheet><xsl:template match=\"/\"><out><xsl:apply-templates select=\"doc/item\"/></out>"
        "</xsl:template><xsl:template match=\"item\"><copy><xsl:attribute name=\"id\">"
        "<xsl:value-of select=\"@id\"/></xsl:attribute></copy></xsl:template></xsl:stylesheet></r>");
    VoxPrtXMLNode result;
    ASSERT_EQ(0, parser.XSLTransform(document, stylesheet, result));
    document = VoxPrtXMLNode();
    const std::size_t output = VoxPrtLXMLRecordArena::ChunksInUse();
    ASSERT_GT(output * VoxPrtLXMLRecordArena::kChunkSize, 2 * kDefaultBytes);
    result = VoxPrtXMLNode();
    stylesheet = VoxPrtXMLNode();
    EXPECT_GE(VoxPrtLXMLRecordArena::StoredChunks(), output);
  }
}

// Threads that each hold a tree while the others read keep, once they let
// their trees go, one read's chunks each in the store: the next round of
// reads takes them instead of allocating (and faulting in) fresh slabs.
TEST_F(RecordStoreTest, KeepsTheChunksOfTreesOtherThreadsHeldAtTheLastRead) {
  constexpr int kItems = kLarge / 2;
  ReadAndDrop(kItems);
  const std::size_t oneRead = StoredBytes();
  ASSERT_GT(oneRead, kDefaultBytes);
  constexpr int kThreads = 3;
  std::mutex lock;
  std::condition_variable allRead;
  int read = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      VoxPrtXMLNode root = VoxPrtXMLParser().BuildFromBuffer(Document(kItems).c_str());
      std::unique_lock<std::mutex> hold(lock);
      ++read;
      allRead.notify_all();
      allRead.wait(hold, [&] { return read == kThreads; });
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_GE(StoredBytes(), kThreads * oneRead * 9 / 10);
}

TEST_F(RecordStoreTest, ALimitReplacesTheDefaultAndGivesBackAtOnce) {
  VoxSetRecordCacheLimit(SIZE_MAX);
  ReadAndDrop(kLarge);
  const std::size_t kept = StoredBytes();
  ReadAndDrop(10);
  EXPECT_EQ(kept, StoredBytes());  // no shrinking after the small read

  // Chunks that a live tree still uses stay; the rest go, and so do the
  // held ones once their tree is gone.
  VoxPrtXMLNode held = VoxPrtXMLParser().BuildFromBuffer("<r><a><b/></a></r>");
  VoxSetRecordCacheLimit(0);
  EXPECT_LT(VoxPrtLXMLRecordArena::StoredChunks(), 32u);
  ReadAndDrop(kLarge);
  EXPECT_LT(VoxPrtLXMLRecordArena::StoredChunks(), 32u);
  held = VoxPrtXMLNode();
  EXPECT_EQ(0u, VoxPrtLXMLRecordArena::StoredChunks());

  VoxSetRecordCacheLimit(1u << 20);
  ReadAndDrop(kLarge);
  EXPECT_LE(StoredBytes(), 1u << 20);
}

TEST_F(RecordStoreTest, ReleaseGivesEverythingBackAndKeepsTheLimit) {
  ReadAndDrop(kLarge);
  ASSERT_GT(VoxPrtLXMLRecordArena::StoredChunks(), 0u);
  VoxReleaseRecordCache();
  EXPECT_EQ(0u, VoxPrtLXMLRecordArena::StoredChunks());
  // The default rule still holds afterwards.
  ReadAndDrop(kLarge);
  EXPECT_GT(StoredBytes(), 2 * kDefaultBytes);
  VoxReleaseRecordCache();
  EXPECT_EQ(0u, VoxPrtLXMLRecordArena::StoredChunks());
}
