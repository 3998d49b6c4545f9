// The reader's record arena: chunks live exactly as long as their records.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "LibraryObjects.h"
#include "RecordArena.h"
#include "VoxPrtXML.h"

namespace {

std::vector<VoxPrtLXMLNode*> MakeRecords(VoxPrtLXMLRecordArena& arena, int count) {
  std::vector<VoxPrtLXMLNode*> records;
  for (int i = 0; i < count; ++i) {
    auto* record = new (arena) VoxPrtLXMLArenaNode(VoxPrtLXMLText::BuildFromName("r"));
    record->AppendAttr(new (arena) VoxPrtLXMLArenaAttr(VoxPrtLXMLText::BuildFromName("k"),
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
    for (int i = 0; i < 2000; ++i) {
      records.back()->Release();
      records.pop_back();
    }
    VoxPrtXMLTreeLockHolder hold;
    arena.Close();
  }
  for (VoxPrtLXMLNode* record : records) EXPECT_EQ(1, record->refCount);
  for (VoxPrtLXMLNode* record : records) record->Release();
}

TEST(RecordArenaTest, ArenaRecordsMixWithOrdinaryOnes) {
  VoxPrtXMLNode root("root");
  {
    VoxPrtLXMLRecordArena arena;
    for (VoxPrtLXMLNode* record : MakeRecords(arena, 100)) {
      VoxPrtXMLNode child(record);
      record->Release();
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
        volatile std::int32_t count = record->refCount;
        (void)count;
      },
      "use-after-poison");
}
#endif

TEST(RecordArenaTest, EmptyChunksAreKeptUpToTheStoreLimit) {
  std::string text = "<doc>";
  for (int i = 0; i < 20000; ++i) text += "<item id=\"" + std::to_string(i) + "\">x</item>";
  text += "</doc>";
  VoxPrtXMLParser parser;
  auto readAndDrop = [&] {
    VoxPrtXMLNode root = parser.BuildFromBuffer(("<r>" + text + "</r>").c_str());
    ASSERT_FALSE(root.IsNull());
  };

  // Kept: a second read reuses what the first gave back.
  readAndDrop();
  const std::size_t kept = VoxPrtLXMLRecordArena::StoredChunks();
  EXPECT_GE(kept, 2u * 32u);
  readAndDrop();
  EXPECT_EQ(kept, VoxPrtLXMLRecordArena::StoredChunks());

  // With no room in the store, slabs whose chunks are all back are freed;
  // a slab still in use by a live tree stays.
  VoxPrtLXMLRecordArena::SetStoreLimit(0);
  {
    VoxPrtXMLNode held = parser.BuildFromBuffer("<r><a><b/></a></r>");
    readAndDrop();
    EXPECT_LT(VoxPrtLXMLRecordArena::StoredChunks(), 32u);
  }
  EXPECT_EQ(0u, VoxPrtLXMLRecordArena::StoredChunks());
  VoxPrtLXMLRecordArena::SetStoreLimit(1024u << 20);
}
