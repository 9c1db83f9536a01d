// The program frame: start-up (pre_qmain), the run (qmain: file and printer
// choice, main window, conversion) and the wiring of the run module: the
// clean-up steps of qexit, the module resets, the error box, the status
// display and the chosen output are installed here.
#pragma once
#include <cstdint>

// The banner and usage lines, ended by a null entry.
extern const char* const usage[6];

int korvane_main(int argc, char** argv, char** envp);
// "alocating" in its start-up messages is spelled as in the original program.
void pre_qmain(int argc, char** argv);
int16_t qmain(int argc, char** argv, char** envp);
void select_printer();
void SaveScreen();
void RecoverScreen();

// Registers with the run module what this program's modules do at its exit
// and on a reset, the error box and the progress display (once per process;
// tests and fuzz targets call it before their first run).
void install_run_modules();
// The Song and System defaults of a run (before the option file is read).
void set_run_defaults();
// Applies printer menu choice 0..5 (page size, drivers, page sink); other
// values end the run with "User Terminate.\n".
void apply_printer_choice(int16_t choice);
