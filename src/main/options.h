// Options of the form --name=value, taken out of the argument list before the
// DOS-style arguments ("/?", "/d", the file name) are looked at.
#pragma once
#include "run/options.h"

// Removes the options from argv (compacting it) and fills run_options. On an
// unknown option or value prints a one-line error and ends with status 2;
// --help prints the usage lines and the options and ends with status 0.
void parse_run_options(int* argc, char** argv);
