#include "output/module.h"

#include <dlfcn.h>

#include <string>

#include "run/assets.h"
#include "run/exit.h"

namespace {

using ModuleEntry = const OutputModule* (*)();

const OutputModule* loaded = nullptr;

// Where the module is looked for beside an installed program, relative to
// its folder; set by the build.
#ifndef KORVANE_MODULE_DIR
#define KORVANE_MODULE_DIR "../lib/korvane"
#endif

ModuleEntry entry_in(void* handle) { return reinterpret_cast<ModuleEntry>(dlsym(handle, OUTPUT_MODULE_ENTRY)); }

ModuleEntry load_entry(std::string* error) {
  if (ModuleEntry linked_in = entry_in(RTLD_DEFAULT)) return linked_in;
  for (const std::string& path : {find_program_asset("korvane-outputs.so"),
                                  find_program_asset(KORVANE_MODULE_DIR "/korvane-outputs.so")}) {
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return entry_in(handle);
    *error = dlerror();
  }
  return nullptr;
}

}  // namespace

const OutputModule& output_module() {
  if (loaded != nullptr) return *loaded;
  std::string error;
  ModuleEntry entry = load_entry(&error);
  if (entry == nullptr) {
    static std::string message;
    message = "Cannot load the PDF, PNG and MusicXML outputs (" + error + ").\n";
    qexit_status(message.c_str(), 1);
  }
  loaded = entry();
  return *loaded;
}

// The module when it is loaded or linked into the program; never loads it.
const OutputModule* present_module() {
  if (loaded == nullptr)
    if (ModuleEntry linked_in = entry_in(RTLD_DEFAULT)) loaded = linked_in();
  return loaded;
}

void close_output_module() {
  if (const OutputModule* module = present_module()) module->close();
}

void reset_output_module() {
  if (const OutputModule* module = present_module()) module->reset();
}

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its font lists for the life of the process and cannot
// give them back while cairo may still hold fonts (FcFini asserts then): the
// leak check leaves them alone. The program never calls fontconfig itself.
// This hook stands in the program, where the leak check looks for it, not in
// the module that uses the fonts.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
