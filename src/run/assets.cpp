/*
 * Looks for a shipped file relative to the running executable, first beside it and then in the
 * share directory.
 */
#include "run/assets.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <initializer_list>

#include "util/fileio.h"

namespace {

// The directory of the running program, with a trailing slash.
std::string program_directory() {
  char buffer[PATH_MAX];
  // readlink adds no NUL, so the length it returns bounds the string; on failure the path stays
  // empty and "./" is used.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path = n > 0 ? std::string(buffer, size_t(n)) : std::string();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

std::string find_program_asset(const char* name) {
  std::string dir = program_directory();
  for (const std::string& candidate : {dir + name, dir + "../share/korvane/" + name}) {
    char path[PATH_CAPACITY];
    std::snprintf(path, sizeof path, "%s", candidate.c_str());
    if (dos_resolve_case(path, sizeof path)) return path;
  }
  return dir + name;
}
