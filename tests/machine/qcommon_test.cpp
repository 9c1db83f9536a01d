/*
 * Checks how a machine profile fills the global `qcommon` record and how the calls reached through
 * it act on the emulated screen, mouse and graphics planes. The fixture's `use` stores a profile
 * name in `run_options` and runs `SetQCommon`, so a test must select its profile before it calls
 * through `qcommon`. Results are then read back from `qcommon` itself or from the host's text
 * buffer and planes. The JIS conversion test stands apart and needs no profile.
 */
#include "machine/qcommon.h"

#include <gtest/gtest.h>

#include "machine/terminal.h"
#include "run/options.h"
#include "support/fixture.h"

namespace {

class Machine : public SongTest {
 protected:
  // `run_options` outlives the test, so a profile left here would override the variable and locale
  // in a later one.
  void TearDown() override {
    run_options.machine.clear();
    SongTest::TearDown();
  }
  void use(const char* profile) {
    run_options.machine = profile;
    SetQCommon();
  }
};

}  // namespace

// For 2422h, row 24h is the second of its pair: lead 81h + (3 >> 1) = 82h, trail 22h + 7Eh = A0h.
TEST(JisCodes, ConvertBetweenJisAndShiftJis) {
  struct Row {
    uint16_t jis, sjis;
  } rows[] = {
      {0x2422, 0x82A0},  // hiragana a
      {0x2121, 0x8140},  // ideographic space
      {0x2160, 0x8180},  // trail byte steps over 7Fh
      {0x2B33, 0x8652},  // box piece of row 2Bh
      {0x3021, 0x889F},  // first kanji
      {0x7E7E, 0xEFFC},  // last cell of the last row
  };
  for (const Row& row : rows) {
    EXPECT_EQ(jis_ms(row.jis), row.sjis) << std::hex << row.jis;
    EXPECT_EQ(ms_jis(row.sjis), row.jis) << std::hex << row.sjis;
  }
  // Zero means no double-byte code: the first two have lead 00h, 7Fh and 30h are no trail bytes,
  // and A0h is no lead byte.
  for (uint16_t not_double : {0x0041, 0x00A0, 0x817F, 0x8130, 0xA0A0}) EXPECT_EQ(ms_jis(not_double), 0) << not_double;
}

TEST_F(Machine, ProfileDecidesMachineCodeKeysAndOperations) {
  use("dosv");
  EXPECT_EQ(qcommon.machine_code, MACHINE_DOSV);
  EXPECT_EQ(qcommon.key_up, 0x48);
  EXPECT_EQ(qcommon.key_down, 0x50);
  EXPECT_EQ(qcommon.key_right, 0x4D);
  EXPECT_EQ(qcommon.key_left, 0x4B);
  use("pcat");
  EXPECT_EQ(qcommon.machine_code, MACHINE_PCAT);
  EXPECT_EQ(qcommon.key_up, 0x48);
  // The same record was just filled with scan codes, so a key the switch failed to replace would
  // show here.
  use("pc98");
  EXPECT_EQ(qcommon.machine_code, MACHINE_PC98);
  EXPECT_EQ(qcommon.key_up, 0x0B);
  EXPECT_EQ(qcommon.key_down, 0x0A);
  EXPECT_EQ(qcommon.key_right, 0x0C);
  EXPECT_EQ(qcommon.key_left, 0x08);
  EXPECT_EQ(qcommon.text_columns, 80);
  EXPECT_EQ(qcommon.text_rows, 24);
  EXPECT_EQ(qcommon.screen_height, 400);
}

TEST_F(Machine, DetectionReadsModelByteAndLeadByteTable) {
  use("dosv");
  EXPECT_EQ(qReadShort(0xFFFF, 0x000E) & 0xFF, 0xFC);
  EXPECT_EQ(host_dbcs_table_first_word(), 0x9F81);  // bytes 81h 9Fh
  EXPECT_EQ(qCheckMachine(), 1);
  use("pcat");
  EXPECT_EQ(host_dbcs_table_first_word(), 0);
  EXPECT_EQ(qCheckMachine(), 2);
}

