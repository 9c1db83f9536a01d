#include "support/fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "image/band.h"
#include "input/midifile.h"
#include "machine/qcommon.h"
#include "machine/terminal.h"
#include "notation/values.h"
#include "print/escp.h"
#include "score/layout.h"
#include "song/notes.h"
#include "ui/twindow.h"
#include "run/reset.h"
#include "util/qalloc.h"

namespace {
void throwing_exit(int status) { throw RunEnded{status, last_exit_message()}; }
}  // namespace

void make_song_model() {
  install_run_modules();
  set_exit_function(throwing_exit);
  reset_twindow_state();
  reset_terminal_state();
  SetQCommon();
  gSystem = qalloc_record<System>();
  gSystem->Song = qalloc_record<Song>();
  set_run_defaults();
  gSystem->Song->Division = 480;
  gSystem->PageWidth = 2880;
  gSystem->PageHeight = 3600;
  reset_run_state();
}

void add_common_time_in_c() {
  Rhythm common{nullptr, 0, 1920, 480, 0, 4, 4};
  MIDI_AddRhythm(&common);
  Key c_major{nullptr, 0, 5, 0, 0, 0};
  MIDI_AddKey(&c_major);
}

void release_song_model() {
  if (gSystem != nullptr) post_qmain();
  reset_twindow_state();
  reset_terminal_state();
  reset_store_state();
  reset_notes_state();
}

void SongTest::SetUp() { make_song_model(); }
void SongTest::TearDown() { release_song_model(); }

RunEnded expect_run_end(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const RunEnded& end) {
    return end;
  }
  ADD_FAILURE() << "the run did not end through qexit";
  return {-1, ""};
}

std::string expect_qexit(const std::function<void()>& fn) { return expect_run_end(fn).message; }

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/korvane-test-XXXXXX";
  char* made = mkdtemp(pattern.data());
  return made == nullptr ? std::string() : std::string(made);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}
