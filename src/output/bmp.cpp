#include "output/bmp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/band.h"
#include "output/choices.h"
#include "output/printer.h"
#include "run/exit.h"
#include "run/options.h"
#include "run/outfile.h"
#include "run/progress.h"
#include "util/endian.h"
#include "util/fileio.h"

namespace {

constexpr int BMP_HEADER_SIZE = 62;
// The file is written in blocks of at least this many bytes.
constexpr size_t BLOCK_BYTES = 1 << 16;

int16_t file_number = 1;

void put_bmp_header(uint8_t* header, int32_t padded_width, int32_t height) {
  std::memset(header, 0, BMP_HEADER_SIZE);
  header[0] = 'B';
  header[1] = 'M';
  endian::write32le(header + 2, uint32_t(padded_width / 8 * height + BMP_HEADER_SIZE));
  endian::write32le(header + 10, BMP_HEADER_SIZE);
  endian::write32le(header + 14, 40);
  endian::write32le(header + 18, uint32_t(padded_width));
  endian::write32le(header + 22, uint32_t(height));
  endian::write16le(header + 26, 1);
  endian::write16le(header + 28, 1);
  // Palette entry 0 black (already zero), entry 1 white.
  header[58] = 0xFF;
  header[59] = 0xFF;
  header[60] = 0xFF;
}

// Row `row` of the image inverted (ink becomes colour 0, black), then zero
// bytes up to the padded row's end.
void put_bmp_row(uint8_t* out, const SystemImage& image, int32_t row, size_t padded_bytes) {
  const uint8_t* source = image.rows + size_t(row) * size_t(image.bytes_per_row);
  const size_t bytes = std::min(size_t(image.bytes_per_row), padded_bytes);
  size_t b = 0;
  // Eight bytes at a time: inverting bits does not depend on byte order.
  for (; b + 8 <= bytes; b += 8) {
    uint64_t word;
    std::memcpy(&word, source + b, 8);
    word = ~word;
    std::memcpy(out + b, &word, 8);
  }
  for (; b < bytes; ++b) out[b] = uint8_t(~source[b]);
  std::memset(out + bytes, 0, padded_bytes - bytes);
}

// Writes the header and the rows of the system image, bottom row first, in
// blocks of at least BLOCK_BYTES, one write each. False on a failed write.
bool write_bmp(FILE* bmp, const SystemImage& image) {
  const int32_t width = image.width < 0 ? 0 : image.width;
  const int32_t height = image.height < 0 ? 0 : image.height;
  const int32_t padded_width = (width + 31) & ~31;
  const size_t padded_bytes = size_t(padded_width / 8);
  const int32_t rows_per_block =
      padded_bytes == 0 ? 1 : int32_t(std::max<size_t>(1, (BLOCK_BYTES + padded_bytes - 1) / padded_bytes));
  std::vector<uint8_t> block(BMP_HEADER_SIZE + size_t(std::min(rows_per_block, std::max(height, 1))) * padded_bytes);
  put_bmp_header(block.data(), padded_width, height);
  size_t filled = BMP_HEADER_SIZE;
  for (int32_t i = 0; i < height; ++i) {
    put_bmp_row(block.data() + filled, image, height - 1 - i, padded_bytes);
    filled += padded_bytes;
    if (filled + padded_bytes > block.size() || i == height - 1) {
      if (std::fwrite(block.data(), filled, 1, bmp) != 1) return false;
      filled = 0;
    }
  }
  return filled == 0 || std::fwrite(block.data(), filled, 1, bmp) == 1;
}

// The ending of -o's path, or an empty string without -o.
std::string output_path_ending() {
  const std::string& path = run_options.output_path;
  return path.empty() ? "" : output_ending(find_output_choice_for_path(path), path);
}

// p01.bmp, p02.bmp, ... in the current directory; with -o PATH the stem of
// PATH numbered from 1 (song.bmp: song-1.bmp, song-2.bmp, ...).
std::string bmp_file_name(int16_t number) {
  const std::string ending = output_path_ending();
  if (!ending.empty()) return numbered_output_path(run_options.output_path, ending, std::to_string(number));
  char name[16];
  std::snprintf(name, sizeof name, "p%02d.bmp", number);
  return name;
}

// The name that stands for the whole set in its claim.
std::string bmp_set_name() {
  const std::string ending = output_path_ending();
  return ending.empty() ? "pNN.bmp" : numbered_output_path(run_options.output_path, ending, "N");
}

[[noreturn]] void end_unwritten(const std::string& path, int error) {
  if (error == ENOSPC || error == EFBIG || error == EDQUOT || error == EIO) qexit_status("\nMaybe DISK FULL\n", 1);
  static std::string message;
  message = "Cannot create " + path + "\n";
  qexit_status(message.c_str(), 1);
}

void write_bmp_file(int16_t) {
  const std::string name = bmp_file_name(file_number);
  file_number = int16_t(file_number + 1);
  report_file_begins(name.c_str());
  write_imagefile(name.c_str());
  report_file_ends(name.c_str());
}

// The set of BMP files is this run's until it ends.
void claim_bmp_files() {
  if (!claim_output(bmp_set_name().c_str())) end_unwritten(bmp_file_name(1), errno);
}

void no_page_start(int16_t) {}
void nothing_held() {}

}  // namespace

const PageSink bmp_page_sink = {claim_bmp_files, no_page_start,     printer_text_attributes, printer_text_line,
                                write_bmp_file,  printer_form_feed, nothing_held};

void reset_bmp_output_state() { file_number = 1; }

void write_imagefile(const char* path) {
  const SystemImage image = system_image();
  if (image.rows == nullptr) return;
  // Written under a temporary name: a file that is there is complete.
  OutFile bmp;
  // A score that cannot be written must not end as if it had been.
  if (!outfile_open(&bmp, path)) end_unwritten(path, errno);
  // The blocks are made here: the stream holds none of them back.
  std::setvbuf(bmp.stream, nullptr, _IONBF, 0);
  if (!write_bmp(bmp.stream, image)) {
    outfile_discard(&bmp);
    qexit_status("\nMaybe DISK FULL\n", 1);
  }
  if (!outfile_commit(&bmp)) end_unwritten(path, errno);
}
