// Shared set-up of the fuzz targets: each input runs in-process in a private
// scratch directory that is emptied afterwards, and an end of the run through
// qexit is caught instead of ending the process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The scratch directory of this process, in TMPDIR (made on first use; it is
// also TEMP).
const std::string& scratch_dir();
// Writes bytes to a file in the scratch directory and returns its path.
std::string scratch_file(const char* name, const uint8_t* data, size_t size);
// Makes a fresh song model with the run defaults (as qmain sets them).
void begin_run();
// Runs fn; an end through qexit returns normally. Then releases the run and
// empties the scratch directory.
void run_and_clean(const std::function<void()>& fn);
