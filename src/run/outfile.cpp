#include "run/outfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "run/exit.h"
#include "util/fileio.h"

namespace {

// Names removed at every end of the run: the temporary files and the lock
// files. Fixed buffers, so that a signal handler can walk them.
struct RemovalSlot {
  char path[PATH_CAPACITY];
  volatile sig_atomic_t used;
};
constexpr int SLOT_COUNT = 16;
RemovalSlot slots[SLOT_COUNT];

struct Claim {
  std::string name;  // the claimed path, resolved
  int fd;
  int slot;
};
std::vector<Claim> claims;
std::string busy_message;

// Long names are cut in the hidden names made from them, which must stay
// within a file name's limit.
constexpr size_t HIDDEN_BASE_LENGTH = 200;

int take_slot(const std::string& path) {
  if (path.size() >= size_t(PATH_CAPACITY)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  for (int i = 0; i < SLOT_COUNT; ++i) {
    if (slots[i].used) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    // The name is complete before a handler can see the slot in use.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slots[i].used = 1;
    return i;
  }
  errno = EMFILE;
  return -1;
}

void free_slot(int slot) {
  if (slot >= 0) slots[slot].used = 0;
}

void remove_slot(int slot) {
  if (slot < 0 || !slots[slot].used) return;
  unlink(slots[slot].path);
  slots[slot].used = 0;
}

// The path with its directory resolved (and the file itself when it exists),
// so that two spellings of one file share their temporary and lock names.
std::string resolved(const char* path) {
  char buffer[PATH_MAX];
  if (realpath(path, buffer) != nullptr) return buffer;
  const char* slash = std::strrchr(path, '/');
  std::string dir = slash == nullptr ? "." : slash == path ? "/" : std::string(path, size_t(slash - path));
  if (realpath(dir.c_str(), buffer) == nullptr) return path;
  std::string joined = buffer;
  if (joined.back() != '/') joined += '/';
  return joined + (slash == nullptr ? path : slash + 1);
}

// "DIR/.BASE" followed by the suffix.
std::string hidden_name(const std::string& path, const char* suffix) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + base.substr(0, HIDDEN_BASE_LENGTH) + suffix;
}

// Opens and locks the lock file. A lock file that its holder removed while
// this run waited for it is not the one the name now leads to: then again.
int lock_file(const std::string& lock_path) {
  for (;;) {
    int fd = open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      close(fd);
      errno = error;
      return -1;
    }
    struct stat opened, named;
    if (fstat(fd, &opened) == 0 && stat(lock_path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
        opened.st_dev == named.st_dev)
      return fd;
    close(fd);
  }
}

mode_t new_file_mode(const std::string& target) {
  struct stat existing;
  if (stat(target.c_str(), &existing) == 0) return existing.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool open_in_place(OutFile* file) {
  // Without O_NONBLOCK a FIFO with no reader would block the open.
  int fd = open(file->target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file->stream = fdopen(fd, "wb");
  if (file->stream == nullptr) {
    close(fd);
    return false;
  }
  file->path = file->target;
  file->slot = -1;
  return true;
}

bool open_temporary(OutFile* file) {
  std::string pattern = hidden_name(file->target, ".XXXXXX");
  int slot = take_slot(pattern);
  if (slot < 0) return false;
  // The name is made in the slot itself, so that a signal at any moment
  // finds the file that exists.
  int fd = mkostemp(slots[slot].path, O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    free_slot(slot);
    errno = error;
    return false;
  }
  fchmod(fd, new_file_mode(file->target));
  file->stream = fdopen(fd, "wb");
  if (file->stream == nullptr) {
    int error = errno;
    close(fd);
    remove_slot(slot);
    errno = error;
    return false;
  }
  file->path = slots[slot].path;
  file->slot = slot;
  return true;
}

}  // namespace

bool claim_output(const char* path) {
  struct stat existing;
  if (stat(path, &existing) == 0 && !S_ISREG(existing.st_mode)) return true;
  std::string name = resolved(path);
  for (const Claim& claim : claims)
    if (claim.name == name) return true;
  std::string lock_path = hidden_name(name, ".lock");
  int fd = lock_file(lock_path);
  if (fd < 0) {
    if (errno != EWOULDBLOCK) return false;
    busy_message = std::string(path) + " is being written by another run.\n";
    qexit_status(busy_message.c_str(), 1);
  }
  int slot = take_slot(lock_path);
  if (slot < 0) {
    int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  claims.push_back({name, fd, slot});
  return true;
}

bool outfile_open(OutFile* file, const char* target) {
  *file = OutFile{};
  file->target = resolved(target);
  struct stat existing;
  if (stat(file->target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (!S_ISREG(existing.st_mode)) return open_in_place(file);
  }
  return open_temporary(file);
}

bool outfile_commit(OutFile* file) {
  if (file->stream == nullptr) {
    errno = EBADF;
    return false;
  }
  bool written = std::fflush(file->stream) == 0 && std::ferror(file->stream) == 0;
  int error = errno;
  if (std::fclose(file->stream) != 0 && written) {
    written = false;
    error = errno;
  }
  file->stream = nullptr;
  if (written && file->slot >= 0 && std::rename(file->path.c_str(), file->target.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (written) free_slot(file->slot);
  else remove_slot(file->slot);
  file->slot = -1;
  errno = error;
  return written;
}

void outfile_discard(OutFile* file) {
  if (file->stream != nullptr) std::fclose(file->stream);
  file->stream = nullptr;
  remove_slot(file->slot);
  file->slot = -1;
}

void release_outputs() {
  remove_unfinished_outputs();
  // The lock files are gone before their locks are given up: a run that
  // opened one meanwhile sees that it is not the file the name leads to.
  for (const Claim& claim : claims) close(claim.fd);
  claims.clear();
}

void remove_unfinished_outputs() {
  for (int i = 0; i < SLOT_COUNT; ++i) remove_slot(i);
}
