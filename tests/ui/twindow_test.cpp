#include "ui/twindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine/qcommon.h"
#include "machine/terminal.h"
#include "run/options.h"
#include "support/fixture.h"
#include "util/console.h"
#include "util/sjis.h"

namespace {

class Windows : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    use("dosv");
  }
  void TearDown() override {
    run_options.machine.clear();
    SongTest::TearDown();
  }
  void use(const char* profile) {
    run_options.machine = profile;
    SetQCommon();
  }
  static uint16_t cell(int column, int row) { return host_text_buffer()[row * qcommon.text_columns + column]; }
  // The characters of a screen row from column, count cells long.
  static std::string text_at(int column, int row, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text.push_back(char(cell(column + i, row) & 0xFF));
    return text;
  }
  static std::vector<uint16_t> screen() {
    return std::vector<uint16_t>(host_text_buffer(), host_text_buffer() + qcommon.text_columns * qcommon.text_rows);
  }
};

const char* const thirty_items[] = {
    "item00", "item01", "item02", "item03", "item04", "item05", "item06", "item07", "item08", "item09",
    "item10", "item11", "item12", "item13", "item14", "item15", "item16", "item17", "item18", "item19",
    "item20", "item21", "item22", "item23", "item24", "item25", "item26", "item27", "item28", "item29",
    nullptr,
};


}  // namespace

TEST_F(Windows, CentredWindowLandsInTheMiddle) {
  TextWindow* window = OpenTW(255, 255, 40, 8);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->x, 20);
  EXPECT_EQ(window->y, 8);
  EXPECT_EQ(cell(20, 8), 0x0F01);   // top-left corner
  EXPECT_EQ(cell(59, 8), 0x0F02);   // top-right corner
  EXPECT_EQ(cell(20, 15), 0x0F03);  // bottom-left corner
  EXPECT_EQ(cell(59, 15), 0x0F04);
  EXPECT_EQ(cell(20, 9), 0x0F05);
  EXPECT_EQ(cell(21, 8), 0x0F06);
  EXPECT_EQ(cell(21, 9), 0x0F20);
  CloseTW(window);
}

TEST_F(Windows, PlainPcAtDrawsCodePage437Borders) {
  use("pcat");
  TextWindow* window = OpenTW(0, 0, 3, 3);
  EXPECT_EQ(cell(0, 0) & 0xFF, 0xC9);
  EXPECT_EQ(cell(1, 0) & 0xFF, 0xCD);
  EXPECT_EQ(cell(2, 0) & 0xFF, 0xBB);
  EXPECT_EQ(cell(0, 1) & 0xFF, 0xBA);
  EXPECT_EQ(cell(0, 2) & 0xFF, 0xC8);
  EXPECT_EQ(cell(2, 2) & 0xFF, 0xBC);
  CloseTW(window);
}

TEST_F(Windows, ClosingInReverseOrderRestoresTheScreen) {
  qcommon.set_cursor(0, 0);
  console_write("some text on the screen before the windows open");
  qcommon.set_cursor(7, 3);
  std::vector<uint16_t> before = screen();
  TextWindow* a = OpenTW(0, 0, 30, 10);
  PutTW(a, 1, 1, 0x0F, "first");
  TextWindow* b = OpenTW(10, 5, 30, 10);
  TextWindow* c = OpenTW(255, 255, 20, 5);
  EXPECT_EQ(qTWCount, 3);
  CloseTW(c);
  CloseTW(b);
  EXPECT_EQ(text_at(1, 1, 5), "first");
  CloseTW(a);
  EXPECT_EQ(qTWCount, 0);
  EXPECT_EQ(screen(), before);
  uint8_t column, row;
  qcommon.current_cursor(&column, &row);
  EXPECT_EQ(column, 7);
  EXPECT_EQ(row, 3);
}

