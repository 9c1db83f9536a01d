// Progress reports of the lower modules to the status displays of the
// driver: the driver installs the display; without one a report does nothing.
// For a run whose screen is not shown the driver switches on progress lines:
// one line per step on standard error instead of the progress windows.
#pragma once
#include <cstdint>
#include <string>

// The memory table of the main window; only_memory 1 refreshes just the
// free-memory figure.
using MemoryDisplay = void (*)(int16_t only_memory);
void set_memory_display(MemoryDisplay display);
void show_memory_use(int16_t only_memory);

// Progress lines are off until switched on; report_progress writes
// "korvane: TEXT" and a newline to standard error while they are on.
void set_progress_lines(bool on);
void report_progress(const std::string& text);
