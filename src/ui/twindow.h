// Stacked framed text windows that save the screen under them, text output in
// a window, line input and the scrolling selection menu. The screen is reached
// only through the text operations of qcommon.
#pragma once
#include <cstdint>

struct TextWindow {
  uint8_t x;
  uint8_t y;
  uint8_t width;
  uint8_t height;
  uint8_t cursor_column;
  uint8_t cursor_row;
  uint16_t* saved_cells;  // width x height cells, row by row
};

constexpr int TW_STACK_SIZE = 9;
extern TextWindow* qTW[TW_STACK_SIZE];
extern int16_t qTWCount;

// The main status window and the per-measure work window.
extern TextWindow* twptr;
extern TextWindow* twptr2;
// The shared buffer in which callers format a line for PutTW.
constexpr int TW_BUF_SIZE = 81;
extern char tw_buf[TW_BUF_SIZE];

// A null window (one that could not be opened) is accepted by CloseTW, PutTW
// and InputTW, which then do nothing.
TextWindow* OpenTW(uint8_t x, uint8_t y, uint8_t width, uint8_t height);
void CloseTW(TextWindow* window);
void PutTW(TextWindow* window, uint8_t column, uint8_t row, uint8_t attribute, const char* text);
void PutText(uint8_t attribute, const char* text);
int16_t InputTW(TextWindow* window, uint8_t column, uint8_t row, char* buffer, int16_t maximum);
int16_t SelectTW(const char* title, const char* const* items, int16_t x, int16_t y, int16_t min_width,
                 int16_t min_height);

// Releases every open window without drawing (tests start with none open).
void reset_twindow_state();

// Formats into tw_buf (cut at its size, never overrun) and puts it in the window.
void PutTWf(TextWindow* window, uint8_t column, uint8_t row, uint8_t attribute, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
