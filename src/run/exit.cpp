/*
 * Carries out the end of a run: qexit and qexit_status call the registered stage handlers, store
 * and print the message, clean up through post_qmain and hand the status to exit_function. The
 * exiting flag is set during that sequence, so that a nested call goes straight to the exit.
 */
#include "run/exit.h"

#include <cstdlib>
#include <string>

#include "run/outfile.h"
#include "run/workfiles.h"
#include "util/console.h"

namespace {

ExitHandler handlers[EXIT_STAGE_COUNT] = {};
ExitFunction exit_function = std::exit;
std::string exit_message;
bool exiting = false;

void run_stage(ExitStage stage) {
  if (handlers[stage] != nullptr) handlers[stage]();
}

void print_exit_message(const std::string& message, int status) {
  void (*print)(std::string_view) = status == EXIT_NORMAL ? console_write : console_error;
  print(message);
  if (!message.empty() && message.back() != '\n') print("\n");
}

}  // namespace

void set_exit_handler(ExitStage stage, ExitHandler handler) { handlers[stage] = handler; }

void set_exit_function(ExitFunction function) { exit_function = function == nullptr ? std::exit : function; }

const char* last_exit_message() { return exit_message.c_str(); }

void post_qmain() {
  run_stage(EXIT_CLOSE_OUTPUTS);
  remove_work_files();
  release_outputs();
  run_stage(EXIT_RELEASE_RECORDS);
}

void qexit(const char* message) { qexit_status(message, EXIT_ERROR); }

void qexit_status(const char* message, int status) {
  // A qexit from inside the clean-up (a fault while the printer is closed)
  // ends at once instead of cleaning up again.
  if (!exiting) {
    exiting = true;
    run_stage(EXIT_RESTORE_SCREEN);
    exit_message = message == nullptr ? "" : message;
    if (message != nullptr) print_exit_message(exit_message, status);
    post_qmain();
  }
  // Cleared before the exit, so that when an installed function throws, the next qexit_status in
  // the same process runs the whole sequence again.
  exiting = false;
  exit_function(status);
  std::abort();
}