TEST_F(Machine, EnvironmentAndLocaleChooseTheProfile) {
  // The fixture does not restore the environment, so the test undoes its own changes.
  setenv("KORVANE_MACHINE", "pc98", 1);
  SetQCommon();
  EXPECT_EQ(qcommon.machine_code, MACHINE_PC98);
  run_options.machine = "pcat";  // the option wins over the variable
  SetQCommon();
  EXPECT_EQ(qcommon.machine_code, MACHINE_PCAT);
  // With the option or the variable still set, the locale would not be what decides below.
  run_options.machine.clear();
  unsetenv("KORVANE_MACHINE");
  const char* saved = std::getenv("LC_ALL");
  // Copied because a later `setenv` may invalidate the pointer from `getenv`; afterwards `saved`
  // only tells whether the variable existed.
  std::string keep = saved != nullptr ? saved : "";
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  SetQCommon();
  EXPECT_EQ(qcommon.machine_code, MACHINE_DOSV);
  setenv("LC_ALL", "en_US.UTF-8", 1);
  SetQCommon();
  EXPECT_EQ(qcommon.machine_code, MACHINE_PCAT);
  if (saved != nullptr) setenv("LC_ALL", keep.c_str(), 1);
  else unsetenv("LC_ALL");
}

TEST_F(Machine, VideoModeWithoutVtextAndKeepingTheScreen) {
  use("dosv");
  EXPECT_EQ(qcommon.vtext, 0);
  EXPECT_EQ(set_video_mode(0x70), 3);
  EXPECT_EQ(host_video_mode(), 3);
  EXPECT_EQ(qcommon.screen_width, 640);
  EXPECT_EQ(qcommon.screen_height, 200);
  EXPECT_EQ(qcommon.text_columns, 80);
  EXPECT_EQ(qcommon.text_rows, 25);
  // Mode 3 is set: 83h keeps what is on the screen but records the sizes.
  host_text_buffer()[0] = 0x0F41;
  // Zeroed so that 640 below can only come from the 83h call.
  qcommon.screen_width = 0;
  EXPECT_EQ(set_video_mode(0x83), 3);
  EXPECT_EQ(host_text_buffer()[0], 0x0F41);
  EXPECT_EQ(qcommon.screen_width, 640);
  set_video_mode(0x12);
  EXPECT_EQ(host_text_buffer()[0], 0x0720);
  EXPECT_EQ(qcommon.screen_height, 480);
}

TEST_F(Machine, CellsAreWrittenAndReadAtTheCursor) {
  for (const char* profile : {"dosv", "pcat"}) {
    use(profile);
    const uint16_t cells[3] = {0x0F41, 0x0742, 0xF043};
    qcommon.set_cursor(78, 3);  // the run goes on at the start of the next row
    qcommon.text_vramwrite(cells, 3);
    uint8_t column, row;
    qcommon.current_cursor(&column, &row);
    EXPECT_EQ(column, 78) << profile;
    EXPECT_EQ(row, 3) << profile;
    EXPECT_EQ(host_text_buffer()[3 * 80 + 78], 0x0F41) << profile;
    EXPECT_EQ(host_text_buffer()[4 * 80 + 0], 0xF043) << profile;
    uint16_t back[3] = {};
    // Reads from the same cell without moving the cursor, since the write left it at column 78,
    // row 3.
    qcommon.text_vramread(back, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back[i], cells[i]) << profile;
  }
}

TEST_F(Machine, MouseDriverAbsentIsProbedOnceAndLeavesTheRegisters) {
  use("dosv");
  EXPECT_EQ(qcommon.mouse_state, 0);
  MouseRegisters* r = qcommon.mouse_int(3, 0, 0);
  EXPECT_EQ(qcommon.mouse_state, -1);
  *r = MouseRegisters{1, 2, 3, 4};
  // The registers keep 1 and 3 although function 3 is requested, so an absent driver neither loads
  // the arguments nor clears them.
  r = qcommon.mouse_int(3, 0, 0);
  EXPECT_EQ(r->ax, 1);
  EXPECT_EQ(r->cx, 3);
}

TEST_F(Machine, GraphicsWritesReachTheSelectedPlanes) {
  use("dosv");
  const uint8_t bytes[2] = {0xAA, 0x55};
  // Mask 05h has bits 0 and 2 set, so planes 0 and 2 take both bytes at offsets 100 and 101 while
  // plane 1 stays zero.
  qcommon.graphic_vramwrite(100, bytes, 2, 0x05);
  EXPECT_EQ(host_graphics_plane(0)[100], 0xAA);
  EXPECT_EQ(host_graphics_plane(2)[101], 0x55);
  EXPECT_EQ(host_graphics_plane(1)[100], 0x00);
  use("pc98");
  qcommon.graphic_vramwrite(7, bytes, 1, 0x02);
  EXPECT_EQ(host_graphics_plane(1)[7], 0xAA);
  EXPECT_EQ(host_graphics_plane(0)[7], 0x00);
}
