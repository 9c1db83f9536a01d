#include "image/band.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "run/exit.h"
#include "run/workfiles.h"
#include "song/store.h"
#include "ui/twindow.h"
#include "util/console.h"
#include "util/fileio.h"
#include "util/workcount.h"

FILE* fp_imgwork = nullptr;

namespace {

constexpr int32_t LARGEST_REQUEST = 65535;
constexpr int32_t SHORT_BAND_ROWS = 300;

int32_t page_bytes_per_row() { return gSystem->PageWidth / 8; }

// File offset of byte 0 of the band's row r.
int32_t band_row_offset(const ImageHandle* band, int32_t r) {
  return IH_HEADER_SIZE + page_bytes_per_row() * (band->y_origin + r) + band->x_origin / 8;
}

// The band's rows that the image area holds (all of them for every band made
// here; a foreign shape is cut so that the pixel block is never overrun).
int32_t band_rows_in_area(const ImageHandle* band) {
  const int32_t bytes = ih_bytes_per_row(band);
  if (bytes <= 0 || band->height <= 0) return 0;
  const int32_t fit = IMAGE_AREA_BYTES / bytes;
  return band->height < fit ? band->height : fit;
}

bool inside_band(const ImageHandle* band, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return x0 >= band->x_origin && x0 <= x1 && x1 < band->x_origin + band->width && y0 >= band->y_origin &&
         y0 <= y1 && y1 < band->y_origin + band->height;
}

// The whole page rows behind the band read last, so that the band can be read
// and written back with one file access each.
struct BandRows {
  int32_t y_origin = -1;
  int32_t rows = 0;
  std::vector<uint8_t> bytes;
};
BandRows band_rows;

void report_refused_request(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  char message[64];
  std::snprintf(message, sizeof message, "**NG(%d,%d-%d,%d)**", int(x0), int(y0), int(x1), int(y1));
  console_write(message);
}

// The window that holds the rectangle, as tall as asked (up to 300 rows for a
// short request, centred on it) and as wide as the area then allows.
void choose_band(ImageHandle* band, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t page_width = gSystem->PageWidth;
  const int32_t area = (IMAGE_AREA_BYTES / page_bytes_per_row()) * page_bytes_per_row();
  int32_t x_origin = x0 & ~7;
  int32_t width = ((x1 + 8) & ~7) - x_origin;
  int32_t y_origin = y0;
  int32_t height = y1 - y0 + 1;
  if (height < SHORT_BAND_ROWS) {
    int32_t rows = width / 8 > 0 ? area / (width / 8) : SHORT_BAND_ROWS;
    if (rows > SHORT_BAND_ROWS) rows = SHORT_BAND_ROWS;
    y_origin -= (rows - height) / 2;
    if (y_origin < 0) y_origin = 0;
    height = rows;
  }
  int32_t widest = 8 * (area / height);
  if (widest > page_width) widest = page_width;
  if (width < widest) width = widest;
  if (width > page_width) width = page_width;
  if (x_origin + width > page_width) x_origin = (page_width - width) & ~7;
  // A very wide request can ask for more rows than the area holds at this
  // width: the band is then shorter and drawing is clipped to it.
  if (width / 8 > 0 && height > area / (width / 8)) height = area / (width / 8);
  if (y_origin + height > gSystem->PageHeight) y_origin = gSystem->PageHeight - height;
  band->x_origin = int16_t(x_origin);
  band->y_origin = int16_t(y_origin);
  band->width = int16_t(width);
  band->height = int16_t(height);
}

}  // namespace

void MIDI_CheckDiskSpace(uint32_t bytes) {
  if (uint64_t(bytes) <= free_disk_space()) return;
  std::snprintf(tw_buf, sizeof tw_buf, "Disk full : requires %ld bytes free space", long(bytes));
  qexit_status(tw_buf, 1);
}

