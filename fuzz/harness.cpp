/*
 * Lets a fuzz target run the program's code in-process, once per input. Input bytes go to a file
 * in one scratch directory that lasts for the whole process. The callback handed to
 * run_and_clean() calls begin_run() before using gSystem, and an exit then arrives as a thrown
 * RunEnded.
 */
#include "harness.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/qcommon.h"
#include "machine/terminal.h"
#include "main/frame.h"
#include "run/exit.h"
#include "run/options.h"
#include "run/workfiles.h"
#include "run/reset.h"
#include "song/store.h"
#include "util/qalloc.h"

namespace {

struct RunEnded {};
// Throwing unwinds the run's frames to run_and_clean(), so the process lives on for the next
// input.
[[noreturn]] void throwing_exit(int) { throw RunEnded{}; }

void empty_scratch_dir() {
  DIR* dir = opendir(scratch_dir().c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    std::remove((scratch_dir() + "/" + entry->d_name).c_str());
  }
  closedir(dir);
}

}  // namespace

const std::string& scratch_dir() {
  static std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/korvane-fuzz-XXXXXX";
    // mkdtemp() fills in the six X's in place, hence the writable string.
    char* made = mkdtemp(pattern.data());
    std::string path = made == nullptr ? "/tmp" : made;
    setenv("TEMP", path.c_str(), 1);
    std::atexit([] { rmdir(scratch_dir().c_str()); });
    return path;
  }();
  return dir;
}

std::string scratch_file(const char* name, const uint8_t* data, size_t size) {
  std::string path = scratch_dir() + "/" + name;
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    // Empty input still leaves an empty file.
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  return path;
}

void begin_run() {
  install_run_modules();
  set_exit_function(throwing_exit);
  // The option file's warnings would only fill the log.
  run_options.quiet = true;
  reset_terminal_state();
  SetQCommon();
  reset_run_state();
  gSystem = qalloc_record<System>();
  gSystem->Song = qalloc_record<Song>();
  set_run_defaults();
  // Set after set_run_defaults(), so these sizes stand; a row takes 2880 / 8 = 360 bytes.
  gSystem->PageWidth = 2880;
  gSystem->PageHeight = 3600;
  MIDI_SetFileName(FNoteTmp);
  MIDI_SetFileName(FNoteMaster);
  MIDI_SetFileName(FNoteMasterIndex);
  MIDI_SetFileName(imagetmp);
}

void run_and_clean(const std::function<void()>& fn) {
  try {
    fn();
    // Skipped when fn throws RunEnded, whereas the directory is emptied either way.
    post_qmain();
  } catch (const RunEnded&) {
  }
  empty_scratch_dir();
}
