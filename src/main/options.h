// Options of the form --name=value, taken out of the argument list before the
// DOS-style arguments ("/?", "/d", the file name) are looked at.
#pragma once
#include <string>

struct RunOptions {
  int output = -1;          // printer menu line 0..5 chosen by --output, -1 = ask
  std::string machine;      // --machine=dosv|pcat|pc98, empty = from the environment
  std::string printer;      // --printer=destination, empty = from the environment
  std::string dump;         // --dump=FILE, empty = none
};

extern RunOptions run_options;

// Removes the options from argv (compacting it) and fills run_options. On an
// unknown option or value prints a one-line error and ends with status 2;
// --help prints the usage lines and the options and ends with status 0.
void parse_run_options(int* argc, char** argv);
