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

TEST(NamePoolTest, KeepsEachDistinctNameOnceInTheOrderFirstInterned) {
  // Bytes compare exactly: case, bytes of 128 and more, prefixes and the
  // empty name all make distinct entries.
  VoxPrtLXMLNamePool pool;
  for (const char* name : {"b", "a", "c", "ab", "", "B", "\x80", "a\x80", "a", "ab", "\x80"})
    pool.Intern(name);
  EXPECT_EQ((std::vector<std::string>{"b", "a", "c", "ab", "", "B", "\x80", "a\x80"}), Names(pool));
  EXPECT_STREQ("", pool.Intern(nullptr));  // a null name is the empty name
  EXPECT_EQ(8, pool.Count());
}

TEST(NamePoolTest, TheTenthNameMakesTheIndexAndManyNamesKeepTheirPointers) {
  VoxPrtLXMLNamePool pool;
  std::vector<const char*> pointers;
  const int count = 100000;
  for (int i = 0; i < count; ++i) {
    std::string name = std::to_string((i * 7919) % count);
    pointers.push_back(pool.Intern(name.c_str()));
    if (i == 8) {
      EXPECT_EQ(0u, pool.IndexSlots());  // nine names are compared one by one
    } else if (i == 9) {
      EXPECT_EQ(32u, pool.IndexSlots());
    }
  }
  ASSERT_EQ(count, pool.Count());
  EXPECT_LE(2u * static_cast<unsigned>(count), pool.IndexSlots());  // at most half full
  for (int i = 0; i < count; ++i) {
    std::string name = std::to_string((i * 7919) % count);
    SCOPED_TRACE(name);
    ASSERT_STREQ(name.c_str(), pool.NameAt(i));
    // The same pointer after every growth of the array and of the index.
    ASSERT_EQ(pointers[static_cast<std::size_t>(i)], pool.Intern(name.c_str()));
  }
  EXPECT_EQ(count, pool.Count());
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
  std::vector<int> expected{20,  30,  40,  50,  60,  70,  80,  90,  100, 110, 165,
                            220, 275, 330, 385, 440, 495, 550, 605, 907, 1209};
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

namespace {

// Allocations left before the one that fails; negative: none fails.
long allocationsLeft = -1;
bool FailTheCountedOne() { return allocationsLeft >= 0 && allocationsLeft-- == 0; }

}  // namespace

TEST(NamePoolTest, EachFailedAllocationOfAnInsertionLeavesThePoolAsItWas) {
  // The tenth name grows the array, makes the index and copies the name;
  // the seventeenth doubles the index.
  for (const int held : {9, 16}) {
    for (long n = 0;; ++n) {
      SCOPED_TRACE("with " + std::to_string(held) + " names, allocation " + std::to_string(n) + " fails");
      VoxPrtLXMLNamePool pool;
      std::vector<const char*> pointers;
      for (int i = 0; i < held; ++i) pointers.push_back(pool.Intern(("n" + std::to_string(i)).c_str()));
      const std::vector<std::string> before = Names(pool);
      VoxPrtLXMLFailAllocation = &FailTheCountedOne;
      allocationsLeft = n;
      bool failed = false;
      try {
        pool.Intern("new");
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      allocationsLeft = -1;
      VoxPrtLXMLFailAllocation = nullptr;
      if (failed) {
        EXPECT_EQ(before, Names(pool));
      } else {
        EXPECT_EQ(held + 1, pool.Count());
      }
      // Every name is found again, the old ones at their old pointers.
      for (int i = 0; i < held; ++i)
        EXPECT_EQ(pointers[static_cast<std::size_t>(i)],
                  pool.Intern(before[static_cast<std::size_t>(i)].c_str()));
      EXPECT_STREQ("new", pool.Intern("new"));
      EXPECT_EQ(pool.Intern("new"), pool.Intern("new"));
      EXPECT_EQ(held + 1, pool.Count());
      if (!failed) break;
      ASSERT_LT(n, 10);
    }
  }
}
