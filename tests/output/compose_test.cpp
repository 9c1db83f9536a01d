// The page composer and the PDF and PNG sinks in the process: the sheet
// geometry of each paper, the file names, the title block's heights in the
// printer's model, and system images with ink up to every edge, judged by
// tests/output/check_pages.py against BMP files of the same images.
#include "output/compose.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image.h"
#include "output/bmp.h"
#include "output/choices.h"
#include "output/names.h"
#include "output/pdf.h"
#include "output/png.h"
#include "run/options.h"
#include "run/outfile.h"
#include "run/workfiles.h"
#include "support/fixture.h"

namespace {

namespace fs = std::filesystem;

using Compose = SongTest;

// Rows of a test image, width / 8 bytes each, 1 = ink.
using Rows = std::vector<uint8_t>;

void write_work_image(int32_t width, int32_t height, const Rows& rows) {
  ImageHandle header{};
  header.magic = IH_MAGIC_WORKFILE;
  header.width = int16_t(width);
  header.height = int16_t(height);
  uint8_t encoded[IH_HEADER_SIZE] = {};
  encode_ih_header(&header, encoded);
  std::string bytes(reinterpret_cast<const char*>(encoded), IH_HEADER_SIZE);
  bytes.append(reinterpret_cast<const char*>(rows.data()), rows.size());
  write_file(imagetmp, bytes);
}

struct TestImage {
  int32_t height;
  Rows rows;
  int16_t page, page_y;  // where the page layout would place it
};

// Ink up to every edge: full first and last rows, both outer columns and
// dots scattered at random between them.
Rows edges_and_noise(int32_t width, int32_t height) {
  const int32_t bytes = width / 8;
  Rows rows(size_t(bytes * height), 0);
  std::srand(17);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t b = 0; b < bytes; ++b) {
      uint8_t& byte = rows[size_t(y * bytes + b)];
      if (y == 0 || y == height - 1) byte = 0xFF;
      else if (std::rand() % 3 == 0) byte = uint8_t(std::rand());
      if (b == 0) byte |= 0x80;
      if (b == bytes - 1) byte |= 0x01;
    }
  return rows;
}

// Alternate dots, shifted by one on every row: the most changes a row can have.
Rows checkerboard(int32_t width, int32_t height) {
  Rows rows(size_t(width / 8 * height));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t b = 0; b < width / 8; ++b) rows[size_t(y * (width / 8) + b)] = y % 2 == 0 ? 0xAA : 0x55;
  return rows;
}

std::string check_pages(const std::string& arguments) {
  std::string script = std::string(KORVANE_SOURCE_DIR) + "/tests/output/check_pages.py";
  std::string command = "/usr/bin/python3 '" + script + "' " + arguments + " 2>&1; echo \"status $?\"";
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  size_t n;
  while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  if (pipe != nullptr) pclose(pipe);
  return text == "status 0\n" ? "" : text;
}

// Plays the page layout's calls for the images to the sink: a title line,
// then the images at their places, a page break before page 2.
void play(const PageSink& sink, const std::vector<TestImage>& images) {
  int16_t page = 1;
  sink.begin_page(page);
  sink.text_attributes(0xB041);
  EXPECT_EQ(sink.text_line("Edges\r\n\r\n"), 60);
  sink.text_attributes(0x00010000);
  for (const TestImage& image : images) {
    if (image.page != page) {
      sink.end_page();
      page = image.page;
      sink.begin_page(page);
    }
    write_work_image(2880, image.height, image.rows);
    sink.system_image(image.page_y);
  }
  sink.end_page();
  sink.finish();
}

}  // namespace

TEST(Sheets, CentreThePageImageInWholeDots) {
  struct Row {
    const char* paper;
    int32_t width, height, left, top;
  } rows[] = {
      // 210 x 297 mm at 360 dpi: 2976.4 x 4209.4 dots; (2976.4 - 2880) / 2 = 48.2, (4209.4 - 3600) / 2 = 304.7.
      {"a4", 2977, 4210, 48, 305},
      // 8.5 x 11 inches: 3060 x 3960 dots.
      {"letter", 3060, 3960, 90, 180},
  };
  for (const Row& row : rows) {
    const Paper* paper = find_paper(row.paper);
    ASSERT_NE(paper, nullptr) << row.paper;
    Sheet sheet = sheet_for(*paper, 2880, 3600);
    EXPECT_EQ(sheet.width, row.width) << row.paper;
    EXPECT_EQ(sheet.height, row.height) << row.paper;
    EXPECT_EQ(sheet.left, row.left) << row.paper;
    EXPECT_EQ(sheet.top, row.top) << row.paper;
  }
  EXPECT_EQ(find_paper("A4"), nullptr);
  EXPECT_STREQ(paper_names(), "a4|letter");
}

