// The run's options from the command line, read by the modules they steer
// (the output and its file names, the machine profile, the printer
// destination, the side outputs, the warnings). The driver parses them before
// anything else runs.
#pragma once
#include <string>

struct RunOptions {
  int output = -1;          // row of the output choices chosen by --output or -o, -1 = ask
  std::string output_path;  // -o PATH, empty = the output's own file names
  std::string machine;      // --machine=dosv|pcat|pc98, empty = from the environment
  std::string printer;      // --printer=destination, empty = from the environment
  std::string dump;         // --dump=FILE, empty = none
  std::string paper = "a4"; // --paper=a4|letter: the sheet of the PDF and PNG pages
  bool quiet = false;       // -q: no warnings, no progress lines
};

extern RunOptions run_options;
