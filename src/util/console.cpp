#include "util/console.h"

#include <cstdio>
#include <string>

#include "util/sjis.h"

namespace {
ConsoleSink console_sink = nullptr;
}

void set_console_sink(ConsoleSink sink) { console_sink = sink; }

void console_write(std::string_view sjis_text) {
  if (console_sink != nullptr) {
    console_sink(sjis_text);
    return;
  }
  std::string text = sjis_to_locale(sjis_text);
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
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
  std::string text = sjis_to_locale(sjis_text);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}
