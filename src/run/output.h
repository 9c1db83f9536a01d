// The chosen output and the two interfaces the page layout hands its results
// to. The page sink takes the title block, every finished staff-system image
// with its place on the page, and the page breaks; each output (BMP files,
// printer streams, ...) is one implementation of it. Notation sinks take the
// measures of every drawn staff system, after drawing, from the same notes.
#pragma once
#include <cstdint>

// The chosen output, 0..5 as in the printer menu (choice 4 is stored as 3),
// 6 for MusicXML, 7 for the PDF and 8 for the PNG pages.
extern uint8_t PrintType;

struct PageSink {
  // The output is chosen: it claims the files it will write, so that a
  // second run writing them ends at once.
  void (*start)();
  // A new page starts (1 for the first).
  void (*begin_page)(int16_t page_number);
  // Printer text attributes for the title-block lines that follow.
  void (*text_attributes)(uint32_t attributes);
  // One line of the title block; the height it takes on the page in dots.
  int16_t (*text_line)(const char* text);
  // The finished staff system in the image work file, placed at page row y.
  void (*system_image)(int16_t page_y);
  // The page is complete.
  void (*end_page)();
  // The run has ended normally: everything still held is written.
  void (*finish)();
};

// The page sink of the run; one that takes nothing until one is set.
void set_page_sink(const PageSink* sink);
const PageSink& page_sink();

struct NotationSink {
  // The run begins: the sink claims and opens its file.
  void (*start)();
  // The measures first .. first + count - 1 of staff system `number` (1 for
  // the first) are drawn; their notes are in the track lists.
  void (*staff_system)(int16_t number, int32_t first, int32_t count);
  // The run has ended normally.
  void (*finish)();
};

// Adds a notation sink (once); clear_notation_sinks removes them all.
void add_notation_sink(const NotationSink* sink);
void clear_notation_sinks();
void start_notation_sinks();
void notation_staff_system(int16_t number, int32_t first, int32_t count);
void finish_notation_sinks();
