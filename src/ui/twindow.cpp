#include "ui/twindow.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/qcommon.h"
#include "run/exit.h"
#include "ui/event.h"
#include "util/qalloc.h"
#include "util/sjis.h"

TextWindow* qTW[TW_STACK_SIZE];
int16_t qTWCount = 0;
TextWindow* twptr = nullptr;
TextWindow* twptr2 = nullptr;
char tw_buf[TW_BUF_SIZE];

namespace {

constexpr uint8_t ATTR_TEXT = 0x0F;
constexpr uint8_t ATTR_CAPTION = 0xF0;
constexpr uint8_t ATTR_SELECTED = 0x87;
constexpr size_t PUT_TEXT_MAX = 255;
constexpr uint16_t KEY_BACKSPACE = 8;
constexpr uint16_t KEY_ENTER = 13;
constexpr uint16_t KEY_ESC = 27;

// Border piece i of Keisen2: its box code, or its code page 437 character on
// a plain PC/AT.
char border(int i) {
  return char(qcommon.machine_code == MACHINE_PCAT ? Keisen2[i].cp437 : Keisen2[i].box_code);
}
enum : int { TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT, VERTICAL, HORIZONTAL };

void build_row(char* line, uint8_t width, uint8_t row, uint8_t height) {
  char left, middle, right;
  if (row == 0) {
    left = border(TOP_LEFT), middle = border(HORIZONTAL), right = border(TOP_RIGHT);
  } else if (row == height - 1) {
    left = border(BOTTOM_LEFT), middle = border(HORIZONTAL), right = border(BOTTOM_RIGHT);
  } else {
    left = border(VERTICAL), middle = ' ', right = border(VERTICAL);
  }
  std::memset(line, middle, width);
  line[0] = left;
  if (width > 1) line[width - 1] = right;
  line[width] = '\0';
}

// Bytes of text that fit in `room` without cutting a double-byte character.
size_t fitting_length(const char* text, size_t room) {
  size_t i = 0;
  while (text[i] != '\0' && i < room) {
    size_t step = is_sjis_lead(static_cast<unsigned char>(text[i])) && text[i + 1] != '\0' ? 2 : 1;
    if (i + step > room) break;
    i += step;
  }
  return i;
}

}  // namespace

TextWindow* OpenTW(uint8_t x, uint8_t y, uint8_t width, uint8_t height) {
  if (qTWCount >= TW_STACK_SIZE) return nullptr;
  if (width > qcommon.text_columns) width = uint8_t(qcommon.text_columns);
  if (height > qcommon.text_rows) height = uint8_t(qcommon.text_rows);
  if (x == 255) x = uint8_t((qcommon.text_columns - width) / 2);
  if (y == 255) y = uint8_t((qcommon.text_rows - height) / 2);
  TextWindow* window = qalloc_record<TextWindow>();
  uint16_t* cells = static_cast<uint16_t*>(qalloc(size_t(width) * height * 2 + 2));
  char* line = static_cast<char*>(qalloc(size_t(width) + 1));
  if (window == nullptr || cells == nullptr || line == nullptr) {
    if (window != nullptr) qfree(window);
    if (cells != nullptr) qfree(cells);
    if (line != nullptr) qfree(line);
    return nullptr;
  }
  window->x = x;
  window->y = y;
  window->width = width;
  window->height = height;
  window->saved_cells = cells;
  qcommon.current_cursor(&window->cursor_column, &window->cursor_row);
  for (uint8_t r = 0; r < height; ++r) {
    build_row(line, width, r, height);
    qcommon.set_cursor(x, uint8_t(y + r));
    qcommon.text_vramread(cells + size_t(r) * width, width);
    PutText(ATTR_TEXT, line);
  }
  qfree(line);
  qTW[qTWCount++] = window;
  return window;
}

