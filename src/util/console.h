// The program's standard output. Text is Shift-JIS; it is converted to the
// locale's character set on its way out. While the machine layer holds the
// screen it installs a sink that writes the text into its virtual screen.
// Text that standard output does not take goes to standard error instead.
#pragma once
#include <string_view>

using ConsoleSink = void (*)(std::string_view sjis_text);

void console_write(std::string_view sjis_text);
void console_error(std::string_view sjis_text);
// Installs (or with null removes) the sink that takes standard output.
void set_console_sink(ConsoleSink sink);
