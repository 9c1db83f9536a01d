/*
 * Turns the argument vector into settings in run_options and a CommandLine that says what the run
 * should do. parse_command_line loops over getopt_long and hands each result to refusal, for words
 * it rejects, or to take_option, which checks a value and stores it. When the loop is over, the
 * operands and then the -o path are settled, because both depend on having seen the whole line.
 * The helpers report trouble as a message, with an empty string for success, and the first message
 * is the one kept. One table of long options serves the parsing, the refusals and the search for
 * ambiguous beginnings.
 */
#include "main/options.h"

#include <getopt.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "main/frame.h"
#include "output/choices.h"
#include "output/paper.h"
#include "run/options.h"
#include "song/remedies.h"

namespace {

// The leading colon makes getopt_long answer ':' for a missing value instead of '?', which refusal
// relies on to tell the two apart. Of the letters, only o takes a value.
constexpr char SHORT_OPTIONS[] = ":ho:qV";

// The codes of the long options without a short form; each notation remedy
// takes OPT_REMEDY + its index in RemedyNames.
enum LongOnly : int { OPT_OUTPUT = 256, OPT_PAPER, OPT_MACHINE, OPT_PRINTER, OPT_DUMP, OPT_NOTATION, OPT_REMEDY };

// The last three rows return the letters of the short forms, so --quiet and -q reach the same
// branch. The -o option has no row here, which is why long_option_of('o') finds nothing and its
// messages show the short form.
constexpr option FIXED_OPTIONS[] = {
    {"output", required_argument, nullptr, OPT_OUTPUT},
    {"paper", required_argument, nullptr, OPT_PAPER},
    {"machine", required_argument, nullptr, OPT_MACHINE},
    {"printer", required_argument, nullptr, OPT_PRINTER},
    {"dump", required_argument, nullptr, OPT_DUMP},
    {"notation", required_argument, nullptr, OPT_NOTATION},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
};

constexpr int REMEDY_COUNT = int(sizeof RemedyNames / sizeof RemedyNames[0]);

// The fixed options, then --NAME[=on|off] for each remedy, ended by a zero row.
const option* long_options() {
  // Built at the first call and kept for the whole run, so the returned pointer stays valid. The
  // rows hold the name pointers of RemedyNames, not copies of the text.
  static const std::vector<option> options = [] {
    std::vector<option> all(std::begin(FIXED_OPTIONS), std::end(FIXED_OPTIONS));
    // An optional argument counts only when attached with '='. In "--note-grid off" the remedy is
    // simply on and "off" becomes an operand.
    for (int i = 0; i < REMEDY_COUNT; ++i) all.push_back({RemedyNames[i].option, optional_argument, nullptr, OPT_REMEDY + i});
    all.push_back({nullptr, 0, nullptr, 0});
    return all;
  }();
  return options.data();
}

// The message for an unknown machine and the help text spell these names out again, so a new
// machine has to be added in all three places.
constexpr const char* MACHINES[] = {"dosv", "pcat", "pc98"};

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string output_names() {
  std::string names;
  for (int16_t i = 0; i < output_choice_count(); ++i) names += (i == 0 ? "" : ", ") + std::string(output_choices()[i].name);
  return names;
}

std::string paper_list() {
  std::string names = paper_names();
  // The search resumes where the bar stood; the ", " put there contains no bar, so each round
  // removes one and the loop ends. "x|y" becomes "x, y".
  for (size_t bar = names.find('|'); bar != std::string::npos; bar = names.find('|', bar)) names.replace(bar, 1, ", ");
  return names;
}

std::string file_endings() {
  std::string endings;
  // Outputs may leave ending slots null, and an ending already in the text is not added again, so
  // one shared by two outputs appears once.
  for (int16_t i = 0; i < output_choice_count(); ++i)
    for (const char* ending : output_choices()[i].endings)
      if (ending != nullptr && endings.find(ending) == std::string::npos)
        endings += (endings.empty() ? "" : ", ") + std::string(ending);
  return endings;
}

// The long option of an option code, or null.
const option* long_option_of(int code) {
  // Stops at the zero row that long_options puts last. Remedy codes are found here too, since
  // their rows are in the same table.
  for (const option* o = long_options(); o->name != nullptr; ++o)
    if (o->val == code) return o;
  return nullptr;
}

// The long options an unknown word could stand for: more than one when it is
// the beginning of several ("--no": --notation, --note-grid).
std::string options_beginning(const char* word) {
  if (std::strncmp(word, "--", 2) != 0) return "";
  std::string_view name(word + 2);
  // Cuts off a value, so "--no=on" is compared as "no". A word with nothing before the '=' leaves
  // an empty name, which would begin every option; the loop condition keeps it from matching.
  name = name.substr(0, name.find('='));
  std::string found;
  int count = 0;
  for (const option* o = long_options(); o->name != nullptr && !name.empty(); ++o)
    if (std::string_view(o->name).starts_with(name)) {
      found += (count++ == 0 ? "--" : ", --") + std::string(o->name);
    }
  // A single match is not an ambiguity, so it yields an empty string and refusal goes on to its
  // "unknown option" message.
  return count > 1 ? found : "";
}

// The message for what getopt_long refused (result '?' or ':'). glibc sets
// optopt to 0 for an unknown long option (the word before optind), to the
// option's code for a long option given a value it does not take or lacking
// the one it needs, and to the character for a short option.
std::string refusal(int result, char** argv) {
  if (optopt == 0) {
    const char* word = argv[optind - 1];
    std::string candidates = options_beginning(word);
    if (!candidates.empty()) return "ambiguous option " + quoted(word) + " (" + candidates + ")";
    return "unknown option " + quoted(word);
  }
  // For "--quiet=x" optopt is 'q', the row found is quiet and the message says '--quiet' takes no
  // value. For "-x" no row is found, so it is shown as '-x' and called unknown. For "--output"
  // without a value optopt is 256, the result is ':' and '--output' needs a value.
  const option* named = long_option_of(optopt);
  const std::string shown = optopt == 'o' || named == nullptr ? "-" + std::string(1, char(optopt))
                                                              : "--" + std::string(named->name);
  if (result == ':') return "option " + quoted(shown) + " needs a value";
  // A short option without a value is never refused, so this was its long form.
  if (named != nullptr) return "option " + quoted(shown) + " takes no value";
  return "unknown option " + quoted(shown);
}

// A remedy alone is on; with a value, "on" or "off".
std::string take_remedy(int index, const char* value) {
  // take_option sends every code it has no case for here, so an index outside the table is
  // possible and is ignored without a message.
  if (index < 0 || index >= REMEDY_COUNT) return "";
  const RemedyName& remedy = RemedyNames[index];
  if (value != nullptr && std::strcmp(value, "on") != 0 && std::strcmp(value, "off") != 0)
    return "--" + std::string(remedy.option) + "=" + value + ": neither on nor off";
  choose_remedy(&remedies_from_command_line, remedy.bit, value == nullptr || std::strcmp(value, "on") == 0);
  return "";
}

// Checks the value of one option and stores it; an error message when it is
// refused.
std::string take_option(int option_code, const char* value) {
  switch (option_code) {
    case 'o':
      // Only stored for now: an --output further along the line may still change what the ending
      // has to match, so settle_output_path does the check.
      run_options.output_path = value;
      return "";
    case 'q':
      run_options.quiet = true;
      return "";
    case OPT_OUTPUT: {
      // The index is stored, not the name. A negative index means not found here, and in
      // run_options.output it means that no output has been chosen yet.
      int16_t choice = find_output_choice(value);
      if (choice < 0) return "--output=" + std::string(value) + ": unknown output (one of " + output_names() + ")";
      run_options.output = choice;
      return "";
    }
    case OPT_PAPER:
      if (find_paper(value) == nullptr)
        return "--paper=" + std::string(value) + ": unknown paper (one of " + paper_list() + ")";
      run_options.paper = value;
      return "";
    case OPT_MACHINE:
      for (const char* machine : MACHINES)
        if (std::strcmp(value, machine) == 0) {
          run_options.machine = value;
          return "";
        }
      return "--machine=" + std::string(value) + ": unknown machine (one of dosv, pcat, pc98)";
    case OPT_PRINTER:
      // getopt_long accepts "--printer=" as having a value, an empty one, so emptiness has to be
      // caught here; the same goes for --dump.
      if (*value == '\0') return "--printer=: empty printer destination";
      run_options.printer = value;
      return "";
    case OPT_DUMP:
      if (*value == '\0') return "--dump=: empty dump file name";
      run_options.dump = value;
      return "";
    case OPT_NOTATION:
      if (std::strcmp(value, "best") != 0 && std::strcmp(value, "classic") != 0)
        return "--notation=" + std::string(value) + ": neither best nor classic";
      remedies_from_command_line.notation = std::strcmp(value, "best") == 0 ? 1 : 0;
      return "";
    default:
      // Subtracting OPT_REMEDY gives back the index in RemedyNames. The remedy codes run upward
      // from OPT_REMEDY, so it must stay the last name in LongOnly, or a new code would collide
      // with a remedy.
      return take_remedy(option_code - OPT_REMEDY, value);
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
  // The test asks whether the chosen output accepts this ending, not whether by_ending is the same
  // index, so an explicit --output holds even if another output sharing the ending is found first.
  if (output_ending(int16_t(run_options.output), path).empty())
    return "-o " + quoted(path) + " asks for " + output_choices()[by_ending].name + ", --output for " +
           output_choices()[run_options.output].name;
  return "";
}

// Keeps one operand: "/?" after the first has no effect; any other second
// operand is an error.
std::string settle_operands(std::vector<char*>* operands) {
  // A leading "/?" asks for the usage lines, so whatever follows it is not checked.
  if (operands->empty() || std::strcmp((*operands)[0], "/?") == 0) return "";
  std::vector<char*> kept = {(*operands)[0]};
  for (size_t i = 1; i < operands->size(); ++i)
    if (std::strcmp((*operands)[i], "/?") != 0) kept.push_back((*operands)[i]);
  // On this error the caller's list stays as it was; it is replaced only when one name remains.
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
    // The loop goes on after a refused word, so a --help further along is still seen. Options
    // accepted before or after the error have already changed run_options.
    int result = getopt_long(*argc, argv, SHORT_OPTIONS, long_options(), nullptr);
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
  // By default getopt_long moves the operands behind the options, so they all lie from optind on.
  // Their pointers are copied out because argv is rewritten below.
  std::vector<char*> operands(argv + optind, argv + *argc);
  if (line.error.empty()) line.error = settle_operands(&operands);
  if (line.error.empty()) line.error = settle_output_path();
  // Help and version come before the error, so "--help --bogus" prints the help. "/?" comes last
  // and gives way to an error.
  if (help)
    line.action = CommandAction::Help;
  else if (version)
    line.action = CommandAction::Version;
  else if (!line.error.empty())
    line.action = CommandAction::Error;
  else if (!operands.empty() && std::strcmp(operands[0], "/?") == 0)
    line.action = CommandAction::Usage;
  *argc = 1;
  // No slot past the original terminating null is written: an operand here means argc was at least
  // 2, so the new null lands at index 2 at most.
  if (!operands.empty()) argv[(*argc)++] = operands[0];
  argv[*argc] = nullptr;
  return line;
}

std::string help_text() {
  std::string text = "Usage: korvane [OPTION]... [MIDI-FILE]\n"
                     "Turns a Standard MIDI File (format 0 or 1) into a printed score: ESC/P24 and\n"
                     "PC-PR printer streams, a PDF file, PNG pages or BMP images of the staff\n"
                     "systems. Without a file name a file selector asks for one; without --output\n"
                     "or -o the printer menu asks for the output.\n\n"
                     "  -o PATH             write to PATH; its ending chooses the output (" +
                     file_endings() +
                     "):\n"
                     "                      -o song.png writes song-1.png, song-2.png, ...\n"
                     "      --output=KIND   the output, without the printer menu:\n";
  for (int16_t i = 0; i < output_choice_count(); ++i) {
    std::string name = output_choices()[i].name;
    // Pads the name to ten columns so the descriptions line up: a name of 3 letters gets 7 spaces,
    // one of 10 or more gets a single space.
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
      "      --notation=classic|best\n"
      "                      the classic rules, or every notation remedy below\n";
  for (const RemedyName& remedy : RemedyNames)
    text += "      --" + std::string(remedy.option) + "[=on|off]\n                      " + remedy.help + "\n";
  text +=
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
  // Each month takes three letters, so "Mar" is found at offset 6 and 6 / 3 + 1 gives 3. Only the
  // first letter of a month is a capital, so a match cannot straddle two months.
  int month = int((std::strstr(MONTHS, std::string(date, 3).c_str()) - MONTHS) / 3 + 1);
  std::string day(date + 4, 2);
  // __DATE__ pads a day below 10 with a space: " 5" becomes "05".
  if (day[0] == ' ') day[0] = '0';
  return std::string(date + 7, 4) + "-" + (month < 10 ? "0" : "") + std::to_string(month) + "-" + day;
}

}  // namespace

// The pieces around KORVANE_VERSION are joined by the compiler, so the macro has to be a string
// literal.
std::string version_text() { return "korvane " KORVANE_VERSION " (built " + build_date() + ")\n"; }

std::string usage_error_text(const std::string& error) {
  return "korvane: " + error + "\nTry 'korvane --help' for more information.\n";
}
