// Text encodings. The program keeps its texts as Shift-JIS (code page 932)
// bytes; the source writes them as UTF-8 literals and converts them once with
// sj(). Text for the terminal is converted to the locale's character set.
#pragma once
#include <string>
#include <string_view>

// Shift-JIS form of a UTF-8 literal; converted on first use and kept for the
// run, so the pointer stays valid. The literal must have static storage.
const char* sj(const char* utf8_literal);

std::string utf8_to_sjis(std::string_view utf8);
std::string sjis_to_utf8(std::string_view sjis);
// True when the bytes are valid UTF-8 and hold at least one byte above 0x7F.
bool is_utf8_with_non_ascii(std::string_view bytes);
// Shift-JIS text in the character set of the locale (UTF-8 when it names none).
std::string sjis_to_locale(std::string_view sjis);
// True for the first byte of a Shift-JIS double-byte character.
inline bool is_sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
