// Counts kept for a row of positions, with the sum over the positions below a
// bound, a change of one position's count and the search by running sum each
// in logarithmic time (a Fenwick tree). The row grows at its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct PrefixCounts {
  std::vector<int32_t> tree;  // tree[i - 1] holds the sum over positions [i - lowbit(i), i)
};

// Adds a position at the end of the row with the given count.
void append_count(PrefixCounts* counts, int32_t count);
void add_count(PrefixCounts* counts, size_t position, int32_t delta);
// The sum of the counts of the positions below `bound`.
int32_t counts_below(const PrefixCounts& counts, size_t bound);
// For counts of 0 and 1: the position of the counted position numbered `rank`
// (from 0) in the row; -1 when fewer are counted.
int32_t position_of_rank(const PrefixCounts& counts, int32_t rank);
