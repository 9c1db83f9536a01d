#include "output/names.h"

#include "output/choices.h"
#include "run/options.h"
#include "song/store.h"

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

std::string output_file_name(const char* extension, int16_t page) {
  const std::string& path = run_options.output_path;
  if (!path.empty()) {
    std::string ending = output_ending(find_output_choice(extension), path);
    if (!ending.empty()) return page > 0 ? numbered_output_path(path, ending, page) : path;
  }
  std::string name = song_base_name();
  if (page > 0) name += "-" + std::to_string(page);
  return name + "." + extension;
}
