#include "output/compose.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "output/printer.h"
#include "print/attributes.h"
#include "run/exit.h"
#include "run/options.h"
#include "score/layout.h"
#include "song/store.h"
#include "util/sjis.h"

namespace {

using namespace text_attribute;

constexpr double DOTS_PER_POINT = 1 / POINTS_PER_DOT;
// The printer's line feeds count in 1/180 inch, two dots of the page image.
constexpr int32_t DOTS_PER_LINE_UNIT = 2;
// A line of plain text: 10 points in the printer's 1/6-inch line.
constexpr double TEXT_SIZE = 10 * DOTS_PER_POINT;
// Right-aligned and centred text keeps to the staff lines, which end this far
// before the right edge of the page image.
constexpr int32_t RIGHT_MARGIN = 15;
// Latin text in DejaVu Sans, Japanese text in the first Japanese font found.
constexpr const char* FONT_FAMILIES = "DejaVu Sans, IPAGothic, Noto Sans CJK JP";

struct TitleLine {
  uint32_t attributes;
  std::string text;  // UTF-8, without line ends
  int16_t height;    // page rows, as the printer's text model counts them
};

struct Composer {
  int16_t page_number = 0;
  uint32_t attributes = 0;
  std::vector<TitleLine> title;  // lines not drawn yet
};
Composer composer;

// The title block text in UTF-8 without the line ends and other control
// characters, which the printer acts on and a font cannot show.
std::string printable_utf8(const char* sjis) {
  std::string utf8 = sjis_to_utf8(sjis);
  utf8.erase(std::remove_if(utf8.begin(), utf8.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; }),
             utf8.end());
  return utf8;
}

// A layout of the text in the composer's fonts, size in dots. It is set for
// a device of one unit per dot whatever the context it is shown on, unhinted
// and with glyph positions not rounded, so that the PDF (drawn in points) and
// the PNG (in dots) set the same text alike.
PangoLayout* text_layout(const std::string& text, double size, bool underline) {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_context_set_round_glyph_positions(context, FALSE);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  PangoLayout* layout = pango_layout_new(context);
  g_object_unref(context);
  PangoFontDescription* font = pango_font_description_from_string(FONT_FAMILIES);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  if (underline) {
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);
  }
  pango_layout_set_text(layout, text.data(), int(text.size()));
  return layout;
}

// Shows the layout with its top left corner at (x, y), stretched by the scales.
void show_layout(cairo_t* cr, PangoLayout* layout, double x, double y, double x_scale, double y_scale) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, x_scale, y_scale);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, 0, 0);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

// Sets a title block line in its box of page rows top .. top + box_height as
// the printer would print it: double height and double width, underlined,
// centred or right-aligned. A line wider than the staves is narrowed to fit.
void draw_title_line(cairo_t* cr, const Sheet& sheet, const TitleLine& line, int32_t top, int32_t box_height) {
  double height_factor = (line.attributes & DOUBLE_HEIGHT) != 0 ? 2 : 1;
  double width_factor = (line.attributes & DOUBLE_WIDTH) != 0 ? 2 : 1;
  PangoLayout* layout = text_layout(line.text, TEXT_SIZE * height_factor, (line.attributes & UNDERLINE) != 0);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double x_scale = width_factor / height_factor;
  double width = double(logical.width) / PANGO_SCALE * x_scale;
  double height = double(logical.height) / PANGO_SCALE;
  double span = sheet.page_width - RIGHT_MARGIN;
  double fit = width > span ? span / width : 1.0;
  width *= fit;
  double x = (line.attributes & CENTRE) != 0 ? (span - width) / 2 : (line.attributes & RIGHT) != 0 ? span - width : 0;
  double y = top + (box_height - height * fit) / 2;
  show_layout(cr, layout, sheet.left + x, sheet.top + y, x_scale * fit, fit);
  g_object_unref(layout);
}

