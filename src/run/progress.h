// Progress reports of the lower modules to the status displays of the
// driver: the driver installs the display; without one a report does nothing.
#pragma once
#include <cstdint>

// The memory table of the main window; only_memory 1 refreshes just the
// free-memory figure.
using MemoryDisplay = void (*)(int16_t only_memory);
void set_memory_display(MemoryDisplay display);
void show_memory_use(int16_t only_memory);
