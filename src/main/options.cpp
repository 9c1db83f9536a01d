#include "main/options.h"

#include <getopt.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "main/frame.h"
#include "output/choices.h"
#include "output/compose.h"
#include "run/options.h"

namespace {

constexpr char SHORT_OPTIONS[] = ":ho:qV";

enum LongOnly : int { OPT_OUTPUT = 256, OPT_PAPER, OPT_MACHINE, OPT_PRINTER, OPT_DUMP };

const option LONG_OPTIONS[] = {
    {"output", required_argument, nullptr, OPT_OUTPUT},
    {"paper", required_argument, nullptr, OPT_PAPER},
    {"machine", required_argument, nullptr, OPT_MACHINE},
    {"printer", required_argument, nullptr, OPT_PRINTER},
    {"dump", required_argument, nullptr, OPT_DUMP},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

constexpr const char* MACHINES[] = {"dosv", "pcat", "pc98"};

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string output_names() {
  std::string names;
  for (int16_t i = 0; i < output_choice_count(); ++i) names += (i == 0 ? "" : ", ") + std::string(output_choices()[i].name);
  return names;
}

std::string paper_list() {
  std::string names = paper_names();
  for (size_t bar = names.find('|'); bar != std::string::npos; bar = names.find('|', bar)) names.replace(bar, 1, ", ");
  return names;
}

std::string file_endings() {
  std::string endings;
  for (int16_t i = 0; i < output_choice_count(); ++i)
    for (const char* ending : output_choices()[i].endings)
      if (ending != nullptr && endings.find(ending) == std::string::npos)
        endings += (endings.empty() ? "" : ", ") + std::string(ending);
  return endings;
}

// The long option of an option code, or null.
const option* long_option_of(int code) {
  for (const option* o = LONG_OPTIONS; o->name != nullptr; ++o)
    if (o->val == code) return o;
  return nullptr;
}

// The message for what getopt_long refused (result '?' or ':'). glibc sets
// optopt to 0 for an unknown long option (the word before optind), to the
// option's code for a long option given a value it does not take or lacking
// the one it needs, and to the character for a short option.
std::string refusal(int result, char** argv) {
  if (optopt == 0) return "unknown option " + quoted(argv[optind - 1]);
  const option* named = long_option_of(optopt);
  const std::string shown = optopt == 'o' || named == nullptr ? "-" + std::string(1, char(optopt))
                                                              : "--" + std::string(named->name);
  if (result == ':') return "option " + quoted(shown) + " needs a value";
  // A short option without a value is never refused, so this was its long form.
  if (named != nullptr) return "option " + quoted(shown) + " takes no value";
  return "unknown option " + quoted(shown);
}

// Checks the value of one option and stores it; an error message when it is
// refused.
std::string take_option(int option_code, const char* value) {
  switch (option_code) {
    case 'o':
      run_options.output_path = value;
      return "";
    case 'q':
      run_options.quiet = true;
      return "";
    case OPT_OUTPUT: {
      int16_t choice = find_output_choice(value);
      if (choice < 0) return "unknown output " + quoted(value) + " (one of " + output_names() + ")";
      run_options.output = choice;
      return "";
    }
    case OPT_PAPER:
      if (find_paper(value) == nullptr) return "unknown paper " + quoted(value) + " (one of " + paper_list() + ")";
      run_options.paper = value;
      return "";
    case OPT_MACHINE:
      for (const char* machine : MACHINES)
        if (std::strcmp(value, machine) == 0) {
          run_options.machine = value;
          return "";
        }
      return "unknown machine " + quoted(value) + " (one of dosv, pcat, pc98)";
    case OPT_PRINTER:
      if (*value == '\0') return "empty printer destination";
      run_options.printer = value;
      return "";
    case OPT_DUMP:
      if (*value == '\0') return "empty dump file name";
      run_options.dump = value;
      return "";
    default:
      return "";
  }
}

// -o PATH chooses the output by its ending; --output given as well must name
// an output of that ending.
std::string settle_output_path() {
  const std::string& path = run_options.output_path;
  if (path.empty()) return "";
  int16_t by_ending = find_output_choice_for_path(path);
  if (by_ending < 0) return "cannot tell the output of -o " + quoted(path) + " (a name ending in " + file_endings() + ")";
  if (run_options.output < 0) {
    run_options.output = by_ending;
    return "";
  }
  if (output_ending(int16_t(run_options.output), path).empty())
    return "-o " + quoted(path) + " asks for " + output_choices()[by_ending].name + ", --output for " +
           output_choices()[run_options.output].name;
  return "";
}

// Keeps one operand: "/?" after the first has no effect; any other second
// operand is an error.
std::string settle_operands(std::vector<char*>* operands) {
  if (operands->empty() || std::strcmp((*operands)[0], "/?") == 0) return "";
  std::vector<char*> kept = {(*operands)[0]};
  for (size_t i = 1; i < operands->size(); ++i)
    if (std::strcmp((*operands)[i], "/?") != 0) kept.push_back((*operands)[i]);
  if (kept.size() > 1) return "one MIDI file at a time: " + quoted(kept[0]) + " and " + quoted(kept[1]);
  *operands = kept;
  return "";
}

}  // namespace

CommandLine parse_command_line(int* argc, char** argv) {
  CommandLine line;
  optind = 0;  // a full restart of getopt_long (GNU)
  opterr = 0;  // the refusals are reported here
  bool help = false, version = false;
  for (;;) {
    int result = getopt_long(*argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
    if (result == -1) break;
    std::string error;
    if (result == '?' || result == ':')
      error = refusal(result, argv);
    else if (result == 'h')
      help = true;
    else if (result == 'V')
      version = true;
    else
      error = take_option(result, optarg);
    if (!error.empty() && line.error.empty()) line.error = error;
  }
  std::vector<char*> operands(argv + optind, argv + *argc);
  if (line.error.empty()) line.error = settle_operands(&operands);
  if (line.error.empty()) line.error = settle_output_path();
  if (help)
    line.action = CommandAction::Help;
  else if (version)
    line.action = CommandAction::Version;
  else if (!line.error.empty())
    line.action = CommandAction::Error;
  else if (!operands.empty() && std::strcmp(operands[0], "/?") == 0)
    line.action = CommandAction::Usage;
  *argc = 1;
  if (!operands.empty()) argv[(*argc)++] = operands[0];
  argv[*argc] = nullptr;
  return line;
}

std::string help_text() {
  std::string text = "Usage: korvane [OPTION]... [MIDI-FILE]\n"
                     "Turns a Standard MIDI File (format 1) into a printed score: ESC/P24 and PC-PR\n"
                     "printer streams, a PDF file, PNG pages or BMP images of the staff systems.\n"
                     "Without a file name a file selector asks for one; without --output or -o the\n"
                     "printer menu asks for the output.\n\n"
                     "  -o PATH             write to PATH; its ending chooses the output (" +
                     file_endings() +
                     "):\n"
                     "                      -o song.png writes song-1.png, song-2.png, ...\n"
                     "      --output=KIND   the output, without the printer menu:\n";
  for (int16_t i = 0; i < output_choice_count(); ++i) {
    std::string name = output_choices()[i].name;
    text += "                        " + name + std::string(name.size() < 10 ? 10 - name.size() : 1, ' ') +
            output_choices()[i].menu_line + "\n";
  }
  text +=
      "      --paper=SIZE    the sheet of the pdf and png pages: " +
      paper_list() +
      " (a4 when not given)\n"
      "      --printer=DEST  the printer destination: a file or device, or '|command'\n"
      "                      (else $KORVANE_PRINTER, else the file korvane.prn)\n"
      "      --machine=NAME  the screen and keyboard profile: dosv, pcat or pc98\n"
      "      --dump=FILE     list every drawn note in FILE\n"
      "  -q, --quiet         no warnings about the option file, no progress lines\n"
      "  -h, --help          this text\n"
      "  -V, --version       the version and the build's date\n"
      "      --              the end of the options\n\n"
      "Exit status: 0 after \"Normally End.\", 1 after an error, 2 for a usage error,\n"
      "128 + the signal after ESC or Ctrl-C (130) or SIGTERM (143).\n"
      "The manual: man korvane; the option file: docs/option-file.md.\n";
  return text;
}

namespace {

// __DATE__ ("Mmm dd yyyy") as yyyy-mm-dd.
std::string build_date() {
  constexpr const char* MONTHS = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* date = __DATE__;
  int month = int((std::strstr(MONTHS, std::string(date, 3).c_str()) - MONTHS) / 3 + 1);
  std::string day(date + 4, 2);
  if (day[0] == ' ') day[0] = '0';
  return std::string(date + 7, 4) + "-" + (month < 10 ? "0" : "") + std::to_string(month) + "-" + day;
}

}  // namespace

std::string version_text() { return "korvane " KORVANE_VERSION " (built " + build_date() + ")\n"; }

std::string usage_error_text(const std::string& error) {
  return "korvane: " + error + "\nTry 'korvane --help' for more information.\n";
}
