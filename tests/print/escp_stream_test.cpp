// Prints the shipped example through the ESC/P and PC-PR drivers into a file,
// decodes the byte stream back into images with a reader of its own, and holds
// them against the BMP files of the same piece.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

// A 1-bit image, one bool per dot.
struct Picture {
  int width = 0;
  std::vector<std::vector<bool>> rows;
};

int run(const std::string& dir, const std::string& arguments) {
  std::string command = "cd '" + dir + "' && TEMP='" + dir + "' LC_ALL=C.UTF-8 '" KORVANE_BINARY "' " + arguments +
                        " demo.mid </dev/null >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void copy_example(const std::string& dir) {
  for (const char* name : {"demo.mid", "demo.txt"})
    write_file(dir + "/" + name, read_file(std::string(KORVANE_SOURCE_DIR) + "/examples/" + name));
}

// Reads a BMP file as the program writes it (bottom-up, colour 0 = ink).
Picture read_bmp(const std::string& bytes) {
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  Picture picture;
  if (bytes.size() < 62) return picture;
  picture.width = int(u32(18));
  int height = int(u32(22));
  size_t stride = size_t((picture.width + 31) / 32 * 4);
  for (int y = 0; y < height; ++y) {
    size_t row = 62 + size_t(height - 1 - y) * stride;
    std::vector<bool> dots(size_t(picture.width));
    for (int x = 0; x < picture.width; ++x) dots[size_t(x)] = (uint8_t(bytes[row + size_t(x / 8)]) & (0x80 >> (x % 8))) == 0;
    picture.rows.push_back(dots);
  }
  return picture;
}

// Each output dot is the OR of a 2 x 2 block.
Picture halve(const Picture& in) {
  Picture out;
  out.width = (in.width / 8 + 1) / 2 * 8;
  for (size_t y = 0; y < in.rows.size(); y += 2) {
    std::vector<bool> dots(size_t(out.width));
    for (int x = 0; x < out.width; ++x)
      for (size_t dy = 0; dy < 2 && y + dy < in.rows.size(); ++dy)
        for (int dx = 0; dx < 2; ++dx)
          if (2 * x + dx < in.width && in.rows[y + dy][size_t(2 * x + dx)]) dots[size_t(x)] = true;
    out.rows.push_back(dots);
  }
  return out;
}

// Decodes the graphics of an ESC/P24 stream: every bit-image pass is placed
// below the previous one by the line feed that follows it.
Picture decode_escp(const std::string& s) {
  Picture picture;
  size_t i = 0;
  std::vector<std::vector<bool>> pass;
  auto byte = [&](size_t at) { return at < s.size() ? uint8_t(s[at]) : uint8_t(0); };
  while (i < s.size()) {
    uint8_t b = byte(i);
    if (b == 0x1B && byte(i + 1) == 0x7C && byte(i + 2) == 0x42 && byte(i + 3) == 0x40) {
      int columns = (byte(i + 4) | byte(i + 5) << 8) / 8;
      picture.width = columns;
      pass.assign(64, std::vector<bool>(size_t(columns)));
      i += 6;
      for (int x = 0; x < columns; ++x, i += 8)
        for (int r = 0; r < 64; ++r) pass[size_t(r)][size_t(x)] = (byte(i + size_t(r / 8)) & (0x80 >> (r % 8))) != 0;
    } else if (b == 0x1B && byte(i + 1) == 0x2A && byte(i + 2) == 0x27) {
      int columns = byte(i + 3) | byte(i + 4) << 8;
      picture.width = columns;
      pass.assign(24, std::vector<bool>(size_t(columns)));
      i += 5;
      for (int x = 0; x < columns; ++x, i += 3)
        for (int r = 0; r < 24; ++r) pass[size_t(r)][size_t(x)] = (byte(i + size_t(r / 8)) & (0x80 >> (r % 8))) != 0;
    } else if (b == 0x1B && byte(i + 1) == 0x33 && byte(i + 3) == 0x0D && byte(i + 4) == 0x0A) {
      // The rows of a pass: the feed in 1/180 inch, doubled for 64-dot passes.
      int rows = pass.size() == 64 ? byte(i + 2) * 2 : byte(i + 2);
      for (int r = 0; r < rows && r < int(pass.size()); ++r) picture.rows.push_back(pass[size_t(r)]);
      pass.clear();
      i += 5;
    } else if (b == 0x1B) {
      i += byte(i + 1) == 0x40 ? 2 : 3;  // reset, or a three-byte mode sequence
    } else {
      ++i;
    }
  }
  return picture;
}

Picture bmp_pages(const std::string& dir) {
  Picture all;
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/p%02d.bmp", n);
    std::string bytes = read_file(dir + name);
    if (bytes.empty()) break;
    Picture page = read_bmp(bytes);
    all.width = page.width;
    all.rows.insert(all.rows.end(), page.rows.begin(), page.rows.end());
  }
  return all;
}

int differing_dots(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.rows.size() != b.rows.size()) return -1;
  int count = 0;
  for (size_t y = 0; y < a.rows.size(); ++y)
    for (size_t x = 0; x < size_t(a.width); ++x) count += a.rows[y][x] != b.rows[y][x];
  return count;
}

}  // namespace

TEST(EscpStream, PrintedPiecesMatchTheirBmpFiles) {
  struct Row {
    const char* printer;
    const char* bmp;
    bool halved;
  } rows[] = {
      {"bj10v", "bmp", false},
      {"escp180", "bmp", true},
      {"bj10v-a2", "bmp-a2", true},
  };
  for (const Row& row : rows) {
    std::string dir = make_temp_dir();
    copy_example(dir);
    ASSERT_EQ(run(dir, std::string("--output=") + row.bmp), 0);
    ASSERT_EQ(run(dir, std::string("--output=") + row.printer + " --printer=out.prn"), 0);
    Picture expected = bmp_pages(dir);
    ASSERT_GT(expected.rows.size(), 100u) << row.bmp;
    if (row.halved) expected = halve(expected);
    Picture printed = decode_escp(read_file(dir + "/out.prn"));
    EXPECT_EQ(printed.width, expected.width) << row.printer;
    EXPECT_EQ(printed.rows.size(), expected.rows.size()) << row.printer;
    EXPECT_EQ(differing_dots(printed, expected), 0) << row.printer;
  }
}

TEST(EscpStream, TitleAndFormFeedsComeFirstAndLast) {
  std::string dir = make_temp_dir();
  copy_example(dir);
  ASSERT_EQ(run(dir, "--output=escp180 --printer=out.prn"), 0);
  std::string stream = read_file(dir + "/out.prn");
  // Reset and text mode, centred title in double height and width, underlined.
  EXPECT_EQ(stream.substr(0, 5), "\x1b@\x1bU0");
  EXPECT_NE(stream.find("Evening in G\r\n\r\n"), std::string::npos);
  EXPECT_EQ(stream.back(), '\x0c');
}
