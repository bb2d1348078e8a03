// The element lists of a cell record: no memory until the first element,
// addresses that stay as elements are added, and emptiness that holds
// whatever happened to the list.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <iterator>

#include "map/core/on_demand_deque.h"

namespace {

TEST(OnDemandDeque, HoldsMemoryOnlyWhileItHasElements) {
  static_assert(sizeof(OnDemandDeque<std::string>) == sizeof(void*));
  OnDemandDeque<std::string> list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.begin(), list.end());

  list.push_back("first");
  const std::string* first = &list.front();
  for (int i = 0; i < 5000; ++i) list.emplace_back(std::to_string(i));
  EXPECT_FALSE(list.empty());
  EXPECT_EQ(list.size(), 5001u);
  EXPECT_EQ(&list.front(), first);  // added elements move none
  EXPECT_EQ(list[1], "0");
  EXPECT_EQ(list.back(), "4999");
  EXPECT_EQ(std::distance(list.begin(), list.end()), 5001);

  OnDemandDeque<std::string> other;
  other.swap(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(&other.front(), first);
  other.clear();
  EXPECT_TRUE(other.empty());
  EXPECT_EQ(other.size(), 0u);
  EXPECT_EQ(other.begin(), other.end());
}

// A first element whose construction fails (as a fatal end trapped in a test
// does) leaves the list's memory taken but the list empty.
TEST(OnDemandDeque, ListWhoseFirstElementFailedIsEmpty) {
  struct Refused {
    explicit Refused(bool fail) {
      if (fail) throw std::runtime_error("refused");
    }
  };
  OnDemandDeque<Refused> list;
  EXPECT_THROW(list.emplace_back(true), std::runtime_error);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.begin(), list.end());
  list.emplace_back(false);
  EXPECT_FALSE(list.empty());
}

}  // namespace
