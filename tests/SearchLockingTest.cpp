// VoxPrtXMLSearch under concurrent tree changes: every member holds the tree lock.
#include <gtest/gtest.h>

#include <thread>

#include "VoxPrtXML.h"

namespace {

VoxPrtXMLNode Item() {
  VoxPrtXMLNode item("item");
  item.SetAttr("k", "v");
  item.AddNode(VoxPrtXMLNode("item"));
  return item;
}

TEST(SearchLocking, SearchesAndTreeChangesInterleaveSafely) {
  // One thread changes the tree through node operations while another runs
  // searches and copies search objects; every member holds the tree lock, so
  // neither sees the other half-done.
  VoxPrtXMLNode root("root");
  for (int i = 0; i < 20; ++i) root.AddNode(Item());
  std::thread changer([root] {
    VoxPrtXMLNode tree = root;
    for (int round = 0; round < 2000; ++round) {
      void* cursor = tree.GetFirstNode();
      tree.RemoveNode(tree.GetNextNode(cursor));
      tree.AddNode(Item());
    }
  });
  VoxPrtXMLSearch search;
  search.Set(6, 1, "item", 0);
  for (int round = 0; round < 2000; ++round) {
    VoxPrtXMLSearch copy(search);
    void* cursor = copy.Start(root);
    int found = 0;
    while (cursor) found += copy.Next(cursor).TagIs("item");
    // Between a removal and the next addition one item and its child are gone.
    EXPECT_TRUE(found == 40 || found == 38) << found;
    EXPECT_FALSE(VoxPrtXMLSearch::Search(root, "item").IsNull());
  }
  changer.join();
}

}  // namespace
