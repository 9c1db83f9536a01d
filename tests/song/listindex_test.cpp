#include "song/listindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "support/work_count.h"

namespace {

struct Item {
  Item* Next;
  int32_t Start;
};

// A step with the running largest start, as the signature lists keep it.
struct LatestStep {
  Item* record;
  int32_t latest;
  static LatestStep after(const LatestStep* before, Item* item) {
    return {item, before == nullptr ? item->Start : std::max(before->latest, item->Start)};
  }
};

// A list of items that owns its records; `insert_after` of null puts one at the head.
struct ItemList {
  std::deque<Item> store;
  Item* head = nullptr;

  Item* insert_after(Item* before, int32_t start) {
    Item& item = store.emplace_back(Item{nullptr, start});
    Item** link = before == nullptr ? &head : &before->Next;
    item.Next = *link;
    *link = &item;
    return &item;
  }
  Item* last() {
    Item* item = head;
    while (item != nullptr && item->Next != nullptr) item = item->Next;
    return item;
  }
  Item* append(int32_t start) { return insert_after(last(), start); }
};

// Number of positions (and one past the end) where the index differs from a
// fresh walk from the head, in its record or its running largest start.
int32_t answers_off_a_fresh_walk(ListIndex<LatestStep>* index, Item* head) {
  int32_t off = 0;
  int32_t n = 0;
  int32_t latest = INT32_MIN;
  for (Item* item = head; item != nullptr; item = item->Next, ++n) {
    latest = std::max(latest, item->Start);
    off += index->nth(head, n) != item;
    off += index->over(head)[size_t(n)].latest != latest;
  }
  off += index->nth(head, n) != nullptr;
  off += index->over(head).size() != size_t(n);
  return off;
}

}  // namespace

// Records joining the end are taken in by the next look-up, each for one
// step, without a walk from the head; asking again costs nothing.
TEST(ListIndex, TakesInRecordsJoiningTheEnd) {
  ItemList list;
  ListIndex<LatestStep> index;
  EXPECT_EQ(index.nth(list.head, 0), nullptr);
  list.append(40);
  EXPECT_EQ(answers_off_a_fresh_walk(&index, list.head), 0);
  for (int32_t round = 1; round <= 5; ++round) {
    for (int32_t k = 0; k < round; ++k) list.append(40 * round - 90 * k);
    EXPECT_EQ(steps_of([&] { index.over(list.head); }), uint64_t(round)) << round;
    EXPECT_EQ(steps_of([&] { index.nth(list.head, 3); }), 0u);
    EXPECT_EQ(answers_off_a_fresh_walk(&index, list.head), 0) << round;
  }
}

// The n-th record walks no further than n; n of 0 or less is the first.
TEST(ListIndex, NthTakesInOnlyWhatItNeeds) {
  ItemList list;
  for (int32_t k = 0; k < 100; ++k) list.append(k);
  ListIndex<LatestStep> index;
  EXPECT_EQ(steps_of([&] { EXPECT_EQ(index.nth(list.head, -3), list.head); }), 0u);
  EXPECT_EQ(steps_of([&] { EXPECT_EQ(index.nth(list.head, 9)->Start, 9); }), 9u);
  EXPECT_EQ(steps_of([&] { EXPECT_EQ(index.nth(list.head, 99)->Start, 99); }), 90u);
  EXPECT_EQ(steps_of([&] { EXPECT_EQ(index.nth(list.head, 100), nullptr); }), 0u);
}

// A change before the end, once forgotten, is answered as a fresh walk
// answers it; so is a list with another head.
TEST(ListIndex, ForgetBuildsAgainFromTheHead) {
  ItemList list;
  Item* second = nullptr;
  for (int32_t k = 0; k < 6; ++k) {
    Item* item = list.append(10 * k);
    if (k == 1) second = item;
  }
  ListIndex<LatestStep> index;
  ASSERT_EQ(answers_off_a_fresh_walk(&index, list.head), 0);
  list.insert_after(second, 500);  // a new largest start in the middle
  second->Start = 600;             // a record moved
  index.forget();
  EXPECT_EQ(answers_off_a_fresh_walk(&index, list.head), 0);
  list.insert_after(nullptr, -7);  // a new head is another list
  EXPECT_EQ(answers_off_a_fresh_walk(&index, list.head), 0);

  ItemList other;
  other.append(3);
  EXPECT_EQ(answers_off_a_fresh_walk(&index, other.head), 0);
  EXPECT_EQ(answers_off_a_fresh_walk(&index, nullptr), 0);
}
