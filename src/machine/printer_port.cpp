#include "machine/printer_port.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/qcommon.h"
#include "run/errors.h"
#include "run/exit.h"
#include "run/options.h"
#include "run/outfile.h"
#include "util/console.h"

extern char** environ;

namespace {

constexpr size_t BUFFER_SIZE = 1 << 16;
constexpr useconds_t BUSY_POLL_US = 10000;
// How long a printer command may take to end after its input was closed at
// an end that is not the normal one, and again after it was asked to end.
constexpr int COMMAND_GRACE_POLLS = 30;

// The real destination: bytes gathered in blocks, written when the block is
// full or a form feed ends a page. Every descriptor is non-blocking: a
// printer that takes nothing shows as busy, and the busy wait sees signals
// and ESC.
struct Destination {
  int fd = -1;
  pid_t command = -1;      // the shell of a "|command" destination, in a process group of its own
  int command_status = 0;  // its wait status once it has ended
  OutFile file;            // a file destination, written under a temporary name
  int error = 0;           // what the last failed write reported
  bool flush_wanted = false;
  std::string buffer;
};

Destination destination;

std::string destination_name() {
  if (!run_options.printer.empty()) return run_options.printer;
  const char* from_environment = std::getenv("KORVANE_PRINTER");
  if (from_environment != nullptr && *from_environment != '\0') return from_environment;
  return "korvane.prn";
}

// A destination that is a file (or none yet), not a device, FIFO or command.
bool is_file_destination(const std::string& name) {
  struct stat existing;
  return name[0] != '|' && (stat(name.c_str(), &existing) != 0 || S_ISREG(existing.st_mode));
}

// The user's own command, run by the shell as given, reading the printer
// bytes on its standard input. Its own process group lets the whole command
// be ended; the signals this program ignores are its defaults again.
bool start_command(const char* command) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  char shell[] = "sh", option[] = "-c";
  std::string text = command;
  char* argv[] = {shell, option, text.data(), nullptr};
  pid_t pid = -1;
  int error = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[0]);
  if (error != 0) {
    close(ends[1]);
    return false;
  }
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  destination.fd = ends[1];
  destination.command = pid;
  return true;
}

bool open_destination() {
  if (destination.fd >= 0) return true;
  std::string name = destination_name();
  if (name[0] == '|') {
    if (!start_command(name.c_str() + 1)) return false;
  } else if (!is_file_destination(name)) {
    // A device or FIFO is the printer itself.
    destination.fd = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (destination.fd < 0) return false;
  } else {
    claim_output(name.c_str());
    if (!outfile_open(&destination.file, name.c_str())) return false;
    destination.fd = fileno(destination.file.stream);
  }
  destination.buffer.reserve(BUFFER_SIZE);
  return true;
}

// True when the command has ended within `polls` moments; its wait status is
// kept (-1 when it could not be waited for).
bool command_ended_within(int polls) {
  for (int i = 0;; ++i) {
    const pid_t ended = waitpid(destination.command, &destination.command_status, WNOHANG);
    if (ended < 0) destination.command_status = -1;
    if (ended != 0) return true;
    if (i == polls) return false;
    usleep(BUSY_POLL_US);
  }
}

// A command that failed may have lost what it was given: an error end.
void report_failed_command() {
  const int status = destination.command_status;
  if (status == 0) return;
  static std::string message;
  message = "korvane: the printer command '" + destination_name().substr(1) + "' ";
  if (status != -1 && WIFEXITED(status))
    message += "ended with status " + std::to_string(WEXITSTATUS(status));
  else if (status != -1 && WIFSIGNALED(status))
    message += "was ended by signal " + std::to_string(WTERMSIG(status));
  else
    message += "could not be waited for";
  message += "\n";
  qexit_status(message.c_str(), 1);
}

// An end that is not the normal one: the command, its input closed, has a
// moment to end; then it is asked to, then made to.
void end_command() {
  if (!command_ended_within(COMMAND_GRACE_POLLS)) {
    kill(-destination.command, SIGTERM);
    if (!command_ended_within(COMMAND_GRACE_POLLS)) {
      kill(-destination.command, SIGKILL);
      waitpid(destination.command, nullptr, 0);
    }
  }
  destination.command = -1;
}

