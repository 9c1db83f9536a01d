// Test support: a fresh song model for each test, the exit of the run turned
// into an exception that a test can catch, and temporary directories that
// are removed when their owner ends.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "main/frame.h"
#include "run/assets.h"
#include "run/exit.h"
#include "run/output.h"
#include "run/workfiles.h"
#include "song/store.h"

// The error end of a wait for a key when the input has ended (an error box
// of a run without a terminal).
constexpr const char* NO_KEY_LEFT = "korvane: the input ended while a message waited for a key\n";

// Thrown instead of ending the process when the run ends through qexit.
struct RunEnded {
  int status;
  std::string message;
};

// Installs the throwing exit and allocates System and Song with the defaults of
// a run; releases everything afterwards.
class SongTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Adds 4/4 (at the fixture's 480 ticks per quarter) and C major at tick 0.
void add_common_time_in_c();
// Makes the song model of a run without the program frame.
void make_song_model();
// Releases everything make_song_model made (and every module's run state).
void release_song_model();
// Calls fn and returns the message of the qexit it ends with; fails the test
// when fn returns normally.
std::string expect_qexit(const std::function<void()>& fn);
// The same, with the exit status (-1 when fn returned normally).
RunEnded expect_run_end(const std::function<void()>& fn);

// A new empty directory under the temporary directory ($TMPDIR, else /tmp),
// owned by what is running: removed with everything in it when the current
// test ends, when the test suite ends if it is made outside a test (suite
// set-up), or when the test program ends if it is made outside a suite.
std::string make_temp_dir();
// The same, owned by the test program whatever is running (for what later
// tests share).
std::string make_lasting_temp_dir();
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
