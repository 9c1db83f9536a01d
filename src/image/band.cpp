#include "image/band.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "run/exit.h"
#include "song/store.h"
#include "util/console.h"
#include "util/fileio.h"
#include "util/qalloc.h"
#include "util/workcount.h"

namespace {

constexpr int32_t LARGEST_REQUEST = 65535;
constexpr int32_t SHORT_BAND_ROWS = 300;

int32_t page_bytes_per_row() { return gSystem->PageWidth / 8; }

// The buffer of the system image: room for every row a band can reach (the
// page's height, or the system's when a system is taller), allocated once for
// the page and kept. Rows are blank except those a band may have drawn on
// since the buffer was last blanked, which lie in [written_top,
// written_bottom).
//
// A band that lies wholly in the buffer is not copied in and out: its data
// points at its window of the buffer, its stride is the buffer's row, and its
// own pixel block (the image area) waits in own_block until the band is
// written back or read by the outputs.
struct Buffer {
  uint8_t* rows = nullptr;
  int32_t bytes_per_row = 0;
  int32_t capacity = 0;  // rows
  int16_t width = 0;     // of the system started last, as clear_imagefile found it
  int16_t height = 0;
  bool ready = false;
  int32_t written_top = 0;
  int32_t written_bottom = 0;
  ImageHandle* lent_to = nullptr;
  uint8_t* own_block = nullptr;
};
Buffer buffer;

// The band that draws in the buffer gets its own pixel block back, with the
// rows of its window when with_rows is set.
void take_back(bool with_rows) {
  ImageHandle* band = buffer.lent_to;
  if (band == nullptr) return;
  const uint8_t* window = band->data;
  const size_t stride = size_t(ih_stride(band));
  band->data = buffer.own_block;
  band->stride = 0;
  buffer.lent_to = nullptr;
  buffer.own_block = nullptr;
  if (!with_rows) return;
  const size_t bytes = size_t(ih_bytes_per_row(band));
  for (int32_t r = 0; r < band->height; ++r)
    std::memcpy(band->data + size_t(r) * bytes, window + size_t(r) * stride, bytes);
}

void release_buffer() {
  take_back(false);
  if (buffer.rows != nullptr) qfree(buffer.rows);
  buffer = Buffer{};
}

// A buffer for the page and the system's height; false when memory is short.
bool fit_buffer(int32_t bytes_per_row, int32_t rows) {
  if (buffer.rows != nullptr && buffer.bytes_per_row == bytes_per_row && buffer.capacity >= rows) return true;
  release_buffer();
  if (bytes_per_row <= 0 || rows <= 0) return false;
  // Zero-filled by the allocator, so that rows never drawn on are never touched.
  buffer.rows = static_cast<uint8_t*>(qalloc(size_t(bytes_per_row) * size_t(rows)));
  if (buffer.rows == nullptr) return false;
  buffer.bytes_per_row = bytes_per_row;
  buffer.capacity = rows;
  return true;
}

void blank_written_rows() {
  if (buffer.written_bottom > buffer.written_top)
    std::memset(buffer.rows + size_t(buffer.written_top) * size_t(buffer.bytes_per_row), 0,
                size_t(buffer.written_bottom - buffer.written_top) * size_t(buffer.bytes_per_row));
  buffer.written_top = 0;
  buffer.written_bottom = 0;
}

void note_written_rows(int32_t top, int32_t bottom) {
  if (buffer.written_bottom <= buffer.written_top) {
    buffer.written_top = top;
    buffer.written_bottom = bottom;
    return;
  }
  buffer.written_top = std::min(buffer.written_top, top);
  buffer.written_bottom = std::max(buffer.written_bottom, bottom);
}

// The band's rows that the image area holds (all of them for every band made
// here; a foreign shape is cut so that the pixel block is never overrun).
int32_t band_rows_in_area(const ImageHandle* band) {
  const int32_t bytes = ih_bytes_per_row(band);
  if (bytes <= 0 || band->height <= 0) return 0;
  const int32_t fit = IMAGE_AREA_BYTES / bytes;
  return band->height < fit ? band->height : fit;
}

// Where the band's rows lie in the buffer: the band's rows first_row ..
// end_row - 1 exist there, and each row's copy is `bytes` long from byte
// `skip` of its buffer row (cut at the row's end for a foreign shape).
struct BandPlace {
  int32_t first_row;
  int32_t end_row;
  int32_t skip;
  int32_t bytes;
};

BandPlace place_of(const ImageHandle* band) {
  BandPlace place{0, 0, band->x_origin / 8, ih_bytes_per_row(band)};
  if (buffer.rows == nullptr || band->x_origin < 0 || place.skip >= buffer.bytes_per_row) return place;
  place.bytes = std::min(place.bytes, buffer.bytes_per_row - place.skip);
  place.first_row = std::max(0, -int32_t(band->y_origin));
  place.end_row = std::min(band_rows_in_area(band), buffer.capacity - band->y_origin);
  return place;
}

bool inside_band(const ImageHandle* band, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return x0 >= band->x_origin && x0 <= x1 && x1 < band->x_origin + band->width && y0 >= band->y_origin &&
         y0 <= y1 && y1 < band->y_origin + band->height;
}

void copy_from_buffer(ImageHandle* band) {
  // A row that lies outside the buffer keeps what the band held.
  const BandPlace place = place_of(band);
  const int32_t band_bytes = ih_bytes_per_row(band);
  for (int32_t r = place.first_row; r < place.end_row; ++r)
    std::memcpy(band->data + r * band_bytes,
                buffer.rows + size_t(band->y_origin + r) * size_t(buffer.bytes_per_row) + size_t(place.skip),
                size_t(place.bytes));
}

void copy_into_buffer(ImageHandle* band) {
  const BandPlace place = place_of(band);
  if (place.end_row <= place.first_row) return;
  const int32_t band_bytes = ih_bytes_per_row(band);
  for (int32_t r = place.first_row; r < place.end_row; ++r)
    std::memcpy(buffer.rows + size_t(band->y_origin + r) * size_t(buffer.bytes_per_row) + size_t(place.skip),
                band->data + r * band_bytes, size_t(place.bytes));
  note_written_rows(band->y_origin + place.first_row, band->y_origin + place.end_row);
}

// Lets the band draw straight in its window of the buffer when the whole
// window lies there; false otherwise.
bool lend_window(ImageHandle* band) {
  const BandPlace place = place_of(band);
  const int32_t rows = band_rows_in_area(band);
  if (rows <= 0 || band->height != rows || place.first_row != 0 || place.end_row != rows ||
      place.bytes != ih_bytes_per_row(band))
    return false;
  if (buffer.lent_to != band) {
    take_back(true);
    buffer.own_block = band->data;
    buffer.lent_to = band;
  }
  band->data = buffer.rows + size_t(band->y_origin) * size_t(buffer.bytes_per_row) + size_t(place.skip);
  band->stride = buffer.bytes_per_row;
  note_written_rows(band->y_origin, band->y_origin + rows);
  return true;
}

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
  char message[96];
  std::snprintf(message, sizeof message, "Disk full : requires %ld bytes free space", long(bytes));
  qexit_status(message, 1);
}

