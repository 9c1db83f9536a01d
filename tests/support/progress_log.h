// Test support: a progress display that writes each report as one line of
// text ("system 4 3 2", "measure 1 2", ...) instead of showing windows, so
// that a test reads what a module reported and in which order. A ProgressLog
// installs it and gives the run its windows back when it ends.
#pragma once
#include <string>
#include <vector>

#include "main/progress.h"
#include "run/progress.h"

namespace progress_log {

// The display's entries are plain functions without an object to write to, so their records live
// here at namespace level; inline makes it one list for the whole test program.
inline std::vector<std::string> lines;
inline bool with_memory = false;

inline void add(const std::string& line) { lines.push_back(line); }
inline std::string number(long value) { return std::to_string(value); }

// Memory reports leave no line unless the test asked for them, so an expected list need not
// mention them by default.
inline void memory(int16_t only_memory) {
  if (with_memory) add("memory " + number(only_memory));
}
inline void transfer_begins(const char* title, const char* track_name, int32_t note_count) {
  add(std::string("transfer ") + title + " | " + track_name + " | " + number(note_count));
}
inline void transfer_ends() { add("transfer end"); }
inline void system_begins(int32_t first, int16_t count, int16_t staves) {
  add("system " + number(first) + " " + number(count) + " " + number(staves));
}
inline void staff_begins(int16_t staff, const char* name, int16_t count) {
  add("staff " + number(staff) + " " + name + " " + number(count));
}
inline void measure_drawn(int16_t staff, int16_t measure) { add("measure " + number(staff) + " " + number(measure)); }
inline void system_ends() { add("system end"); }
// Both ends of an area print through here, so their numbers come in the same order: page_y 0,
// system_height 200, page_height 400, page_width 2880 and bytes 72000 give "0 200 400 2880 72000".
inline std::string area_text(const ImageAreaReport& area) {
  return number(area.page_y) + " " + number(area.system_height) + " " + number(area.page_height) + " " +
         number(area.page_width) + " " + number(area.bytes);
}
inline void image_area_begins(const ImageAreaReport& area) { add("area " + area_text(area)); }
inline void image_area_ends(const ImageAreaReport& area) { add("area end " + area_text(area)); }
inline void file_begins(const char* name) { add(std::string("file ") + name); }
inline void file_ends(const char* name) { add(std::string("file end ") + name); }

// The entries are matched to the fields of ProgressDisplay by position. Several share a signature,
// such as transfer_ends and system_ends, so a swapped pair would still compile and log the wrong
// words.
inline const ProgressDisplay display = {memory,        transfer_begins, transfer_ends,     system_begins,
                                        staff_begins,  measure_drawn,   system_ends,       image_area_begins,
                                        image_area_ends, file_begins,   file_ends};

}  // namespace progress_log

class ProgressLog {
 public:
  // The list is emptied before the display is installed, so lines of an earlier log cannot mix
  // with this one's.
  explicit ProgressLog(bool with_memory = false) {
    progress_log::lines.clear();
    progress_log::with_memory = with_memory;
    set_progress_display(&progress_log::display);
  }
  // Installs the window display, not whichever display was there before, so two logs must not
  // overlap: the end of one would stop the other.
  ~ProgressLog() { set_progress_display(&window_progress); }
  // A copy would bring the windows back when it ended, while the first log was still in use.
  ProgressLog(const ProgressLog&) = delete;
  ProgressLog& operator=(const ProgressLog&) = delete;
  // Refers to the shared list: it grows with later reports and is emptied by the next ProgressLog,
  // so copy what must outlast this one.
  const std::vector<std::string>& lines() const { return progress_log::lines; }
};
