#include "machine/printer_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/qcommon.h"
#include "run/options.h"
#include "support/fixture.h"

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
const PrinterHost scripted = {play_status, take_byte, count_pause};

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
    // Without a terminal the key awaited is ESC, which ends the run.
    std::string message = expect_qexit([] { printer_int_v('A'); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.shown);
    EXPECT_EQ(message, "User termination\n");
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
  printer_port_close();
  EXPECT_EQ(read_file(dir + "/out.prn"), "a\x0c" "b");
  run_options.printer = "|cat > '" + dir + "/piped.prn'";
  for (int i = 0; i < 70000; ++i) printer_int_98(uint8_t('0' + i % 10));
  printer_port_close();
  EXPECT_EQ(read_file(dir + "/piped.prn").size(), 70000u);
  run_options.printer.clear();
}

TEST_F(PrinterPort, UnopenableDestinationIsPowerOff) {
  set_printer_host(nullptr);
  run_options.printer = make_temp_dir() + "/no/such/dir/out.prn";
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(expect_qexit([] { printer_int_v('x'); }), "User termination\n");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Printer Power Off\n");
  run_options.printer.clear();
}
