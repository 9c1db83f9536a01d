#include "main/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "main/frame.h"
#include "output/choices.h"
#include "output/compose.h"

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
  std::printf("     --paper=%s  sheet of the pdf and png pages (a4 when not given)\n", paper_names());
  std::printf(
      "     --machine=dosv|pcat|pc98                      screen and keyboard profile\n"
      "     --printer=PATH or --printer='|command'        printer destination\n"
      "     --dump=FILE                                   list every drawn note in FILE\n"
      "     --help                                        this text\n");
  std::exit(0);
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
    if (equals == nullptr) option_error("unknown option", argument);
    std::string name(argument + 2, size_t(equals - argument - 2));
    const char* value = equals + 1;
    if (name == "output") {
      run_options.output = output_choice(value, argument);
    } else if (name == "paper") {
      if (find_paper(value) == nullptr) option_error("unknown paper", argument);
      run_options.paper = value;
    } else if (name == "machine") {
      if (std::strcmp(value, "dosv") != 0 && std::strcmp(value, "pcat") != 0 && std::strcmp(value, "pc98") != 0)
        option_error("unknown machine", argument);
      run_options.machine = value;
    } else if (name == "printer") {
      if (*value == '\0') option_error("empty printer destination", argument);
      run_options.printer = value;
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
