/*
 * Exercises block reads and writes at an offset, whole-file loading, extension replacement,
 * allocation, timing, countdown output and code page 932 text. The file cases use real files in a
 * directory from make_temp_dir and compare the return codes with what is on disk. Blocks from
 * loadfile and qalloc go back through qfree. The countdown case sets a mask that lasts between
 * calls, so it ends with the mask at 0.
 */
#include "util/fileio.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/fixture.h"
#include "machine/countdown.h"
#include "util/qalloc.h"
#include "util/sjis.h"
#include "util/timecount.h"
#include "machine/qcommon.h"

TEST(FileBlocks, OcwriteCreatesAndWritesAtOffset) {
  std::string dir = make_temp_dir();
  std::string name = dir + "/block.bin";
  ASSERT_EQ(ocwrite(name.c_str(), 100, "abc", 3), 0);
  std::string bytes = read_file(name);
  // Offset 100 plus 3 bytes gives 103; the gap before the block must read as zeros.
  ASSERT_EQ(bytes.size(), 103u);
  EXPECT_EQ(bytes.substr(0, 100), std::string(100, '\0'));
  EXPECT_EQ(bytes.substr(100), "abc");
  // Writing inside an existing file keeps the bytes around the block.
  ASSERT_EQ(ocwrite(name.c_str(), 101, "X", 1), 0);
  // The explicit length 4 is needed because the literal starts with a zero byte, where a plain C
  // string would end.
  EXPECT_EQ(read_file(name).substr(99), std::string("\0aXc", 4));
  EXPECT_EQ(fsize(name.c_str()), 103);
}

TEST(FileBlocks, ZeroSizeWriteCreatesFileButFails) {
  std::string name = make_temp_dir() + "/empty";
  // A result of -1 does not mean that no file was left behind.
  EXPECT_EQ(ocwrite(name.c_str(), 0, "", 0), -1);
  EXPECT_EQ(fsize(name.c_str()), 0);
}

TEST(FileBlocks, ReadsPastTheEndFail) {
  std::string name = make_temp_dir() + "/short";
  write_file(name, "12345");
  char buffer[8] = {};
  // Offset 2 plus 3 bytes ends exactly at the file size of 5, so this still succeeds. The zeroed
  // buffer supplies the terminator.
  EXPECT_EQ(ocread(name.c_str(), 2, buffer, 3), 0);
  EXPECT_STREQ(buffer, "345");
  FILE* stream = std::fopen(name.c_str(), "rb");
  // Only "45" remains from offset 3, and a partial read counts as failure.
  EXPECT_EQ(sread(stream, 3, buffer, 3), -1);
  std::fclose(stream);
  EXPECT_EQ(ocread((name + "-missing").c_str(), 0, buffer, 1), -1);
  EXPECT_EQ(fsize((name + "-missing").c_str()), -1);
}

TEST(FileBlocks, LoadfileAddsZeroByteAndRejectsEmpty) {
  std::string dir = make_temp_dir();
  write_file(dir + "/text", "Title[x]");
  int32_t size = 0;
  char* block = loadfile((dir + "/text").c_str(), &size);
  ASSERT_NE(block, nullptr);
  // The size leaves out the added zero byte.
  EXPECT_EQ(size, 8);
  EXPECT_STREQ(block, "Title[x]");
  qfree(block);
  write_file(dir + "/none", "");
  EXPECT_EQ(loadfile((dir + "/none").c_str()), nullptr);
  EXPECT_EQ(loadfile((dir + "/missing").c_str()), nullptr);
}

TEST(FileBlocks, LoadfileReadsBeyond64K) {
  std::string name = make_temp_dir() + "/big";
  // A 16-bit size would wrap 70000 to 4464.
  write_file(name, std::string(70000, 'a'));
  char* block = loadfile(name.c_str());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::strlen(block), 70000u);
  qfree(block);
}

TEST(MakeFn, ReplacesOrAddsExtension) {
  struct Row {
    const char* path;
    const char* extension;
    const char* expected;
  } rows[] = {
      {"SONG.MID", "txt", "SONG.txt"},       // replaced
      {"SONG", "txt", "SONG.txt"},           // added
      {"dir.x/SONG", ".mid", "dir.x/SONG.mid"},  // a dot in the directory is not an extension
      {"a/b.c.MID", "MID", "a/b.c.MID"},
  };
  for (const Row& row : rows) {
    char path[64];
    std::strcpy(path, row.path);
    make_fn(path, row.extension, sizeof path);
    EXPECT_STREQ(path, row.expected) << row.path;
  }
}

TEST(MakeFn, FindsNameInOtherLetterCase) {
  std::string dir = make_temp_dir();
  write_file(dir + "/song.TXT", "x");
  char path[256];
  // The name asked for becomes Song.txt, but the result must take the spelling found on disk.
  std::snprintf(path, sizeof path, "%s/Song.MID", dir.c_str());
  make_fn(path, "txt", sizeof path);
  EXPECT_EQ(std::string(path), dir + "/song.TXT");
}

TEST(MakeFn, CutsAtCapacity) {
  char path[8] = "abcdef";
  make_fn(path, "txt", sizeof path);
  // The full "abcdef.txt" needs 11 bytes with its terminator; 8 leave room for 7 characters.
  EXPECT_EQ(std::strlen(path), 7u);
}

TEST(Qalloc, ZeroFilled) {
  auto* block = static_cast<unsigned char*>(qalloc(64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(qfree(block), 0);
}

TEST(TimeCount, StartsAtZero) {
  time_count(0);
  EXPECT_LT(time_count(1), 50);
}

TEST(CountDown, PrintsEveryCountOfTheMask) {
  SetQCommon();
  // 63 covers the low six bits, so only multiples of 64 print.
  set_count_down_unit(63);
  for (int n : {0, 64, 128}) {
    testing::internal::CaptureStdout();
    qCountDown(int16_t(n));
    char expected[32];
    // For 64 this is "(00064)", seven characters, then seven backspaces that return the cursor to
    // the start.
    std::snprintf(expected, sizeof expected, "(%5.5d)\b\b\b\b\b\b\b", n);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  }
  testing::internal::CaptureStdout();
  for (int n = 1; n < 64; ++n) qCountDown(int16_t(n));
  // Mask 0 silences even the count 0, which printed under 63.
  set_count_down_unit(0);
  qCountDown(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Sjis, ConvertsTheSystemTexts) {
  // Full-width minus and equals are the code page 932 forms.
  EXPECT_EQ(std::string(sj("－＝")), "\x81\x7c\x81\x81");
  EXPECT_EQ(std::string(sj("小節目")).size(), 6u);
  // Half-width katakana take one byte each, unlike the two-byte characters above.
  EXPECT_EQ(std::string(sj("ﾄﾗｯｸ")), "\xc4\xd7\xaf\xb8");
  EXPECT_EQ(sjis_to_utf8(sj("処理時間")), "処理時間");
  EXPECT_TRUE(is_utf8_with_non_ascii("歌詞"));
  EXPECT_FALSE(is_utf8_with_non_ascii("plain"));
  EXPECT_FALSE(is_utf8_with_non_ascii(sj("歌詞")));
}
