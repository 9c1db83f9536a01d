#include "output/bmp.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "image/image.h"
#include "support/fixture.h"
#include "support/program_run.h"

namespace {

// An image work file of a staff system `width` x `height` dots, all ink.
void write_work_image(int16_t width, int16_t height) {
  ImageHandle header{};
  set_ih(&header, IH_MAGIC_WORKFILE, width, height);
  uint8_t encoded[IH_HEADER_SIZE];
  encode_ih_header(&header, encoded);
  write_file(imagetmp, std::string(reinterpret_cast<const char*>(encoded), IH_HEADER_SIZE) +
                           std::string(size_t(width / 8) * size_t(height), '\xff'));
}

class BmpOutput : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    dir = make_temp_dir();
    std::snprintf(imagetmp, sizeof imagetmp, "%s/image.tmp", dir.c_str());
  }
  void TearDown() override {
    imagetmp[0] = '\0';
    SongTest::TearDown();
  }
  std::string dir;
};

}  // namespace

TEST_F(BmpOutput, AStaffSystemBecomesABmpFile) {
  write_work_image(64, 3);
  const std::string path = dir + "/p01.bmp";
  write_imagefile(path.c_str());
  const std::string bmp = read_file(path);
  // 62 header bytes, then three rows of 8 bytes, inverted (ink is 0).
  ASSERT_EQ(bmp.size(), 62u + 3 * 8);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(uint8_t(bmp[2]), 62 + 24);
  EXPECT_EQ(bmp.substr(62), std::string(24, '\0'));
  // The work file is used up; nothing else is left.
  EXPECT_EQ(list_files(dir), std::vector<std::string>{"p01.bmp"});
}

// A file that cannot grow (a file-size limit, a full disk) ends the run as a
// full disk and leaves no part of the file; the last complete one stays.
TEST_F(BmpOutput, AFileThatCannotGrowEndsAsADiskFull) {
  write_work_image(2880, 40);  // 14,400 bytes of rows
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
