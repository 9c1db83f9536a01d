/*
 * Drives the file selector with queued keys in a temporary directory and checks the name it
 * returns, the directory it ends in and the rows it shows. The Selector fixture makes that
 * directory the working one and puts listing_mouse_int into the mouse slot of qcommon. Whenever
 * the menu shows the pointer, that function copies the rows from the text screen into listings and
 * then calls the real one. Tests create files by relative name, call choose with the keys and
 * compare the result or the listings. CheckDir and OmitSpaceCopy are tested without the fixture.
 */
#include "ui/selfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "machine/qcommon.h"
#include "machine/terminal.h"
#include "run/options.h"
#include "support/fixture.h"

namespace {

// The item texts of the file selector as the menu shows them, taken from the
// screen each time the menu waits for an event.
std::vector<std::vector<std::string>> listings;
MouseRegisters* (*real_mouse_int)(int16_t, int16_t, int16_t) = nullptr;

MouseRegisters* listing_mouse_int(int16_t function, int16_t x, int16_t y) {
  // Function 1 shows the pointer, which the menu does just before it waits, so the screen is
  // complete by then.
  if (function == 1) {
    std::vector<std::string> rows;
    for (int row = 0; row < qcommon.text_rows; ++row) {
      std::string text;
      for (int column = 0; column < qcommon.text_columns; ++column) {
        // The low byte of a cell is the character and the high byte its attribute. Dropping the
        // attribute keeps the highlight out of the comparison; 05h is the side border in the dosv
        // profile.
        uint8_t c = uint8_t(host_text_buffer()[row * qcommon.text_columns + column] & 0xFF);
        text.push_back(c == 0x05 ? '|' : char(c));
      }
      size_t left = text.find('|'), right = text.rfind('|');
      // Rows without two side borders are not item rows; the top and bottom of the window have
      // corner characters instead.
      if (left == std::string::npos || left == right) continue;
      rows.push_back(text.substr(left + 1, right - left - 1));
    }
    listings.push_back(rows);
  }
  return real_mouse_int(function, x, y);
}

class Selector : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    run_options.machine = "dosv";
    SetQCommon();
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_cwd = cwd;
    dir = make_temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The slot is replaced after SetQCommon, which sets up qcommon and could otherwise put the
    // real function back.
    real_mouse_int = qcommon.mouse_int;
    qcommon.mouse_int = listing_mouse_int;
    listings.clear();
  }
  void TearDown() override {
    // The selector changes the working directory of the whole process, so later tests depend on
    // this return.
    ASSERT_EQ(chdir(saved_cwd.c_str()), 0);
    run_options.machine.clear();
    SongTest::TearDown();
  }
  std::string choose(const std::string& keys, const char* pattern = "*.mid") {
    host_feed_input(keys);
    // The buffer starts with other text, so an empty result shows that SelectFile cleared it.
    char result[PATH_CAPACITY] = "junk";
    SelectFile("Select MIDI File", pattern, result, sizeof result);
    return result;
  }
  std::string saved_cwd, dir;
};

// The selection starts on the first item, so n presses reach item n, counted from 0.
std::string down(int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += "\033[B";
  return keys;
}

// The name is set flush right in 15 columns and the row filled to 20: "X.MID" gets 10 spaces
// before it and 5 after. The name may have at most 15 characters, or the unsigned subtraction
// wraps round.
std::string shown(const char* name) {
  std::string text = std::string(15 - std::strlen(name), ' ') + name;
  return text + std::string(20 - text.size(), ' ');
}

}  // namespace

TEST_F(Selector, ListsDirectoriesFirstThenMatchingFilesEachSorted) {
  // Both the directories and the files are made in reverse order, so the expected order cannot
  // come from the order of creation.
  mkdir("B", 0755);
  mkdir("A", 0755);
  write_file("Y.MID", "");
  write_file("X.MID", "");
  write_file("notes.txt", "");
  write_file(".hidden.mid", "");
  EXPECT_EQ(choose("\033"), "");
  ASSERT_EQ(listings.size(), 1u);
  std::vector<std::string> expected;
  for (const char* name : {".", "..", "A", "B", "X.MID", "Y.MID"}) expected.push_back(shown(name));
  EXPECT_EQ(listings[0], expected);
}

TEST_F(Selector, PatternIgnoresCaseAndNamesStayWhole) {
  write_file("y.mid", "");
  write_file("Brassed_Up_Long_Name.MID", "");
  write_file("my song.mid", "");
  // Byte order: "Brassed..." < "my song.mid" < "y.mid".
  EXPECT_EQ(choose(down(2) + "\r"), "Brassed_Up_Long_Name.MID");
  // "." and ".." are items 0 and 1, so the files begin at item 2. Choosing a file leaves the
  // directory as it is, and the same counts hold for each call.
  EXPECT_EQ(choose(down(3) + "\r"), "my song.mid");
  EXPECT_EQ(choose(down(4) + "\r"), "y.mid");
}

TEST_F(Selector, PatternsSeparatedBySemicolonsAllMatch) {
  write_file("b.midi", "");
  write_file("A.MID", "");
  // Begins like a match for "*.mid" but has one character more, so it shows that a pattern must
  // cover the name to its end.
  write_file("c.mid2", "");
  write_file("d.smf", "");
  EXPECT_EQ(choose("\033", "*.mid;*.midi"), "");
  ASSERT_EQ(listings.size(), 1u);
  std::vector<std::string> expected;
  for (const char* name : {".", "..", "A.MID", "b.midi"}) expected.push_back(shown(name));
  EXPECT_EQ(listings[0], expected);
}

TEST_F(Selector, ChoosingDirectoriesEntersThem) {
  mkdir("A", 0755);
  write_file("A/inner.mid", "");
  write_file("top.mid", "");
  // "A" (third item), then in A: ".", "..", inner.mid.
  EXPECT_EQ(choose(down(2) + "\r" + down(2) + "\r"), "inner.mid");
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), dir + "/A");
  // ".." goes back up, "." lists the same directory again.
  EXPECT_EQ(choose(down(1) + "\r" + "\r" + down(3) + "\r"), "top.mid");
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), dir);
  ASSERT_GE(listings.size(), 3u);
  EXPECT_EQ(listings[1], listings[2]);
}

TEST_F(Selector, EscapeOrNothingToListGivesAnEmptyResult) {
  write_file("a.mid", "");
  EXPECT_EQ(choose("\033"), "");
  EXPECT_EQ(choose(""), "");  // end of input reads as ESC
}

TEST(CheckDir, AcceptsDotsAndDirectoriesThatCanBeEntered) {
  std::string dir = make_temp_dir();
  std::string file = dir + "/plain.mid";
  write_file(file, "");
  EXPECT_EQ(CheckDir("."), 1);
  // Spaces around the name do not matter.
  EXPECT_EQ(CheckDir(" .. "), 1);
  EXPECT_EQ(CheckDir(dir.c_str()), 1);
  // An existing path is not enough: a plain file is refused just like a missing one.
  EXPECT_EQ(CheckDir(file.c_str()), 0);
  EXPECT_EQ(CheckDir((dir + "/missing").c_str()), 0);
  char out[16];
  // Spaces inside the text go too, not only those at its ends.
  OmitSpaceCopy(out, " a b c ");
  EXPECT_STREQ(out, "abc");
}
