/*
 * Standard output goes to the sink or, without one, through the locale conversion to stdout, while
 * standard error is written at once or gathered in one string as long as it is held. The sink, the
 * hold flag and the held text are globals that every caller shares.
 */
#include "util/console.h"

#include <cstdio>
#include <string>

#include "util/sjis.h"

namespace {

ConsoleSink console_sink = nullptr;
bool errors_held = false;
std::string held_errors;

void write_error(std::string_view sjis_text) {
  std::string text = sjis_to_locale(sjis_text);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void set_console_sink(ConsoleSink sink) { console_sink = sink; }

void console_write(std::string_view sjis_text) {
  if (console_sink != nullptr) {
    console_sink(sjis_text);
    return;
  }
  std::string text = sjis_to_locale(sjis_text);
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // The flush stands first so that it runs even after a short write.
  written = std::fflush(stdout) == 0 && written;
  // A closed standard output (korvane ... | true) must not swallow the
  // message; standard error still shows it.
  if (!written) {
    std::clearerr(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

void console_error(std::string_view sjis_text) {
  if (errors_held)
    held_errors += sjis_text;
  else
    write_error(sjis_text);
}

void hold_console_errors(bool hold) {
  errors_held = hold;
  // Held text stays Shift-JIS until it is released and is then converted in one piece.
  if (hold || held_errors.empty()) return;
  write_error(held_errors);
  held_errors.clear();
}
