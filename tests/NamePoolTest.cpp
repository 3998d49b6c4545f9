// Interning: identity, order and the growth sequence of the name pool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AllocationFailure.h"
#include "NamePool.h"

namespace {

std::vector<std::string> Names(const VoxPrtLXMLNamePool& pool) {
  std::vector<std::string> names;
  for (int i = 0; i < pool.Count(); ++i) names.push_back(pool.NameAt(i));
  return names;
}

}  // namespace

TEST(NamePoolTest, SameNameSamePointer) {
  VoxPrtLXMLNamePool pool;
  std::string name = "tag";
  const char* first = pool.Intern(name.c_str());
  EXPECT_NE(name.c_str(), first);  // the pool keeps its own copy
  EXPECT_EQ(first, pool.Intern("tag"));
  EXPECT_EQ(1, pool.Count());
  EXPECT_STREQ("tag", first);
}

TEST(NamePoolTest, KeepsByteOrder) {
  VoxPrtLXMLNamePool pool;
  for (const char* name : {"b", "a", "c", "ab", "", "B", "\x80", "a\x80", "a"}) pool.Intern(name);
  EXPECT_EQ((std::vector<std::string>{"", "B", "a", "ab", "a\x80", "b", "c", "\x80"}), Names(pool));
  EXPECT_STREQ("", pool.Intern(nullptr));  // a null name is the empty name
  EXPECT_EQ(8, pool.Count());
}

TEST(NamePoolTest, StaysSortedUnderManyInsertions) {
  VoxPrtLXMLNamePool pool;
  std::vector<const char*> pointers;
  for (int i = 0; i < 2000; ++i) {
    std::string name = std::to_string((i * 7919) % 2000);
    pointers.push_back(pool.Intern(name.c_str()));
  }
  ASSERT_EQ(2000, pool.Count());
  for (int i = 1; i < pool.Count(); ++i) EXPECT_LT(std::strcmp(pool.NameAt(i - 1), pool.NameAt(i)), 0);
  for (int i = 0; i < 2000; ++i) {
    std::string name = std::to_string((i * 7919) % 2000);
    EXPECT_EQ(pointers[static_cast<std::size_t>(i)], pool.Intern(name.c_str()));
  }
}

TEST(NamePoolTest, GrowthSequence) {
  VoxPrtLXMLNamePool pool;
  EXPECT_EQ(10, pool.Capacity());
  EXPECT_TRUE(pool.UsesInlineArray());
  std::vector<int> capacities;
  std::vector<int> steps;
  int last = pool.Capacity();
  for (int i = 0; i < 1000; ++i) {
    pool.Intern(("n" + std::to_string(i)).c_str());
    if (i == 8) {
      EXPECT_TRUE(pool.UsesInlineArray());  // nine names fit inline
    } else if (i == 9) {
      EXPECT_FALSE(pool.UsesInlineArray());  // the tenth grows first
      EXPECT_EQ(20, pool.Capacity());
    } else if (i == 10) {
      EXPECT_EQ(20, pool.Capacity());  // the eleventh does not grow again
    }
    if (pool.Capacity() != last) {
      capacities.push_back(pool.Capacity());
      steps.push_back(pool.GrowStep());
      last = pool.Capacity();
    }
  }
  std::vector<int> expected{20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 165, 220, 275,
                            330, 385, 440, 495, 550, 605, 907, 1209};
  EXPECT_EQ(expected, capacities);
  EXPECT_EQ(10, steps[0]);
  EXPECT_EQ(55, steps[9]);    // the growth to 110 makes the step 55
  EXPECT_EQ(302, steps[18]);  // the growth to 605 makes the step 302
}

namespace {

// Fails every C-allocator call the library makes while set.
bool failAll = false;
bool FailWhileSet() { return failAll; }

}  // namespace

TEST(NamePoolTest, OutOfMemoryThrowsAndLeavesThePoolAsItWas) {
  VoxPrtLXMLFailAllocation = &FailWhileSet;
  VoxPrtLXMLNamePool pool;
  for (int i = 0; i < 8; ++i) pool.Intern(("n" + std::to_string(i)).c_str());
  // Both the copy of a new name and the first growth of the array (the
  // ninth name fills the inline slots) fail.
  for (const char* name : {"m", "n9"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> before = Names(pool);
    const int capacity = pool.Capacity();
    failAll = true;
    EXPECT_THROW(pool.Intern(name), std::bad_alloc);
    failAll = false;
    EXPECT_EQ(before, Names(pool));
    EXPECT_EQ(capacity, pool.Capacity());
    EXPECT_STREQ(name, pool.Intern(name));  // and works again afterwards
  }
  VoxPrtLXMLFailAllocation = nullptr;
}
