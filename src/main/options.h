// The command line, read with getopt_long: the options (in any order with the
// file name; "--" ends them) into run_options, then the DOS-style operands
// ("/?", "/d", the MIDI file name). Also the texts of --help and --version.
#pragma once
#include <cstdint>
#include <string>

enum class CommandAction : uint8_t {
  Run,      // go on with the run
  Usage,    // "/?": the usage lines
  Help,     // -h, --help
  Version,  // -V, --version
  Error,    // a usage error: the message, then exit status 2
};

struct CommandLine {
  CommandAction action = CommandAction::Run;
  std::string error;  // what is wrong, for CommandAction::Error
};

// Reads the options into run_options and leaves in argv (and *argc) the
// program name and at most one operand, the MIDI file name. getopt_long
// starts afresh on every call.
CommandLine parse_command_line(int* argc, char** argv);

// The texts printed for --help, --version and a usage error (with newlines).
std::string help_text();
std::string version_text();
std::string usage_error_text(const std::string& error);
