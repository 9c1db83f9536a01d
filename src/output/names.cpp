#include "output/names.h"

#include "output/choices.h"
#include "run/exit.h"
#include "run/options.h"
#include "song/store.h"
#include "util/sjis.h"

namespace {

// The MIDI file's name without its folders and its extension.
std::string song_base_name() {
  std::string path = gSystem->MidiFileName;
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

}  // namespace

std::string output_file_name(const char* extension, const std::string& number) {
  const std::string& path = run_options.output_path;
  if (!path.empty()) {
    std::string ending = output_ending(find_output_choice(extension), path);
    if (!ending.empty()) return number.empty() ? path : numbered_output_path(path, ending, number);
  }
  return song_base_name() + (number.empty() ? "" : "-" + number) + "." + extension;
}

void end_run_for_file(const char* verb, const std::string& name) {
  // Messages are Shift-JIS on their way to the terminal; a name the host
  // gave in UTF-8 is converted so that it arrives as it was typed.
  std::string shown = is_utf8_with_non_ascii(name) ? utf8_to_sjis(name) : name;
  std::string message = std::string(verb) + " " + shown + "\n";
  qexit(message.c_str());
}
