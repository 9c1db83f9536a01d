#include "run/progress.h"

namespace {
MemoryDisplay memory_display = nullptr;
}  // namespace

void set_memory_display(MemoryDisplay display) { memory_display = display; }

void show_memory_use(int16_t only_memory) {
  if (memory_display != nullptr) memory_display(only_memory);
}
