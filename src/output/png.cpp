#include "output/png.h"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <string>

#include "output/compose.h"
#include "output/names.h"
#include "run/outfile.h"

namespace {

// 360 dots per inch in the unit of the PNG's pHYs chunk.
constexpr png_uint_32 DOTS_PER_METRE = 14173;

struct PngPages {
  cairo_surface_t* sheet = nullptr;  // 1-bit, set bit = ink
  cairo_t* cr = nullptr;
  int16_t number = 0;
};
PngPages png;

// Writes the sheet as a 1-bit grey PNG (ink black) with its resolution; false
// when libpng reports a failure (a failed write among them).
bool write_png(FILE* stream, cairo_surface_t* sheet) {
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (writer == nullptr) return false;
  png_infop info = png_create_info_struct(writer);
  if (info == nullptr || setjmp(png_jmpbuf(writer)) != 0) {
    png_destroy_write_struct(&writer, &info);
    return false;
  }
  const int width = cairo_image_surface_get_width(sheet);
  const int height = cairo_image_surface_get_height(sheet);
  const int stride = cairo_image_surface_get_stride(sheet);
  const unsigned char* pixels = cairo_image_surface_get_data(sheet);
  png_init_io(writer, stream);
  png_set_IHDR(writer, info, png_uint_32(width), png_uint_32(height), 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(writer, info, DOTS_PER_METRE, DOTS_PER_METRE, PNG_RESOLUTION_METER);
  png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(writer, 1);
  png_write_info(writer, info);
  // cairo's set bits are ink, a grey PNG's zero bits are black; on a
  // little-endian machine cairo keeps the leftmost dot in the lowest bit.
  png_set_invert_mono(writer);
  if (std::endian::native == std::endian::little) png_set_packswap(writer);
  for (int y = 0; y < height; ++y) png_write_row(writer, pixels + size_t(y) * size_t(stride));
  png_write_end(writer, info);
  png_destroy_write_struct(&writer, &info);
  return true;
}

// ORs the image's dots into the sheet with its top left corner at (x, y); the
// sheet keeps cairo's 1-bit layout (see cairo_a1_byte).
void blit_image(const SystemImage& image, int32_t x, int32_t y) {
  cairo_surface_flush(png.sheet);
  unsigned char* pixels = cairo_image_surface_get_data(png.sheet);
  const int32_t stride = cairo_image_surface_get_stride(png.sheet);
  const int32_t sheet_height = cairo_image_surface_get_height(png.sheet);
  const int32_t bytes = image.width / 8;
  const int shift = x % 8;
  for (int32_t row = 0; row < image.height; ++row) {
    if (y + row < 0 || y + row >= sheet_height) continue;
    unsigned char* out = pixels + size_t(y + row) * size_t(stride);
    const uint8_t* in = image.rows + size_t(row) * size_t(bytes);
    for (int32_t b = 0; b < bytes; ++b) {
      const int32_t at = x / 8 + b;
      const unsigned dots = cairo_a1_byte(in[b]);
      // The dots of one image byte fall on two sheet bytes unless x is a
      // multiple of 8; "rightwards" is a left shift where the lowest bit is
      // the leftmost dot.
      const bool lowest_first = std::endian::native == std::endian::little;
      const unsigned first = lowest_first ? dots << shift : dots >> shift;
      const unsigned second = lowest_first ? dots >> (8 - shift) : dots << (8 - shift);
      if (at >= 0 && at < stride) out[at] = uint8_t(out[at] | first);
      if (shift != 0 && at + 1 >= 0 && at + 1 < stride) out[at + 1] = uint8_t(out[at + 1] | second);
    }
  }
  cairo_surface_mark_dirty(png.sheet);
}

// The set of pages is this run's from the choice on.
void claim_png_files() {
  if (!claim_output(output_file_name("png", "N").c_str()))
    end_run_for_file("Cannot create", output_file_name("png", "1"));
}

void begin_png_page(int16_t number) {
  if (png.sheet == nullptr) {
    const Sheet sheet = run_sheet();
    png.sheet = cairo_image_surface_create(CAIRO_FORMAT_A1, sheet.width, sheet.height);
    png.cr = cairo_create(png.sheet);
  }
  cairo_surface_flush(png.sheet);
  std::memset(cairo_image_surface_get_data(png.sheet), 0,
              size_t(cairo_image_surface_get_stride(png.sheet)) * size_t(cairo_image_surface_get_height(png.sheet)));
  cairo_surface_mark_dirty(png.sheet);
  png.number = number;
  compose_begin_page(number);
}

void png_system(int16_t page_y) {
  compose_title_block(png.cr);
  const Sheet sheet = run_sheet();
  blit_image(read_system_image(), sheet.left, sheet.top + page_y);
}

// A page is written, under a temporary name, and put in place as soon as it
// is complete.
void end_png_page() {
  compose_end_page(png.cr);
  cairo_surface_flush(png.sheet);
  const std::string name = output_file_name("png", std::to_string(png.number));
  OutFile page;
  if (!outfile_open(&page, name.c_str())) end_run_for_file("Cannot create", name);
  if (cairo_status(png.cr) != CAIRO_STATUS_SUCCESS || !write_png(page.stream, png.sheet)) {
    outfile_discard(&page);
    end_run_for_file("Cannot write", name);
  }
  if (!outfile_commit(&page)) end_run_for_file("Cannot write", name);
}

void release_sheet() {
  if (png.cr != nullptr) cairo_destroy(png.cr);
  if (png.sheet != nullptr) cairo_surface_destroy(png.sheet);
  png.cr = nullptr;
  png.sheet = nullptr;
}

void finish_png() { release_sheet(); }

}  // namespace

const PageSink png_page_sink = {claim_png_files, begin_png_page, compose_text_attributes, compose_text_line,
                                png_system,      end_png_page,   finish_png};

void reset_png_output() {
  release_sheet();
  png = PngPages{};
}