TEST_F(Windows, ClosingTheMiddleWindowFirstEndsTheProgram) {
  TextWindow* a = OpenTW(0, 0, 10, 5);
  TextWindow* b = OpenTW(2, 2, 10, 5);
  TextWindow* c = OpenTW(4, 4, 10, 5);
  (void)a;
  (void)c;
  testing::internal::CaptureStdout();
  try {
    CloseTW(b);
    ADD_FAILURE() << "CloseTW returned";
  } catch (const RunEnded& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, "\nProgram ERROR in CloseTW()");
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(Windows, NoRoomForATenthWindow) {
  for (int i = 0; i < TW_STACK_SIZE; ++i) ASSERT_NE(OpenTW(uint8_t(i), 0, 5, 5), nullptr);
  EXPECT_EQ(OpenTW(0, 0, 5, 5), nullptr);
  const char* const items[] = {"one", nullptr};
  EXPECT_EQ(SelectTW("menu", items, 0, 0, -1, -1), -1);  // a menu that cannot be shown
}

TEST_F(Windows, PutTWClipsAtTheRightBorder) {
  TextWindow* window = OpenTW(0, 0, 10, 4);  // inner columns 1..8
  PutTW(window, 1, 1, 0x0F, "abcdefghijk");
  EXPECT_EQ(text_at(1, 1, 9), "abcdefgh\x05");
  // A double-byte character whose second byte would land on the border.
  std::string text = std::string("abcdefg") + sj("あ");
  PutTW(window, 1, 2, 0x0F, text.c_str());
  EXPECT_EQ(text_at(1, 2, 9), "abcdefg \x05");
  // A trail byte in 80h..9Fh is not taken for a lead byte.
  std::string small = std::string("abcdef") + sj("ぁ");  // 82h 9Fh
  PutTW(window, 1, 2, 0x0F, small.c_str());
  EXPECT_EQ(text_at(1, 2, 8), "abcdef" + std::string(sj("ぁ")));
  PutTW(window, 2, 0, 0xF0, "cap");  // row 0 is the top border
  EXPECT_EQ(cell(2, 0), 0xF063);
  std::vector<uint16_t> before = screen();
  PutTW(window, 1, 3, 0x0F, "x");  // bottom border
  PutTW(window, 9, 1, 0x0F, "x");  // right border
  EXPECT_EQ(screen(), before);
  CloseTW(window);
}

TEST_F(Windows, WindowsAreClampedToTheScreen) {
  TextWindow* window = OpenTW(255, 255, 200, 100);
  EXPECT_EQ(window->width, 80);
  EXPECT_EQ(window->height, 25);
  EXPECT_EQ(window->x, 0);
  EXPECT_EQ(window->y, 0);
  CloseTW(window);
}

namespace {

// What the menu shows each time it waits for an event (it shows the mouse
// pointer just before), taken through the mouse slot of qcommon.
struct MenuRows {
  std::string first, second, last;
  int selected_row = -1;
};
std::vector<MenuRows> menu_snapshots;
MouseRegisters* (*real_mouse_int)(int16_t, int16_t, int16_t) = nullptr;

std::string item_text(int row) {
  std::string text;
  for (int i = 0; i < 15; ++i) text.push_back(char(host_text_buffer()[row * 80 + 30 + i] & 0xFF));
  size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first);
}

MouseRegisters* snapshot_mouse_int(int16_t function, int16_t x, int16_t y) {
  if (function == 1) {
    MenuRows rows{item_text(1), item_text(2), item_text(23)};
    for (int row = 1; row <= 23; ++row)
      if ((host_text_buffer()[row * 80 + 44] >> 8) == 0x87) rows.selected_row = row;
    menu_snapshots.push_back(rows);
  }
  return real_mouse_int(function, x, y);
}

}  // namespace

TEST_F(Windows, MenuRowsScrollWithUpperAndLowerMarks) {
  real_mouse_int = qcommon.mouse_int;
  qcommon.mouse_int = snapshot_mouse_int;
  // 30 items on 25 rows, minimum width 20: centred at column 29, rows 0..24,
  // 23 item rows.
  struct Step {
    int downs;
    const char* first;
    const char* second;
    const char* last;
    int selected_row;
  } steps[] = {
      {0, "item00", "item01", "<lower>", 1},
      {21, "item00", "item01", "<lower>", 22},
      {22, "<upper>", "item02", "<lower>", 22},
      {27, "<upper>", "item07", "<lower>", 22},
      {28, "<upper>", "item08", "item29", 22},
      {29, "<upper>", "item08", "item29", 23},
      {35, "<upper>", "item08", "item29", 23},
      {40, "<upper>", "item08", "item29", 23},
  };
  for (const Step& step : steps) {
    std::string keys;
    for (int i = 0; i < step.downs; ++i) keys += "\033[B";
    host_feed_input(keys + "\r");
    menu_snapshots.clear();
    int16_t chosen = SelectTW("Thirty", thirty_items, -1, -1, 20, -1);
    EXPECT_EQ(chosen, std::min(step.downs, 29));
    ASSERT_GE(menu_snapshots.size(), 1u);
    const MenuRows& rows = menu_snapshots.back();
    EXPECT_EQ(rows.first, step.first) << step.downs;
    EXPECT_EQ(rows.second, step.second) << step.downs;
    EXPECT_EQ(rows.last, step.last) << step.downs;
    EXPECT_EQ(rows.selected_row, step.selected_row) << step.downs;
  }
  // Back up from the end: the list scrolls up again when the selection
  // reaches the row under "<upper>".
  std::string keys;
  for (int i = 0; i < 29; ++i) keys += "\033[B";
  for (int i = 0; i < 22; ++i) keys += "\033[A";
  host_feed_input(keys + "\r");
  menu_snapshots.clear();
  EXPECT_EQ(SelectTW("Thirty", thirty_items, -1, -1, 20, -1), 7);
  EXPECT_EQ(menu_snapshots.back().first, "<upper>");
  EXPECT_EQ(menu_snapshots.back().second, "item07");
  qcommon.mouse_int = real_mouse_int;
}

