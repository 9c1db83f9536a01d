/*
 * Draws status blocks at fixed columns of the main text window, taking the values from gSystem and
 * the Song it points to. The MIDI_disp functions are the entry points: they return at once without
 * a window, and otherwise call the put helpers, which format and write one block or row each.
 * signature_rows and track_table_row decide what goes on which row. The one state kept here is the
 * refresh limit of the free-memory figure. gSystem and its Song must exist before a full display,
 * since the helpers follow both without a check.
 */
#include "main/display.h"

#include <sys/sysinfo.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "image/band.h"
#include "input/miditext.h"
#include "machine/qcommon.h"
#include "song/bars.h"
#include "song/notes.h"
#include "ui/twindow.h"
#include "util/fileio.h"
#include "util/sjis.h"
#include "util/timecount.h"

namespace {

constexpr uint8_t ALLOC_COLUMN = 80;
constexpr uint8_t ALLOC_ATTRIBUTE = 0x5A;
constexpr uint8_t FREE_COLUMN = 42;
constexpr uint8_t FREE_ATTRIBUTE = 0xD0;
constexpr uint8_t SUMMARY_ATTRIBUTE = 0x20;
constexpr uint8_t SIGNATURE_COLUMN = 64;
constexpr uint8_t SIGNATURE_ATTRIBUTE = 0x1E;
// Row 10 holds the column titles. midimain.cpp places its progress marks with its own constant of
// the same value, so the two must change together.
constexpr int16_t FIRST_TRACK_ROW = 11;

// The low 32 bits of a record's address, as the memory table shows it.
unsigned long address_of(const void* record) { return static_cast<unsigned long>(uintptr_t(record) & 0xFFFFFFFFu); }

RefreshLimit free_memory_shown;

// Free memory of the host, in bytes.
long free_memory() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return 0;
  // sysinfo counts in blocks of mem_unit bytes, hence the multiplication.
  return static_cast<long>((info.freeram + info.bufferram) * info.mem_unit);
}

void put_free_memory() { PutTWf(twptr, FREE_COLUMN, 2, FREE_ATTRIBUTE, "    %6.6ld bytes", free_memory()); }

void put_memory_table() {
  const Song* song = gSystem->Song;
  // Each format passed to this lambda must take exactly two unsigned long values, the address and
  // then the size.
  auto row = [](uint8_t r, const char* format, const void* record, unsigned long size) {
    PutTWf(twptr, ALLOC_COLUMN, r, ALLOC_ATTRIBUTE, format, address_of(record), size);
  };
  row(1, "System %8.8lx %8lx", gSystem, SYSTEM_DISPLAY_SIZE);
  row(2, "Song   %8.8lx %8lx", song, SONG_DISPLAY_SIZE);
  row(3, "Note   %8.8lx %8lx", gSystem->FreeNoteList, uint32_t(NOTE_RECORD_SIZE * MIDI_GetFreeNoteCount()));
  row(4, "Track  %8.8lx %8lx", gSystem->TrackList, unsigned(TRACK_DISPLAY_SIZE * song->TrackCount));
  row(5, "Dan    %8.8lx %8lx", gSystem->DanArray, unsigned(DAN_DISPLAY_SIZE * gSystem->DanCount));
  row(6, "Measure%8.8lx %8lx", song->MeasureList, unsigned(MEASURE_DISPLAY_SIZE * song->MeasureCount));
  row(7, "Key    %8.8lx %8lx", song->KeyList, unsigned(KEY_DISPLAY_SIZE * song->KeyCount));
  row(8, "Rhythm %8.8lx %8lx", song->RhythmList, unsigned(RHYTHM_DISPLAY_SIZE * song->RhythmCount));
  row(9, "IMAGE  %8.8lx %8lx", gSystem->PageImage, unsigned(image_area_bytes(gSystem->PageWidth)));
}

// Blanks the field first, so that a shorter text leaves no tail of the one before. The width
// limits only the blanks, not the text.
void put_cleared(uint8_t column, uint8_t row, uint8_t attribute, int width, const char* text) {
  PutTWf(twptr, column, row, attribute, "%*s", width, "");
  PutTW(twptr, column, row, attribute, text);
}

