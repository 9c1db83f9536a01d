#include "ui/selfile.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ui/twindow.h"
#include "util/qalloc.h"

namespace {

// Entries of the current directory, as find-first/find-next would give them:
// names whole, hidden (dot) names left out except "." and "..".
std::vector<std::string> directory_entries() {
  std::vector<std::string> names;
  DIR* dir = opendir(".");
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name[0] == '.' && name != "." && name != "..") continue;
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool is_regular_file(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// True when the name matches one of the ';'-separated patterns, in any case.
bool matches(const char* patterns, const std::string& name) {
  std::string list(patterns);
  for (size_t start = 0; start <= list.size();) {
    size_t end = std::min(list.find(';', start), list.size());
    if (fnmatch(list.substr(start, end - start).c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Inserts a copy of the name into list[first, first + count) kept in
// ascending byte order.
bool insert_sorted(char** list, int first, int count, const std::string& name) {
  char* copy = static_cast<char*>(qalloc(name.size() + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, name.c_str(), name.size() + 1);
  int at = first + count;
  while (at > first && std::strcmp(list[at - 1], copy) >= 0) {
    list[at] = list[at - 1];
    --at;
  }
  list[at] = copy;
  return true;
}

void release_list(char** list) {
  for (int i = 0; list[i] != nullptr; ++i) qfree(list[i]);
  qfree(list);
}

// Shows one directory; the chosen name goes into result (empty after ESC or
// when nothing could be listed).
void select_in_directory(const char* title, const char* pattern, char* result, size_t capacity) {
  std::vector<std::string> entries = directory_entries();
  int n_dir = 0, n_file = 0;
  for (const std::string& name : entries) {
    if (CheckDir(name.c_str())) ++n_dir;
    else if (is_regular_file(name) && matches(pattern, name)) ++n_file;
  }
  int total = n_dir + n_file;
  if (total == 0) return;
  char** list = static_cast<char**>(qalloc(sizeof(char*) * size_t(total + 1)));
  if (list == nullptr) return;
  int dirs = 0, files = 0;
  for (const std::string& name : entries)
    if (dirs < n_dir && CheckDir(name.c_str()) && insert_sorted(list, 0, dirs, name)) ++dirs;
  for (const std::string& name : entries)
    if (dirs + files < total && !CheckDir(name.c_str()) && is_regular_file(name) && matches(pattern, name) &&
        insert_sorted(list, dirs, files, name))
      ++files;
  int16_t choice = SelectTW(title, list, -1, -1, 20, -1);
  if (choice >= 0 && std::strlen(list[choice]) < capacity) std::strcpy(result, list[choice]);
  release_list(list);
}

}  // namespace

void SelectFile(const char* title, const char* pattern, char* result, size_t capacity) {
  if (capacity == 0) return;
  for (;;) {
    result[0] = '\0';
    select_in_directory(title, pattern, result, capacity);
    if (result[0] == '\0' || chdir(result) != 0) return;
  }
}

int CheckDir(const char* name) {
  std::string stripped(std::strlen(name) + 1, '\0');
  OmitSpaceCopy(stripped.data(), name);
  if (std::strcmp(stripped.c_str(), ".") == 0 || std::strcmp(stripped.c_str(), "..") == 0) return 1;
  struct stat info;
  return stat(name, &info) == 0 && S_ISDIR(info.st_mode) && access(name, X_OK) == 0 ? 1 : 0;
}

void OmitSpaceCopy(char* destination, const char* source) {
  for (; *source != '\0'; ++source)
    if (*source != ' ') *destination++ = *source;
  *destination = '\0';
}
