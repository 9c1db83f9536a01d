// What happens around a run, through the whole program: a printer that takes
// nothing, a closed standard output, a file-size limit, a second signal, two
// runs in one directory, side outputs that cannot be written, and a MIDI file
// that is not a file. Every end leaves no work file, no temporary output and
// no lock behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run_checks.h"

namespace {

constexpr int FAILED = 1;
constexpr const char* BUSY = " is being written by another run.\n";

// A piece of many staff systems (a bar of four quarter notes climbing from
// `lowest` for every bar): tens of pages of printer bytes.
std::string long_piece(int bars = 400, int lowest = 60) {
  MidiTrackWriter track;
  for (int i = 0; i < bars * 4; ++i) track.note_on(0, 1, lowest + i % 12, 100).note_off(480, 1, lowest + i % 12);
  track.end_of_track();
  return piece_with(track);
}

// Four staves of sixteenth notes over 250 bars: a run of some hundreds of
// milliseconds, with every work file in use.
std::string busy_piece() {
  std::vector<MidiTrackWriter> tracks = {conductor_track()};
  for (int channel = 1; channel <= 4; ++channel) {
    MidiTrackWriter track;
    for (int i = 0; i < 250 * 16; ++i) {
      const int key = 42 + 6 * channel + i * 5 % 12;
      track.note_on(0, channel, key, 100).note_off(120, channel, key);
    }
    track.end_of_track();
    tracks.push_back(track);
  }
  return midi_file(1, 480, tracks);
}

// A run in `here` (also TEMP) on song.mid there.
ProgramRun run_in(const std::string& here, const std::vector<std::string>& arguments,
                  const std::string& midi = piece_with(melody_track())) {
  if (!std::filesystem::exists(here + "/song.mid")) write_file(here + "/song.mid", midi);
  ProgramRun run;
  run.arguments = arguments;
  run.arguments.push_back("song.mid");
  run.directory = here;
  run.temp = here;
  run.binary = program_with_test_font();
  return run;
}

// True when the run said `text` on standard output or standard error.
bool said(const ProgramResult& result, const std::string& text) {
  return result.out.find(text) != std::string::npos || result.err.find(text) != std::string::npos;
}

// Names in dir that a run must not leave: work files, temporary outputs and
// lock files (all begin with "~QQQ" or ".").
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : list_files(dir))
    if (name[0] == '.' || name.rfind("~QQQ", 0) == 0) found.push_back(name);
  return found;
}

std::vector<std::string> bmp_files(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : list_files(dir))
    if (name.size() == 7 && name[0] == 'p' && name.substr(3) == ".bmp") found.push_back(name);
  return found;
}

// A BMP file is whole when it is as long as its header says.
bool is_whole_bmp(const std::string& bytes) {
  if (bytes.size() < 62 || bytes.compare(0, 2, "BM") != 0) return false;
  uint32_t size = 0;
  for (int i = 5; i >= 2; --i) size = size << 8 | uint8_t(bytes[size_t(i)]);
  return size == bytes.size();
}

