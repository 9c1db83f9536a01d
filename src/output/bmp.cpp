#include "output/bmp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "image/image.h"
#include "output/choices.h"
#include "output/printer.h"
#include "run/exit.h"
#include "run/options.h"
#include "run/outfile.h"
#include "run/workfiles.h"
#include "ui/twindow.h"
#include "util/endian.h"
#include "util/fileio.h"

namespace {

constexpr int BMP_HEADER_SIZE = 62;

int16_t file_number = 1;

void write_bmp_header(FILE* stream, int32_t padded_width, int32_t height) {
  uint8_t header[BMP_HEADER_SIZE] = {};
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
  std::fwrite(header, sizeof header, 1, stream);
}

// Writes the rows of the work file's image bottom row first, inverted, each
// padded with zero bytes to a multiple of 32 dots. The rows are read in one
// block; rows missing from a short file stay blank. False on a failed write.
bool convert_rows(FILE* work, FILE* bmp, int32_t width, int32_t height, int32_t padded_width) {
  const size_t bytes = size_t(width / 8);
  std::vector<uint8_t> image(bytes * size_t(height), 0);
  if (CheckAndSeek(work, IH_HEADER_SIZE) == 0 && !image.empty()) std::fread(image.data(), 1, image.size(), work);
  std::vector<uint8_t> row(size_t(padded_width / 8));
  for (int32_t i = 0; i < height; ++i) {
    std::fill(row.begin(), row.end(), 0);
    const uint8_t* source = image.data() + size_t(height - 1 - i) * bytes;
    for (size_t b = 0; b < bytes; ++b) row[b] = uint8_t(~source[b]);
    if (std::fwrite(row.data(), row.size(), 1, bmp) != 1) return false;
  }
  return true;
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
  TextWindow* window = OpenTW(255, 255, 20, 3);
  if (window != nullptr) PutTWf(window, 2, 1, 0x0F, "Creating %s", name.c_str());
  write_imagefile(name.c_str());
  if (window != nullptr) {
    PutTWf(window, 2, 1, 0x0F, "Created %s ", name.c_str());
    CloseTW(window);
  }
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
  FILE* work = std::fopen(imagetmp, "rb");
  if (work != nullptr) {
    uint8_t encoded[IH_HEADER_SIZE] = {};
    sread(work, 0, encoded, IH_HEADER_SIZE);
    ImageHandle header{};
    decode_ih_header(encoded, &header);
    const int32_t width = header.width < 0 ? 0 : header.width;
    const int32_t height = header.height < 0 ? 0 : header.height;
    const int32_t padded_width = (width + 31) & ~31;
    // Written under a temporary name: a file that is there is complete.
    OutFile bmp;
    if (!outfile_open(&bmp, path)) {
      // A score that cannot be written must not end as if it had been.
      std::fclose(work);
      end_unwritten(path, errno);
    }
    write_bmp_header(bmp.stream, padded_width, height);
    bool written = convert_rows(work, bmp.stream, width, height, padded_width);
    std::fclose(work);
    if (!written) {
      outfile_discard(&bmp);
      qexit_status("\nMaybe DISK FULL\n", 1);
    }
    if (!outfile_commit(&bmp)) end_unwritten(path, errno);
  }
  std::remove(imagetmp);
}
