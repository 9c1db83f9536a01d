/*
 * Codes a 1-bit image as CCITT Group 4 by having libtiff write a one-strip TIFF into a byte vector
 * and then reading that strip back without decoding it. Both passes work on the same MemoryFile,
 * which the callbacks reach through libtiff's handle and whose position plays the part of a file
 * offset. The write pass has to finish first, since the read pass finds the strip's size in the
 * directory it left.
 */
#include "output/fax.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace {

// libtiff writes the coded strip into a TIFF file; this one lives in memory,
// and the strip is read back raw from it.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

MemoryFile* file_of(thandle_t handle) { return static_cast<MemoryFile*>(handle); }

tmsize_t read_memory(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile* file = file_of(handle);
  // A position at or past the end gives a count of 0, as at the end of a file; otherwise the read
  // is cut to the bytes left.
  size_t count = file->position >= file->bytes.size() ? 0 : std::min(size_t(size), file->bytes.size() - file->position);
  std::memcpy(buffer, file->bytes.data() + file->position, count);
  file->position += count;
  return tmsize_t(count);
}

tmsize_t write_memory(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile* file = file_of(handle);
  if (file->position + size_t(size) > file->bytes.size()) file->bytes.resize(file->position + size_t(size));
  std::memcpy(file->bytes.data() + file->position, buffer, size_t(size));
  file->position += size_t(size);
  return size;
}

toff_t seek_memory(thandle_t handle, toff_t offset, int whence) {
  MemoryFile* file = file_of(handle);
  if (whence == SEEK_CUR) offset += file->position;
  if (whence == SEEK_END) offset += file->bytes.size();
  file->position = size_t(offset);
  return offset;
}

int close_memory(thandle_t) { return 0; }
toff_t memory_size(thandle_t handle) { return file_of(handle)->bytes.size(); }
// Returning 0 says that no mapping is offered, so libtiff reads through read_memory instead.
int map_memory(thandle_t, void**, toff_t*) { return 0; }
void unmap_memory(thandle_t, void*, toff_t) {}

TIFF* open_memory(MemoryFile* file, const char* mode) {
  return TIFFClientOpen("group4", mode, file, read_memory, write_memory, seek_memory, close_memory, memory_size,
                        map_memory, unmap_memory);
}

bool write_strip(MemoryFile* file, const uint8_t* rows, int32_t width, int32_t height) {
  TIFF* tiff = open_memory(file, "w");
  if (tiff == nullptr) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // One strip holds all the rows, so strip 0 is the whole image for both passes.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
  bool written = TIFFWriteEncodedStrip(tiff, 0, const_cast<uint8_t*>(rows), tmsize_t(width / 8) * height) >= 0;
  TIFFClose(tiff);
  return written;
}

std::vector<uint8_t> read_strip(MemoryFile* file) {
  // The write pass left the position elsewhere, and libtiff reads the header from the current one.
  file->position = 0;
  TIFF* tiff = open_memory(file, "r");
  if (tiff == nullptr) return {};
  std::vector<uint8_t> code;
  uint64_t* sizes = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &sizes) == 1 && sizes != nullptr) {
    code.resize(size_t(sizes[0]));
    // A short read is emptied, so that the caller takes it as a failure and not as code.
    if (TIFFReadRawStrip(tiff, 0, code.data(), tmsize_t(code.size())) != tmsize_t(code.size())) code.clear();
  }
  TIFFClose(tiff);
  return code;
}

}  // namespace

std::vector<uint8_t> encode_group4(const uint8_t* rows, int32_t width, int32_t height) {
  // A failure is the caller's to report; libtiff's own messages would write
  // over the text screen.
  static const bool quiet = (TIFFSetErrorHandler(nullptr), TIFFSetWarningHandler(nullptr), true);
  (void)quiet;
  // Rows are counted as width / 8 bytes, so a width with bits left over is refused.
  if (width <= 0 || height <= 0 || width % 8 != 0) return {};
  MemoryFile file;
  if (!write_strip(&file, rows, width, height)) return {};
  return read_strip(&file);
}
