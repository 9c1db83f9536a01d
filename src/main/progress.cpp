/*
 * Shows the reports of a run in text windows, through a table of functions that the reporting code
 * calls. Each kind of window has one pointer, set when its work begins and null again when it
 * ends. A window that could not be opened leaves its pointer null, and the reports that would
 * write into it then do nothing, so the run goes on without the display. The drawing window is
 * filled as a grid, with a row for each staff and a cell for each measure.
 */
#include "main/progress.h"

#include <algorithm>
#include <cstdint>

#include "main/display.h"
#include "ui/twindow.h"
#include "util/sjis.h"

namespace {

constexpr uint8_t TEXT = 0x0F;
constexpr uint8_t CAPTION = 0xF0;
// The drawing window: a column of staff names, then three columns for each
// measure of the system.
constexpr int MEASURE_COLUMN = 17;
// Must match the three-character texts written into a cell: "%3d", the blanks and "  o".
constexpr int MEASURE_COLUMN_WIDTH = 3;
// Rows 0 to 2 hold the caption, the measure range and the measure numbers.
constexpr uint8_t FIRST_STAFF_ROW = 3;

TextWindow* transfer_window = nullptr;
TextWindow* drawing_window = nullptr;
TextWindow* image_area_window = nullptr;
TextWindow* file_window = nullptr;

uint8_t measure_column(int16_t measure_of_system) {
  // The measure is counted from the start of the system: 0 gives column 17, 2 gives column 23.
  return uint8_t(MEASURE_COLUMN + MEASURE_COLUMN_WIDTH * measure_of_system);
}

uint8_t staff_row(int16_t staff) { return uint8_t(FIRST_STAFF_ROW + staff); }

void close_window(TextWindow** window) {
  CloseTW(*window);
  *window = nullptr;
}

void transfer_begins(const char* title, const char* track_name, int32_t note_count) {
  transfer_window = OpenTW(255, 255, 30, 3);
  if (transfer_window == nullptr) return;
  PutTW(transfer_window, 1, 0, CAPTION, title);
  PutTWf(transfer_window, 1, 1, TEXT, "%s : %d notes", track_name, int(note_count));
}

void transfer_ends() { close_window(&transfer_window); }

void system_begins(int32_t first, int16_t count, int16_t staves) {
  // The 19 is the staff name column plus two spare columns. Up to 7 measures the minimum of 40
  // holds (3 * 7 + 19 = 40); 8 measures need 43. The cap is there because the width is passed as a
  // byte.
  int width = std::max(MEASURE_COLUMN_WIDTH * count + 19, 40);
  drawing_window = OpenTW(255, 255, uint8_t(std::min(width, 255)), uint8_t(staves + 4));
  if (drawing_window == nullptr) return;
  PutTW(drawing_window, 1, 0, CAPTION, "Drawing");
  // Measures are counted from 0 but shown from 1: first 4 and count 3 read as 5 to 7.
  PutTWf(drawing_window, 1, 1, TEXT, sj("%d小節目から%d小節目まで"), int(first + 1), int(first + count));
  for (int16_t k = 0; k < count; ++k) PutTWf(drawing_window, measure_column(k), 2, TEXT, "%3d", int(first + k + 1));
}

void staff_begins(int16_t staff, const char* name, int16_t count) {
  if (drawing_window == nullptr) return;
  PutTWf(drawing_window, 1, staff_row(staff), TEXT, "%16s", name);
  // Blanks the cells of the row, so marks left from an earlier pass do not count as drawn.
  for (int16_t k = 0; k < count; ++k) PutTW(drawing_window, measure_column(k), staff_row(staff), TEXT, "   ");
}

void measure_drawn(int16_t staff, int16_t measure_of_system) {
  if (drawing_window != nullptr) PutTW(drawing_window, measure_column(measure_of_system), staff_row(staff), TEXT, "  o");
}

void system_ends() { close_window(&drawing_window); }

// Shown above the bottom of the main window, while that is open.
void image_area_begins(const ImageAreaReport& area) {
  if (twptr == nullptr) return;
  // Five rows starting six above the lower end leave the main window's last row uncovered: with y
  // 0 and height 25 they are rows 19 to 23.
  image_area_window = OpenTW(1, uint8_t(twptr->y + twptr->height - 6), 40, 5);
  if (image_area_window == nullptr) return;
  PutTWf(image_area_window, 1, 1, TEXT, "%d + %d : %d", area.page_y, area.system_height, area.page_height);
  PutTWf(image_area_window, 1, 2, TEXT, "Allocating %ld bytes", long(area.bytes));
  PutTWf(image_area_window, 1, 3, TEXT, " for image area(%dw * %dh)", area.page_width, area.system_height);
}

void image_area_ends(const ImageAreaReport& area) {
  if (image_area_window == nullptr) return;
  // Overwrites the "Allocating" line; the trailing space makes up for the shorter word, so no old
  // character stays behind. file_ends does the same.
  PutTWf(image_area_window, 1, 2, TEXT, "Allocated %ld bytes ", long(area.bytes));
  MIDI_disp_alloc(0);
  close_window(&image_area_window);
}

void file_begins(const char* name) {
  file_window = OpenTW(255, 255, 20, 3);
  if (file_window != nullptr) PutTWf(file_window, 2, 1, TEXT, "Creating %s", name);
}

void file_ends(const char* name) {
  if (file_window == nullptr) return;
  PutTWf(file_window, 2, 1, TEXT, "Created %s ", name);
  close_window(&file_window);
}

}  // namespace

// The entries are matched to the fields of ProgressDisplay by position. Several have the same
// signature, so two swapped ones would still compile.
const ProgressDisplay window_progress = {
    MIDI_disp_alloc, transfer_begins, transfer_ends,     system_begins,   staff_begins, measure_drawn,
    system_ends,     image_area_begins, image_area_ends, file_begins,     file_ends,
};

// Drops the pointers without calling CloseTW, unlike close_window. A new window pointer has to be
// cleared here too.
void reset_progress_state() {
  transfer_window = nullptr;
  drawing_window = nullptr;
  image_area_window = nullptr;
  file_window = nullptr;
}
