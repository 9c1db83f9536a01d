#include "run/progress.h"

#include "util/console.h"

namespace {
MemoryDisplay memory_display = nullptr;
bool progress_lines = false;
}  // namespace

void set_memory_display(MemoryDisplay display) { memory_display = display; }

void show_memory_use(int16_t only_memory) {
  if (memory_display != nullptr) memory_display(only_memory);
}

void set_progress_lines(bool on) { progress_lines = on; }

void report_progress(const std::string& text) {
  if (progress_lines) console_error("korvane: " + text + "\n");
}
