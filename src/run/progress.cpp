/*
 * Passes each report on to the matching function of the installed display, or drops it when none
 * is installed. Progress lines are a separate channel with their own switch: report_progress does
 * not look at the display, so either can be on without the other.
 */
#include "run/progress.h"

#include "util/console.h"

namespace {
const ProgressDisplay* display = nullptr;
bool progress_lines = false;
}  // namespace

// Only the pointer is kept, so the display must stay alive until another one or null is set. Its
// functions are called without a check of their own.
void set_progress_display(const ProgressDisplay* shown) { display = shown; }

void show_memory_use(int16_t only_memory) {
  if (display != nullptr) display->memory(only_memory);
}

void report_transfer_begins(const char* title, const char* track_name, int32_t note_count) {
  if (display != nullptr) display->transfer_begins(title, track_name, note_count);
}

void report_transfer_ends() {
  if (display != nullptr) display->transfer_ends();
}

void report_system_begins(int32_t first, int16_t count, int16_t staves) {
  if (display != nullptr) display->system_begins(first, count, staves);
}

void report_staff_begins(int16_t staff, const char* name, int16_t count) {
  if (display != nullptr) display->staff_begins(staff, name, count);
}

void report_measure_drawn(int16_t staff, int16_t measure_of_system) {
  if (display != nullptr) display->measure_drawn(staff, measure_of_system);
}

void report_system_ends() {
  if (display != nullptr) display->system_ends();
}

void report_image_area_begins(const ImageAreaReport& area) {
  if (display != nullptr) display->image_area_begins(area);
}

void report_image_area_ends(const ImageAreaReport& area) {
  if (display != nullptr) display->image_area_ends(area);
}

void report_file_begins(const char* name) {
  if (display != nullptr) display->file_begins(name);
}

void report_file_ends(const char* name) {
  if (display != nullptr) display->file_ends(name);
}

void set_progress_lines(bool on) { progress_lines = on; }

// While the lines are off the text is dropped, not held back for later.
void report_progress(const std::string& text) {
  if (progress_lines) console_error("korvane: " + text + "\n");
}
