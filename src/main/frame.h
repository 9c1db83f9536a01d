// The program frame: start-up (pre_qmain), the run (qmain: file and printer
// choice, main window, conversion), the single orderly exit qexit with its
// clean-up, the ESC check qgetch and the error boxes. Every end of a run after
// start-up goes through qexit.
#pragma once
#include <cstdint>
#include <string>

#include "song/store.h"

// The chosen output, 0..5 as in the printer menu; choice 4 is stored as 3.
extern uint8_t PrintType;
// Full paths of the four work files; empty when no name could be made.
extern char FNoteTmp[PATH_CAPACITY];
extern char FNoteMaster[PATH_CAPACITY];
extern char FNoteMasterIndex[PATH_CAPACITY];
extern char imagetmp[PATH_CAPACITY];
// The banner and usage lines, ended by a null entry.
extern const char* const usage[6];

// Japanese and English text of one printer fault message.
struct MessagePair {
  const char* japanese;
  const char* english;
};
extern const MessagePair MessageData[5];

int korvane_main(int argc, char** argv, char** envp);
void pre_qmain(int argc, char** argv);
int16_t qmain(int argc, char** argv, char** envp);
void post_qmain();
[[noreturn]] void qexit(const char* message);
void qgetch(int16_t wait);
void select_printer();
int16_t MIDI_SetFileName(char* name);
void SaveScreen();
void RecoverScreen();
int16_t ErrorCheck(const char* japanese, const char* english);
int16_t SystemErrorCheck(int16_t code);

// The process exit that qexit ends with. Tests install a function that throws,
// so that an end of the run can be observed; it must not return.
using ExitFunction = void (*)(int status);
void set_exit_function(ExitFunction function);
// The message of the last qexit (Shift-JIS), for tests.
const char* last_exit_message();
// Path of an asset file shipped beside the program (or in ../share/korvane/
// for an installed layout), its name looked up in any letter case; the path
// beside the program when it is found nowhere.
std::string find_program_asset(const char* name);
// The Song and System defaults of a run (before the option file is read).
void set_run_defaults();
// Puts every module's run state back to its start (a new run in the same
// process: tests and fuzz targets; the host terminal is reset separately,
// before SetQCommon, with reset_terminal_state).
void reset_run_state();
// Applies printer menu choice 0..5 (page size, drivers); other values end the
// run with "User Terminate.\n".
void apply_printer_choice(int16_t choice);
