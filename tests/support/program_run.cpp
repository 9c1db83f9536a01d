#include "support/program_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <strings.h>

#include "support/fixture.h"

namespace {

[[noreturn]] void exec_child(const ProgramRun& run, const std::string& binary, int in_fd, int out_fd, int err_fd) {
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  if (chdir(run.directory.c_str()) != 0) _exit(126);
  setenv("TEMP", run.temp.c_str(), 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("KORVANE_PRINTER");
  if (run.memory_limit_mb > 0) {
    rlimit limit{rlim_t(run.memory_limit_mb) << 20, rlim_t(run.memory_limit_mb) << 20};
    setrlimit(RLIMIT_AS, &limit);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& argument : run.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  _exit(127);
}

// Reads what is ready on the open pipes into their strings; closes a pipe at
// its end (its descriptor becomes -1).
void drain(pollfd* fds, std::string* texts[2], int wait_ms) {
  if (poll(fds, 2, wait_ms) <= 0) return;
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char buffer[8192];
    ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      texts[i]->append(buffer, size_t(n));
    } else {
      close(fds[i].fd);
      fds[i].fd = -1;
    }
  }
}

}  // namespace

bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

ProgramResult run_program(const ProgramRun& run) {
  ProgramResult result;
  const std::string binary = run.binary.empty() ? std::string(KORVANE_BINARY) : run.binary;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
  // Input the program no longer reads must not end the test.
  signal(SIGPIPE, SIG_IGN);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    exec_child(run, binary, in_pipe[0], out_pipe[1], err_pipe[1]);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int input_fd = in_pipe[1];
  if (!run.input.empty() && write(input_fd, run.input.data(), run.input.size()) < 0) result.err = "input not sent";
  const std::string input_trigger = run.late_input_when.empty() ? "" : run.directory + "/" + run.late_input_when;
  if (input_trigger.empty()) {
    close(input_fd);
    input_fd = -1;
  }
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
  const std::string trigger = run.sigterm_when.empty() ? "" : run.directory + "/" + run.sigterm_when;
  int status = 0;
  rusage usage{};
  for (;;) {
    drain(fds, texts, 20);
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!trigger.empty() && !result.sigterm_sent && access(trigger.c_str(), F_OK) == 0) {
      kill(pid, SIGTERM);
      result.sigterm_sent = true;
    }
    if (input_fd >= 0 && access(input_trigger.c_str(), F_OK) == 0) {
      result.late_input_sent = write(input_fd, run.late_input.data(), run.late_input.size()) > 0;
      close(input_fd);
      input_fd = -1;
    }
    if (elapsed > HANG_LIMIT_SECONDS && !result.killed_as_hung) {
      result.killed_as_hung = true;
      kill(pid, SIGKILL);
    }
  }
  if (input_fd >= 0) close(input_fd);
  while (fds[0].fd >= 0 || fds[1].fd >= 0) drain(fds, texts, 100);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.peak_rss_mb = usage.ru_maxrss / 1024;
  return result;
}

int count_work_files(const std::string& dir) {
  int count = 0;
  for (const std::string& name : list_files(dir))
    if (name.rfind("~QQQ", 0) == 0) ++count;
  return count;
}

std::vector<std::string> list_files(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string blank_bmp(int width, int height) {
  const int row_bytes = ((width + 31) / 32) * 4;
  const uint32_t pixel_bytes = uint32_t(row_bytes) * uint32_t(height);
  auto le16 = [](uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; };
  auto le32 = [&](uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  std::string file = "BM" + le32(62 + pixel_bytes) + le32(0) + le32(62);
  file += le32(40) + le32(uint32_t(width)) + le32(uint32_t(height)) + le16(1) + le16(1) + le32(0) + le32(pixel_bytes) +
          le32(2835) + le32(2835) + le32(2) + le32(2);
  // Palette: index 0 black, index 1 white; paper is bit value 1.
  file += std::string("\0\0\0\0\xFF\xFF\xFF\0", 8);
  file += std::string(pixel_bytes, '\xFF');
  return file;
}

std::string font_image_for_tests() {
  for (const char* name : {"/assets/MIDIFONT.BMP", "/assets/midifont.bmp"}) {
    std::string bytes = read_file(std::string(KORVANE_SOURCE_DIR) + name);
    if (!bytes.empty()) return bytes;
  }
  return blank_bmp(640, 800);
}

namespace {

// Directories made for this test process, removed after the last test unless
// a test has failed (they are then left for a look).
std::vector<std::string>& scratch_dirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

class ScratchCleanup : public testing::Environment {
 public:
  void TearDown() override {
    if (testing::UnitTest::GetInstance()->Failed()) return;
    std::error_code ignored;
    for (const std::string& dir : scratch_dirs()) std::filesystem::remove_all(dir, ignored);
    scratch_dirs().clear();
  }
};

const bool cleanup_registered = (testing::AddGlobalTestEnvironment(new ScratchCleanup), true);

bool has_font_beside(const std::string& program) {
  const std::filesystem::path dir = std::filesystem::path(program).parent_path();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
    if (strcasecmp(entry.path().filename().c_str(), "midifont.bmp") == 0) return true;
  return false;
}

}  // namespace

std::string scratch_dir() {
  std::string dir = make_temp_dir();
  scratch_dirs().push_back(dir);
  return dir;
}

std::string program_with_font(const std::string* font) {
  const std::string dir = scratch_dir();
  const std::string program = dir + "/korvane";
  // A hard link finds its font beside the link (the program looks beside
  // /proc/self/exe); a copy where the link cannot be made.
  std::error_code not_linked;
  std::filesystem::create_hard_link(KORVANE_BINARY, program, not_linked);
  if (not_linked) {
    std::filesystem::copy_file(KORVANE_BINARY, program);
    chmod(program.c_str(), 0755);
  }
  if (font != nullptr) write_file(dir + "/midifont.bmp", *font);
  return program;
}

const std::string& program_with_test_font() {
  static const std::string program = [] {
    if (has_font_beside(KORVANE_BINARY)) return std::string(KORVANE_BINARY);
    const std::string font = font_image_for_tests();
    return program_with_font(&font);
  }();
  return program;
}

long memory_limit_mb() { return sanitized_build() ? 2048 : 400; }

Conversion convert_file(const std::string& midi, const std::string* options,
                        const std::vector<std::string>& extra_arguments, const std::string& program) {
  Conversion conversion;
  conversion.directory = scratch_dir();
  write_file(conversion.directory + "/song.mid", midi);
  if (options != nullptr) write_file(conversion.directory + "/song.txt", *options);
  ProgramRun run;
  run.arguments = {"--output=bmp"};
  run.arguments.insert(run.arguments.end(), extra_arguments.begin(), extra_arguments.end());
  run.arguments.push_back("song.mid");
  run.directory = conversion.directory;
  run.temp = conversion.directory;
  run.binary = program.empty() ? program_with_test_font() : program;
  // The address-space limit cannot be used with AddressSanitizer's shadow memory.
  run.memory_limit_mb = sanitized_build() ? 0 : memory_limit_mb();
  conversion.result = run_program(run);
  return conversion;
}
