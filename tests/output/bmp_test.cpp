#include "output/bmp.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "image/band.h"
#include "image/image.h"
#include "support/fixture.h"
#include "support/program_run.h"

namespace {

// A system image of `width` x `height` dots, all ink, drawn through the band.
void draw_solid_system(int16_t width, int16_t height) {
  gSystem->PageWidth = width;
  gSystem->DanHeight = height;
  clear_imagefile();
  ImageHandle* band = gSystem->PageImage;
  midi_check_ih(band, 0, 0, int16_t(width - 1), int16_t(height - 1));
  bitblt_ih(band, 0, 0, int16_t(width - 1), height, 1);
  MIDI_WriteImage(band);
}

class BmpOutput : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    dir = make_temp_dir();
    gSystem->PageImage = alloc_ih(65520, 8);
  }
  std::string dir;
};

}  // namespace

TEST_F(BmpOutput, AStaffSystemBecomesABmpFile) {
  draw_solid_system(64, 3);
  const std::string path = dir + "/p01.bmp";
  write_imagefile(path.c_str());
  const std::string bmp = read_file(path);
  // 62 header bytes, then three rows of 8 bytes, inverted (ink is 0).
  ASSERT_EQ(bmp.size(), 62u + 3 * 8);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(uint8_t(bmp[2]), 62 + 24);
  EXPECT_EQ(bmp.substr(62), std::string(24, '\0'));
  // Nothing else is left.
  EXPECT_EQ(list_files(dir), std::vector<std::string>{"p01.bmp"});
}

// A file that cannot grow (a file-size limit, a full disk) ends the run as a
// full disk and leaves no part of the file; the last complete one stays.
TEST_F(BmpOutput, AFileThatCannotGrowEndsAsADiskFull) {
  draw_solid_system(2880, 40);  // 14,400 bytes of rows
  const std::string path = dir + "/p01.bmp";
  write_file(path, "the last run's page");
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit limit = before;
  limit.rlim_cur = 8192;
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  testing::internal::CaptureStdout();
  RunEnded end{};
  try {
    write_imagefile(path.c_str());
  } catch (const RunEnded& ended) {
    end = ended;
  }
  testing::internal::GetCapturedStdout();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(end.message, "\nMaybe DISK FULL\n");
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(read_file(path), "the last run's page");
  EXPECT_EQ(list_files(dir), std::vector<std::string>{"p01.bmp"});
}