// Lets the compiler check the values against the format: the format is parameter 2 and its values
// start at 3.
void put_summary_row(uint8_t row, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put_summary_row(uint8_t row, const char* format, ...) {
  char line[TW_BUF_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  put_cleared(1, row, SUMMARY_ATTRIBUTE, 40, line);
}

void put_song_summary() {
  const Song* song = gSystem->Song;
  put_summary_row(1, sj("MIDI File: %s format=%d, %dﾄﾗｯｸ"), gSystem->MidiFileName, song->Format, song->TrackCount);
  put_summary_row(2, sj("分解能=%d, ﾃﾝﾎﾟ=%d"), MIDI_GetDiv(4), song->Tempo);
  put_summary_row(3, "Title   : %s", song->Title);
  put_summary_row(4, "Credit1 : %s", song->Credit1);
  put_summary_row(5, "Credit2 : %s", song->Credit2);
  put_summary_row(6, "Credit3 : %s", song->Credit3);
  put_summary_row(7, "width=%d", gSystem->PageWidth);
  put_summary_row(8, "height=%d", gSystem->PageHeight);
}

void put_signature_list() {
  put_cleared(SIGNATURE_COLUMN, 1, SIGNATURE_ATTRIBUTE, 15, sj(" 小節 拍子 KEY "));
  int row = 2;
  for (const SignatureRow& entry : signature_rows()) {
    // Rows beyond the window are not drawn; the row position is one byte wide.
    if (row > UINT8_MAX) break;
    uint8_t r = uint8_t(row++);
    // The blank row comes first because an entry may lack a rhythm or a key, whose column then
    // stays empty.
    PutTWf(twptr, SIGNATURE_COLUMN, r, SIGNATURE_ATTRIBUTE, "%15s", "");
    MeasureIndex measure;
    uint8_t beat, tick96;
    time2measure(entry.Time, &measure, &beat, &tick96);
    // Measures count from 0 inside the program and from 1 on the screen.
    PutTWf(twptr, 66, r, SIGNATURE_ATTRIBUTE, "%3d", measure + 1);
    if (entry.Rhythm != nullptr)
      PutTWf(twptr, 70, r, SIGNATURE_ATTRIBUTE, "%2d/%d", entry.Rhythm->Numerator, entry.Rhythm->Denominator);
    if (entry.Key != nullptr)
      PutTWf(twptr, 75, r, SIGNATURE_ATTRIBUTE, "%s", key_display_name(*entry.Key).c_str());
  }
}

void put_track_row(int16_t j, const Track* track) {
  int16_t row = track_table_row(j);
  // A row above 255 would wrap in the one-byte position and overwrite another line.
  if (row > UINT8_MAX) return;
  uint8_t r = uint8_t(row);
  uint8_t attribute = (row - FIRST_TRACK_ROW) % 2 == 0 ? 0xA0 : 0xB0;
  PutTWf(twptr, 1, r, attribute, "%3d", j);
  PutTWf(twptr, 5, r, attribute, "%16s", track->Name1);
  PutTWf(twptr, 22, r, attribute, "%16s", track->Name2);
  // A track taken off the score has DanNo -1 and so shows 0 here.
  PutTWf(twptr, 39, r, attribute, "%2d", track->DanNo + 1);
  PutTWf(twptr, 42, r, attribute, "%5d", int(track->NoteCount));
}

}  // namespace

// Whole rows only: a width of 1000 gives 125 bytes a row, 524 rows fit into 65520 bytes, and the
// result is 65500. Widths below 8 give 0, which also avoids dividing by zero.
int32_t image_area_bytes(int16_t page_width) {
  int32_t row_bytes = page_width / 8;
  if (row_bytes <= 0) return 0;
  return IMAGE_AREA_BYTES / row_bytes * row_bytes;
}

// Rhythms at ticks 0 and 1920 with keys at 0 and 960 give three rows: both at 0, the key at 960,
// the rhythm at 1920. Each pass advances at least one list, so the loop ends. Two entries of one
// list at the same tick get separate rows.
std::vector<SignatureRow> signature_rows() {
  std::vector<SignatureRow> rows;
  const Rhythm* rhythm = gSystem->Song->RhythmList;
  const Key* key = gSystem->Song->KeyList;
  while (rhythm != nullptr || key != nullptr) {
    SignatureRow row{};
    // The loop condition guarantees that one list still has an entry, so when key is null, rhythm
    // is not.
    row.Time = key == nullptr || (rhythm != nullptr && rhythm->Time < key->Time) ? rhythm->Time : key->Time;
    if (rhythm != nullptr && rhythm->Time == row.Time) {
      row.Rhythm = rhythm;
      rhythm = rhythm->Next;
    }
    if (key != nullptr && key->Time == row.Time) {
      row.Key = key;
      key = key->Next;
    }
    rows.push_back(row);
  }
  return rows;
}

std::string key_display_name(const Key& key) {
  int index = key.KeyNo + key.Minor;
  // The sum must be checked before it indexes KeySequence, whose valid range here is 0 to 14.
  if (index < 0 || index > 14) return "";
  return std::string(KeySequence[index]) + (key.Minor != 0 ? "m" : "");
}

int16_t track_table_row(int16_t track) {
  // Tracks take the rows from FIRST_TRACK_ROW to the one before the screen's
  // last in turn; on a screen too short for two such rows all take the first.
  int32_t cycle = qcommon.text_rows - 1 - FIRST_TRACK_ROW;
  // With 25 text rows the cycle is 13: tracks 0 to 12 take rows 11 to 23, and track 13 returns to
  // row 11, over track 0.
  if (cycle <= 0 || track <= 0) return FIRST_TRACK_ROW;
  return int16_t(FIRST_TRACK_ROW + track % cycle);
}

// Each display writes into the main window and does nothing while it is closed.
void MIDI_disp_alloc(int16_t only_memory) {
  if (twptr == nullptr) return;
  if (only_memory != 0) {
    // The full display below leaves row 2 alone; the figure there comes only from this branch.
    if (refresh_due(&free_memory_shown, DISPLAY_REFRESH_MS)) put_free_memory();
    return;
  }
  put_memory_table();
  PutTW(twptr, FREE_COLUMN, 1, FREE_ATTRIBUTE, "Available memory");
  PutTW(twptr, FREE_COLUMN, 3, FREE_ATTRIBUTE, "Available disk  ");
  PutTWf(twptr, FREE_COLUMN, 4, FREE_ATTRIBUTE, " %9.9ld bytes", static_cast<long>(free_disk_space()));
}

void reset_display_state() { free_memory_shown = RefreshLimit{}; }

void MIDI_disp_system() {
  if (twptr == nullptr) return;
  put_song_summary();
  put_signature_list();
}

void MIDI_disp_track(int16_t track) {
  if (twptr == nullptr) return;
  PutTW(twptr, 1, 10, 0x0F, "Trk       Name1            Name2      DN Notes");
  // A negative number draws the whole list; otherwise one row is redrawn, and a number without a
  // track draws nothing but the titles.
  if (track >= 0) {
    if (const Track* t = MIDI_GetTrack(track)) put_track_row(track, t);
    return;
  }
  int16_t j = 0;
  for (const Track* t = gSystem->TrackList; t != nullptr; t = t->Next, ++j) put_track_row(j, t);
}
