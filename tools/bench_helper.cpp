// The two small tools of tools/bench.sh, built by it with the system compiler.
//
//   bench_helper run DIR COMMAND [ARG ...]
//     runs the command in DIR with no input and its output thrown away, and
//     prints its wall-clock seconds and its peak resident memory in kilobytes;
//     fails when the command fails.
//   bench_helper write SOURCE_DIR TARGET_DIR
//     writes every file of SOURCE_DIR into TARGET_DIR under the same name, as
//     a program that had the bytes in memory would: the old file removed, the
//     new one created and filled by one write. The limit a program that makes
//     those files is measured against.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

int run(const char* dir, char** command) {
  double start = seconds_now();
  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    if (chdir(dir) != 0 || null < 0) _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 1;
  double wall = seconds_now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_helper: %s failed in %s (status %d)\n", command[0], dir, status);
    return 1;
  }
  std::printf("%.6f %ld\n", wall, usage.ru_maxrss);
  return 0;
}

bool write_copy(const std::string& source, const std::string& target) {
  int in = open(source.c_str(), O_RDONLY);
  if (in < 0) return false;
  struct stat info{};
  if (fstat(in, &info) != 0) return false;
  size_t size = size_t(info.st_size);
  void* bytes = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in, 0) : nullptr;
  close(in);
  if (bytes == MAP_FAILED) return false;
  unlink(target.c_str());
  int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool written = out >= 0;
  for (size_t done = 0; written && done < size;) {
    ssize_t n = write(out, static_cast<const char*>(bytes) + done, size - done);
    written = n > 0;
    if (written) done += size_t(n);
  }
  if (out >= 0 && close(out) != 0) written = false;
  if (bytes != nullptr) munmap(bytes, size);
  return written;
}

int write_all(const char* source_dir, const char* target_dir) {
  DIR* dir = opendir(source_dir);
  if (dir == nullptr) return 1;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  closedir(dir);
  for (const std::string& name : names)
    if (!write_copy(std::string(source_dir) + "/" + name, std::string(target_dir) + "/" + name)) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "run") == 0) return run(argv[2], argv + 3);
  if (argc == 4 && std::strcmp(argv[1], "write") == 0) return write_all(argv[2], argv[3]);
  std::fprintf(stderr, "usage: bench_helper run DIR COMMAND [ARG ...] | write SOURCE_DIR TARGET_DIR\n");
  return 2;
}
