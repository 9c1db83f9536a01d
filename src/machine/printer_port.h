// The printer byte output of each machine: one byte at a time (or a block of
// bytes at one readiness check) to the printer destination, waiting while it
// is busy (a signal or ESC ends the wait) and reporting faults until
// accepted. On this host the destination is --printer, else KORVANE_PRINTER,
// else the file korvane.prn: a path (device or file) or "|command" for a
// pipe. Its states reach the byte output through a PrinterHost, which tests
// replace.
#pragma once
#include <cstddef>
#include <cstdint>

// Printer states as the PC/AT printer BIOS reports them.
constexpr uint8_t PRINTER_READY = 0x90;
constexpr uint8_t PRINTER_BUSY = 0x10;
constexpr uint8_t PRINTER_OFF_LINE = 0x18;
constexpr uint8_t PRINTER_POWER_OFF = 0x30;
constexpr uint8_t PRINTER_NO_PAPER = 0x38;

struct PrinterHost {
  uint8_t (*status)();            // the printer's state now
  uint8_t (*send)(uint8_t byte);  // sends a byte; the state afterwards
  void (*pause)();                // waits before a busy printer is asked again
  // Sends bytes and returns how many were accepted; null: sent byte by byte.
  size_t (*send_block)(const uint8_t* bytes, size_t count);
};

void printer_int_v(uint8_t byte);
void printer_int_98(uint8_t byte);
void printer_int_at(uint8_t byte);

// Sends a block of bytes (a bit-image pass) through the installed byte output.
// For the printer ports of this host the printer's readiness is checked once
// for the block, not before every byte, and a byte 0x0C in it is data: only a
// form feed sent on its own ends a page. Any other byte output (the dummy of
// the BMP choices, a test's) takes the bytes one by one.
void printer_send_block(const uint8_t* bytes, size_t count);

// Replaces the destination by a host of a test (null: the real destination).
void set_printer_host(const PrinterHost* host);
// Writes what is still buffered, through the same fault messages as a byte
// (the normal end of a run, so that a printer that takes nothing is reported).
void printer_port_flush();
// The normal end of a run: flushes, puts a file destination in place (its
// bytes go under a temporary name until then) and waits for a command to end;
// a command that failed ends the run with an error naming it.
void printer_port_finish();
// Every end of the run: closes the destination. A file not finished is
// removed; a command has a moment to end, then it is ended.
void printer_port_close();
// Bytes the destination holds that are not written yet (tests).
size_t printer_port_held();
// Claims a file destination against a second run (at the output choice).
void printer_port_claim();
