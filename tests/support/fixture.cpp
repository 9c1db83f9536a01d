/*
 * Gives a test a fresh global song model and turns the end of a run into a C++ exception.
 * make_song_model builds gSystem and installs throwing_exit; an exit inside the code under test
 * then unwinds to expect_run_end, which hands back status and message. release_song_model undoes
 * the build. Temporary directories are recorded per owner in owned_dirs, and a GoogleTest listener
 * removes them when that owner ends.
 */
#include "support/fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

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
  // The division and page size below are set after this call, so the defaults cannot overwrite
  // them.
  set_run_defaults();
  gSystem->Song->Division = 480;
  gSystem->PageWidth = 2880;
  gSystem->PageHeight = 3600;
  reset_run_state();
}

void add_common_time_in_c() {
  // 1920 ticks is four quarters of 480, so the bar length agrees only with the Division that
  // make_song_model sets.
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
  // ADD_FAILURE marks the test as failed but does not stop it, so the caller still needs a value.
  ADD_FAILURE() << "the run did not end through qexit";
  return {-1, ""};
}

std::string expect_qexit(const std::function<void()>& fn) { return expect_run_end(fn).message; }

namespace {

// The owners of temporary directories, innermost first.
enum TempOwner : uint8_t { OWNED_BY_TEST, OWNED_BY_SUITE, OWNED_BY_PROGRAM, OWNER_COUNT };

std::vector<std::string>& owned_dirs(TempOwner owner) {
  static std::vector<std::string> dirs[OWNER_COUNT];
  return dirs[owner];
}

// Removes the directories of an owner, first giving back any permission a
// test took away inside them.
void remove_owned(TempOwner owner) {
  for (const std::string& dir : owned_dirs(owner)) {
    std::error_code failed;
    std::filesystem::remove_all(dir, failed);
    if (!failed) continue;
    std::error_code ignored;
    // Each entry gets its permissions back before the iterator advances, which is when it steps
    // down into a directory.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
    std::filesystem::remove_all(dir, ignored);
  }
  owned_dirs(owner).clear();
}

class TempDirCleanup : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { remove_owned(OWNED_BY_TEST); }
  void OnTestSuiteEnd(const testing::TestSuite&) override { remove_owned(OWNED_BY_SUITE); }
  void OnTestProgramEnd(const testing::UnitTest&) override { remove_owned(OWNED_BY_PROGRAM); }
};

// The comma expression makes the registration happen while this constant is initialised, before
// the tests run; GoogleTest then owns and deletes the listener.
const bool cleanup_registered = (testing::UnitTest::GetInstance()->listeners().Append(new TempDirCleanup), true);

std::string make_owned_temp_dir(TempOwner owner) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/korvane-test-XXXXXX";
  char* made = mkdtemp(pattern.data());
  // mkdtemp writes the final name into pattern itself. On failure nothing is recorded and the
  // caller gets an empty string.
  if (made == nullptr) return std::string();
  owned_dirs(owner).push_back(made);
  return made;
}

}  // namespace

std::string make_temp_dir() {
  const testing::UnitTest* unit = testing::UnitTest::GetInstance();
  TempOwner owner = unit->current_test_info() != nullptr    ? OWNED_BY_TEST
                    : unit->current_test_suite() != nullptr ? OWNED_BY_SUITE
                                                            : OWNED_BY_PROGRAM;
  return make_owned_temp_dir(owner);
}

std::string make_lasting_temp_dir() { return make_owned_temp_dir(OWNED_BY_PROGRAM); }

// A file that cannot be opened reads as an empty string, just like an empty file;
// font_image_for_tests relies on this.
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
