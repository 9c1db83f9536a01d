#include "machine/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <utility>
#include <vector>

#include "machine/qcommon.h"
#include "run/options.h"
#include "support/fixture.h"
#include "util/console.h"
#include "util/sjis.h"

namespace {

class Terminal : public SongTest {
 protected:
  void TearDown() override {
    run_options.machine.clear();
    SongTest::TearDown();
  }
  void use(const char* profile) {
    run_options.machine = profile;
    SetQCommon();
  }
  std::vector<int> keys_of(const std::string& input) {
    host_feed_input(input);
    std::vector<int> keys;
    while (host_key_waiting()) keys.push_back(host_read_key());
    return keys;
  }
};

}  // namespace

TEST_F(Terminal, KeysArriveAsTheProfileDeliversThem) {
  use("dosv");
  EXPECT_EQ(keys_of("\033[A\033[B\033[C\033[D"), (std::vector<int>{0, 0x48, 0, 0x50, 0, 0x4D, 0, 0x4B}));
  EXPECT_EQ(keys_of("\033OA"), (std::vector<int>{0, 0x48}));
  EXPECT_EQ(keys_of("a\r\x7f\n"), (std::vector<int>{'a', 13, 8, 13}));
  EXPECT_EQ(keys_of("x\r\ny"), (std::vector<int>{'x', 13, 'y'}));  // CR LF is one Enter
  EXPECT_EQ(keys_of("\033"), (std::vector<int>{27}));
  EXPECT_EQ(keys_of("\033x"), (std::vector<int>{27, 'x'}));
  EXPECT_EQ(keys_of("\033[15~q"), (std::vector<int>{'q'}));  // other keys are dropped
  use("pc98");
  EXPECT_EQ(keys_of("\033[A\033[B\033[C\033[D"), (std::vector<int>{0x0B, 0x0A, 0x0C, 0x08}));
}

TEST_F(Terminal, JapaneseTypedInUtf8BecomesShiftJis) {
  use("dosv");
  EXPECT_EQ(keys_of("あ"), (std::vector<int>{0x82, 0xA0}));
  use("pcat");
  EXPECT_EQ(keys_of("あb"), (std::vector<int>{'b'}));
}

TEST_F(Terminal, EndOfInputAnswersNoKeyAndReadsEsc) {
  use("dosv");
  EXPECT_FALSE(host_key_waiting());
  EXPECT_TRUE(host_input_ended());
  EXPECT_EQ(host_read_key(), 27);
  EXPECT_FALSE(host_is_interactive());
}

TEST_F(Terminal, StandardOutputGoesToTheScreenWhileItIsTaken) {
  use("dosv");
  qcommon.set_cursor(2, 1);
  testing::internal::CaptureStdout();
  console_write("OK\n!");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(host_text_buffer()[80 + 2] & 0xFF, 'O');
  EXPECT_EQ(host_text_buffer()[80 + 3] & 0xFF, 'K');
  EXPECT_EQ(host_text_buffer()[2 * 80 + 0] & 0xFF, '!');
  host_restore_terminal();
  testing::internal::CaptureStdout();
  console_write("after");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "after");
}

namespace {

struct ProgramRun {
  int status;
  std::string out, err;
};

// Runs the program in dir with the bytes on its standard input.
ProgramRun run_with_input(const std::string& dir, const std::string& input, const std::string& arguments) {
  write_file(dir + "/input.bin", input);
  std::string command = "cd '" + dir + "' && TEMP='" + dir + "' '" KORVANE_BINARY "' " + arguments +
                        " <input.bin >out.txt 2>err.txt";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir + "/out.txt"), read_file(dir + "/err.txt")};
}

}  // namespace

TEST(WithoutTerminal, KeysComeFromStandardInput) {
  std::string dir = make_temp_dir();
  write_file(dir + "/song.mid", read_file(KORVANE_SOURCE_DIR "/examples/demo.mid"));
  // Three times down and Enter: the BMP line of the printer menu.
  ProgramRun run = run_with_input(dir, "\033[B\033[B\033[B\r", "song.mid");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Normally End.\n", 0), 0u) << run.out;
  EXPECT_EQ(read_file(dir + "/p01.bmp").substr(0, 2), "BM");
  // The file selector: ".", "..", song.mid; the input ends in the printer
  // menu, which is a usage error naming the options that choose the output.
  const std::string no_output =
      "korvane: standard input ended before an output was chosen: choose one with --output=KIND or -o PATH\n"
      "Try 'korvane --help' for more information.\n";
  run = run_with_input(dir, "\033[B\033[B\r", "");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, no_output);
  // No input at all: the file selector is left the same way.
  run = run_with_input(dir, "", "");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "korvane: standard input ended before a MIDI file was chosen: give its name\n"
            "Try 'korvane --help' for more information.\n");
  // An ESC that was sent leaves the menu as the user's choice.
  run = run_with_input(dir, "\033", "song.mid");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "User Terminate.\n");
}

namespace {

// Runs the program in dir on a pseudo-terminal of 80 x 25 cells that is its
// standard input, output and error; returns the exit status and everything
// it wrote there.
std::pair<int, std::string> run_in_terminal(const std::string& dir, const std::vector<std::string>& arguments) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TEMP", dir.c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> argv = {const_cast<char*>(KORVANE_BINARY)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(KORVANE_BINARY, argv.data());
    _exit(127);
  }
  std::string transcript;
  char buffer[65536];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) transcript.append(buffer, size_t(n));
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, transcript};
}

}  // namespace

// While the screen is drawn on the terminal nothing else is written there:
// a warning of the option file and the final message follow once the
// terminal is given back, and no progress line is written.
TEST(OnATerminal, MessagesFollowTheScreen) {
  std::string dir = make_temp_dir();
  write_file(dir + "/song.mid", read_file(KORVANE_SOURCE_DIR "/examples/demo.mid"));
  write_file(dir + "/song.txt", "Titel[x]\n");
  auto [status, transcript] = run_in_terminal(dir, {"--output=bmp", "song.mid"});
  EXPECT_EQ(status, 0);
  const size_t enter = transcript.find("\033[?1049h");
  const size_t leave = transcript.rfind("\033[?1049l");
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  const std::string after = transcript.substr(leave);
  const size_t warning = after.find("song.txt:1: unknown keyword: Titel[x]\r\n");
  EXPECT_NE(warning, std::string::npos) << after;
  EXPECT_NE(after.find("Normally End.\r\n"), std::string::npos) << after;
  EXPECT_EQ(transcript.find("song.txt:1:"), leave + warning);
  EXPECT_EQ(transcript.find("korvane: step"), std::string::npos);
}
