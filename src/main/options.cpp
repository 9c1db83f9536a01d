#include "main/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "main/frame.h"
#include "output/choices.h"
#include "song/remedies.h"

namespace {

[[noreturn]] void option_error(const char* what, const char* argument) {
  std::fprintf(stderr, "korvane: %s: %s\n", what, argument);
  std::exit(2);
}

std::string output_names() {
  std::string names;
  for (int16_t i = 0; i < output_choice_count(); ++i) names += (i == 0 ? "" : "|") + std::string(output_choices()[i].name);
  return names;
}

[[noreturn]] void print_help() {
  for (int i = 0; usage[i] != nullptr; ++i) std::printf("%s\n", usage[i]);
  std::printf("   options:\n     --output=%s  output without the printer menu\n", output_names().c_str());
  std::printf(
      "     --machine=dosv|pcat|pc98                      screen and keyboard profile\n"
      "     --printer=PATH or --printer='|command'        printer destination\n"
      "     --dump=FILE                                   list every drawn note in FILE\n"
      "     --notation=classic|best                       the classic rules, or every remedy below\n");
  for (const RemedyName& remedy : RemedyNames)
    std::printf("     --%s[=on|off]%*s%s\n", remedy.option, int(35 - std::strlen(remedy.option)), "", remedy.help);
  std::printf("     --help                                        this text\n");
  std::exit(0);
}

const RemedyName* remedy_named(const std::string& name) {
  for (const RemedyName& remedy : RemedyNames)
    if (name == remedy.option) return &remedy;
  return nullptr;
}

// A remedy alone is on; with a value, "on" or "off".
void choose_remedy_option(const RemedyName& remedy, const char* value, const char* argument) {
  if (value != nullptr && std::strcmp(value, "on") != 0 && std::strcmp(value, "off") != 0)
    option_error("expected on or off", argument);
  choose_remedy(&remedies_from_command_line, remedy.bit, value == nullptr || std::strcmp(value, "on") == 0);
}

int output_choice(const char* value, const char* argument) {
  int16_t choice = find_output_choice(value);
  if (choice < 0) option_error("unknown output", argument);
  return choice;
}

}  // namespace

void parse_run_options(int* argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const char* argument = argv[i];
    if (std::strncmp(argument, "--", 2) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    if (std::strcmp(argument, "--help") == 0) print_help();
    const char* equals = std::strchr(argument, '=');
    std::string name = equals == nullptr ? std::string(argument + 2) : std::string(argument + 2, size_t(equals - argument - 2));
    if (const RemedyName* remedy = remedy_named(name)) {
      choose_remedy_option(*remedy, equals == nullptr ? nullptr : equals + 1, argument);
      continue;
    }
    if (equals == nullptr) option_error("unknown option", argument);
    const char* value = equals + 1;
    if (name == "output") {
      run_options.output = output_choice(value, argument);
    } else if (name == "machine") {
      if (std::strcmp(value, "dosv") != 0 && std::strcmp(value, "pcat") != 0 && std::strcmp(value, "pc98") != 0)
        option_error("unknown machine", argument);
      run_options.machine = value;
    } else if (name == "printer") {
      if (*value == '\0') option_error("empty printer destination", argument);
      run_options.printer = value;
    } else if (name == "notation") {
      if (std::strcmp(value, "best") != 0 && std::strcmp(value, "classic") != 0) option_error("unknown notation", argument);
      remedies_from_command_line.notation = std::strcmp(value, "best") == 0 ? 1 : 0;
    } else if (name == "dump") {
      if (*value == '\0') option_error("empty dump file name", argument);
      run_options.dump = value;
    } else {
      option_error("unknown option", argument);
    }
  }
  argv[kept] = nullptr;
  *argc = kept;
}