int16_t clear_imagefile() {
  std::remove(imagetmp);
  ImageHandle header{};
  set_ih(&header, IH_MAGIC_WORKFILE, gSystem->PageWidth, gSystem->DanHeight);
  const int32_t bytes = page_bytes_per_row();
  MIDI_CheckDiskSpace(uint32_t(header.height * bytes + IH_HEADER_SIZE));
  fp_imgwork = std::fopen(imagetmp, "w+b");
  if (fp_imgwork == nullptr) return 0;
  // The area becomes a band of one blank row at the top of the image.
  ImageHandle* area = gSystem->PageImage;
  if (area != nullptr) {
    set_ih(area, area->magic, gSystem->PageWidth, 1);
    std::fill(area->data, area->data + bytes, 0);
  }
  uint8_t encoded[IH_HEADER_SIZE];
  encode_ih_header(&header, encoded);
  swrite(fp_imgwork, 0, encoded, IH_HEADER_SIZE);
  // The rows follow the header one after another: written in sequence, the
  // stream gathers them into large writes.
  const std::vector<uint8_t> blank_row(size_t(bytes > 0 ? bytes : 0));
  for (int32_t y = 0; y < header.height; ++y)
    if (std::fwrite(blank_row.data(), blank_row.size(), 1, fp_imgwork) != 1) qexit_status("\nMaybe DISK FULL\n", 1);
  if (std::fflush(fp_imgwork) != 0) qexit_status("\nMaybe DISK FULL\n", 1);
  std::fclose(fp_imgwork);
  fp_imgwork = nullptr;
  return 0;
}

void MIDI_ReadImage(ImageHandle* band) {
  const int32_t bytes = ih_bytes_per_row(band);
  const int32_t rows = band_rows_in_area(band);
  if (rows <= 0 || fp_imgwork == nullptr) return;
  // The band's rows are read as whole page rows in one block; a row whose
  // bytes lie past the end of the file keeps what the band held.
  const int32_t page_row = page_bytes_per_row();
  const int32_t skip = band->x_origin / 8;
  band_rows.y_origin = band->y_origin;
  band_rows.rows = rows;
  band_rows.bytes.assign(size_t(rows) * size_t(page_row), 0);
  size_t got = 0;
  if (CheckAndSeek(fp_imgwork, band_row_offset(band, 0) - skip) == 0)
    got = std::fread(band_rows.bytes.data(), 1, band_rows.bytes.size(), fp_imgwork);
  for (int32_t r = 0; r < rows; ++r) {
    size_t start = size_t(r) * size_t(page_row) + size_t(skip);
    if (start + size_t(bytes) > got) break;
    std::copy_n(band_rows.bytes.data() + start, bytes, band->data + r * bytes);
  }
}

void MIDI_WriteImage(ImageHandle* band) {
  const int32_t bytes = ih_bytes_per_row(band);
  const int32_t rows = band_rows_in_area(band);
  if (rows <= 0 || fp_imgwork == nullptr) return;
  const int32_t page_row = page_bytes_per_row();
  const int32_t skip = band->x_origin / 8;
  const bool whole_rows = bytes == page_row && skip == 0;
  const bool rows_known = band_rows.y_origin == band->y_origin && band_rows.rows == rows;
  if (!whole_rows && !rows_known) {
    for (int32_t r = 0; r < rows; ++r)
      swrite(fp_imgwork, band_row_offset(band, r), band->data + r * bytes, uint32_t(bytes));
    return;
  }
  // The band goes back into the page rows it was read from, written at once.
  if (whole_rows) {
    band_rows.bytes.assign(band->data, band->data + size_t(rows) * size_t(bytes));
  } else {
    for (int32_t r = 0; r < rows; ++r)
      std::copy_n(band->data + r * bytes, bytes, band_rows.bytes.data() + size_t(r) * size_t(page_row) + size_t(skip));
  }
  band_rows.y_origin = band->y_origin;
  band_rows.rows = rows;
  swrite(fp_imgwork, band_row_offset(band, 0) - skip, band_rows.bytes.data(), uint32_t(band_rows.bytes.size()));
}

int16_t midi_check_ih(ImageHandle* band, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  if (band == nullptr || page_bytes_per_row() <= 0) return 0;
  if (((int32_t(x1) - x0) >> 3) * (int32_t(y1) - y0) > LARGEST_REQUEST) {
    report_refused_request(x0, y0, x1, y1);
    return 0;
  }
  if (inside_band(band, x0, y0, x1, y1)) return 0;
  ++work_count.band_moves;
  MIDI_WriteImage(band);
  choose_band(band, x0, y0, x1, y1);
  MIDI_ReadImage(band);
  return 0;
}
