// The single end of a run: qexit restores the screen, prints the message,
// cleans up (post_qmain) and ends the process with its exit status. The clean-up steps belong to
// higher modules, which register them here at start-up; they run in the
// fixed order of ExitStage, so this module calls nothing above it.
#pragma once
#include <cstdint>

enum ExitStage : uint8_t {
  EXIT_RESTORE_SCREEN,   // before the message is printed
  EXIT_CLOSE_OUTPUTS,    // image work file, printer destination
  EXIT_RELEASE_RECORDS,  // after the work files are removed
  EXIT_STAGE_COUNT,
};
using ExitHandler = void (*)();
void set_exit_handler(ExitStage stage, ExitHandler handler);

// Process exit statuses: the normal end, an error end, a usage error, and
// an end asked for by the user or a signal (128 + the signal's number).
constexpr int EXIT_NORMAL = 0;
constexpr int EXIT_ERROR = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_INTERRUPT = 128 + 2;  // SIGINT, and ESC at a checkpoint

// An error end: the message goes to standard error, the status is 1.
[[noreturn]] void qexit(const char* message);
// qexit with the process exit status given. The message goes to standard
// output for status 0 and to standard error otherwise, with a newline added
// when it does not end with one.
[[noreturn]] void qexit_status(const char* message, int status);
// The clean-up of qexit: closes the outputs, removes the work files and the
// outputs not completed, gives up the output claims and releases the records.
void post_qmain();

// The process exit that qexit ends with. Tests install a function that throws,
// so that an end of the run can be observed; it must not return.
using ExitFunction = void (*)(int status);
void set_exit_function(ExitFunction function);
// The message of the last qexit (Shift-JIS), for tests.
const char* last_exit_message();
