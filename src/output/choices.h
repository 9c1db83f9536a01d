// The table of output choices: for each, its name on the command line, its
// line in the printer menu and in --help, the file endings that choose it
// through -o PATH, the PrintType it stores, the page it draws on, how the
// printer drivers are set, whether its page sink takes the system images and
// which sink it is, whether the printer menu shows it and the notation sink it
// adds. The option parser,
// --help, the printer menu and apply_output_choice all read it.
#pragma once
#include <cstdint>
#include <string>

#include "run/output.h"

enum class PrinterFamily : uint8_t { EscpStandard, EscpExtended, Pcpr };

struct OutputChoice {
  const char* name;          // --output=NAME
  const char* menu_line;     // its line in the printer menu and --help (Shift-JIS)
  const char* endings[2];    // endings of -o PATH that choose it (null: none)
  uint8_t print_type;        // the PrintType it stores
  int16_t page_width;        // page in dots
  int16_t page_height;
  PrinterFamily family;      // driver operations installed in qcommon
  bool discards_bytes;       // printer byte output replaced by PrinterIntDummy
  bool halves_image;         // each slice halved before it is printed
  bool takes_images;         // false: the systems are drawn without ink
  const PageSink* (*sink)();
  bool in_menu;                                // one of the printer menu's lines
  const NotationSink* (*notation_sink)();      // null for none
};

// The choices, the printer menu's lines first and in menu order, so that the
// index of a menu line is its menu result.
const OutputChoice* output_choices();
int16_t output_choice_count();
int16_t menu_choice_count();
// The choice of that name, or -1.
int16_t find_output_choice(const char* name);
// The first choice whose ending ends the path (letters in either case), or -1.
int16_t find_output_choice_for_path(const std::string& path);
// The ending of the choice that ends the path, or an empty string.
std::string output_ending(int16_t index, const std::string& path);
// The name of file `number` ("1" for the first; "N" stands for the set) of an
// output written to PATH: PATH's stem, "-", the number and the ending
// (song.bmp: song-1.bmp, ...).
std::string numbered_output_path(const std::string& path, const std::string& ending, const std::string& number);
// The first choice that stores this PrintType, or null.
const OutputChoice* choice_of_print_type(uint8_t print_type);
// Installs choice `index` (page size, drivers, page sink, notation sink);
// false for an index outside the table.
bool apply_output_choice(int16_t index);
