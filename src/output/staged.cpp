#include "output/staged.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "run/exit.h"
#include "util/sjis.h"

namespace {

// The files staged and not yet committed.
std::vector<StagedFile*>& pending() {
  static std::vector<StagedFile*> files;
  return files;
}

void forget(StagedFile* file) {
  std::vector<StagedFile*>& files = pending();
  files.erase(std::remove(files.begin(), files.end(), file), files.end());
}

// mkstemp makes the file readable by its owner only; the finished file gets
// the permissions that creating it directly would have given.
void set_default_mode(int fd) {
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

}  // namespace

bool stage_file(StagedFile* file, const std::string& target) {
  file->target = target;
  struct stat existing {};
  if (stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return false;
    // A device or a pipe is written as it is: it has no place beside it to
    // hold a temporary file, and nothing there could look complete.
    if (!S_ISREG(existing.st_mode)) {
      file->stream = std::fopen(target.c_str(), "wb");
      return file->stream != nullptr;
    }
  }
  std::string name = target + ".part-XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  set_default_mode(fd);
  file->stream = fdopen(fd, "wb");
  if (file->stream == nullptr) {
    close(fd);
    unlink(name.c_str());
    return false;
  }
  file->temp = name;
  pending().push_back(file);
  return true;
}

bool close_staged(StagedFile* file) {
  if (file->stream == nullptr) return false;
  bool written = std::ferror(file->stream) == 0;
  if (std::fclose(file->stream) != 0) written = false;
  file->stream = nullptr;
  return written;
}

bool commit_staged(StagedFile* file) {
  forget(file);
  if (file->temp.empty()) return true;
  if (std::rename(file->temp.c_str(), file->target.c_str()) == 0) {
    file->temp.clear();
    return true;
  }
  unlink(file->temp.c_str());
  file->temp.clear();
  return false;
}

void discard_staged_files() {
  for (StagedFile* file : pending()) {
    if (file->stream != nullptr) std::fclose(file->stream);
    file->stream = nullptr;
    unlink(file->temp.c_str());
    file->temp.clear();
  }
  pending().clear();
}

void end_run_for_file(const char* verb, const std::string& name) {
  // Messages are Shift-JIS on their way to the terminal; a name the host
  // gave in UTF-8 is converted so that it arrives as it was typed.
  std::string shown = is_utf8_with_non_ascii(name) ? utf8_to_sjis(name) : name;
  std::string message = std::string(verb) + " " + shown + "\n";
  qexit(message.c_str());
}
