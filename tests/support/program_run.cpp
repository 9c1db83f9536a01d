/*
 * Runs the program as a child process and collects its output, exit status and memory use.
 * start_program forks with pipes or a pseudo-terminal and sends the first input; finish_program
 * must follow, as it keeps reading while it delivers signals and late input, then reaps the child
 * and closes the descriptors. A descriptor of -1 means closed throughout. The rest prepares runs:
 * a program file with a font beside it, a blank bitmap, and convert_file, which performs a whole
 * conversion in its own directory.
 */
#include "support/program_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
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

double now_seconds() {
  // The steady clock is not moved by changes to the system time, so the deadlines hold.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// In the child: the limits, the environment and the working directory of the
// run, then the program.
[[noreturn]] void exec_child(const ProgramRun& run, const std::string& binary) {
  // Failures here use _exit, so the forked copy of the test process neither flushes its buffers
  // nor runs its exit handlers. The parent sees 126 or 127 as an ordinary exit status.
  if (chdir(run.directory.c_str()) != 0) _exit(126);
  setenv("TEMP", run.temp.c_str(), 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("KORVANE_PRINTER");
  if (run.memory_limit_mb > 0) {
    // Megabytes to bytes, as both soft and hard limit; limits survive execv and so bind the
    // program.
    rlimit limit{rlim_t(run.memory_limit_mb) << 20, rlim_t(run.memory_limit_mb) << 20};
    setrlimit(RLIMIT_AS, &limit);
  }
  if (run.file_size_limit_kb > 0) {
    rlimit limit{rlim_t(run.file_size_limit_kb) << 10, rlim_t(run.file_size_limit_kb) << 10};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The test process ignores SIGPIPE; the program starts as from a shell.
  signal(SIGPIPE, SIG_DFL);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& argument : run.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The path is resolved after chdir, so a relative one counts from run.directory.
  execv(binary.c_str(), argv.data());
  _exit(127);
}

// Reads what is ready on the open descriptors into their strings, until
// nothing more is (or for a bounded number of reads, against a program that
// writes without pause); closes one at its end (it becomes -1). A terminal
// ends with EIO.
void drain(int fds[2], std::string* texts[2], int wait_ms) {
  // Only the first round waits. With 64 reads of 64 KiB, one call takes at most 4 MiB from each
  // descriptor.
  for (int round = 0; round < 64; ++round, wait_ms = 0) {
    pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    // poll skips descriptors of -1. With both closed it simply waits out the time, which still
    // paces the loop in finish_program.
    if (poll(polled, 2, wait_ms) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[i], buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, size_t(n));
      } else {
        close(fds[i]);
        fds[i] = -1;
      }
    }
  }
}

void send_input(RunningProgram* program, const std::string& bytes) {
  // A failed write is noted in the collected error text, where a test comparing it will notice.
  if (program->input_fd >= 0 && !bytes.empty() &&
      write(program->input_fd, bytes.data(), bytes.size()) < 0)
    program->result.err += "input not sent";
}

// The end of the input; a terminal stays open for the output.
void close_input(RunningProgram* program) {
  if (program->input_fd >= 0) close(program->input_fd);
  program->input_fd = -1;
}

}  // namespace

// GCC announces AddressSanitizer through a macro and Clang through __has_feature, so both are
// asked.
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

RunningProgram start_program(const ProgramRun& run) {
  RunningProgram program;
  program.run = run;
  const std::string binary = run.binary.empty() ? std::string(KORVANE_BINARY) : run.binary;
  // Input the program no longer reads must not end the test.
  signal(SIGPIPE, SIG_IGN);
  program.started_at = now_seconds();
  if (run.terminal) {
    int terminal = -1;
    winsize size{25, 80, 0, 0};
    // The child's standard error goes to the same terminal, so in this mode it arrives in
    // result.out.
    pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) exec_child(run, binary);
    program.pid = pid;
    // A second descriptor for the same terminal lets close_input and drain each close their own.
    program.input_fd = dup(terminal);
    program.output_fds[0] = terminal;
    send_input(&program, run.input);
    return program;
  }
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return program;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // If the child kept the write end of its own input pipe, it would never see the end of that
    // input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    exec_child(run, binary);
  }
  // The parent gives up the child's ends; an open write end here would keep the output pipes from
  // ever reaching their end.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  program.pid = pid;
  program.input_fd = in_pipe[1];
  program.output_fds[0] = out_pipe[0];
  program.output_fds[1] = err_pipe[0];
  // With no reader left, the program's writes to standard output fail.
  if (run.closed_output) {
    close(program.output_fds[0]);
    program.output_fds[0] = -1;
  }
  send_input(&program, run.input);
  // Input stays open only when more may follow, from late_input or from the trigger.
  if (run.late_input_when.empty() && !run.trigger) close_input(&program);
  return program;
}

