/*
 * Checks a row of counts against known sums and a plain scan. append_count extends the row and
 * add_count changes an entry already in it; counts_below and position_of_rank must reflect both.
 */
#include "util/prefixcounts.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(PrefixCounts, SumsBelowABoundAsTheRowGrows) {
  PrefixCounts counts;
  const int32_t row[] = {3, 0, 5, 1, 1, 0, 2, 7, 4};
  for (int32_t c : row) append_count(&counts, c);
  add_count(&counts, 2, -5);
  add_count(&counts, 8, 1);
  // Row now 3 0 0 1 1 0 2 7 5.
  const int32_t want[] = {0, 3, 3, 3, 4, 5, 5, 7, 14, 19};
  // The bound is exclusive and may equal the row length: bound 9 sums all nine entries to 19.
  for (size_t bound = 0; bound < 10; ++bound) EXPECT_EQ(counts_below(counts, bound), want[bound]) << bound;
}

TEST(PrefixCounts, RankOfZerosAndOnesMatchesACount) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    const size_t size = random() % 40;
    std::vector<int32_t> row(size);
    PrefixCounts counts;
    for (size_t i = 0; i < size; ++i) {
      row[i] = int32_t(random() % 2);
      append_count(&counts, row[i]);
    }
    // Clear a few positions afterwards, as removals do.
    for (size_t i = 0; i < size; ++i)
      if (row[i] == 1 && random() % 3 == 0) {
        row[i] = 0;
        add_count(&counts, i, -1);
      }
    std::vector<int32_t> counted;
    for (size_t i = 0; i < size; ++i)
      if (row[i] == 1) counted.push_back(int32_t(i));
    // Ranks start at 0, so -1 and the number of ones lie just outside and must give -1. An empty
    // row tests only those two.
    for (int32_t rank = -1; rank <= int32_t(counted.size()); ++rank) {
      const int32_t want = rank >= 0 && rank < int32_t(counted.size()) ? counted[size_t(rank)] : -1;
      ASSERT_EQ(position_of_rank(counts, rank), want) << "trial " << trial << " rank " << rank;
    }
  }
}

}  // namespace
