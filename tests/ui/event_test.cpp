/*
 * Feeds raw terminal input, both key sequences and mouse reports, and checks the events that
 * get_event makes of it. Each test first calls use(), which picks a machine profile and fills
 * qcommon, then queues bytes with host_feed_input and takes the events one by one. The profile
 * decides the codes of the arrow keys and the size of a character cell in dots.
 */
#include "ui/event.h"

#include <gtest/gtest.h>

#include "machine/qcommon.h"
#include "machine/terminal.h"
#include "run/options.h"
#include "support/fixture.h"
#include "util/sjis.h"

namespace {

class Events : public SongTest {
 protected:
  // run_options outlives the test, so the profile is taken out again for the tests that follow.
  void TearDown() override {
    run_options.machine.clear();
    SongTest::TearDown();
  }
  // The profile and the test mouse must be set before SetQCommon, which sets up qcommon for them.
  void use(const char* profile, bool mouse = false) {
    run_options.machine = profile;
    if (mouse) host_enable_test_mouse();
    SetQCommon();
    if (mouse) qcommon.mouse_int(1, 0, 0);  // the first call probes the driver
  }
};

}  // namespace

TEST_F(Events, KeysGiveTheirCodes) {
  use("dosv");
  // The kana goes in as several UTF-8 bytes but comes back as one event with its Shift-JIS code,
  // 82A0h.
  host_feed_input(std::string("a\033[A\033[B") + "\x1b" + "[C" + "あ" + "\r");
  struct Row {
    uint16_t code;
  } rows[] = {{'a'}, {0x48}, {0x50}, {0x4D}, {0x82A0}, {13}};
  for (const Row& row : rows) {
    Event* event = get_event();
    EXPECT_EQ(event->code, row.code);
    EXPECT_EQ(event->type, 0);
  }
  EXPECT_EQ(get_event()->code, 27);  // end of input
}

TEST_F(Events, Pc98ArrowsAreSingleBytes) {
  use("pc98");
  host_feed_input("\033[A\033[B");
  EXPECT_EQ(get_event()->code, 0x0B);
  EXPECT_EQ(get_event()->code, 0x0A);
}

TEST_F(Events, ClickIsOneEventAfterTheRelease) {
  use("dosv", true);
  ASSERT_EQ(qcommon.mouse_state, 1);
  // Pressed on cell (10, 5), released on cell (12, 5); 8 x 8 dots a cell.
  host_feed_input("\033[<0;11;6M\033[<0;13;6m");
  Event* event = get_event();
  EXPECT_EQ(event->type, 1);
  EXPECT_EQ(event->code, 0);
  // The position is that of the press, 10 x 8 = 80 and 5 x 8 = 40; dx is the way to the release, 2
  // x 8 = 16.
  EXPECT_EQ(event->x, 80);
  EXPECT_EQ(event->y, 40);
  EXPECT_EQ(event->dx, 16);
  EXPECT_EQ(event->dy, 0);
  // Button number 2 in the report is the right button and gives type 2. Reports count cells from
  // 1, so column 2 is cell 1 and x is 8.
  host_feed_input("\033[<2;2;2M\033[<2;2;2m");
  event = get_event();
  EXPECT_EQ(event->type, 2);
  EXPECT_EQ(event->x, 8);
}

TEST_F(Events, MovementThatComesToRestIsOneEvent) {
  use("dosv", true);
  // Two motion reports arriving one after the other: from cell (4, 2) to (6, 3).
  host_feed_input("\033[<35;5;3M");
  host_feed_input("\033[<35;7;4M");
  Event* event = get_event();
  EXPECT_EQ(event->type, 0);
  EXPECT_EQ(event->code, 0);
  // The event keeps the starting cell, 4 x 8 = 32 and 2 x 8 = 16, and joins the movement into one
  // difference of 2 cells across and 1 down.
  EXPECT_EQ(event->x, 32);
  EXPECT_EQ(event->y, 16);
  EXPECT_EQ(event->dx, 16);
  EXPECT_EQ(event->dy, 8);
  host_feed_input("k");
  // Getting the key next shows that the second motion report left no event of its own.
  EXPECT_EQ(get_event()->code, 'k');
}

TEST_F(Events, Pc98MouseUsesItsOwnDriverFunctions) {
  use("pc98", true);
  host_feed_input("\033[<2;3;2M\033[<2;3;2m");
  Event* event = get_event();
  EXPECT_EQ(event->type, 2);
  EXPECT_EQ(event->x, 16);
  EXPECT_EQ(event->y, 16);  // 400 dots / 24 rows
}