ProgramResult finish_program(RunningProgram* program) {
  const ProgramRun& run = program->run;
  ProgramResult& result = program->result;
  std::string* texts[2] = {&result.out, &result.err};
  const std::string sigterm_file = run.sigterm_when.empty() ? "" : run.directory + "/" + run.sigterm_when;
  const std::string input_file = run.late_input_when.empty() ? "" : run.directory + "/" + run.late_input_when;
  const double deadline = program->started_at + HANG_LIMIT_SECONDS;
  size_t signals_sent = 0;
  int status = 0;
  rusage usage{};
  for (;;) {
    // Reading on every pass keeps the pipes from filling up and blocking the program; the 20 ms
    // wait also sets the pace of the loop.
    drain(program->output_fds, texts, 20);
    // wait4 reaps the child and reports the resources of this child alone.
    pid_t done = wait4(program->pid, &status, WNOHANG, &usage);
    if (done == program->pid) break;
    if (!sigterm_file.empty() && !result.sigterm_sent && access(sigterm_file.c_str(), F_OK) == 0) {
      kill(program->pid, run.signal_to_send);
      result.sigterm_sent = true;
    }
    if (!input_file.empty() && !result.late_input_sent && access(input_file.c_str(), F_OK) == 0) {
      send_input(program, run.late_input);
      result.late_input_sent = true;
      close_input(program);
    }
    // The trigger is asked on each pass until it returns true. The signals start on the pass after
    // that, one per pass.
    if (run.trigger && !result.triggered && run.trigger(program->pid)) {
      result.triggered = true;
      send_input(program, run.trigger_input);
    } else if (result.triggered && signals_sent < run.signals.size()) {
      kill(program->pid, run.signals[signals_sent++]);
    }
    // After the kill the loop goes on until wait4 has reaped the child.
    if (now_seconds() > deadline && !result.killed_as_hung) {
      result.killed_as_hung = true;
      kill(program->pid, SIGKILL);
    }
  }
  // What the program started may hold its output open; it is not waited for
  // without end.
  const double drain_until = now_seconds() + HANG_LIMIT_SECONDS;
  while ((program->output_fds[0] >= 0 || program->output_fds[1] >= 0) && now_seconds() < drain_until)
    drain(program->output_fds, texts, 100);
  for (int& fd : program->output_fds) {
    if (fd >= 0) {
      // A descriptor still open now means that some other process kept the write end beyond the
      // time limit.
      result.output_held_open = true;
      close(fd);
    }
    fd = -1;
  }
  close_input(program);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Linux reports ru_maxrss in kilobytes.
  result.peak_rss_mb = usage.ru_maxrss / 1024;
  return result;
}

ProgramResult run_program(const ProgramRun& run) {
  RunningProgram program = start_program(run);
  return finish_program(&program);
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
  // readdir promises no order, so sorting makes the result comparable. A directory that cannot be
  // opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string blank_bmp(int width, int height) {
  // Rows are padded to whole 32-bit words: at one bit per pixel, 640 pixels take 80 bytes and 641
  // take 84.
  const int row_bytes = ((width + 31) / 32) * 4;
  const uint32_t pixel_bytes = uint32_t(row_bytes) * uint32_t(height);
  auto le16 = [](uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; };
  auto le32 = [&](uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  // The pixels start at byte 62: 14 bytes of file header, 40 of info header and 8 of palette.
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
    // Empty means missing or unreadable, so the other spelling is tried, then the blank sheet.
    if (!bytes.empty()) return bytes;
  }
  return blank_bmp(640, 800);
}

namespace {

bool has_font_beside(const std::string& program) {
  const std::filesystem::path dir = std::filesystem::path(program).parent_path();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
    if (strcasecmp(entry.path().filename().c_str(), "midifont.bmp") == 0) return true;
  return false;
}

// The program (linked or copied) in dir with, unless `font` is null, a
// midifont.bmp of those bytes beside it.
std::string program_in(const std::string& dir, const std::string* font) {
  const std::string program = dir + "/korvane";
  // A hard link finds its font beside the link (the program looks beside
  // /proc/self/exe); a copy where the link cannot be made.
  std::error_code not_linked;
  // Hard links cannot cross file systems, so this fails when the temporary directory is on another
  // one.
  std::filesystem::create_hard_link(KORVANE_BINARY, program, not_linked);
  if (not_linked) {
    std::filesystem::copy_file(KORVANE_BINARY, program);
    chmod(program.c_str(), 0755);
  }
  if (font != nullptr) write_file(dir + "/midifont.bmp", *font);
  return program;
}

}  // namespace

std::string program_with_font(const std::string* font) { return program_in(make_temp_dir(), font); }

// Prepared once, at the first call. The directory belongs to the whole test program because later
// tests use the same path after the first caller has ended.
const std::string& program_with_test_font() {
  static const std::string program = [] {
    if (has_font_beside(KORVANE_BINARY)) return std::string(KORVANE_BINARY);
    const std::string font = font_image_for_tests();
    return program_in(make_lasting_temp_dir(), &font);
  }();
  return program;
}

long memory_limit_mb() { return sanitized_build() ? 2048 : 400; }

Conversion convert_file(const std::string& midi, const std::string* options,
                        const std::vector<std::string>& extra_arguments, const std::string& program) {
  Conversion conversion;
  conversion.directory = make_temp_dir();
  write_file(conversion.directory + "/song.mid", midi);
  // A null options pointer means no song.txt at all, while an empty string still creates the file.
  if (options != nullptr) write_file(conversion.directory + "/song.txt", *options);
  ProgramRun run;
  run.arguments = {"--output=bmp"};
  run.arguments.insert(run.arguments.end(), extra_arguments.begin(), extra_arguments.end());
  run.arguments.push_back("song.mid");
  run.directory = conversion.directory;
  // Work files go to the same directory, so count_work_files can look for leftovers there.
  run.temp = conversion.directory;
  run.binary = program.empty() ? program_with_test_font() : program;
  // The address-space limit cannot be used with AddressSanitizer's shadow memory.
  run.memory_limit_mb = sanitized_build() ? 0 : memory_limit_mb();
  conversion.result = run_program(run);
  return conversion;
}
