// The run's options from the command line, read by the modules they steer
// (the output and its file names, the machine profile, the printer
// destination, the side outputs, the warnings). The driver parses them before
// anything else runs.
#pragma once
#include <string>

struct RunOptions {
  int output = -1;          // printer menu line 0..5 chosen by --output or -o, -1 = ask
  std::string output_path;  // -o PATH, empty = the output's own file names
  std::string machine;      // --machine=dosv|pcat|pc98, empty = from the environment
  std::string printer;      // --printer=destination, empty = from the environment
  std::string dump;         // --dump=FILE, empty = none
  bool quiet = false;       // -q: no warnings, no progress lines
};

extern RunOptions run_options;