int16_t clear_imagefile() {
  take_back(false);
  buffer.ready = false;
  const int32_t bytes = page_bytes_per_row();
  const int16_t height = gSystem->DanHeight;
  // The system image takes no disk, but its BMP file takes as much.
  MIDI_CheckDiskSpace(uint32_t(height * bytes + IH_HEADER_SIZE));
  if (!fit_buffer(bytes, std::max<int32_t>(gSystem->PageHeight, height))) return 0;
  blank_written_rows();
  buffer.width = gSystem->PageWidth;
  buffer.height = height;
  buffer.ready = true;
  // The area becomes a band of one blank row at the top of the image.
  ImageHandle* area = gSystem->PageImage;
  if (area != nullptr) {
    set_ih(area, area->magic, gSystem->PageWidth, 1);
    std::fill(area->data, area->data + std::max(bytes, 0), 0);
  }
  return 0;
}

SystemImage system_image() {
  if (!buffer.ready) return SystemImage{nullptr, 0, 0, 0};
  return SystemImage{buffer.rows, buffer.bytes_per_row, buffer.width, buffer.height};
}

void MIDI_ReadImage(ImageHandle* band) {
  if (!buffer.ready) return;
  if (buffer.lent_to == band) take_back(false);
  copy_from_buffer(band);
}

void MIDI_WriteImage(ImageHandle* band) {
  if (!buffer.ready) return;
  // A band drawn in the buffer has its rows there already; they come back
  // into its own pixel block.
  if (buffer.lent_to == band)
    take_back(true);
  else
    copy_into_buffer(band);
}

int16_t midi_check_ih(ImageHandle* band, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  if (band == nullptr || page_bytes_per_row() <= 0) return 0;
  if (((int32_t(x1) - x0) >> 3) * (int32_t(y1) - y0) > LARGEST_REQUEST) {
    report_refused_request(x0, y0, x1, y1);
    return 0;
  }
  if (inside_band(band, x0, y0, x1, y1)) return 0;
  ++work_count.band_moves;
  if (buffer.ready && buffer.lent_to != band) copy_into_buffer(band);
  choose_band(band, x0, y0, x1, y1);
  if (!buffer.ready || lend_window(band)) return 0;
  if (buffer.lent_to == band) take_back(false);
  copy_from_buffer(band);
  return 0;
}

void reset_band_state() { release_buffer(); }
