// The reader's record arena: chunks live exactly as long as their records;
// the stores that keep empty chunks and large text blocks for later reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AllocationFailure.h"
#include "LibraryObjects.h"
#include "RecordArena.h"
#include "RecordBuilder.h"
#include "TextBlockStore.h"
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

// Large document texts live in blocks that later reads reuse, under the same
// limit as the record chunks.
class TextBlockStoreTest : public RecordStoreTest {
 protected:
  static constexpr int kLargeText = 200000;  // some 5 MiB of text: a block of its own
  static std::size_t Kept() { return VoxPrtLXMLKeptTextBlockBytes(); }
};

TEST_F(TextBlockStoreTest, ALaterReadReusesTheBlockOfAnEarlierOne) {
  std::string text = Document(kLargeText);
  {
    VoxPrtXMLNode root = VoxPrtXMLParser().BuildFromBuffer(text.c_str());
    ASSERT_FALSE(root.IsNull());
    EXPECT_EQ(0u, Kept());
  }
  const std::size_t kept = Kept();
  EXPECT_GE(kept, text.size());
  EXPECT_EQ(0u, kept % kVoxPrtTextBlockUnit);
  // The same size again takes the kept block instead of new memory, and
  // reads its own text there, not what the block held.
  std::replace(text.begin(), text.end(), 'x', 'y');
  {
    VoxPrtXMLNode root = VoxPrtXMLParser().BuildFromBuffer(text.c_str());
    ASSERT_FALSE(root.IsNull());
    EXPECT_EQ(0u, Kept());
    void* cursor = root.GetFirstNode();
    const VoxPrtXMLNode first = root.GetNextNode(cursor);
    EXPECT_STREQ("0", first.GetAttr("id", "?"));
    EXPECT_STREQ("y", first.GetFirstContent());
  }
  EXPECT_EQ(kept, Kept());
  // A file of that size too.
  const std::string path = ::testing::TempDir() + "text_block_store_test.xml";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(text.size(), std::fwrite(text.data(), 1, text.size(), file));
    std::fclose(file);
  }
  {
    VoxPrtXMLNode root = VoxPrtXMLParser().LoadFromFile(path.c_str());
    ASSERT_FALSE(root.IsNull());
    EXPECT_EQ(0u, Kept());
    void* cursor = root.GetFirstNode();
    EXPECT_STREQ("y", root.GetNextNode(cursor).GetFirstContent());
  }
  EXPECT_EQ(kept, Kept());
  std::remove(path.c_str());
}

TEST_F(TextBlockStoreTest, BlocksFollowTheRecordCacheLimit) {
  const std::string text = Document(kLargeText);
  VoxSetRecordCacheLimit(0);
  VoxPrtXMLParser().BuildFromBuffer(text.c_str());
  EXPECT_EQ(0u, Kept());
  VoxSetRecordCacheLimit(SIZE_MAX);
  VoxPrtXMLParser().BuildFromBuffer(text.c_str());
  EXPECT_GT(Kept(), 0u);
  VoxSetRecordCacheLimit(1u << 20);  // below one block: it goes back at once
  EXPECT_EQ(0u, Kept());
  VoxPrtLXMLRecordArena::RestoreDefaultStoreLimit();
  VoxPrtXMLParser().BuildFromBuffer(text.c_str());
  EXPECT_GT(Kept(), 0u);
  VoxReleaseRecordCache();
  EXPECT_EQ(0u, Kept());
}

TEST_F(TextBlockStoreTest, ASmallNeedDoesNotPinALargeBlock) {
  std::size_t large = 0;
  char* block = VoxPrtLXMLTakeTextBlock(40u << 20, large);
  ASSERT_NE(nullptr, block);
  std::memset(block, 'x', large);  // the whole block is writable
  VoxPrtLXMLGiveTextBlock(block, large);
  EXPECT_EQ(large, Kept());
  // Not the 40 MiB block for 6 MiB; and that take replaces the default
  // rule's "last block taken", so the large one goes back.
  std::size_t small = 0;
  block = VoxPrtLXMLTakeTextBlock(6u << 20, small);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(6u << 20, small);
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(block) % kVoxPrtTextBlockUnit);
  EXPECT_EQ(0u, Kept());
  VoxPrtLXMLGiveTextBlock(block, small);
  EXPECT_EQ(small, Kept());
}

TEST_F(TextBlockStoreTest, AFailedTakeGivesNull) {
  VoxPrtLXMLFailAllocation = [] { return true; };
  std::size_t capacity = 0;
  EXPECT_EQ(nullptr, VoxPrtLXMLTakeTextBlock(8u << 20, capacity));
  VoxPrtLXMLFailAllocation = nullptr;
  EXPECT_FALSE(VoxPrtXMLParser().BuildFromBuffer(Document(kLargeText).c_str()).IsNull());
}

// A long text is copied into a kept block while its end is looked for;
// whatever block the store holds, the tree is the text's own.
TEST_F(TextBlockStoreTest, ALongTextReadsTheSameWhateverBlockTheStoreKeeps) {
  struct Case {
    const char* what;
    std::size_t keptBytes;  // 0: none kept
  };
  const Case cases[] = {
      {"no block kept", 0},
      {"a block that fits", 8u << 20},
      {"a block too small", 4u << 20},
      {"a block far too large", 32u << 20},
  };
  // Some 5.5 MiB (a 6 MiB block of its own) and some 0.8 MiB (the C
  // allocator's, whatever block is kept).
  for (const int items : {kLargeText, 30000}) {
    const std::string text = Document(items);
    for (const Case& c : cases) {
      VoxReleaseRecordCache();
      VoxSetRecordCacheLimit(SIZE_MAX);
      if (c.keptBytes) {
        std::size_t capacity = 0;
        char* block = VoxPrtLXMLTakeTextBlock(c.keptBytes, capacity);
        ASSERT_NE(nullptr, block);
        std::memset(block, '<', capacity);  // no NUL anywhere: stale bytes must not be read
        VoxPrtLXMLGiveTextBlock(block, capacity);
      }
      VoxPrtXMLNode root = VoxPrtXMLParser().BuildFromBuffer(text.c_str());
      ASSERT_FALSE(root.IsNull()) << c.what;
      int read = 0;
      VoxPrtXMLNode last;
      for (void* cursor = root.GetFirstNode();;) {
        VoxPrtXMLNode item = root.GetNextNode(cursor);
        if (item.IsNull()) break;
        ++read;
        last = item;
      }
      EXPECT_EQ(items, read) << c.what;
      EXPECT_STREQ(std::to_string(items - 1).c_str(), last.GetAttr("id", "?")) << c.what;
    }
  }
  VoxPrtLXMLRecordArena::RestoreDefaultStoreLimit();
}
