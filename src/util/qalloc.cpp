/*
 * A size of 0 still takes one byte, so null means exhausted memory.
 */
#include "util/qalloc.h"

#include <cstdlib>

void* qalloc(size_t size) { return std::calloc(1, size == 0 ? 1 : size); }

int qfree(void* block) {
  std::free(block);
  return 0;
}
