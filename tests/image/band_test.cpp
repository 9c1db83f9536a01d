/*
 * Checks the band, the movable part of the system image that drawing works on, from its placement
 * to the printed slices and the BMP file. A test usually sizes the image with start_system, asks
 * for a rectangle with midi_check_ih, draws relative to the band's origin and writes back with
 * finish_system. The image bytes, the recorded slices or the file are then compared with values
 * worked out by hand. The captured console text and the slices are globals, because the hooks are
 * plain functions, and SetUp empties them for each test.
 */
#include "image/band.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "image/glyphs.h"
#include "image/loadih.h"
#include "machine/qcommon.h"
#include "output/bmp.h"
#include "output/printer.h"
#include "support/fixture.h"
#include "support/work_count.h"
#include "util/console.h"
#include "util/endian.h"
#include "util/fileio.h"

namespace {

std::string console_text;
void capture_console(std::string_view text) { console_text.append(text); }

// What the printer hook saw at one call, copied because the band changes between calls.
struct Slice {
  int16_t x_origin, y_origin, width, height;
  uint8_t first_byte;
};
std::vector<Slice> slices;
int16_t record_slice(ImageHandle* band) {
  slices.push_back({band->x_origin, band->y_origin, band->width, band->height, band->data[0]});
  return 0;
}

struct Window {
  int16_t x_origin, y_origin, width, height;
  bool operator==(const Window&) const = default;
};
// Lets a failed comparison print the windows in readable form.
std::ostream& operator<<(std::ostream& out, const Window& w) {
  return out << "origin (" << w.x_origin << "," << w.y_origin << ") size " << w.width << "x" << w.height;
}

class BandTest : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    dir = make_temp_dir();
    // 65,520 dots are 8,190 bytes a row, and 8 rows make the 65,520 bytes that bound every band
    // below.
    gSystem->PageImage = alloc_ih(65520, 8);
    ASSERT_NE(gSystem->PageImage, nullptr);
    console_text.clear();
    slices.clear();
  }
  void TearDown() override {
    // The sink is removed before the base class cleans up, so later output does not land in
    // console_text.
    set_console_sink(nullptr);
    SongTest::TearDown();
  }

  ImageHandle* area() { return gSystem->PageImage; }
  Window window() { return {area()->x_origin, area()->y_origin, area()->width, area()->height}; }

  // A blank system image of the given size, ready for drawing.
  void start_system(int16_t width, int16_t height) {
    gSystem->PageWidth = width;
    gSystem->DanHeight = height;
    // The page width and the system height must be set before this call, which sizes the image by
    // them.
    clear_imagefile();
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_NE(system_image().rows, nullptr);
  }
  void finish_system() { MIDI_WriteImage(area()); }
  // Byte b of row y of the system image.
  uint8_t image_byte(int32_t y, int32_t b) {
    const SystemImage image = system_image();
    return image.rows[size_t(y) * size_t(image.bytes_per_row) + size_t(b)];
  }

  // A font image with only glyph 0, the solid patch at (224, 0), 8 x 5.
  void make_solid_patch_font() {
    font_ih = alloc_ih(576, 8);
    // Dot 224 is byte 28 of a row, and 576 dots make 72 bytes a row.
    for (int row = 0; row < 5; ++row) font_ih->data[row * 72 + 28] = 0xFF;
  }

  std::string dir;
};

}  // namespace

TEST_F(BandTest, BlankSystemImageOfTheSystemSize) {
  gSystem->PageWidth = 2880;
  gSystem->PageHeight = 3600;
  gSystem->DanHeight = 3000;
  MIDI_CheckDiskSpace(16 + 3000 * 360);
  EXPECT_EQ(clear_imagefile(), 0);
  SystemImage image = system_image();
  ASSERT_NE(image.rows, nullptr);
  EXPECT_EQ(image.width, 2880);
  EXPECT_EQ(image.height, 3000);
  EXPECT_EQ(image.bytes_per_row, 360);
  EXPECT_EQ(std::count(image.rows, image.rows + 3000 * 360, 0), 3000 * 360);
  // The area is left as one blank row at the top of the image.
  EXPECT_EQ(window(), (Window{0, 0, 2880, 1}));
  EXPECT_EQ(area()->data[0], 0);
}

