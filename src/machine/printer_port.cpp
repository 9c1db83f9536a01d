#include "machine/printer_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/qcommon.h"
#include "run/errors.h"
#include "run/options.h"
#include "util/console.h"

namespace {

constexpr size_t BUFFER_SIZE = 1 << 16;

// The real destination: bytes gathered in blocks, written when the block is
// full or a form feed ends a page.
struct Destination {
  int fd = -1;
  FILE* pipe = nullptr;
  bool failed_open = false;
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

bool open_destination() {
  if (destination.fd >= 0) return true;
  std::string name = destination_name();
  if (name[0] == '|') {
    // The user's own command, run by the shell as given.
    std::signal(SIGPIPE, SIG_IGN);
    destination.pipe = popen(name.c_str() + 1, "w");
    if (destination.pipe == nullptr) return false;
    destination.fd = fileno(destination.pipe);
  } else {
    destination.fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0644);
    if (destination.fd < 0) return false;
  }
  destination.buffer.reserve(BUFFER_SIZE);
  return true;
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

// Writes the buffered bytes; the printer state that results.
uint8_t flush_buffer() {
  while (!destination.buffer.empty()) {
    ssize_t n = write(destination.fd, destination.buffer.data(), destination.buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return state_of_error(errno);
    }
    destination.buffer.erase(0, size_t(n));
  }
  destination.flush_wanted = false;
  return PRINTER_READY;
}

uint8_t destination_status() {
  if (!open_destination()) return PRINTER_POWER_OFF;
  if (destination.buffer.size() >= BUFFER_SIZE || destination.flush_wanted) return flush_buffer();
  return PRINTER_READY;
}

uint8_t destination_send(uint8_t byte) {
  destination.buffer.push_back(char(byte));
  if (byte == 0x0C) destination.flush_wanted = true;
  return PRINTER_READY;
}

void wait_a_moment() { usleep(10000); }

const PrinterHost real_host = {destination_status, destination_send, wait_a_moment};
const PrinterHost* host = &real_host;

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
        host->pause();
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
      host->pause();
      continue;
    }
    // The PC-98 BIOS answers bit 0 for an accepted byte.
    uint8_t answer = status == PRINTER_READY && (host->send(byte) & 0x90) != 0 ? 0x01 : uint8_t(status & 0xFE);
    if ((answer & 0x01) != 0) return;
    SystemErrorCheck(0);
    show_error_code(answer);
  }
}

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
      host->pause();
      continue;
    }
    SystemErrorCheck(0);
    show_error_code(uint8_t(status & 0xFE));
  }
}

void printer_port_close() {
  if (destination.fd < 0) return;
  for (int tries = 0; !destination.buffer.empty() && tries < 500; ++tries)
    if (flush_buffer() != PRINTER_BUSY) break;
  if (!destination.buffer.empty()) console_error("korvane: the printer did not take the last bytes\n");
  if (destination.pipe != nullptr) pclose(destination.pipe);
  else close(destination.fd);
  destination = Destination{};
}
