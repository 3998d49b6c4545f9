// Inputs the fuzz campaign found, reduced, each with the behaviour it broke.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "VoxPrtXML.h"

namespace {

int Results(VoxPrtXMLSearch& search, const VoxPrtXMLNode& start) {
  int found = 0;
  void* cursor = search.Start(start);
  while (!search.Next(cursor).IsNull()) ++found;
  return found;
}

// An attribute read as ' ="8"' has an empty name, stored as the Empty text;
// a search step's name "" (a Name text) must find it, as any equal name.
TEST(FuzzRegressionTest, SearchFindsAnAttributeWithAnEmptyName) {
  VoxPrtXMLParser parser;
  VoxPrtXMLNode root = parser.BuildFromBuffer("<?xml?><r><c =\"8\"/><d/></r>");
  ASSERT_FALSE(root.IsNull());
  VoxPrtXMLSearch search;
  search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchAttr, "", VoxPrtXMLSearchEnd);
  EXPECT_EQ(1, Results(search, root));
  search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchAttrValue, "", "8", VoxPrtXMLSearchEnd);
  EXPECT_EQ(1, Results(search, root));
  EXPECT_TRUE(search.Search(root).TagIs("c"));
}

}  // namespace