void CloseTW(TextWindow* window) {
  if (window == nullptr) return;  // a window that could not be opened
  if (qTWCount == 0 || qTW[qTWCount - 1] != window) qexit("\nProgram ERROR in CloseTW()");
  qTW[--qTWCount] = nullptr;
  for (uint8_t r = 0; r < window->height; ++r) {
    qcommon.set_cursor(window->x, uint8_t(window->y + r));
    qcommon.text_vramwrite(window->saved_cells + size_t(r) * window->width, window->width);
  }
  qcommon.set_cursor(window->cursor_column, window->cursor_row);
  qfree(window->saved_cells);
  qfree(window);
}

void PutTW(TextWindow* window, uint8_t column, uint8_t row, uint8_t attribute, const char* text) {
  if (window == nullptr || row >= window->height - 1 || column >= window->width - 1) return;
  char copy[PUT_TEXT_MAX + 1];
  size_t room = std::min(size_t(window->width - column - 1), PUT_TEXT_MAX);
  size_t length = fitting_length(text, room);
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  qcommon.set_cursor(uint8_t(window->x + column), uint8_t(window->y + row));
  PutText(attribute, copy);
}

void PutText(uint8_t attribute, const char* text) {
  uint16_t cells[PUT_TEXT_MAX];
  int16_t count = 0;
  for (; text[count] != '\0' && size_t(count) < PUT_TEXT_MAX; ++count)
    cells[count] = uint16_t(attribute << 8 | static_cast<unsigned char>(text[count]));
  if (count > 0) qcommon.text_vramwrite(cells, count);
}

int16_t InputTW(TextWindow* window, uint8_t column, uint8_t row, char* buffer, int16_t maximum) {
  if (window == nullptr) return 0;
  int usable = std::min(int(maximum) - 1, int(window->width) - 1 - int(column));
  if (usable < 0) usable = 0;
  int length = int(fitting_length(buffer, size_t(usable)));
  buffer[length] = '\0';
  for (;;) {
    qcommon.set_cursor(uint8_t(window->x + column + length), uint8_t(window->y + row));
    Event* event = get_event();
    if (event->code == KEY_ENTER) break;
    if (event->code == KEY_BACKSPACE) {
      if (length > 0) {
        int last = 0;
        for (int i = 0; i < length; i += (static_cast<unsigned char>(buffer[i]) & 0x80) ? 2 : 1) last = i;
        PutTW(window, uint8_t(column + last), row, ATTR_TEXT, length - last == 2 ? "  " : " ");
        length = last;
        buffer[length] = '\0';
      }
    } else if (event->code > 0xFF) {
      if (length + 2 <= usable) {
        buffer[length++] = char(event->code >> 8);
        buffer[length++] = char(event->code & 0xFF);
        buffer[length] = '\0';
      }
    } else if (event->code != 0 && length + 1 <= usable) {
      buffer[length++] = char(event->code);
      buffer[length] = '\0';
    }
    PutTW(window, column, row, ATTR_TEXT, buffer);
  }
  return int16_t(length);
}

namespace {

struct Menu {
  const char* const* items;
  int n;
  int top = 0;
  int selected = 0;
  int visible = 0;  // height - 2 rows
  TextWindow* window = nullptr;

  int last_row_item() const { return top + visible - 1; }
  bool shows_upper() const { return top > 0; }
  bool shows_lower() const { return last_row_item() < n - 1; }

  void draw() const {
    int inner = window->width - 2;
    for (int i = top; i <= last_row_item(); ++i) {
      const char* text;
      if (i == top && shows_upper()) text = "<upper>";
      else if (i == last_row_item() && shows_lower()) text = "<lower>";
      else if (i < n) text = items[i];
      else continue;
      char line[PUT_TEXT_MAX + 1];
      int written = std::snprintf(line, sizeof line, "%15s", text);
      uint8_t row = uint8_t(i - top + 1);
      PutTW(window, 1, row, i == selected ? ATTR_SELECTED : ATTR_TEXT, line);
      // Clear what a longer text left on the row.
      if (written < inner) {
        std::string blank(size_t(inner - written), ' ');
        PutTW(window, uint8_t(1 + written), row, ATTR_TEXT, blank.c_str());
      }
    }
  }