// The read end of a FIFO that is opened and never read: a printer that takes
// nothing once its buffer is full.
class StalledFifo {
 public:
  explicit StalledFifo(const std::string& path) : path_(path) {
    mkfifo(path.c_str(), 0644);
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~StalledFifo() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  // True once the FIFO holds all it can: the writer is blocked.
  bool full() const {
    int held = 0;
    return ioctl(fd_, FIONREAD, &held) == 0 && held >= fcntl(fd_, F_GETPIPE_SZ);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// True when the process is asleep in a timed sleep (its system call, as
// /proc shows it, is a nanosleep).
bool in_timed_sleep(pid_t pid) {
  std::istringstream call(read_file("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  call >> number;
#ifdef SYS_nanosleep
  if (number == SYS_nanosleep) return true;
#endif
  return number == SYS_clock_nanosleep;
}

// True once the FIFO is full and the program has been seen three polls in a
// row asleep between its tries: it waits for the printer, rather than
// filling its buffer or drawing.
struct StalledWriter {
  const StalledFifo* fifo;
  int waiting_polls = 0;
  bool operator()(pid_t pid) {
    waiting_polls = fifo->full() && in_timed_sleep(pid) ? waiting_polls + 1 : 0;
    return waiting_polls >= 3;
  }
};

}  // namespace

// A printer that never reads and a printer command that never ends: SIGTERM
// or ESC ends the run at once, through the orderly end.
TEST(StalledPrinter, FifoThatNeverReadsAndSigterm) {
  const std::string here = make_temp_dir();
  StalledFifo fifo(here + "/printer");
  ProgramRun run = run_in(here, {"--output=escp180", "--printer=" + here + "/printer"}, long_piece());
  run.trigger = StalledWriter{&fifo};
  run.signals = {SIGTERM};
  ProgramResult result = run_program(run);
  ASSERT_TRUE(result.triggered);
  EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
  EXPECT_TRUE(said(result, "User termination\n")) << result.out << result.err;
  EXPECT_EQ(leftovers(here), std::vector<std::string>{});
}

TEST(StalledPrinter, FifoThatNeverReadsAndEscape) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "in a terminal" : "keys on standard input");
    const std::string here = make_temp_dir();
    StalledFifo fifo(here + "/printer");
    ProgramRun run = run_in(here, {"--output=escp180", "--printer=" + here + "/printer"}, long_piece());
    run.terminal = terminal;
    run.trigger = StalledWriter{&fifo};
    run.trigger_input = "\x1b";
    ProgramResult result = run_program(run);
    ASSERT_TRUE(result.triggered);
    EXPECT_EQ(result.status, 128 + SIGINT) << result.err;
    EXPECT_TRUE(said(result, "User termination")) << result.out << result.err;
    EXPECT_EQ(leftovers(here), std::vector<std::string>{});
  }
}

TEST(StalledPrinter, CommandThatNeverEndsAndSigterm) {
  const std::string here = make_temp_dir();
  // The command outlasts the hang limit: a run that waited for it would be
  // killed as hung.
  ProgramRun run = run_in(here, {"--output=escp180", "--printer=|touch started; exec sleep 1000"}, long_piece());
  const std::string started = here + "/started";
  run.trigger = [started](pid_t) { return access(started.c_str(), F_OK) == 0; };
  run.signals = {SIGTERM};
  ProgramResult result = run_program(run);
  ASSERT_TRUE(result.triggered);
  EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
  // The command, which shares the run's standard output, is gone too.
  EXPECT_FALSE(result.output_held_open);
  std::filesystem::remove(started);
  EXPECT_EQ(leftovers(here), std::vector<std::string>{});
}

// `korvane ... | true`: the message has nowhere to go on standard output; the
// run still ends in order and says so on standard error.
TEST(ClosedStandardOutput, TheRunEndsInOrderAndTheMessageGoesToStandardError) {
  struct Row {
    const char* file;
    const char* message;
    int status;
  } rows[] = {
      {"song.mid", "Normally End.\n", 0},
      {"missing.mid", "Not found MIDI File.\n", FAILED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string here = make_temp_dir();
    ProgramRun run = run_in(here, {"--output=bmp"});
    run.arguments.back() = row.file;
    run.closed_output = true;
    ProgramResult result = run_program(run);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, row.status);
    EXPECT_TRUE(said(result, row.message)) << result.err;
    EXPECT_EQ(leftovers(here), std::vector<std::string>{});
  }
}

// A file-size limit (ulimit -f) is a full disk: the message, an error status,
// nothing half-written left behind.
TEST(FileSizeLimit, EndsAsADiskFull) {
  struct Row {
    const char* output;
    long limit_kb;
    int bars;
  } rows[] = {
      {"--output=bmp", 64, 400},       // the note work file outgrows it
      {"--output=bmp-a2", 100, 400},   // the BMP file of the first system
      {"--output=escp180", 300, 400},  // the printer file korvane.prn
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.output) + " " + std::to_string(row.limit_kb));
    const std::string here = make_temp_dir();
    ProgramRun run = run_in(here, {row.output}, long_piece(row.bars));
    run.file_size_limit_kb = row.limit_kb;
    ProgramResult result = run_program(run);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, FAILED) << result.err;
    EXPECT_TRUE(said(result, "\nMaybe DISK FULL\n")) << result.out << result.err;
    EXPECT_EQ(leftovers(here), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(here + "/korvane.prn"));
    for (const std::string& name : bmp_files(here)) EXPECT_TRUE(is_whole_bmp(read_file(here + "/" + name))) << name;
  }
}

