#include "run/outfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/fixture.h"
#include "support/program_run.h"

namespace {

class OutFiles : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    dir = make_temp_dir();
  }
  void TearDown() override {
    release_outputs();
    SongTest::TearDown();
  }
  // A lock on the claim's lock file, as another run would hold it.
  int hold_lock(const std::string& name) {
    int fd = open((dir + "/." + name + ".lock").c_str(), O_RDONLY | O_CREAT, 0644);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }
  std::string dir;
};

mode_t mode_of(const std::string& path) {
  struct stat st{};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

TEST_F(OutFiles, TheTargetChangesOnlyAtTheCommit) {
  const std::string target = dir + "/out.prn";
  write_file(target, "old run");
  chmod(target.c_str(), 0640);
  OutFile file;
  ASSERT_TRUE(outfile_open(&file, target.c_str()));
  std::fputs("new run", file.stream);
  std::fflush(file.stream);
  // Written beside the target under another name; the target keeps the last
  // complete output meanwhile.
  EXPECT_NE(file.path, target);
  EXPECT_EQ(file.path.rfind(dir + "/.out.prn.", 0), 0u) << file.path;
  EXPECT_EQ(read_file(file.path), "new run");
  EXPECT_EQ(read_file(target), "old run");
  ASSERT_TRUE(outfile_commit(&file));
  EXPECT_EQ(read_file(target), "new run");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(list_files(dir), std::vector<std::string>{"out.prn"});
}

TEST_F(OutFiles, ADiscardedFileLeavesTheTargetAsItWas) {
  const std::string target = dir + "/dump.tsv";
  OutFile file;
  ASSERT_TRUE(outfile_open(&file, target.c_str()));
  std::fputs("half", file.stream);
  outfile_discard(&file);
  EXPECT_TRUE(list_files(dir).empty());
}

TEST_F(OutFiles, ALinkedTargetIsReplacedWhereTheLinkLeads) {
  write_file(dir + "/real.prn", "old");
  ASSERT_EQ(symlink("real.prn", (dir + "/link.prn").c_str()), 0);
  OutFile file;
  ASSERT_TRUE(outfile_open(&file, (dir + "/link.prn").c_str()));
  std::fputs("new", file.stream);
  ASSERT_TRUE(outfile_commit(&file));
  struct stat st{};
  ASSERT_EQ(lstat((dir + "/link.prn").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(dir + "/real.prn"), "new");
}

TEST_F(OutFiles, DirectoriesAreRefusedAndDevicesWrittenInPlace) {
  mkdir((dir + "/p01.bmp").c_str(), 0755);
  OutFile file;
  EXPECT_FALSE(outfile_open(&file, (dir + "/p01.bmp").c_str()));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(list_files(dir), std::vector<std::string>{"p01.bmp"});

  ASSERT_TRUE(outfile_open(&file, "/dev/null"));
  EXPECT_EQ(file.path, "/dev/null");
  std::fputs("gone", file.stream);
  EXPECT_TRUE(outfile_commit(&file));
  // A device that takes nothing fails at the commit, with its reason.
  ASSERT_TRUE(outfile_open(&file, "/dev/full"));
  std::fputs("lost", file.stream);
  EXPECT_FALSE(outfile_commit(&file));
  EXPECT_EQ(errno, ENOSPC);

  // A FIFO nobody reads is refused at once instead of blocking the open.
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  EXPECT_FALSE(outfile_open(&file, (dir + "/fifo").c_str()));
  EXPECT_EQ(errno, ENXIO);
}

TEST_F(OutFiles, EveryEndRemovesWhatIsNotCommitted) {
  OutFile file;
  ASSERT_TRUE(outfile_open(&file, (dir + "/a.prn").c_str()));
  ASSERT_TRUE(claim_output((dir + "/a.prn").c_str()));
  EXPECT_EQ(list_files(dir).size(), 2u);  // the temporary file and the lock file
  // A signal handler's removal, which closes nothing.
  remove_unfinished_outputs();
  EXPECT_TRUE(list_files(dir).empty());
  outfile_discard(&file);
  release_outputs();

  ASSERT_TRUE(outfile_open(&file, (dir + "/b.prn").c_str()));
  ASSERT_TRUE(claim_output((dir + "/b.prn").c_str()));
  // The end of the run through qexit.
  testing::internal::CaptureStdout();
  expect_qexit([] { qexit("bye\n"); });
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(list_files(dir).empty());
  // The stream is its writer's to close.
  std::fclose(file.stream);
}

TEST_F(OutFiles, ASecondRunEndsAtOnceWhileTheClaimIsHeld) {
  const std::string target = dir + "/korvane.prn";
  int other_run = hold_lock("korvane.prn");
  testing::internal::CaptureStdout();
  RunEnded end{};
  try {
    claim_output(target.c_str());
  } catch (const RunEnded& ended) {
    end = ended;
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(end.message, target + " is being written by another run.\n");
  EXPECT_EQ(end.status, 1);
  close(other_run);
  // Once the other run is done the claim is taken, and given up at the end.
  make_song_model();
  ASSERT_TRUE(claim_output(target.c_str()));
  EXPECT_TRUE(claim_output(target.c_str()));
  int third_run = open((dir + "/.korvane.prn.lock").c_str(), O_RDONLY);
  ASSERT_GE(third_run, 0);
  EXPECT_NE(flock(third_run, LOCK_EX | LOCK_NB), 0);
  close(third_run);
  release_outputs();
  EXPECT_TRUE(list_files(dir).empty());
}

TEST_F(OutFiles, AClaimWhereNoLockFileCanBeMadeFails) {
  EXPECT_FALSE(claim_output((dir + "/no/such/dir/out.prn").c_str()));
  EXPECT_EQ(errno, ENOENT);
}
