// Broken font images beside the program: a font that cannot be read ends the
// run with its message before anything else; one that can be read, however
// damaged, still gives a score (with whatever ink it holds).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_checks.h"

namespace {

constexpr const char* FONT_ERROR = "Error in loading MIDIFONT.BMP\n";

// A BMP of the given depth, otherwise well formed.
std::string bmp_of_depth(int width, int height, int bits_per_pixel) {
  std::string bmp = blank_bmp(width, height);
  bmp[28] = char(bits_per_pixel);
  return bmp;
}

struct FontCase {
  const char* name;
  std::string font;
  bool readable;  // the run must write the score; else it ends with FONT_ERROR
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

std::vector<FontCase> font_cases() {
  const std::string font = blank_bmp(640, 800);
  std::string rle = font;
  rle[30] = 1;  // run-length compressed
  std::string negative_height = font;
  for (int i = 22; i < 26; ++i) negative_height[i] = char(0xFF);  // a top-down BMP
  return {
      {"Empty", "", false},
      {"CutInsideTheHeaders", font.substr(0, 40), false},
      {"CutAfterTheHeaders", font.substr(0, 62), true},
      {"CutInsideThePixels", font.substr(0, font.size() / 2), true},
      {"EightBitsPerDot", bmp_of_depth(64, 64, 8), false},
      {"RunLengthCompressed", rle, false},
      {"TopDown", negative_height, false},
      {"PngSignature", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), false},
      {"Text", "hello world, not an image\n", false},
      {"OneByOneDot", blank_bmp(1, 1), true},
      {"ShippedFontCutInHalf", font_image_for_tests().substr(0, font_image_for_tests().size() / 2), true},
      {"TooLargeForOneBlock", blank_bmp(4096, 4096), false},
  };
}

class BrokenFont : public testing::TestWithParam<FontCase> {};

TEST_P(BrokenFont, EndsWithTheFontMessageOrWritesTheScore) {
  const FontCase& c = GetParam();
  const std::string program = program_with_font(&c.font);
  Conversion run = checked_run(piece_with(melody_track()), nullptr, program);
  if (c.readable)
    expect_score(run);
  else
    expect_ending(run, FONT_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Images, BrokenFont, testing::ValuesIn(font_cases()),
                         [](const testing::TestParamInfo<FontCase>& info) { return info.param.name; });

TEST(BrokenFontFile, MissingEndsWithTheFontMessage) {
  const std::string program = program_with_font(nullptr);
  Conversion run = checked_run(piece_with(melody_track()), nullptr, program);
  expect_ending(run, FONT_ERROR);
}

TEST(BrokenFontFile, DirectoryInPlaceOfTheImage) {
  const std::string program = program_with_font(nullptr);
  mkdir((std::filesystem::path(program).parent_path() / "midifont.bmp").c_str(), 0755);
  Conversion run = checked_run(piece_with(melody_track()), nullptr, program);
  expect_ending(run, FONT_ERROR);
}

TEST(BrokenFontFile, UnreadableImage) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  const std::string font = font_image_for_tests();
  const std::string program = program_with_font(&font);
  chmod((std::filesystem::path(program).parent_path() / "midifont.bmp").c_str(), 0);
  Conversion run = checked_run(piece_with(melody_track()), nullptr, program);
  expect_ending(run, FONT_ERROR);
}

}  // namespace
