// Progress reports of the lower modules to the status displays of the
// driver: the driver installs a ProgressDisplay (its windows); without one a
// report does nothing, and the work reported goes on all the same.
// For a run whose screen is not shown the driver switches on progress lines:
// one line per step on standard error instead of the progress windows.
#pragma once
#include <cstdint>
#include <string>

// The image area of a staff system being made ready: the system's place on
// the page, its height, the page's size and the bytes the area takes.
struct ImageAreaReport {
  int16_t page_y;
  int16_t system_height;
  int16_t page_height;
  int16_t page_width;
  int32_t bytes;
};

// What a display shows; every function is given (none is null).
struct ProgressDisplay {
  // The memory table of the main window; only_memory 1 refreshes just the
  // free-memory figure.
  void (*memory)(int16_t only_memory);
  // A track's notes being read from or written to the note work file.
  void (*transfer_begins)(const char* title, const char* track_name, int32_t note_count);
  void (*transfer_ends)();
  // A staff system of `count` measures from `first` (0-based) on `staves`
  // staves being drawn: each track of each staff in turn (under the staff's
  // name), then each of its measures.
  void (*system_begins)(int32_t first, int16_t count, int16_t staves);
  void (*staff_begins)(int16_t staff, const char* name, int16_t count);
  void (*measure_drawn)(int16_t staff, int16_t measure_of_system);
  void (*system_ends)();
  void (*image_area_begins)(const ImageAreaReport& area);
  void (*image_area_ends)(const ImageAreaReport& area);
  // An output file of the given name being written.
  void (*file_begins)(const char* name);
  void (*file_ends)(const char* name);
};

// The display to report to (null: none).
void set_progress_display(const ProgressDisplay* display);

void show_memory_use(int16_t only_memory);
void report_transfer_begins(const char* title, const char* track_name, int32_t note_count);
void report_transfer_ends();
void report_system_begins(int32_t first, int16_t count, int16_t staves);
void report_staff_begins(int16_t staff, const char* name, int16_t count);
void report_measure_drawn(int16_t staff, int16_t measure_of_system);
void report_system_ends();
void report_image_area_begins(const ImageAreaReport& area);
void report_image_area_ends(const ImageAreaReport& area);
void report_file_begins(const char* name);
void report_file_ends(const char* name);

// Progress lines are off until switched on; report_progress writes
// "korvane: TEXT" and a newline to standard error while they are on.
void set_progress_lines(bool on);
void report_progress(const std::string& text);