TEST_F(BandTest, NextSystemStartsBlankWhereTheLastWasDrawn) {
  // Ink written back anywhere a band reaches, also below the system's
  // height, is gone in the next system.
  start_system(2880, 300);
  for (int16_t y : {0, 299, 3599}) {
    // Row 3599 lies far below the 300 rows of this system, yet the band can reach it.
    midi_check_ih(area(), 2000, y, 2000, y);
    ih_ink(area(), 2000 - area()->x_origin, y - area()->y_origin);
  }
  finish_system();
  // Dot 2000 is the first dot of byte 250, hence the top bit.
  EXPECT_EQ(image_byte(299, 250), 0x80);
  // The second system is tall enough to include row 3599, so the count would find leftover ink
  // there.
  start_system(2880, 3600);
  const SystemImage image = system_image();
  EXPECT_EQ(std::count(image.rows, image.rows + 3600 * 360, 0), 3600 * 360);
}

TEST_F(BandTest, PageWithoutWholeBytesHasNoSystemImage) {
  // 7 dots hold no whole byte. Clearing still reports success, but there are no rows.
  gSystem->PageWidth = 7;
  gSystem->DanHeight = 10;
  EXPECT_EQ(clear_imagefile(), 0);
  EXPECT_EQ(system_image().rows, nullptr);
}

TEST_F(BandTest, ShortRequestGetsTallCentredBand) {
  start_system(2880, 3000);
  // The left edge falls from 100 to the byte boundary 96, and the top is 1000 - 149 = 851.
  midi_check_ih(area(), 100, 1000, 100, 1000);
  // 300 rows centred on row 1000, widened to 8 x floor(65 520 / 300) dots.
  EXPECT_EQ(window(), (Window{96, 851, 1744, 300}));
  // One byte more per row would need 219 x 300 = 65,700 bytes, above the 65,520 available.
  EXPECT_EQ(218 * 300, 65400);
}

TEST_F(BandTest, FullWidthRequestGetsWholeRowsThatFit) {
  start_system(2880, 3000);
  midi_check_ih(area(), 0, 1000, 2879, 1000);
  // 65,520 / 360 = 182 rows, and the top is 1000 - 90 = 910.
  EXPECT_EQ(window(), (Window{0, 910, 2880, 182}));
}

TEST_F(BandTest, BandKeptInsideThePage) {
  start_system(2880, 3000);
  // The page height, not the system height of 3,000, limits how far down the band may go: 3600 -
  // 300 = 3300. Across, 2880 - 1744 = 1136.
  gSystem->PageHeight = 3600;
  midi_check_ih(area(), 2870, 3590, 2875, 3595);
  // Shifted left to fit the 1 744-dot width and up to end at the page height.
  EXPECT_EQ(window(), (Window{1136, 3300, 1744, 300}));
}

TEST_F(BandTest, BandDrawsStraightIntoTheSystemImage) {
  start_system(2880, 3000);
  midi_check_ih(area(), 100, 1000, 100, 1000);
  const Window first = window();
  const uint8_t* rows = area()->data;
  // The band's rows are the system image's: 360 bytes apart, and a mark in
  // the band is at once in the image.
  EXPECT_EQ(ih_stride(area()), 360);
  *cptr_to_ih(area(), 40, 10) = 0x5A;
  // Column 40 of a band that starts at dot 96 is dot 136 of the image, byte 17.
  EXPECT_EQ(image_byte(851 + 10, (96 + 40) / 8), 0x5A);
  // A request inside the band keeps it as it is.
  midi_check_ih(area(), 200, 900, 300, 1100);
  EXPECT_EQ(window(), first);
  EXPECT_EQ(area()->data, rows);
  // Written back, the image area holds the band's rows, one after another.
  MIDI_WriteImage(area());
  // The rows are now packed at the band's own width, 1744 / 8 = 218 bytes, instead of the image's
  // 360.
  EXPECT_EQ(ih_stride(area()), 218);
  EXPECT_EQ(area()->data[10 * 218 + 40 / 8], 0x5A);
  EXPECT_EQ(window(), first);
}

