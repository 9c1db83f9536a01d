// Staged output files: written beside their target under another name, in
// place only once committed, removed by the clean-up of any other end.
#include "output/staged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  std::string dir = make_temp_dir();
  ~Scratch() { fs::remove_all(dir); }
};

}  // namespace

TEST(Staged, TheTargetAppearsOnlyWhenCommitted) {
  Scratch scratch;
  const std::string target = scratch.dir + "/score.pdf";
  write_file(target, "the score of the last run");
  StagedFile file;
  ASSERT_TRUE(stage_file(&file, target));
  std::fputs("the new score", file.stream);
  // Beside the target, under a name that does not look like it.
  EXPECT_EQ(fs::path(file.temp).parent_path(), fs::path(scratch.dir));
  EXPECT_NE(file.temp, target);
  EXPECT_EQ(read_file(target), "the score of the last run");
  ASSERT_TRUE(close_staged(&file));
  const std::string temp = file.temp;
  ASSERT_TRUE(commit_staged(&file));
  EXPECT_EQ(read_file(target), "the new score");
  EXPECT_FALSE(fs::exists(temp));
  // Made as a file created directly would be (mkstemp gives 0600).
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IRGRP, 0u);
  discard_staged_files();
  EXPECT_TRUE(fs::exists(target));
}

TEST(Staged, AnyOtherEndRemovesWhatWasStaged) {
  Scratch scratch;
  StagedFile open_one, closed_one;
  ASSERT_TRUE(stage_file(&open_one, scratch.dir + "/a.png"));
  ASSERT_TRUE(stage_file(&closed_one, scratch.dir + "/b.png"));
  std::fputs("page", open_one.stream);
  ASSERT_TRUE(close_staged(&closed_one));
  discard_staged_files();
  EXPECT_TRUE(list_files(scratch.dir).empty());
}

TEST(Staged, AFailedWriteIsReported) {
  StagedFile full;
  // A device is written as it is, with no file beside it.
  ASSERT_TRUE(stage_file(&full, "/dev/full"));
  EXPECT_TRUE(full.temp.empty());
  std::fputs("more than fits", full.stream);
  EXPECT_FALSE(close_staged(&full));
}

TEST(Staged, WhatCannotBeMadeIsRefused) {
  Scratch scratch;
  fs::create_directory(scratch.dir + "/taken.pdf");
  StagedFile file;
  EXPECT_FALSE(stage_file(&file, scratch.dir + "/taken.pdf"));
  EXPECT_FALSE(stage_file(&file, scratch.dir + "/missing/score.pdf"));
  EXPECT_EQ(list_files(scratch.dir), std::vector<std::string>{"taken.pdf"});
}
