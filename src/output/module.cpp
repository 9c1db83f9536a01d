#include "output/module.h"

#include <dlfcn.h>

#include <string>

#include "run/assets.h"
#include "run/exit.h"

// Where the modules are looked for beside an installed program, relative to
// its folder; set by the build.
#ifndef KORVANE_MODULE_DIR
#define KORVANE_MODULE_DIR "../lib/korvane"
#endif

namespace {

struct ModuleFile {
  const char* file;
  const char* entry;  // a function of the module returning its record
  const char* what;   // for the message when it cannot be loaded
};

constexpr ModuleFile PAGE_MODULE_FILE = {"korvane-pages.so", "korvane_page_module", "the PDF and PNG outputs"};
constexpr ModuleFile MUSICXML_MODULE_FILE = {"korvane-musicxml.so", "korvane_musicxml_module",
                                             "the MusicXML output"};

template <typename Record>
using ModuleEntry = const Record* (*)();

template <typename Record>
ModuleEntry<Record> entry_in(void* handle, const ModuleFile& module) {
  return reinterpret_cast<ModuleEntry<Record>>(dlsym(handle, module.entry));
}

// The record of a module linked into the program, or null; never loads one.
template <typename Record>
const Record* linked_in(const ModuleFile& module) {
  ModuleEntry<Record> entry = entry_in<Record>(RTLD_DEFAULT, module);
  return entry == nullptr ? nullptr : entry();
}

template <typename Record>
const Record& load(const ModuleFile& module) {
  if (const Record* record = linked_in<Record>(module)) return *record;
  std::string error;
  for (const std::string& path : {find_program_asset(module.file),
                                  find_program_asset((std::string(KORVANE_MODULE_DIR) + "/" + module.file).c_str())}) {
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      if (ModuleEntry<Record> entry = entry_in<Record>(handle, module)) return *entry();
    }
    error = dlerror();
  }
  static std::string message;
  message = "Cannot load " + std::string(module.what) + " (" + error + ").\n";
  qexit_status(message.c_str(), 1);
}

const PageModule* loaded_pages = nullptr;
const MusicXmlModule* loaded_musicxml = nullptr;

// The modules that are loaded or linked into the program.
template <typename Record>
const Record* present(const Record** loaded, const ModuleFile& module) {
  if (*loaded == nullptr) *loaded = linked_in<Record>(module);
  return *loaded;
}

}  // namespace

const PageModule& page_module() {
  if (loaded_pages == nullptr) loaded_pages = &load<PageModule>(PAGE_MODULE_FILE);
  return *loaded_pages;
}

const MusicXmlModule& musicxml_module() {
  if (loaded_musicxml == nullptr) loaded_musicxml = &load<MusicXmlModule>(MUSICXML_MODULE_FILE);
  return *loaded_musicxml;
}

void close_output_modules() {
  if (const PageModule* pages = present(&loaded_pages, PAGE_MODULE_FILE)) pages->close();
  if (const MusicXmlModule* musicxml = present(&loaded_musicxml, MUSICXML_MODULE_FILE)) musicxml->close();
}

void reset_output_modules() {
  if (const PageModule* pages = present(&loaded_pages, PAGE_MODULE_FILE)) pages->reset();
  if (const MusicXmlModule* musicxml = present(&loaded_musicxml, MUSICXML_MODULE_FILE)) musicxml->reset();
}

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its font lists for the life of the process and cannot
// give them back while cairo may still hold fonts (FcFini asserts then): the
// leak check leaves them alone. The program never calls fontconfig itself.
// This hook stands in the program, where the leak check looks for it, not in
// the module that uses the fonts.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
