/*
 * Each tree entry sums a run of positions whose length is the lowest set bit of its 1-based index.
 * Updates climb to longer runs by adding that bit, and sums walk down by removing it.
 */
#include "util/prefixcounts.h"

namespace {

// For 12 (binary 1100) this gives 4.
size_t lowest_bit(size_t i) { return i & (~i + 1); }

}  // namespace

void append_count(PrefixCounts* counts, int32_t count) {
  const size_t i = counts->tree.size() + 1;
  // The fourth entry covers positions 0 to 3: the new count plus the sum of the three before it.
  counts->tree.push_back(count + counts_below(*counts, i - 1) - counts_below(*counts, i - lowest_bit(i)));
}

void add_count(PrefixCounts* counts, size_t position, int32_t delta) {
  // In a row of 8, position 2 changes the entries 3, 4 and 8.
  for (size_t i = position + 1; i <= counts->tree.size(); i += lowest_bit(i)) counts->tree[i - 1] += delta;
}

int32_t counts_below(const PrefixCounts& counts, size_t bound) {
  int32_t sum = 0;
  for (size_t i = bound; i > 0; i -= lowest_bit(i)) sum += counts.tree[i - 1];
  return sum;
}

int32_t position_of_rank(const PrefixCounts& counts, int32_t rank) {
  if (rank < 0) return -1;
  const size_t size = counts.tree.size();
  size_t step = 1;
  while (step * 2 <= size) step *= 2;
  // Descends to the longest prefix whose sum is at most `rank`.
  size_t covered = 0;
  int32_t remaining = rank + 1;
  for (; step > 0; step /= 2) {
    if (covered + step > size || counts.tree[covered + step - 1] >= remaining) continue;
    covered += step;
    remaining -= counts.tree[covered - 1];
  }
  return covered < size ? int32_t(covered) : -1;
}
