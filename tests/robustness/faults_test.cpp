// Faults of the surroundings, through the whole program: a full or unusable
// TEMP, a current directory that cannot take the BMP files, a printer that
// fails, and a SIGTERM while drawing. Each run ends with its message and
// leaves no work file.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <string>

#include "support/fixture.h"
#include "support/run_checks.h"

namespace {

constexpr const char* NO_WORK_FILES = "Cannot create the work files in TEMP.\n";

// A tmpfs of the given size mounted on a new directory for the test's
// lifetime; not mounted when the test may not mount (then the test skips).
class Mount {
 public:
  Mount(const char* options) : dir_(make_temp_dir()) {
    mounted_ = mount("tmpfs", dir_.c_str(), "tmpfs", 0, options) == 0;
  }
  ~Mount() {
    if (mounted_) umount(dir_.c_str());
    rmdir(dir_.c_str());
  }
  bool mounted() const { return mounted_; }
  const std::string& dir() const { return dir_; }
  // Fills the file system up to its last byte.
  void fill() const {
    std::string block(4096, 'x');
    FILE* f = std::fopen((dir_ + "/filler").c_str(), "wb");
    if (f == nullptr) return;
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

#define SKIP_UNLESS_MOUNTED(m) \
  if (!(m).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): the case is not run"

struct Setting {
  std::string directory;
  std::string temp;
  std::vector<std::string> arguments;
};

// Runs the program on song.mid of the run's directory (written there unless
// it exists) and checks what every end must satisfy, with the exit status.
ProgramResult run_in(const Setting& setting, int status, const std::string& midi = piece_with(melody_track())) {
  if (!std::filesystem::exists(setting.directory + "/song.mid")) write_file(setting.directory + "/song.mid", midi);
  ProgramRun run;
  run.arguments = setting.arguments;
  run.arguments.push_back(setting.directory + "/song.mid");
  run.directory = setting.directory;
  run.temp = setting.temp;
  run.binary = program_with_test_font();
  ProgramResult result = run_program(run);
  EXPECT_EQ(result.signal, 0) << result.err;
  EXPECT_EQ(result.status, status) << result.err;
  EXPECT_EQ(count_work_files(setting.temp), 0);
  EXPECT_EQ(count_work_files(setting.directory), 0);
  return result;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A piece long enough to fill many staff systems.
std::string long_piece() {
  MidiTrackWriter track;
  for (int i = 0; i < 2000 * 4; ++i) track.note_on(0, 1, 60 + i % 12, 100).note_off(480, 1, 60 + i % 12);
  track.end_of_track();
  return piece_with(track);
}

// The staff system is drawn in memory: a TEMP of 64 KB, too small for the
// note work files and a system's image (some 60 KB) together, holds only the
// note work files.
TEST(FullDisk, TempTooSmallForTheImageStillGivesTheScore) {
  Mount temp("size=64k");
  SKIP_UNLESS_MOUNTED(temp);
  Setting setting{make_temp_dir(), temp.dir(), {"--output=bmp"}};
  ProgramResult result = run_in(setting, 0);
  EXPECT_EQ(result.out.rfind("Normally End.\n", 0), 0u) << result.out;
  EXPECT_EQ(list_files(temp.dir()), std::vector<std::string>{});
  EXPECT_GT(read_file(setting.directory + "/p01.bmp").size(), size_t(60000));
}

TEST(FullDisk, CurrentDirectoryWithoutRoomForTheImage) {
  Mount here("size=64k");
  SKIP_UNLESS_MOUNTED(here);
  Setting setting{here.dir(), make_temp_dir(), {"--output=bmp"}};
  write_file(here.dir() + "/song.mid", piece_with(melody_track()));
  here.fill();
  ProgramResult result = run_in(setting, 1);
  const std::string prefix = "Disk full : requires ";
  const std::string suffix = " bytes free space";
  size_t at = result.err.rfind(prefix);
  ASSERT_NE(at, std::string::npos) << result.err;
  std::string number = result.err.substr(at + prefix.size());
  // The message gets the newline that ends every message.
  ASSERT_GT(number.size(), suffix.size() + 1) << result.err;
  EXPECT_EQ(number.substr(number.size() - suffix.size() - 1), suffix + "\n") << result.err;
  number.resize(number.size() - suffix.size() - 1);
  EXPECT_FALSE(number.empty());
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << result.err;
  EXPECT_EQ(list_files(setting.temp), std::vector<std::string>{});
}

// With TEMP full while the note work file is written, the run says the disk
// is full, ends in order and removes its work files.
TEST(FullDisk, TempFullWhileTheNotesAreWritten) {
  Mount temp("size=64k");
  SKIP_UNLESS_MOUNTED(temp);
  Setting setting{make_temp_dir(), temp.dir(), {"--output=bmp"}};
  ProgramResult result = run_in(setting, 1, long_piece());
  EXPECT_TRUE(ends_with(result.err, "\nMaybe DISK FULL\n")) << result.err;
  EXPECT_EQ(result.out.find("Normally End."), std::string::npos) << result.out;
  EXPECT_EQ(list_files(temp.dir()), std::vector<std::string>{});
}

TEST(UnusableTemp, MissingDirectory) {
  std::string here = make_temp_dir();
  ProgramResult result = run_in({here, here + "/no/such/dir", {"--output=bmp"}}, 1);
  EXPECT_EQ(result.err, NO_WORK_FILES);
  EXPECT_EQ(list_files(here), std::vector<std::string>{"song.mid"});
}

TEST(UnusableTemp, AFileInPlaceOfTheDirectory) {
  std::string here = make_temp_dir();
  write_file(here + "/plain", "x");
  ProgramResult result = run_in({here, here + "/plain", {"--output=bmp"}}, 1);
  EXPECT_EQ(result.err, NO_WORK_FILES);
  EXPECT_EQ(list_files(here), (std::vector<std::string>{"plain", "song.mid"}));
}

TEST(UnusableTemp, ReadOnlyFileSystem) {
  Mount temp("size=64k,ro");
  SKIP_UNLESS_MOUNTED(temp);
  std::string here = make_temp_dir();
  ProgramResult result = run_in({here, temp.dir(), {"--output=bmp"}}, 1);
  EXPECT_EQ(result.err, NO_WORK_FILES);
  EXPECT_EQ(list_files(here), std::vector<std::string>{"song.mid"});
}

// A p01.bmp that cannot be created does not end as if it had been written.
TEST(UnwritableCurrentDirectory, DoesNotEndNormally) {
  Mount here("size=1m");
  SKIP_UNLESS_MOUNTED(here);
  write_file(here.dir() + "/song.mid", piece_with(melody_track()));
  ASSERT_EQ(mount("tmpfs", here.dir().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
  ProgramResult result = run_in({here.dir(), make_temp_dir(), {"--output=bmp"}}, 1);
  EXPECT_EQ(result.out.find("Normally End."), std::string::npos) << result.out;
  EXPECT_TRUE(ends_with(result.err, "Cannot create p01.bmp\n")) << result.err;
}

struct PrinterCase {
  const char* name;
  std::string destination;
  const char* machine;
  std::string box;  // the error box's text, echoed on standard error
};

void PrintTo(const PrinterCase& c, std::ostream* os) { *os << c.name; }

class FailingPrinter : public testing::TestWithParam<PrinterCase> {};

// No key ever comes (standard input is empty), so the error box's wait
// cannot be answered: an error end.
TEST_P(FailingPrinter, ShowsItsMessageAndEndsOnTheMissingKey) {
  const PrinterCase& c = GetParam();
  std::string here = make_temp_dir();
  // A long piece: a pipe whose command is still starting takes the first block,
  // a later one fails.
  ProgramResult result =
      run_in({here, here, {"--output=escp180", "--printer=" + c.destination, std::string("--machine=") + c.machine}},
             1, long_piece());
  EXPECT_NE(result.err.find(NO_KEY_LEFT), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(c.box), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, FailingPrinter,
    testing::Values(PrinterCase{"CannotBeOpened", "/nonexistent/dir/x", "pcat", "Printer Power Off"},
                    PrinterCase{"CannotBeOpenedJapanese", "/nonexistent/dir/x", "dosv",
                                "プリンタの電源が入っていません"},
                    PrinterCase{"IsADirectory", "/", "pcat", "Printer Power Off"},
                    PrinterCase{"PipeToAnEndedCommand", "|exit 0", "pcat", "Off Line"},
                    PrinterCase{"DeviceOutOfPaper", "/dev/full", "pcat", "Please set sheet"},
                    PrinterCase{"DeviceOutOfPaperOnPc98", "/dev/full", "pc98", "プリンタに異常が発生しました"}),
    [](const testing::TestParamInfo<PrinterCase>& info) { return info.param.name; });

// A short piece fits in the port's buffer and reaches the printer only at the
// end of the run: the fault must still be shown before a normal end.
TEST(FailingPrinterAtTheEnd, ShortPieceToADeviceOutOfPaper) {
  for (const auto& [machine, box] : {std::pair<const char*, const char*>{"pcat", "Please set sheet"},
                                     {"dosv", "用紙をセットしてください"},
                                     {"pc98", "プリンタに異常が発生しました"}}) {
    SCOPED_TRACE(machine);
    std::string here = make_temp_dir();
    ProgramResult result =
        run_in({here, here, {"--output=escp180", "--printer=/dev/full", std::string("--machine=") + machine}}, 1);
    EXPECT_NE(result.err.find(NO_KEY_LEFT), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(box), std::string::npos) << result.err;
  }
}

// A destination that takes the bytes: the run ends normally and the stream
// ends with the last form feed.
TEST(WorkingPrinter, FileReceivesTheWholeStream) {
  std::string here = make_temp_dir();
  ProgramResult result = run_in({here, here, {"--output=escp180", "--printer=" + here + "/out.prn"}}, 0);
  EXPECT_EQ(result.out.rfind("Normally End.\n", 0), 0u) << result.out;
  std::string stream = read_file(here + "/out.prn");
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(stream.back(), '\x0C');
}

// A piece of some thousand staff systems, far more than a run draws between
// the first BMP file and a signal or key sent when it appears.
std::string drawing_piece() {
  MidiTrackWriter track;
  for (int i = 0; i < 8000 * 4; ++i) track.note_on(0, 1, 60 + i % 12, 100).note_off(480, 1, 60 + i % 12);
  track.end_of_track();
  return piece_with(track);
}

// The drawing piece drawn into BMP files in `here`, which is also TEMP.
ProgramRun drawing_run(const std::string& here) {
  write_file(here + "/song.mid", drawing_piece());
  ProgramRun run;
  run.arguments = {"--output=bmp", "song.mid"};
  run.directory = here;
  run.temp = here;
  run.binary = program_with_test_font();
  return run;
}

TEST(Termination, SigtermWhileDrawing) {
  std::string here = make_temp_dir();
  ProgramRun run = drawing_run(here);
  run.sigterm_when = "p01.bmp";
  ProgramResult result = run_program(run);
  ASSERT_TRUE(result.sigterm_sent);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_TRUE(ends_with(result.err, "User termination\n")) << result.err;
  EXPECT_EQ(count_work_files(here), 0);
  // The run stopped: far fewer systems than the piece has were written.
  EXPECT_EQ(std::filesystem::exists(here + "/p500.bmp"), false);
}

TEST(Termination, EscapeWhileDrawing) {
  std::string here = make_temp_dir();
  ProgramRun run = drawing_run(here);
  run.late_input_when = "p01.bmp";
  run.late_input = "\x1B";
  ProgramResult result = run_program(run);
  ASSERT_TRUE(result.late_input_sent);
  EXPECT_EQ(result.status, 130);
  EXPECT_TRUE(ends_with(result.err, "User termination\n")) << result.err;
  EXPECT_EQ(count_work_files(here), 0);
  EXPECT_EQ(std::filesystem::exists(here + "/p500.bmp"), false);
}

// A key waiting from the start is taken at the first checkpoint.
TEST(Termination, EscapeBeforeTheFirstCheckpoint) {
  std::string here = make_temp_dir();
  ProgramRun run = drawing_run(here);
  run.input = "\x1B";
  run.late_input_when = "never";
  ProgramResult result = run_program(run);
  EXPECT_EQ(result.status, 130) << (result.killed_as_hung ? "killed as hung" : result.err);
  EXPECT_TRUE(ends_with(result.err, "User termination\n")) << result.err;
  EXPECT_EQ(count_work_files(here), 0);
  EXPECT_EQ(std::filesystem::exists(here + "/p01.bmp"), false);
}

// Other keys at the checkpoints are dropped and the run goes on.
TEST(Termination, OtherKeysAreDropped) {
  std::string here = make_temp_dir();
  write_file(here + "/song.mid", piece_with(melody_track()));
  ProgramRun run;
  run.arguments = {"--output=bmp", "song.mid"};
  run.directory = here;
  run.temp = here;
  run.binary = program_with_test_font();
  run.input = "abc \r\n";
  ProgramResult result = run_program(run);
  EXPECT_EQ(result.out.rfind("Normally End.\n", 0), 0u) << result.out;
  EXPECT_TRUE(std::filesystem::exists(here + "/p01.bmp"));
  EXPECT_EQ(count_work_files(here), 0);
}

}  // namespace