// Two SIGINTs in a row at moments all through a run: the second ends the
// process at once, but never with a work file or a temporary output left.
TEST(SecondSignal, LeavesNothingBehind) {
  for (int moment : {0, 1, 2, 3, 5, 8, 12, 17}) {
    SCOPED_TRACE(moment);
    const std::string here = make_temp_dir();
    ProgramRun run = run_in(here, {"--output=bmp"}, busy_piece());
    run.trigger = [polls = 0, moment](pid_t) mutable { return polls++ >= moment; };
    run.signals = {SIGINT, SIGINT};
    ProgramResult result = run_program(run);
    EXPECT_TRUE(result.signal == SIGINT || result.status == 128 + SIGINT || result.status == 0)
        << result.signal << " " << result.status;
    EXPECT_EQ(leftovers(here), std::vector<std::string>{});
    for (const std::string& name : bmp_files(here)) EXPECT_TRUE(is_whole_bmp(read_file(here + "/" + name))) << name;
  }
}

// Another run holds the output: this one ends at once, writing nothing.
TEST(TwoRuns, ASecondRunFindsTheOutputTakenAndEndsAtOnce) {
  struct Row {
    std::vector<std::string> arguments;
    const char* lock;       // the lock file the other run holds
    const char* claimed;    // what the message names
    const char* written;    // what the run writes when it may
  } rows[] = {
      {{"--output=bmp"}, ".pNN.bmp.lock", "pNN.bmp", "p01.bmp"},
      {{"-o", "score.bmp"}, ".score-N.bmp.lock", "score-N.bmp", "score-1.bmp"},  // the set -o names
      {{"--output=escp180"}, ".korvane.prn.lock", "korvane.prn", "korvane.prn"},
      {{"--output=bmp", "--dump=notes.tsv"}, ".notes.tsv.lock", "notes.tsv", "notes.tsv"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.claimed);
    const std::string here = make_temp_dir();
    int other_run = open((here + "/" + row.lock).c_str(), O_RDONLY | O_CREAT, 0644);
    ASSERT_EQ(flock(other_run, LOCK_EX | LOCK_NB), 0);
    ProgramResult result = run_program(run_in(here, row.arguments));
    EXPECT_EQ(result.status, FAILED);
    EXPECT_TRUE(said(result, std::string(row.claimed) + BUSY)) << result.out << result.err;
    EXPECT_FALSE(said(result, "Normally End."));
    EXPECT_FALSE(std::filesystem::exists(here + "/" + row.written));
    EXPECT_EQ(leftovers(here), std::vector<std::string>{row.lock});
    // Once the other run has ended, the output is this run's.
    close(other_run);
    std::filesystem::remove(here + "/" + row.lock);
    result = run_program(run_in(here, row.arguments));
    EXPECT_EQ(result.out.rfind("Normally End.\n", 0), 0u) << result.out;
    EXPECT_TRUE(std::filesystem::exists(here + "/" + row.written));
    EXPECT_EQ(leftovers(here), std::vector<std::string>{});
  }
}

