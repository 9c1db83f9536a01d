#include "machine/printer_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "machine/host.h"
#include "machine/qcommon.h"
#include "machine/terminal.h"
#include "run/options.h"
#include "run/outfile.h"
#include "support/fixture.h"
#include "support/program_run.h"

namespace {

// A printer that answers the states and send answers of a script (ready once
// the script ends) and counts the pauses instead of waiting.
std::vector<uint8_t> states;
size_t next_state = 0;
std::vector<uint8_t> answers;
size_t next_answer = 0;
std::vector<uint8_t> accepted;
int pauses = 0;

uint8_t play_status() { return next_state < states.size() ? states[next_state++] : PRINTER_READY; }
uint8_t take_byte(uint8_t byte) {
  accepted.push_back(byte);
  return next_answer < answers.size() ? answers[next_answer++] : PRINTER_READY;
}
void count_pause() { ++pauses; }
const PrinterHost scripted = {play_status, take_byte, count_pause, nullptr};

// A printer that refuses the first offer of each byte listed in `refuse`.
std::vector<uint8_t> refuse;
uint8_t take_unless_refused(uint8_t byte) {
  auto it = std::find(refuse.begin(), refuse.end(), byte);
  if (it != refuse.end()) {
    refuse.erase(it);
    return 0x00;
  }
  return take_byte(byte);
}
const PrinterHost refusing = {play_status, take_unless_refused, count_pause, nullptr};

std::vector<uint8_t> through_other_output;
void other_output(uint8_t byte) { through_other_output.push_back(byte); }

class PrinterPort : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    qcommon.machine_code = MACHINE_PCAT;
    states.clear();
    next_state = 0;
    answers.clear();
    next_answer = 0;
    accepted.clear();
    pauses = 0;
    set_printer_host(&scripted);
  }
  void TearDown() override {
    set_printer_host(nullptr);
    SongTest::TearDown();
  }
};

}  // namespace

// 10h, 50h and D0h are busy: the state is asked again after a pause, with no
// message, as long as it lasts.
TEST_F(PrinterPort, BusyIsPolledWithoutAMessage) {
  for (uint8_t busy : {uint8_t(0x10), uint8_t(0x50), uint8_t(0xD0)}) {
    SCOPED_TRACE(int(busy));
    states.assign(30, busy);
    next_state = 0;
    pauses = 0;
    accepted.clear();
    testing::internal::CaptureStderr();
    printer_int_v('A');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(accepted, std::vector<uint8_t>{'A'});
    EXPECT_EQ(next_state, 30u);  // every busy answer was asked for, then ready
    EXPECT_EQ(pauses, 30);
  }
}

// The PC-98 output waits out a busy printer the same way.
TEST_F(PrinterPort, BusyIsPolledWithoutAMessageOnPc98) {
  qcommon.machine_code = MACHINE_PC98;
  states.assign(30, PRINTER_BUSY);
  testing::internal::CaptureStderr();
  printer_int_98('A');
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(accepted, std::vector<uint8_t>{'A'});
  EXPECT_EQ(pauses, 30);
}

// A byte is taken when the answer to sending it has bit 80h or 10h set;
// otherwise it is sent again once the printer is ready.
TEST_F(PrinterPort, ByteIsSentAgainUntilTheAnswerTakesIt) {
  struct Row {
    uint8_t answer;
    size_t sends;
  };
  const Row rows[] = {{0x90, 1}, {0x80, 1}, {0x10, 1}, {0x00, 2}, {0x08, 2}, {0x60, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.answer));
    answers = {row.answer};
    next_answer = 0;
    accepted.clear();
    testing::internal::CaptureStderr();
    printer_int_v('B');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(accepted, std::vector<uint8_t>(row.sends, 'B'));
    EXPECT_EQ(pauses, 0);
  }
}