  // Keeps the selection on a row that shows an item.
  void keep_selection_visible() {
    int first = top + (shows_upper() ? 1 : 0);
    int last = last_row_item() - (shows_lower() ? 1 : 0);
    selected = std::clamp(selected, first, std::min(last, n - 1));
  }

  void scroll(int by) {
    top = std::clamp(top + by, 0, std::max(0, n - visible));
    keep_selection_visible();
  }

  // A left click at dots (x, y): returns true when it accepts the selection.
  bool click(int16_t x, int16_t y) {
    int cell_w = std::max(1, qcommon.screen_width / std::max<int>(1, qcommon.text_columns));
    int cell_h = std::max(1, qcommon.screen_height / std::max<int>(1, qcommon.text_rows));
    int column = x / cell_w, row = y / cell_h;
    if (column <= window->x || column >= window->x + window->width - 1) return false;
    if (row <= window->y || row >= window->y + window->height - 1) return false;
    int r = row - window->y - 1;
    int item = top + r;
    if (item == top && shows_upper()) {
      scroll(-1);
      return false;
    }
    if (item == last_row_item() && shows_lower()) {
      scroll(1);
      return false;
    }
    if (item >= n) return false;
    if (item == selected) return true;
    selected = item;
    return false;
  }
};

}  // namespace

int16_t SelectTW(const char* title, const char* const* items, int16_t x, int16_t y, int16_t min_width,
                 int16_t min_height) {
  Menu menu;
  menu.items = items;
  menu.n = 0;
  size_t longest = 0;
  for (; items[menu.n] != nullptr; ++menu.n) longest = std::max(longest, std::strlen(items[menu.n]));
  if (menu.n == 0) return -1;
  int width = std::min<int>(std::max<int>(min_width, int(std::min<size_t>(longest, 255))) + 2, qcommon.text_columns);
  int height = std::min<int>(std::max<int>(min_height, menu.n) + 2, qcommon.text_rows);
  if (x < 0 || x + width > qcommon.text_columns) x = 255;
  if (y < 0 || y + height > qcommon.text_rows) y = 255;
  menu.window = OpenTW(uint8_t(x), uint8_t(y), uint8_t(width), uint8_t(height));
  if (menu.window == nullptr) return -1;
  TextWindow* window = menu.window;
  menu.visible = window->height - 2;
  int title_length = int(std::strlen(title));
  PutTW(window, uint8_t(std::max(0, (window->width - title_length) / 2)), 0, ATTR_CAPTION, title);
  int16_t result;
  for (;;) {
    menu.draw();
    qcommon.set_cursor(uint8_t(window->x + 1), uint8_t(window->y + menu.selected - menu.top + 1));
    qcommon.mouse_int(1, 0, 0);
    Event* event;
    do {
      event = get_event();
    } while (event->type != 1 && event->code == 0);
    qcommon.mouse_int(2, 0, 0);
    if (event->type == 1) {
      if (menu.click(event->x, event->y)) {
        result = int16_t(menu.selected);
        break;
      }
    } else if (event->code == qcommon.key_up) {
      if (menu.selected > 0) {
        --menu.selected;
        if (menu.selected == menu.top && menu.top > 0) --menu.top;
      }
    } else if (event->code == qcommon.key_down) {
      if (menu.selected < menu.n - 1) {
        ++menu.selected;
        if (menu.selected == menu.top + window->height - 3 && menu.selected < menu.n - 1) ++menu.top;
      }
    } else if (event->code == KEY_ENTER) {
      result = int16_t(menu.selected);
      break;
    } else if (event->code == KEY_ESC) {
      result = -1;
      break;
    }
  }
  CloseTW(window);
  return result;
}

void PutTWf(TextWindow* window, uint8_t column, uint8_t row, uint8_t attribute, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(tw_buf, sizeof tw_buf, format, args);
  va_end(args);
  PutTW(window, column, row, attribute, tw_buf);
}

void reset_twindow_state() {
  while (qTWCount > 0) {
    TextWindow* window = qTW[--qTWCount];
    qTW[qTWCount] = nullptr;
    if (window != nullptr) {
      qfree(window->saved_cells);
      qfree(window);
    }
  }
  twptr = twptr2 = nullptr;
}