// Two runs started together in one directory with different songs: the
// output is one song's own, whole; the other run either ended before or
// stopped at once with its message. Never a mix of both.
TEST(TwoRuns, StartedTogetherNeverMixTheirOutputs) {
  // As many systems each, so that a run after the other replaces every file.
  const std::vector<std::string> songs = {long_piece(50, 60), long_piece(50, 55)};
  const char* const names[] = {"a.mid", "b.mid"};
  for (const char* output : {"--output=bmp", "--output=escp180"}) {
    SCOPED_TRACE(output);
    // What each song gives alone, under the same name.
    std::vector<std::map<std::string, std::string>> alone;
    for (int song = 0; song < 2; ++song) {
      const std::string here = make_temp_dir();
      write_file(here + "/" + names[song], songs[size_t(song)]);
      ProgramRun run = run_in(here, {output});
      run.arguments.back() = names[song];
      ProgramResult result = run_program(run);
      ASSERT_EQ(result.status, 0) << result.out;
      std::map<std::string, std::string> files;
      for (const std::string& name : list_files(here))
        if (name != names[song] && name != "song.mid") files[name] = read_file(here + "/" + name);
      alone.push_back(files);
    }
    ASSERT_NE(alone[0], alone[1]);
    for (int round = 0; round < 3; ++round) {
      const std::string here = make_temp_dir();
      write_file(here + "/a.mid", songs[0]);
      write_file(here + "/b.mid", songs[1]);
      std::vector<RunningProgram> runs;
      for (const char* name : names) {
        ProgramRun run = run_in(here, {output});
        run.arguments.back() = name;
        runs.push_back(start_program(run));
      }
      std::vector<ProgramResult> results;
      for (RunningProgram& run : runs) results.push_back(finish_program(&run));
      std::map<std::string, std::string> files;
      for (const std::string& name : list_files(here))
        if (name != "a.mid" && name != "b.mid" && name != "song.mid") files[name] = read_file(here + "/" + name);
      int normal_ends = 0;
      for (const ProgramResult& result : results) {
        if (result.out.rfind("Normally End.\n", 0) == 0) {
          ++normal_ends;
        } else {
          EXPECT_EQ(result.status, FAILED) << result.out;
          EXPECT_TRUE(said(result, BUSY)) << result.out << result.err;
        }
      }
      EXPECT_GE(normal_ends, 1);
      // The titles differ (a, b), so a file of the other song would show.
      const bool own_a = files == alone[0] && results[0].status == 0;
      const bool own_b = files == alone[1] && results[1].status == 0;
      EXPECT_TRUE(own_a != own_b) << "round " << round << ": " << files.size() << " files";
      EXPECT_EQ(leftovers(here), std::vector<std::string>{});
    }
  }
}

// An output the user asked for that cannot be written ends the run with a
// message naming it and an error status; a directory in the way stays.
TEST(SideOutputs, ThatCannotBeWrittenEndTheRun) {
  const std::string here = make_temp_dir();
  mkdir((here + "/notes").c_str(), 0755);
  struct Row {
    std::vector<std::string> arguments;
    std::string message;
  } rows[] = {
      {{"--output=bmp", "--dump=/dev/full"}, "Cannot write /dev/full\n"},
      {{"--output=bmp", "--dump=" + here + "/notes"}, "Cannot create " + here + "/notes\n"},
      {{"--output=bmp", "--dump=" + here + "/no/such/dir/notes.tsv"},
       "Cannot create " + here + "/no/such/dir/notes.tsv\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    ProgramResult result = run_program(run_in(here, row.arguments));
    EXPECT_EQ(result.status, FAILED);
    EXPECT_TRUE(said(result, row.message)) << result.out << result.err;
    EXPECT_FALSE(said(result, "Normally End.")) << result.out;
    EXPECT_EQ(leftovers(here), std::vector<std::string>{});
  }
  EXPECT_TRUE(std::filesystem::is_directory(here + "/notes"));
}

TEST(SideOutputs, ADirectoryNamedLikeABmpFileIsNeverRemoved) {
  const std::string here = make_temp_dir();
  mkdir((here + "/p01.bmp").c_str(), 0755);
  ProgramResult result = run_program(run_in(here, {"--output=bmp"}));
  EXPECT_EQ(result.status, FAILED);
  EXPECT_TRUE(said(result, "Cannot create p01.bmp\n")) << result.out << result.err;
  EXPECT_TRUE(std::filesystem::is_directory(here + "/p01.bmp"));
  EXPECT_EQ(leftovers(here), std::vector<std::string>{});
}

// A FIFO, a device or a directory in place of the MIDI file is refused at
// once; none of them blocks the run.
TEST(MidiFileThatIsNotAFile, IsRefusedAtOnce) {
  const std::string here = make_temp_dir();
  ASSERT_EQ(mkfifo((here + "/fifo.mid").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (here + "/zero.mid").c_str()), 0);
  mkdir((here + "/dir.mid").c_str(), 0755);
  for (const char* name : {"fifo.mid", "zero.mid", "dir.mid"}) {
    SCOPED_TRACE(name);
    ProgramRun run = run_in(here, {"--output=bmp"});
    run.arguments.back() = name;
    ProgramResult result = run_program(run);
    EXPECT_EQ(result.status, FAILED);
    EXPECT_TRUE(said(result, "Not found MIDI File.\n")) << result.out << result.err;
    EXPECT_EQ(leftovers(here), std::vector<std::string>{});
  }
}