TEST_F(Compose, FileNames) {
  struct Row {
    const char* midi;
    const char* output_path;
    const char* extension;
    const char* number;
    const char* name;
  } rows[] = {
      // After the MIDI file, without its folders, in the current directory.
      {"songs/night.mid", "", "pdf", "", "night.pdf"},
      {"songs/night.mid", "", "png", "3", "night-3.png"},
      {"night.MID", "", "pdf", "", "night.pdf"},
      {"v1.2/night", "", "pdf", "", "night.pdf"},
      {"a.b.mid", "", "png", "1", "a.b-1.png"},
      // The name that stands for the set of pages in its claim.
      {"songs/night.mid", "", "png", "N", "night-N.png"},
      // -o PATH as it is, or numbered before its ending.
      {"night.mid", "out/score.pdf", "pdf", "", "out/score.pdf"},
      {"night.mid", "out/Page.PNG", "png", "12", "out/Page-12.PNG"},
  };
  for (const Row& row : rows) {
    std::snprintf(gSystem->MidiFileName, sizeof gSystem->MidiFileName, "%s", row.midi);
    run_options.output_path = row.output_path;
    EXPECT_EQ(output_file_name(row.extension, row.number), row.name) << row.midi << " " << row.output_path;
  }
  run_options = RunOptions{};
}

TEST_F(Compose, TitleLinesTakeThePrinterHeights) {
  const std::string dir = make_temp_dir();
  for (const char* output : {"pdf", "png"}) {
    // Choosing the output claims its file: one of the scratch directory.
    run_options.output_path = dir + "/title." + output;
    apply_output_choice(find_output_choice(output));
    // A line feed of the printer's text mode is 30 rows; the title ends with two.
    compose_text_attributes(0xB041);
    EXPECT_EQ(compose_text_line("Title\r\n\r\n"), 60) << output;
    compose_text_attributes(0x0081);
    EXPECT_EQ(compose_text_line("Credit\r\n"), 30) << output;
    EXPECT_EQ(compose_text_line("no line end"), 0) << output;
    compose_text_attributes(0x00010000);
    reset_page_composer();
  }
  release_outputs();
  fs::remove_all(dir);
  run_options = RunOptions{};
  set_page_sink(nullptr);
}

// Images with ink at their edges, adjacent to each other and across a page
// break, on both papers: dot for dot in the PDF and the PNG pages.
TEST_F(Compose, SystemImagesAreCopiedDotForDot) {
  for (const char* paper : {"a4", "letter"}) {
    SCOPED_TRACE(paper);
    const std::string dir = make_temp_dir();
    std::snprintf(imagetmp, sizeof imagetmp, "%s/image.tmp", dir.c_str());
    run_options.paper = paper;
    // Page 1: 216 + 60 title rows, then 1700 + 1600 rows (up to 3576); the
    // third does not fit and opens page 2.
    const std::vector<TestImage> images = {
        {1700, edges_and_noise(2880, 1700), 1, 276},
        {1600, checkerboard(2880, 1600), 1, 1976},
        {800, Rows(360 * 800, 0xFF), 2, 216},
    };
    run_options.output_path = dir + "/edges.pdf";
    apply_output_choice(find_output_choice("pdf"));
    play(pdf_page_sink, images);
    run_options.output_path = dir + "/edges.png";
    apply_output_choice(find_output_choice("png"));
    play(png_page_sink, images);
    for (size_t i = 0; i < images.size(); ++i) {
      write_work_image(2880, images[i].height, images[i].rows);
      write_imagefile((dir + "/p0" + std::to_string(i + 1) + ".bmp").c_str());
    }
    EXPECT_EQ(check_pages("pdf '" + dir + "/edges.pdf' '" + dir + "' 60 " + paper), "");
    EXPECT_EQ(check_pages("png '" + dir + "/edges.pdf' '" + dir + "/edges' '" + dir + "' 60 " + paper), "");
    // The claims' lock files go at the end of the run.
    release_outputs();
    fs::remove_all(dir);
  }
  imagetmp[0] = '\0';
  run_options = RunOptions{};
  set_page_sink(nullptr);
}