uint8_t state_of_error(int error) {
  switch (error) {
    case EAGAIN:
      return PRINTER_BUSY;
    case ENOSPC:
      return PRINTER_NO_PAPER;
    case EPIPE:
      return PRINTER_OFF_LINE;
    case ENODEV:
    case ENXIO:
      return PRINTER_POWER_OFF;
    default: {
      // Any other error is shown with its number; keep it off the named states.
      uint8_t code = uint8_t(error);
      bool named = code == PRINTER_READY || code == PRINTER_BUSY || code == PRINTER_OFF_LINE ||
                   code == PRINTER_POWER_OFF || code == PRINTER_NO_PAPER || code == 0x50 || code == 0xD0;
      return named ? 0x08 : code;
    }
  }
}

// Writes the buffered bytes; the printer state that results. A write cut
// short by a signal is busy: the busy wait acts on the signal.
uint8_t flush_buffer() {
  while (!destination.buffer.empty()) {
    ssize_t n = write(destination.fd, destination.buffer.data(), destination.buffer.size());
    if (n < 0) {
      destination.error = errno;
      return errno == EINTR ? PRINTER_BUSY : state_of_error(errno);
    }
    destination.buffer.erase(0, size_t(n));
  }
  destination.flush_wanted = false;
  return PRINTER_READY;
}

// A file that cannot grow is a full disk, not a printer out of paper.
bool file_is_full() {
  const int error = destination.error;
  return destination.file.stream != nullptr && (error == ENOSPC || error == EFBIG || error == EDQUOT);
}

uint8_t destination_status() {
  if (!open_destination()) return PRINTER_POWER_OFF;
  if (destination.buffer.size() >= BUFFER_SIZE || destination.flush_wanted) {
    uint8_t status = flush_buffer();
    if (status != PRINTER_READY && status != PRINTER_BUSY && file_is_full()) qexit_status("\nMaybe DISK FULL\n", 1);
    return status;
  }
  return PRINTER_READY;
}

// A form feed sent on its own ends a page: the page's bytes are written at the
// next readiness check.
uint8_t destination_send(uint8_t byte) {
  destination.buffer.push_back(char(byte));
  if (byte == 0x0C) destination.flush_wanted = true;
  return PRINTER_READY;
}

size_t destination_send_block(const uint8_t* bytes, size_t count) {
  destination.buffer.append(reinterpret_cast<const char*>(bytes), count);
  return count;
}

void wait_a_moment() { usleep(BUSY_POLL_US); }

const PrinterHost real_host = {destination_status, destination_send, wait_a_moment, destination_send_block};
const PrinterHost* host = &real_host;

// A busy printer (or a printer command still at work) is asked again after a
// moment; a signal or ESC meanwhile ends the run.
void pause_and_check_stop() {
  host->pause();
  host_check_stop();
}

void show_error_code(uint8_t code) {
  char text[32];
  std::snprintf(text, sizeof text, "Error Code %2.2x", code);
  ErrorCheck(text, text);
}

// Polls the printer, showing each fault and waiting for a key, until it is
// ready.
void wait_until_ready() {
  for (;;) {
    uint8_t status = host->status();
    switch (status) {
      case PRINTER_BUSY:
      case 0x50:
      case 0xD0:
        pause_and_check_stop();
        break;
      case PRINTER_OFF_LINE:
        SystemErrorCheck(2);
        break;
      case PRINTER_POWER_OFF:
        SystemErrorCheck(1);
        break;
      case PRINTER_NO_PAPER:
        SystemErrorCheck(3);
        break;
      case PRINTER_READY:
        return;
      default:
        SystemErrorCheck(0);
        show_error_code(status);
        break;
    }
  }
}

}  // namespace

void set_printer_host(const PrinterHost* test_host) { host = test_host == nullptr ? &real_host : test_host; }

void printer_int_v(uint8_t byte) {
  for (;;) {
    wait_until_ready();
    if ((host->send(byte) & 0x90) != 0) return;
  }
}

void printer_int_at(uint8_t byte) { printer_int_v(byte); }

