// Runs the built program as a separate process for end-to-end tests: in a
// working directory of its own, with TEMP set, no standard input, (outside
// sanitizer builds) an address-space limit, optionally a file-size limit, a
// closed standard output or a terminal, and signals or input at a moment the
// test chooses. A run still going after HANG_LIMIT_SECONDS is taken as hung
// and killed, so that the suite ends; no test compares the time of a run.
// Also makes program directories with a chosen font image beside a copy of
// the program, and counts the work files left behind.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ProgramRun {
  std::vector<std::string> arguments;
  std::string directory;  // working directory; the BMP files go here
  std::string temp;       // TEMP of the run
  std::string binary;     // the program; the built one when empty
  long memory_limit_mb = 0;  // address-space limit, 0 for none
  // When not empty, SIGTERM (or signal_to_send) is sent as soon as this file
  // exists (a path relative to `directory`).
  std::string sigterm_when;
  int signal_to_send = 15;
  // Standard input: `input` is there from the start; when `late_input_when`
  // names a file (relative to `directory`), `late_input` follows as soon as
  // it exists. Then the input ends.
  std::string input;
  std::string late_input_when;
  std::string late_input;
  // A moment the test chooses: asked while the program runs (with its process
  // id); when it first answers true, `trigger_input` is written to standard
  // input and `signals` are sent, one at each poll (20 ms apart).
  std::function<bool(pid_t)> trigger;
  std::vector<int> signals;
  std::string trigger_input;
  long file_size_limit_kb = 0;  // the limit on each file written, 0 for none
  bool closed_output = false;   // standard output is a pipe nobody reads (`korvane | true`)
  // Standard input, output and error are a terminal of 80 x 25 (a
  // pseudo-terminal); standard error then arrives in `out`.
  bool terminal = false;
};

struct ProgramResult {
  int status = -1;  // exit status, -1 when the program did not exit
  int signal = 0;   // the signal that ended it, 0 when it exited
  bool killed_as_hung = false;
  bool sigterm_sent = false;
  bool late_input_sent = false;
  bool triggered = false;
  // Standard output or error was still held open by another process (one the
  // program started) until the hang limit, after the program ended.
  bool output_held_open = false;
  std::string out;       // standard output (UTF-8, the run uses LC_ALL=C.UTF-8)
  std::string err;       // standard error
  long peak_rss_mb = 0;  // largest resident set of the program
};

// Just below the suite's limit for one test (300 s, tools/test.sh).
constexpr double HANG_LIMIT_SECONDS = 280;

ProgramResult run_program(const ProgramRun& run);

// A program started and not yet waited for, so that several run at once.
struct RunningProgram {
  ProgramRun run;
  pid_t pid = -1;
  int input_fd = -1;
  int output_fds[2] = {-1, -1};  // standard output and error (-1 when closed)
  double started_at = 0;
  ProgramResult result;
};
RunningProgram start_program(const ProgramRun& run);
// Serves the program's triggers and limits until it ends; its result.
ProgramResult finish_program(RunningProgram* program);

// True in a build with AddressSanitizer (limits and times are then looser).
bool sanitized_build();

// Number of files beginning with "~QQQ" in dir.
int count_work_files(const std::string& dir);
// Names of the files in dir, sorted.
std::vector<std::string> list_files(const std::string& dir);

// A 1-bit bottom-up Windows BMP of width x height dots, all paper.
std::string blank_bmp(int width, int height);
// The font image the program ships with when the build has one, else a blank
// BMP large enough for every glyph box.
std::string font_image_for_tests();
// A new temporary directory of the test holding the program (linked or
// copied) and, unless `font` is null, a midifont.bmp with those bytes.
// Returns the program's path.
std::string program_with_font(const std::string* font);

// The built program when its font is beside it, else a copy with
// font_image_for_tests() beside it (made once).
const std::string& program_with_test_font();

// One run of the program on a MIDI file (and an option file beside it when
// `options` is not null) with --output=bmp in a fresh working directory that is
// also TEMP, and a memory limit of a few hundred megabytes (none under the
// sanitizers).
struct Conversion {
  ProgramResult result;
  std::string directory;  // where the files of the run are
};
Conversion convert_file(const std::string& midi, const std::string* options = nullptr,
                        const std::vector<std::string>& extra_arguments = {}, const std::string& program = "");
// The memory a run may use, in megabytes.
long memory_limit_mb();
