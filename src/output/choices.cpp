/*
 * One constant table drives both the lookups and the setup. A name, a path or a stored PrintType
 * is searched for from the top, so where rows share a value the earlier one wins. The resulting
 * index goes to apply_output_choice, which copies that row into PrintType, gSystem and qcommon,
 * sets the sinks and then starts the page sink. A failed index lookup gives -1, which
 * output_ending and apply_output_choice both turn down.
 */
#include "output/choices.h"

#include <strings.h>

#include <cstring>

#include "image/glyphs.h"
#include "machine/qcommon.h"
#include "output/bmp.h"
#include "output/module.h"
#include "output/printer.h"
#include "print/escp.h"
#include "song/store.h"
#include "util/sjis.h"

namespace {

using enum PrinterFamily;

// The sinks of each output; those of the module load it when they are asked for.
const PageSink* printer_pages() { return &printer_page_sink; }
const PageSink* bmp_pages() { return &bmp_page_sink; }
const PageSink* musicxml_pages() { return musicxml_module().pages; }
const PageSink* pdf_pages() { return page_module().pdf; }
const PageSink* png_pages() { return page_module().png; }
const NotationSink* musicxml_notation() { return musicxml_module().notation; }

// PrintType equals the row index except for bmp-a2, which sits at index 4 and stores 3. It also
// shares .bmp with the row before it, so only its name or its index selects it.
const OutputChoice CHOICES[] = {
    {"bj10v", "BJ10v,ESC/P24-J84,native 360dpi", {}, 0, 2880, 3600, EscpExtended, false, false, true,
     printer_pages, true, nullptr},
    {"bj10v-a2", "BJ10v,ESC/P24-J84,A2->A4 mode", {}, 1, 5760, 7200, EscpExtended, false, true, true,
     printer_pages, true, nullptr},
    {"escp180", "others,ESC/P24,180dpi", {}, 2, 2880, 3600, EscpStandard, false, true, true, printer_pages, true,
     nullptr},
    {"bmp", "Create file named P??.BMP", {".bmp"}, 3, 2880, 3600, EscpStandard, true, false, true, bmp_pages, true,
     nullptr},
    {"bmp-a2", "Create file named P??.BMP(A2)", {".bmp"}, 3, 5760, 7200, EscpStandard, true, false, true, bmp_pages,
     true, nullptr},
    {"pcpr", sj("PC-PR系(160dpi)のプリンタにA2->A4縮小モードで印刷する"), {}, 5, 2306, 3020, Pcpr, false, true,
     true, printer_pages, true, nullptr},
    // The systems are laid out and drawn on the BMP page, without their ink;
    // only the notation of each goes out.
    {"musicxml", "MusicXML", {".musicxml", ".xml"}, 6, 2880, 3600, EscpStandard, true, false, false,
     musicxml_pages, false, musicxml_notation},
    {"pdf", "PDF file of the score, 360dpi", {".pdf"}, 7, 2880, 3600, EscpStandard, true, false, true, pdf_pages,
     false, nullptr},
    {"png", "PNG file per page, 360dpi", {".png"}, 8, 2880, 3600, EscpStandard, true, false, true, png_pages,
     false, nullptr},
};

void install_drivers(PrinterFamily family) {
  if (family == Pcpr) {
    qcommon.printer_init = pcpr_init;
    qcommon.printer_out = pcpr_out;
    qcommon.printer_ImageOut = pcpr_ImageOut;
    // Leaving here keeps the ESC/P assignments below from overwriting the three operations just
    // set.
    return;
  }
  qcommon.printer_init = escp_init;
  qcommon.printer_out = escp_out;
  qcommon.printer_ImageOut = escp_ImageOut;
  if (family == EscpExtended) escp_Extened();
}

// True when the path ends with the ending (letters in either case) and has a
// file name before it.
bool ends_with(const std::string& path, const char* ending) {
  const size_t length = std::strlen(ending);
  // The size test also keeps the index from wrapping below zero. For "out/.bmp" the size is 8 and
  // the length 4, so path[3] is the slash and the path is refused.
  if (path.size() <= length || path[path.size() - length - 1] == '/') return false;
  return strcasecmp(path.c_str() + path.size() - length, ending) == 0;
}

}  // namespace

const OutputChoice* output_choices() { return CHOICES; }

int16_t output_choice_count() { return int16_t(sizeof CHOICES / sizeof CHOICES[0]); }

// Counting stops at the first row outside the menu, so a menu row added after musicxml would not
// be counted.
int16_t menu_choice_count() {
  int16_t count = 0;
  while (count < output_choice_count() && CHOICES[count].in_menu) ++count;
  return count;
}

int16_t find_output_choice(const char* name) {
  for (int16_t i = 0; i < output_choice_count(); ++i)
    if (std::strcmp(CHOICES[i].name, name) == 0) return i;
  return -1;
}

// The result keeps the path's own spelling: "song.BMP" gives ".BMP", not the table's ".bmp".
std::string output_ending(int16_t index, const std::string& path) {
  if (index < 0 || index >= output_choice_count()) return "";
  for (const char* ending : CHOICES[index].endings)
    if (ending != nullptr && ends_with(path, ending)) return path.substr(path.size() - std::strlen(ending));
  return "";
}

int16_t find_output_choice_for_path(const std::string& path) {
  for (int16_t i = 0; i < output_choice_count(); ++i)
    if (!output_ending(i, path).empty()) return i;
  return -1;
}

// The ending must be the tail of the path, as output_ending returns it, because only its length is
// used for the cut. "song.BMP" with ".BMP" and "2" gives "song-2.BMP".
std::string numbered_output_path(const std::string& path, const std::string& ending, const std::string& number) {
  return path.substr(0, path.size() - ending.size()) + "-" + number + ending;
}

const OutputChoice* choice_of_print_type(uint8_t print_type) {
  for (const OutputChoice& choice : CHOICES)
    if (choice.print_type == print_type) return &choice;
  return nullptr;
}

bool apply_output_choice(int16_t index) {
  // Tested before anything is stored, so a refused index leaves the current setup as it was.
  if (index < 0 || index >= output_choice_count()) return false;
  const OutputChoice& choice = CHOICES[index];
  PrintType = choice.print_type;
  gSystem->PageWidth = choice.page_width;
  gSystem->PageHeight = choice.page_height;
  install_drivers(choice.family);
  if (choice.discards_bytes) qcommon.printer_int = PrinterIntDummy;
  set_glyph_ink(choice.takes_images);
  const PageSink* sink = choice.sink();
  set_page_sink(sink);
  if (choice.notation_sink != nullptr) add_notation_sink(choice.notation_sink());
  // Started last, when the page size, drivers and sinks are in place; the BMP sink claims its file
  // names here and can end the run.
  sink->start();
  return true;
}