// The title block ends where the first system begins, as many page rows below
// PAGE_TOP as the printer's model counts for it; its lines take the room they
// take on paper at the printer's line pitch, upwards from there.
void draw_title_block(cairo_t* cr, const Sheet& sheet) {
  int32_t counted = 0;
  for (const TitleLine& line : composer.title) counted += line.height;
  int32_t top = std::max<int32_t>(0, PAGE_TOP + counted - DOTS_PER_LINE_UNIT * counted);
  for (const TitleLine& line : composer.title) {
    int32_t box_height = DOTS_PER_LINE_UNIT * line.height;
    if (!line.text.empty()) draw_title_line(cr, sheet, line, top, box_height);
    top += box_height;
  }
  composer.title.clear();
}

// The page number, centred below the page image in the sheet's foot margin.
void draw_page_number(cairo_t* cr, const Sheet& sheet) {
  if (composer.page_number < 2) return;
  PangoLayout* layout = text_layout(std::to_string(composer.page_number), TEXT_SIZE, false);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double width = double(logical.width) / PANGO_SCALE;
  double height = double(logical.height) / PANGO_SCALE;
  int32_t foot = sheet.top + sheet.page_height;
  show_layout(cr, layout, sheet.left + (sheet.page_width - width) / 2, foot + (sheet.height - foot - height) / 2, 1,
              1);
  g_object_unref(layout);
}

constexpr uint8_t reverse_bits(uint8_t byte) {
  uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit)
    if ((byte & (1 << bit)) != 0) reversed = uint8_t(reversed | (0x80 >> bit));
  return reversed;
}

constexpr std::array<uint8_t, 256> make_reversed_bytes() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[size_t(i)] = reverse_bits(uint8_t(i));
  return table;
}
constexpr std::array<uint8_t, 256> REVERSED_BYTES = make_reversed_bytes();

}  // namespace

Sheet sheet_for(const Paper& paper, int32_t page_width, int32_t page_height) {
  Sheet sheet{};
  sheet.width_points = paper.width;
  sheet.height_points = paper.height;
  sheet.width = int32_t(std::ceil(paper.width * DOTS_PER_POINT));
  sheet.height = int32_t(std::ceil(paper.height * DOTS_PER_POINT));
  sheet.page_width = page_width;
  sheet.page_height = page_height;
  sheet.left = int32_t(std::lround((paper.width * DOTS_PER_POINT - page_width) / 2));
  sheet.top = int32_t(std::lround((paper.height * DOTS_PER_POINT - page_height) / 2));
  return sheet;
}

Sheet run_sheet() {
  const Paper* paper = find_paper(run_options.paper.c_str());
  return sheet_for(paper != nullptr ? *paper : default_paper(), gSystem->PageWidth, gSystem->PageHeight);
}

void compose_begin_page(int16_t number) {
  composer.page_number = number;
  composer.title.clear();
}

void compose_text_attributes(uint32_t attributes) {
  composer.attributes = attributes;
  printer_text_attributes(attributes);
}

int16_t compose_text_line(const char* text) {
  int16_t height = printer_text_line(text);
  composer.title.push_back({composer.attributes, printable_utf8(text), height});
  return height;
}

bool compose_title_held() { return !composer.title.empty(); }

void compose_title_block(cairo_t* cr) { draw_title_block(cr, run_sheet()); }

void compose_end_page(cairo_t* cr) {
  const Sheet sheet = run_sheet();
  draw_title_block(cr, sheet);
  draw_page_number(cr, sheet);
}

void reset_page_composer() { composer = Composer{}; }

void release_page_fonts() { pango_cairo_font_map_set_default(nullptr); }

uint8_t cairo_a1_byte(uint8_t image_byte) {
  return std::endian::native == std::endian::little ? REVERSED_BYTES[image_byte] : image_byte;
}

SystemImage read_system_image() {
  SystemImage image = system_image();
  if (image.rows == nullptr) qexit("Cannot read the image of the staff system.\n");
  image.width = int16_t(image.bytes_per_row * 8);
  return image;
}

void fill_a1_surface(cairo_surface_t* surface, const SystemImage& image) {
  cairo_surface_flush(surface);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  if (pixels == nullptr) return;
  const size_t stride = size_t(cairo_image_surface_get_stride(surface));
  const size_t bytes = size_t(image.width / 8);
  for (size_t y = 0; y < size_t(image.height); ++y)
    for (size_t b = 0; b < bytes; ++b) pixels[y * stride + b] = cairo_a1_byte(image.rows[y * bytes + b]);
  cairo_surface_mark_dirty(surface);
}