TEST_F(Windows, ClickOnTheMarksScrollsAndOnAnItemSelectsIt) {
  host_enable_test_mouse();
  SetQCommon();
  real_mouse_int = qcommon.mouse_int;
  qcommon.mouse_int = snapshot_mouse_int;
  std::string keys;
  for (int i = 0; i < 22; ++i) keys += "\033[B";  // top 1: "<upper>" on row 1
  host_feed_input(keys);
  // A click on "<lower>" (screen row 23) scrolls down by one; then a click on
  // row 5 selects item top + 4 and a second click accepts it.
  auto click = [](int column, int row) {
    return "\033[<0;" + std::to_string(column + 1) + ";" + std::to_string(row + 1) + "M\033[<0;" +
           std::to_string(column + 1) + ";" + std::to_string(row + 1) + "m";
  };
  host_feed_input(click(35, 23));
  host_feed_input(click(35, 5));
  host_feed_input(click(35, 5));
  menu_snapshots.clear();
  EXPECT_EQ(SelectTW("Thirty", thirty_items, -1, -1, 20, -1), 6);
  ASSERT_EQ(menu_snapshots.size(), 25u);  // first view, 22 keys, 2 clicks
  EXPECT_EQ(menu_snapshots[23].first, "<upper>");
  EXPECT_EQ(menu_snapshots[23].second, "item03");  // scrolled by one
  EXPECT_EQ(menu_snapshots[23].selected_row, 21);  // item 22 stays selected
  EXPECT_EQ(menu_snapshots[24].selected_row, 5);
  qcommon.mouse_int = real_mouse_int;
}

TEST_F(Windows, EnterReturnsTheHighlightedItemAndEscCancels) {
  const char* const items[] = {"alpha", "beta", "gamma", nullptr};
  host_feed_input("\033[B\033[B\033[B\033[A\r");
  EXPECT_EQ(SelectTW("Pick", items, 6, 6, -1, -1), 1);
  host_feed_input("\033");
  EXPECT_EQ(SelectTW("Pick", items, 6, 6, -1, -1), -1);
  EXPECT_EQ(SelectTW("Pick", items, 6, 6, -1, -1), -1);  // no input left: ESC
  EXPECT_EQ(qTWCount, 0);
}

TEST_F(Windows, ClickSelectsAndASecondClickAccepts) {
  host_enable_test_mouse();
  SetQCommon();
  const char* const items[] = {"alpha", "beta", "gamma", nullptr};
  // The menu opens at column 6, row 6: item 2 is on screen row 9. Cells are
  // 8 x 8 dots; SGR reports count from 1.
  host_feed_input("\033[<0;9;10M\033[<0;9;10m");
  host_feed_input("\033[<0;9;10M\033[<0;9;10m");
  EXPECT_EQ(SelectTW("Pick", items, 6, 6, -1, -1), 2);
}

TEST_F(Windows, InputTWEditsOneLine) {
  TextWindow* window = OpenTW(0, 0, 12, 3);  // the field from column 1 ends at the border: 10 bytes
  char buffer[32] = "";
  // "ab", a double-byte character, Backspace removes it whole, then "c".
  host_feed_input(std::string("ab") + "あ" + "\x7f" + "c\r");
  EXPECT_EQ(InputTW(window, 1, 1, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(text_at(1, 1, 5), "abc  ");
  // No more than the field holds.
  buffer[0] = '\0';
  host_feed_input("0123456789012\r");
  EXPECT_EQ(InputTW(window, 1, 1, buffer, sizeof buffer), 10);
  EXPECT_STREQ(buffer, "0123456789");
  buffer[0] = '\0';
  host_feed_input("abcdef\r");
  EXPECT_EQ(InputTW(window, 1, 1, buffer, 4), 3);  // maximum length 4 holds 3 bytes
  EXPECT_STREQ(buffer, "abc");
  CloseTW(window);
}