// A rectangle that reaches the band's last column or row stays in the band;
// one dot further and the band moves.
TEST_F(BandTest, RectangleOnTheBandsEdgeDoesNotMoveIt) {
  start_system(2880, 3000);
  midi_check_ih(area(), 100, 1000, 100, 1000);
  const Window band = window();
  // The case before the top needs a row above the band.
  ASSERT_GT(band.y_origin, 0);
  // The bounds are inclusive: 96 + 1744 - 1 = 1839 to the right and 851 + 300 - 1 = 1150 at the
  // bottom.
  const int16_t right = int16_t(band.x_origin + band.width - 1);
  const int16_t bottom = int16_t(band.y_origin + band.height - 1);
  struct Row {
    const char* what;
    int16_t x0, y0, x1, y1;
    uint64_t moves;
  };
  const Row rows[] = {
      {"the whole band", band.x_origin, band.y_origin, right, bottom, 0},
      {"a row past the bottom", band.x_origin, bottom, band.x_origin, int16_t(bottom + 1), 1},
      {"a row before the top", band.x_origin, int16_t(band.y_origin - 1), band.x_origin, band.y_origin, 1},
      {"a column past the right", right, bottom, int16_t(right + 1), bottom, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Away and back: the same request chooses the same band again.
    midi_check_ih(area(), 100, 2900, 100, 2900);
    // An earlier case may have moved the band, so each one starts again from the same place.
    midi_check_ih(area(), 100, 1000, 100, 1000);
    ASSERT_EQ(window(), band);
    EXPECT_EQ(band_moves_of([&] { midi_check_ih(area(), row.x0, row.y0, row.x1, row.y1); }), row.moves);
  }
  finish_system();
}

TEST_F(BandTest, BandIsWrittenBackAndReadAgain) {
  start_system(2880, 3000);
  midi_check_ih(area(), 100, 1000, 100, 1000);
  ih_ink(area(), 100 - area()->x_origin, 1000 - area()->y_origin);
  midi_check_ih(area(), 0, 2500, 10, 2500);
  // Dot 100 is 12 x 8 + 4, so it sits in byte 12 under the mask 0x80 >> 4 = 0x08.
  EXPECT_EQ(image_byte(1000, 12), 0x08);
  EXPECT_EQ(area()->y_origin, 2351);
  // Relative to the new band the row is 1000 - 2351 = -1351, and a dot outside the band must read
  // as blank.
  EXPECT_FALSE(ih_dot(area(), 100 - area()->x_origin, 1000 - area()->y_origin));
  midi_check_ih(area(), 100, 1000, 100, 1000);
  EXPECT_TRUE(ih_dot(area(), 100 - area()->x_origin, 1000 - area()->y_origin));
}

TEST_F(BandTest, TooLargeRequestIsRefused) {
  start_system(2880, 3000);
  set_console_sink(capture_console);
  // 200 rows of 360 bytes would take 72,000 bytes. The band must stay the single row that
  // start_system left.
  midi_check_ih(area(), 0, 0, 2879, 199);
  EXPECT_EQ(console_text, "**NG(0,0-2879,199)**");
  EXPECT_EQ(window(), (Window{0, 0, 2880, 1}));
}

TEST_F(BandTest, RefusedRectangleIsDrawnOnlyInsideTheBand) {
  make_solid_patch_font();
  start_system(2880, 300);
  set_console_sink(capture_console);
  draw_zoom_ih(area(), 0, 0, 2879, 199, 1, 0, 0, 0);
  finish_system();
  EXPECT_EQ(console_text, "**NG(0,0-2879,199)**");
  EXPECT_EQ(image_byte(0, 0), 0xFF);
  EXPECT_EQ(image_byte(0, 359), 0xFF);
  // The band still has one row, so the solid patch inks row 0 over its full width and nothing
  // below.
  EXPECT_EQ(image_byte(1, 0), 0x00);
}

TEST_F(BandTest, WideRequestGetsFewerRowsAndIsClipped) {
  make_solid_patch_font();
  start_system(2880, 300);
  // 359 x 182 bytes pass the check, but only 182 rows of 360 bytes fit.
  draw_zoom_ih(area(), 0, 0, 2879, 182, 1, 0, 0, 0);
  // 182 x 360 = 65,520 fills the area exactly, so the last of the 183 requested rows is dropped.
  EXPECT_EQ(window(), (Window{0, 0, 2880, 182}));
  finish_system();
  EXPECT_EQ(image_byte(181, 359), 0xFF);
  EXPECT_EQ(image_byte(182, 0), 0x00);
}

TEST_F(BandTest, TallRequestIsCutToTheArea) {
  make_solid_patch_font();
  start_system(2880, 400);
  // 218 x 300 bytes pass the check; 301 rows of 219 bytes would overrun the
  // area, so the band keeps the 299 rows that fit.
  draw_zoom_ih(area(), 0, 0, 1751, 300, 1, 0, 0, 0);
  EXPECT_EQ(window(), (Window{0, 0, 1752, 299}));
  // 219 x 299 = 65,481 fits, while a 300th row would bring it to 65,700.
  EXPECT_LE((area()->width / 8) * area()->height, IMAGE_AREA_BYTES);
  finish_system();
  // Byte 218 holds dots 1744 to 1751, the last ones requested.
  EXPECT_EQ(image_byte(298, 218), 0xFF);
  EXPECT_EQ(image_byte(298, 219), 0x00);
  EXPECT_EQ(image_byte(299, 0), 0x00);
}

TEST_F(BandTest, PrintScoreSlices) {
  qcommon.printer_ImageOut = record_slice;
  PrintType = 0;
  start_system(2880, 300);
  // The marks are y / 2 + 1, that is 1, 65, 129 and 150. The first three rows open a slice, so
  // their marks identify it, while row 299 lies inside the last slice.
  for (int32_t y : {0, 128, 256, 299}) {
    midi_check_ih(area(), 0, int16_t(y), 7, int16_t(y));
    *cptr_to_ih(area(), 0, int16_t(y - area()->y_origin)) = uint8_t(y / 2 + 1);
  }
  MIDI_WriteImage(area());
  MIDI_PrintScore(area());
  // 182 rows would fit the area, cut down to 128 as a multiple of 64; 300 rows then split into
  // 128, 128 and 44.
  ASSERT_EQ(slices.size(), 3u);
  EXPECT_EQ(slices[0].y_origin, 0);
  EXPECT_EQ(slices[0].height, 128);
  EXPECT_EQ(slices[0].width, 2880);
  EXPECT_EQ(slices[0].first_byte, 1);
  EXPECT_EQ(slices[1].y_origin, 128);
  EXPECT_EQ(slices[1].height, 128);
  EXPECT_EQ(slices[1].first_byte, 65);
  EXPECT_EQ(slices[2].y_origin, 256);
  EXPECT_EQ(slices[2].height, 44);
  EXPECT_EQ(slices[2].first_byte, 129);
  for (const Slice& s : slices) EXPECT_EQ(s.x_origin, 0);
  // Printing leaves the area at the image's top with no rows in it.
  EXPECT_EQ(window(), (Window{0, 0, 2880, 0}));
}

TEST_F(BandTest, SliceRowsAreAMultipleOf64) {
  qcommon.printer_ImageOut = record_slice;
  PrintType = 0;
  struct Row {
    int16_t width;
    int16_t rows;
  };
  // 5,760 dots are 720 bytes a row, so 91 rows fit and 64 are used. 2,306 dots hold 288 whole
  // bytes, so 227 fit and 192 are used.
  for (const Row& r : {Row{5760, 64}, Row{2306, 192}}) {
    slices.clear();
    start_system(r.width, 400);
    MIDI_PrintScore(area());
    ASSERT_FALSE(slices.empty());
    EXPECT_EQ(slices[0].height, r.rows) << r.width;
    // The last slice must end exactly at the image's height although 400 is not a multiple of
    // either slice height.
    EXPECT_EQ(slices.back().y_origin + slices.back().height, 400) << r.width;
  }
}

TEST_F(BandTest, BmpOfTheSystemBottomRowFirst) {
  start_system(2880, 10);
  // This band starts at (0, 0), so band and image coordinates agree in the marks below.
  midi_check_ih(area(), 0, 0, 2879, 9);
  ih_ink(area(), 0, 9);     // bottom row, first dot
  ih_ink(area(), 2879, 0);  // top row, last dot
  finish_system();
  const std::string bmp_path = dir + "/p01.bmp";
  write_imagefile(bmp_path.c_str());
  const std::string bytes = read_file(bmp_path);
  // 62 bytes of headers and palette plus 10 rows of 360 bytes.
  ASSERT_EQ(bytes.size(), 3662u);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(endian::read32le(p + 2), 3662u);
  EXPECT_EQ(endian::read32le(p + 6), 0u);
  // The pixels begin after the 14-byte file header, the 40-byte info header and two palette
  // entries of 4 bytes.
  EXPECT_EQ(endian::read32le(p + 10), 62u);
  EXPECT_EQ(endian::read32le(p + 14), 40u);
  EXPECT_EQ(endian::read32le(p + 18), 2880u);
  EXPECT_EQ(endian::read32le(p + 22), 10u);
  EXPECT_EQ(endian::read16le(p + 26), 1u);
  EXPECT_EQ(endian::read16le(p + 28), 1u);
  for (int at = 30; at < 54; ++at) EXPECT_EQ(p[at], 0) << at;
  // Colour 0 is black and colour 1 is white.
  EXPECT_EQ(endian::read32le(p + 54), 0x00000000u);
  EXPECT_EQ(endian::read32le(p + 58), 0x00FFFFFFu);
  // First stored row is the image's bottom row, inverted: ink is colour 0.
  EXPECT_EQ(p[62], 0x7F);
  EXPECT_EQ(p[62 + 359], 0xFF);
  const uint8_t* last = p + 62 + 9 * 360;
  EXPECT_EQ(last[0], 0xFF);
  // Dot 2879 is the lowest bit of the last byte, so the inverted 0x01 reads 0xFE.
  EXPECT_EQ(last[359], 0xFE);
}

TEST_F(BandTest, BmpRowsPaddedTo32Dots) {
  start_system(40, 2);
  midi_check_ih(area(), 0, 0, 39, 1);
  finish_system();
  const std::string bmp_path = dir + "/p02.bmp";
  write_imagefile(bmp_path.c_str());
  const std::string bytes = read_file(bmp_path);
  // 40 dots are 5 bytes, padded to 8 because BMP rows are a multiple of 4 bytes long.
  ASSERT_EQ(bytes.size(), 62u + 2 * 8);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  // The header gives the padded width, 8 bytes x 8 dots, not the 40 dots of the page.
  EXPECT_EQ(endian::read32le(p + 18), 64u);
  // The length is passed explicitly because the expected bytes contain zeros, which would
  // otherwise end the string.
  EXPECT_EQ(std::string(bytes, 62, 8), std::string("\xFF\xFF\xFF\xFF\xFF\0\0\0", 8));
}

TEST_F(BandTest, NoSystemImageWritesNoBmp) {
  reset_band_state();
  const std::string bmp_path = dir + "/p03.bmp";
  write_imagefile(bmp_path.c_str());
  // -1 means that the file cannot be opened: none was created.
  EXPECT_EQ(fsize(bmp_path.c_str()), -1);
}

TEST_F(BandTest, BmpLoadsBackAsTheSameImage) {
  start_system(2880, 40);
  midi_check_ih(area(), 0, 0, 2879, 39);
  const Window band = window();
  // A fixed seed gives the same pattern on every run, and the unsigned arithmetic wraps in a
  // defined way.
  uint32_t seed = 12345;
  for (int32_t i = 0; i < 40 * 360; ++i) {
    seed = seed * 1103515245u + 12345u;
    area()->data[i] = uint8_t(seed >> 16);
  }
  // The flat index works because the band spans the full 360-byte rows. The copy is taken before
  // finish_system, which changes where the area's rows are kept.
  const std::vector<uint8_t> drawn(area()->data, area()->data + 40 * 360);
  ASSERT_EQ(band, (Window{0, 0, 2880, 182}));
  finish_system();
  char bmp_path[PATH_CAPACITY];
  std::snprintf(bmp_path, sizeof bmp_path, "%s/p04.bmp", dir.c_str());
  write_imagefile(bmp_path);
  // load_ih is given the path buffer together with its size, hence the char array instead of a
  // std::string.
  ImageHandle* loaded = load_ih(bmp_path, sizeof bmp_path);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->magic, IH_MAGIC_MEMORY);
  EXPECT_EQ(loaded->width, 2880);
  EXPECT_EQ(loaded->height, 40);
  // 360 is a multiple of 4, so no padding is added and the bytes must match once inversion and row
  // order are undone.
  EXPECT_EQ(std::vector<uint8_t>(loaded->data, loaded->data + 40 * 360), drawn);
  free_ih(loaded);
}
