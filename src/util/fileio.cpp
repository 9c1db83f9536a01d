/*
 * Moves blocks between memory and files and treats anything less than the whole block as a
 * failure. The by-name calls open a descriptor and hand it to read_at or write_at, which loop
 * until every byte has moved, while the stream calls seek first and leave the stream open.
 * loadfile chains fsize, qalloc and ocread, and make_fn ends in dos_resolve_case, so a changed
 * extension is also matched against the directory.
 */
#include "util/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/qalloc.h"

int CheckAndSeek(FILE* stream, int32_t offset) {
  if (stream == nullptr || offset < 0) return -1;
  return std::fseek(stream, offset, SEEK_SET) == 0 ? 0 : -1;
}

int16_t sread(FILE* stream, int32_t offset, void* buffer, uint32_t size) {
  if (CheckAndSeek(stream, offset) != 0) return -1;
  // The block is one item of the given size, so a short read fails, and so does a size of 0.
  return std::fread(buffer, size, 1, stream) == 1 ? 0 : -1;
}

int16_t swrite(FILE* stream, int32_t offset, const void* buffer, uint32_t size) {
  if (CheckAndSeek(stream, offset) != 0) return -1;
  return std::fwrite(buffer, size, 1, stream) == 1 ? 0 : -1;
}

// The by-name services open the file, move the block with pread or pwrite at
// the offset and close it again: no stream buffer and no seek.
int16_t ocread(const char* name, int32_t offset, void* buffer, uint32_t size) {
  if (offset < 0) return -1;
  const int fd = open(name, O_RDONLY);
  if (fd < 0) return -1;
  const bool whole = read_at(fd, offset, buffer, size) == 0;
  // close comes first so that the descriptor is released on every outcome. The size test is needed
  // because read_at answers 0 for an empty block.
  return close(fd) == 0 && whole && size > 0 ? 0 : -1;
}

int16_t ocwrite(const char* name, int32_t offset, const void* buffer, uint32_t size) {
  // There is no O_TRUNC: the bytes of an existing file outside the written block stay as they are.
  const int fd = open(name, O_RDWR | O_CREAT, 0666);
  if (fd < 0) return -1;
  // A size of 0 still creates the file, but no whole item was written.
  const bool whole = offset >= 0 && size > 0 && write_at(fd, offset, buffer, size) == 0;
  return close(fd) == 0 && whole ? 0 : -1;
}

int16_t read_at(int fd, int64_t offset, void* buffer, size_t size) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, bytes + done, size - done, off_t(offset + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    // 0 means the end of the file, so a block reaching past it fails, with the buffer partly
    // filled by then.
    if (n <= 0) return -1;
    done += size_t(n);
  }
  return 0;
}

int16_t write_at(int fd, int64_t offset, const void* buffer, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, bytes + done, size - done, off_t(offset + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += size_t(n);
  }
  return 0;
}

int32_t fsize(const char* name) {
  FILE* stream = std::fopen(name, "r");
  if (stream == nullptr) return -1;
  int32_t size = -1;
  if (std::fseek(stream, 0, SEEK_END) == 0) {
    long end = std::ftell(stream);
    // A file whose size does not fit in int32_t keeps the -1.
    if (end >= 0 && end <= INT32_MAX) size = int32_t(end);
  }
  std::fclose(stream);
  return size;
}

char* loadfile(const char* name, int32_t* size_out) {
  int32_t size = fsize(name);
  if (size <= 0) return nullptr;
  char* block = static_cast<char*>(qalloc(size_t(size) + 1));
  if (block == nullptr) return nullptr;
  if (ocread(name, 0, block, uint32_t(size)) != 0) {
    qfree(block);
    return nullptr;
  }
  if (size_out != nullptr) *size_out = size;
  return block;
}

void make_fn(char* path, const char* extension, size_t capacity) {
  if (capacity == 0) return;
  char* base = std::strrchr(path, '/');
  base = base == nullptr ? path : base + 1;
  char* dot = std::strrchr(base, '.');
  // The dot is sought only behind the last slash: "a.b/song" has a stem of 8, the whole path, and
  // the dot in the directory is left alone.
  size_t stem = dot == nullptr ? std::strlen(path) : size_t(dot - path);
  if (stem >= capacity) stem = capacity - 1;
  path[stem] = '\0';
  std::string tail = extension[0] == '.' ? extension : std::string(".") + extension;
  // With capacity 8, "song.mid" has a stem of 4 and leaves room for 3 characters, so "jpeg" gives
  // "song.jp".
  size_t room = capacity - 1 - stem;
  std::strncat(path, tail.c_str(), room);
  // The new extension's letter case need not match the file on disk: look the
  // name up again in any case, so that SONG.MID finds song.txt.
  dos_resolve_case(path, capacity);
}

bool dos_resolve_case(char* path, size_t capacity) {
  struct stat st;
  if (stat(path, &st) == 0) return true;
  const char* slash = std::strrchr(path, '/');
  std::string dir = ".";
  if (slash == path) dir = "/";
  else if (slash != nullptr) dir.assign(path, size_t(slash - path));
  const char* name = slash == nullptr ? path : slash + 1;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(d)) {
    // With several matches the first one that readdir delivers wins.
    if (strcasecmp(entry->d_name, name) != 0) continue;
    size_t prefix = size_t(name - path);
    // The 1 is the terminating zero; a name that does not fit leaves the path unchanged.
    if (prefix + std::strlen(entry->d_name) + 1 > capacity) break;
    std::strcpy(path + prefix, entry->d_name);
    found = true;
    break;
  }
  closedir(d);
  return found;
}

uint64_t free_disk_space() {
  struct statvfs vfs;
  if (statvfs(".", &vfs) != 0) return 0;
  return uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
}