void printer_int_98(uint8_t byte) {
  for (;;) {
    uint8_t status = host->status();
    if (status == PRINTER_BUSY) {
      pause_and_check_stop();
      continue;
    }
    // The PC-98 BIOS answers bit 0 for an accepted byte.
    uint8_t answer = status == PRINTER_READY && (host->send(byte) & 0x90) != 0 ? 0x01 : uint8_t(status & 0xFE);
    if ((answer & 0x01) != 0) return;
    SystemErrorCheck(0);
    show_error_code(answer);
  }
}

namespace {

bool is_printer_port(void (*byte_output)(uint8_t)) {
  return byte_output == printer_int_v || byte_output == printer_int_at || byte_output == printer_int_98;
}

// The readiness check of a block: the DOS/V and PC/AT outputs wait until the
// printer is ready (showing its faults); the PC-98 output goes on only when
// it is ready at once and otherwise leaves the byte to printer_int_98.
bool ready_for_block() {
  if (qcommon.printer_int != printer_int_98) {
    wait_until_ready();
    return true;
  }
  return host->status() == PRINTER_READY;
}

// Sends the bytes until one is refused; how many were accepted.
size_t send_while_accepted(const uint8_t* bytes, size_t count) {
  if (host->send_block != nullptr) return host->send_block(bytes, count);
  size_t sent = 0;
  while (sent < count && (host->send(bytes[sent]) & 0x90) != 0) ++sent;
  return sent;
}

}  // namespace

void printer_send_block(const uint8_t* bytes, size_t count) {
  void (*byte_output)(uint8_t) = qcommon.printer_int;
  if (byte_output == nullptr) return;
  if (!is_printer_port(byte_output)) {
    for (size_t i = 0; i < count; ++i) byte_output(bytes[i]);
    return;
  }
  size_t done = 0;
  while (done < count) {
    if (ready_for_block()) done += send_while_accepted(bytes + done, count - done);
    // A byte refused, or a printer not ready at once: the byte output's own
    // waiting, messages and retries take that byte.
    if (done < count) byte_output(bytes[done++]);
  }
}

size_t printer_port_held() { return destination.buffer.size(); }

void printer_port_flush() {
  if (host != &real_host || destination.fd < 0 || destination.buffer.empty()) return;
  destination.flush_wanted = true;
  if (qcommon.printer_int != printer_int_98) {
    wait_until_ready();
    return;
  }
  // The PC-98 output reports every fault as an error code.
  for (uint8_t status; (status = host->status()) != PRINTER_READY;) {
    if (status == PRINTER_BUSY) {
      pause_and_check_stop();
      continue;
    }
    SystemErrorCheck(0);
    show_error_code(uint8_t(status & 0xFE));
  }
}

void printer_port_finish() {
  printer_port_flush();
  if (host != &real_host || destination.fd < 0) return;
  if (destination.file.stream != nullptr) {
    destination.fd = -1;
    if (!outfile_commit(&destination.file)) qexit_status("\nMaybe DISK FULL\n", 1);
    return;
  }
  close(destination.fd);
  destination.fd = -1;
  // The command finishes its work (a spooler takes the job) before the run
  // ends, unless the user stops the run meanwhile.
  while (destination.command >= 0 && !command_ended_within(0)) pause_and_check_stop();
  destination.command = -1;
  report_failed_command();
}

void printer_port_close() {
  if (destination.file.stream != nullptr) {
    // A file the run did not complete is not left looking complete.
    outfile_discard(&destination.file);
  } else if (destination.fd >= 0) {
    for (int tries = 0; !destination.buffer.empty() && tries < COMMAND_GRACE_POLLS; ++tries) {
      if (flush_buffer() != PRINTER_BUSY) break;
      usleep(BUSY_POLL_US);
    }
    if (!destination.buffer.empty()) console_error("korvane: the printer did not take the last bytes\n");
    close(destination.fd);
  }
  if (destination.command >= 0) end_command();
  destination = Destination{};
}

void printer_port_claim() {
  const std::string name = destination_name();
  if (name[0] != '|') claim_output(name.c_str());
}
