#include "run/workfiles.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

char FNoteTmp[PATH_CAPACITY];
char FNoteMaster[PATH_CAPACITY];
char FNoteMasterIndex[PATH_CAPACITY];
char imagetmp[PATH_CAPACITY];

int16_t MIDI_SetFileName(char* name) {
  const char* dir = std::getenv("TEMP");
  if (dir == nullptr || *dir == '\0') dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  std::string pattern = std::string(dir) + "/~QQQXXXXXX";
  if (pattern.size() >= size_t(PATH_CAPACITY)) return 0;
  const std::string previous = name;
  std::strcpy(name, pattern.c_str());
  // mkstemp creates the file, which reserves the name for this run. It makes
  // the name in place, so that a signal handler removing the work files finds
  // every file that exists.
  int fd = mkstemp(name);
  if (fd < 0) {
    std::strcpy(name, previous.c_str());
    return 0;
  }
  close(fd);
  return 1;
}

void remove_work_files() {
  for (char* name : {FNoteTmp, FNoteMaster, FNoteMasterIndex, imagetmp})
    if (name[0] != '\0') unlink(name);
}