TEST_F(PrinterPort, FaultsShowTheirMessageAndWaitForAKey) {
  struct Row {
    uint8_t state;
    const char* shown;
  } rows[] = {
      {0x30, "Printer Power Off\n"},
      {0x18, "Off Line\n"},
      {0x38, "Please set sheet\n"},
      {0x28, "Something wrong\n"},  // then the error-code window
  };
  for (const Row& row : rows) {
    states = {row.state, PRINTER_READY};
    next_state = 0;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // Without a terminal and with no key left the wait cannot be answered:
    // an error end.
    RunEnded end = expect_run_end([] { printer_int_v('A'); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.shown + std::string(NO_KEY_LEFT));
    EXPECT_EQ(end.message, NO_KEY_LEFT);
    EXPECT_EQ(end.status, 1);
    EXPECT_TRUE(accepted.empty());
    make_song_model();
    qcommon.machine_code = MACHINE_PCAT;
  }
}

TEST_F(PrinterPort, RealDestinationFileGetsEveryByte) {
  std::string dir = make_temp_dir();
  set_printer_host(nullptr);
  run_options.printer = dir + "/out.prn";
  for (uint8_t byte : {uint8_t('a'), uint8_t(0x0C), uint8_t('b')}) printer_int_v(byte);
  printer_port_finish();
  printer_port_close();
  EXPECT_EQ(read_file(dir + "/out.prn"), "a\x0c" "b");
  // The normal end waits for the command to take everything and end.
  run_options.printer = "|cat > '" + dir + "/piped.prn'; sleep 0.2; touch '" + dir + "/ended'";
  for (int i = 0; i < 70000; ++i) printer_int_98(uint8_t('0' + i % 10));
  printer_port_finish();
  EXPECT_EQ(read_file(dir + "/piped.prn").size(), 70000u);
  EXPECT_EQ(access((dir + "/ended").c_str(), F_OK), 0);
  printer_port_close();
  run_options.printer.clear();
}

// At the normal end a command that failed may have lost what it was given:
// an error end that names it.
TEST_F(PrinterPort, ACommandThatFailsIsAnErrorEnd) {
  set_printer_host(nullptr);
  struct Row {
    const char* command;
    const char* message;
  } rows[] = {
      {"cat > /dev/null; exit 3", "korvane: the printer command 'cat > /dev/null; exit 3' ended with status 3\n"},
      {"cat > /dev/null; kill -9 $$", "korvane: the printer command 'cat > /dev/null; kill -9 $$' was ended by signal 9\n"},
  };
  for (const Row& row : rows) {
    run_options.printer = std::string("|") + row.command;
    printer_int_v('a');
    testing::internal::CaptureStdout();
    RunEnded end{};
    try {
      printer_port_finish();
    } catch (const RunEnded& ended) {
      end = ended;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(end.message, row.message);
    EXPECT_EQ(end.status, 1);
    make_song_model();
  }
  run_options.printer.clear();
}

// An end that is not the normal one: the file destination keeps what the
// last complete run printed, and a command that does not end is ended.
TEST_F(PrinterPort, AnInterruptedRunLeavesNoPartialOutputAndNoCommand) {
  std::string dir = make_temp_dir();
  set_printer_host(nullptr);
  write_file(dir + "/out.prn", "last run");
  run_options.printer = dir + "/out.prn";
  for (int i = 0; i < 70000; ++i) printer_int_v('x');
  printer_port_close();
  release_outputs();
  EXPECT_EQ(read_file(dir + "/out.prn"), "last run");
  EXPECT_EQ(list_files(dir), std::vector<std::string>{"out.prn"});

  run_options.printer = "|echo $$ > '" + dir + "/pid'; exec sleep 1000";
  printer_int_v('x');
  printer_port_flush();
  // Polled until the command has written it (a hung command is given up at
  // the hang limit).
  for (int i = 0; i < int(HANG_LIMIT_SECONDS * 100) && read_file(dir + "/pid").empty(); ++i) usleep(10000);
  const pid_t command = pid_t(std::stol(read_file(dir + "/pid")));
  testing::internal::CaptureStderr();
  printer_port_close();
  testing::internal::GetCapturedStderr();
  EXPECT_NE(kill(command, 0), 0);
  EXPECT_EQ(errno, ESRCH);
  run_options.printer.clear();
}

// A printer that stays busy is waited for until the user stops the run: a
// pending end signal or ESC ends it with the status of that signal.
TEST_F(PrinterPort, ABusyPrinterStillHearsSignalsAndEscape) {
  struct Row {
    const char* input;
    int signal_number;
    int status;
  } rows[] = {
      {"", SIGTERM, 128 + SIGTERM},
      {"", SIGHUP, 128 + SIGHUP},
      {"a\x1b", 0, 128 + SIGINT},  // other keys are dropped, ESC stops
  };
  for (const Row& row : rows) {
    states.assign(300, PRINTER_BUSY);
    next_state = 0;
    host_feed_input(row.input);
    host_internal::signal_requested = row.signal_number;
    testing::internal::CaptureStdout();
    RunEnded end{};
    try {
      printer_int_v('A');
    } catch (const RunEnded& ended) {
      end = ended;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(end.message, "User termination\n") << row.status;
    EXPECT_EQ(end.status, row.status);
    EXPECT_LT(next_state, 10u) << row.status;
    EXPECT_TRUE(accepted.empty());
    make_song_model();
    set_printer_host(&scripted);
  }
}

TEST_F(PrinterPort, UnopenableDestinationIsPowerOff) {
  set_printer_host(nullptr);
  run_options.printer = make_temp_dir() + "/no/such/dir/out.prn";
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(expect_qexit([] { printer_int_v('x'); }), NO_KEY_LEFT);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Printer Power Off\n" + std::string(NO_KEY_LEFT));
  run_options.printer.clear();
}

// At the normal end a printer command is waited for: one that fails is an
// error end naming it, one that succeeds has taken every byte.
TEST_F(PrinterPort, FinishWaitsForThePrinterCommand) {
  std::string dir = make_temp_dir();
  set_printer_host(nullptr);
  struct Row {
    std::string command;
    std::string message;  // empty: the run goes on
  } rows[] = {
      {"cat > '" + dir + "/piped.prn'", ""},
      {"cat > /dev/null; exit 3", "korvane: the printer command 'cat > /dev/null; exit 3' ended with status 3\n"},
      {"cat > /dev/null; kill -9 $$", "korvane: the printer command 'cat > /dev/null; kill -9 $$' was ended by signal 9\n"},
  };
  for (const Row& row : rows) {
    run_options.printer = "|" + row.command;
    for (uint8_t byte : {uint8_t('a'), uint8_t(0x0C)}) printer_int_v(byte);
    if (row.message.empty()) {
      printer_port_finish();
      EXPECT_EQ(read_file(dir + "/piped.prn"), "a\x0c");
      continue;
    }
    testing::internal::CaptureStderr();
    RunEnded end = expect_run_end([] { printer_port_finish(); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.message);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, row.message);
    make_song_model();
  }
  run_options.printer.clear();
}

TEST_F(PrinterPort, BlockIsSentAtOneReadinessCheck) {
  const std::vector<uint8_t> block = {'a', 0x0C, 'b', 'c'};
  struct Row {
    const char* output;
    void (*byte_output)(uint8_t);
  } rows[] = {{"DOS/V", printer_int_v}, {"PC/AT", printer_int_at}, {"PC-98", printer_int_98}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.output);
    qcommon.printer_int = row.byte_output;
    accepted.clear();
    next_state = 0;
    states.assign(3, PRINTER_READY);
    printer_send_block(block.data(), block.size());
    EXPECT_EQ(accepted, block);
    EXPECT_EQ(next_state, 1u);
  }
}

TEST_F(PrinterPort, BlockWaitsAndRetriesByTheByteRules) {
  // Busy at first: polled without a message; a byte refused once is offered
  // again after the printer is found ready.
  qcommon.printer_int = printer_int_v;
  set_printer_host(&refusing);
  states = {PRINTER_BUSY, PRINTER_BUSY, PRINTER_READY, PRINTER_READY};
  refuse = {'c'};
  const std::vector<uint8_t> block = {'a', 'b', 'c', 'd'};
  testing::internal::CaptureStderr();
  printer_send_block(block.data(), block.size());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(accepted, block);
  EXPECT_EQ(next_state, 4u);
  // On the PC-98 a busy printer at the block's start is left to the byte
  // output, which waits; the rest goes at the next check.
  qcommon.printer_int = printer_int_98;
  set_printer_host(&scripted);
  accepted.clear();
  next_state = 0;
  states = {PRINTER_BUSY, PRINTER_BUSY, PRINTER_READY, PRINTER_READY};
  printer_send_block(block.data(), block.size());
  EXPECT_EQ(accepted, block);
  EXPECT_EQ(next_state, 4u);
}

TEST_F(PrinterPort, OtherByteOutputsTakeTheBlockByteByByte) {
  qcommon.printer_int = other_output;
  through_other_output.clear();
  const std::vector<uint8_t> block = {1, 2, 0x0C, 4};
  printer_send_block(block.data(), block.size());
  EXPECT_EQ(through_other_output, block);
  EXPECT_TRUE(accepted.empty());
  EXPECT_EQ(next_state, 0u);
}

TEST_F(PrinterPort, OnlyAFormFeedOnItsOwnEndsThePage) {
  // A page's bytes are held until its form feed; 0x0C inside a block of
  // bit-image data is data and holds nothing back.
  std::string dir = make_temp_dir();
  set_printer_host(nullptr);
  qcommon.printer_int = printer_int_v;
  run_options.printer = dir + "/out.prn";
  const std::vector<uint8_t> pass = {0x1B, 0x2A, 0x27, 0x0C, 0x00, 0x0C, 0x0C, 0x0C};
  printer_send_block(pass.data(), pass.size());
  printer_int_v('x');
  EXPECT_EQ(printer_port_held(), pass.size() + 1);
  printer_int_v(0x0C);
  printer_int_v('y');
  EXPECT_EQ(printer_port_held(), 1u);
  printer_port_finish();
  printer_port_close();
  EXPECT_EQ(read_file(dir + "/out.prn"), std::string(pass.begin(), pass.end()) + "x\x0c" "y");
  run_options.printer.clear();
}
