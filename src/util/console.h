// The program's standard output and standard error. Text is Shift-JIS; it is
// converted to the locale's character set on its way out. While the machine
// layer holds the screen it installs a sink that writes standard output into
// its virtual screen, and while it draws on the terminal it holds standard
// error back, so that nothing changes on screen; the held text follows once
// the terminal is given back. Text that standard output does not take goes to
// standard error instead.
#pragma once
#include <string_view>

using ConsoleSink = void (*)(std::string_view sjis_text);

void console_write(std::string_view sjis_text);
void console_error(std::string_view sjis_text);
// Installs (or with null removes) the sink that takes standard output.
void set_console_sink(ConsoleSink sink);
// Holds standard error back (true) or writes what was held and lets it
// through again (false).
void hold_console_errors(bool hold);
