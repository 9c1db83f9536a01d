#include "score/spacing.h"

#include <memory>

#include "image/glyphs.h"
#include "run/progress.h"
#include "run/exit.h"
#include "song/bars.h"
#include "song/notes.h"
#include "util/qalloc.h"

namespace {

// One column: the notes of all printed tracks that start at one tick.
struct Column {
  int32_t time;
  int16_t left;   // from the column's left edge to the heads' centre line
  int16_t width;
  uint16_t seen;  // kinds of extra room already given (bits as in Note::Flags)
};

constexpr int MAX_COLUMNS = 100;
constexpr uint16_t SEEN_SHIFTED_HEAD = FLAG_HEAD_RIGHT | FLAG_HEAD_LEFT;

struct BlockRelease {
  void operator()(void* block) const { qfree(block); }
};

bool printed(const Track* track) { return track->DanNo != -1; }

// Calls fn for every note of measure m of every printed track, in list order.
template <typename Fn>
void for_each_note_of_measure(int32_t m, Fn fn) {
  for (int16_t t = 0; t < MIDI_GetTrackCount(); ++t) {
    Track* track = MIDI_GetTrack(t);
    if (track == nullptr || !printed(track)) continue;
    for (Note* note = track->NoteList; note != nullptr; note = note->Next) {
      if (note->Measure < m) continue;
      if (note->Measure > m) break;
      fn(note);
    }
  }
}

// Extra room for a shifted head, an accidental and a moved accidental; with
// `always` false only the kinds the column does not have yet.
void widen(Column& column, const Note* note, bool always) {
  uint16_t flags = note->Flags;
  if ((flags & SEEN_SHIFTED_HEAD) != 0 && (always || (column.seen & SEEN_SHIFTED_HEAD) == 0)) {
    int16_t head = get_font_ptr(0, 0, GLYPH_FILLED_HEAD)->w;
    if ((flags & FLAG_HEAD_LEFT) != 0) column.left = int16_t(column.left + head);
    column.width = int16_t(column.width + head);
    column.seen |= SEEN_SHIFTED_HEAD;
  }
  int16_t sign = get_font_ptr(0, 0, GLYPH_NATURAL)->w;
  if ((flags & FLAG_ACCIDENTALS) != 0 && (always || (column.seen & FLAG_ACCIDENTALS) == 0)) {
    column.left = int16_t(column.left + sign);
    column.width = int16_t(column.width + sign);
    column.seen |= FLAG_ACCIDENTALS;
  }
  if ((flags & FLAG_SIGN_LEFT) != 0 && (always || (column.seen & FLAG_SIGN_LEFT) == 0)) {
    column.left = int16_t(column.left + sign);
    column.width = int16_t(column.width + sign);
    column.seen |= FLAG_SIGN_LEFT;
  }
}

// Adds the note to the column of its start time, making the column when it is
// the first note at that time. Returns the new column count.
int add_to_columns(Column* columns, int count, const Note* note) {
  int at = 0;
  while (at < count && columns[at].time < note->Time) ++at;
  if (at < count && columns[at].time == note->Time) {
    widen(columns[at], note, false);
    return count;
  }
  if (count >= MAX_COLUMNS) qexit("Too many notes exists on same time.\n");
  MIDI_rmemcpy(columns + at + 1, columns + at, int16_t(sizeof(Column)), int16_t(count - at));
  Column& column = columns[at];
  column.time = note->Time;
  column.width = note->Head == HEAD_GRACE ? get_font_ptr(0, 0, GLYPH_GRACE_UP)->w
                                          : int16_t(get_font_ptr(0, 0, GLYPH_FILLED_HEAD)->w * 3 / 2);
  column.left = int16_t(column.width / 2);
  column.seen = 0;
  widen(column, note, true);
  return count + 1;
}

// Widens every column to the time until the next one and returns the sum.
int32_t size_columns(Column* columns, int count) {
  int32_t total = 0;
  int16_t per_32nd = int16_t(gSystem->QuarterWidth / 8);
  int16_t ticks_32nd = MIDI_GetDiv(32);
  for (int j = 0; j < count; ++j) {
    int32_t gap = ticks_32nd == 0 ? 0 : (columns[j + 1].time - columns[j].time) / ticks_32nd;
    int32_t room = gap * per_32nd;
    if (room > columns[j].width - columns[j].left) columns[j].width = int16_t(columns[j].left + room);
    total += columns[j].width;
  }
  return total;
}

// A rest is centred over the columns it covers; a note stands on its column.
int16_t column_offset(const Column* columns, int count, const Note* note) {
  int32_t x = 0;
  if (is_rest_head(note->Head)) {
    int32_t end = note->Time + MIDI_GetNoteLength(note, 0);
    for (int j = 0; j < count; ++j) {
      if (columns[j].time < note->Time) x += columns[j].width;
      else if (columns[j].time < end) x += columns[j].width / 2;
      else break;
    }
    return int16_t(x);
  }
  for (int j = 0; j < count; ++j) {
    if (columns[j].time == note->Time) return int16_t(x + columns[j].left);
    x += columns[j].width;
  }
  return int16_t(x);
}

// Without memory for the columns every note of the piece is placed in
// proportion to its beat and slot.
void place_proportionally() {
  int16_t quarter = MIDI_GetDiv(4);
  for (int16_t t = 0; t < MIDI_GetTrackCount(); ++t) {
    Track* track = MIDI_GetTrack(t);
    if (track == nullptr || !printed(track)) continue;
    for (Note* note = track->NoteList; note != nullptr; note = note->Next) {
      Measure* measure = MIDI_GetMeasure(note->Measure);
      int32_t beat_ticks = measure != nullptr && measure->Rhythm != nullptr ? measure->Rhythm->BeatTicks : quarter;
      int32_t beat_width = quarter == 0 ? 0 : beat_ticks * gSystem->QuarterWidth / quarter;
      note->XOffset = int16_t(beat_width * note->Beat + note->Slot * (gSystem->QuarterWidth / 8));
    }
  }
}

}  // namespace

void set_xoff(int32_t m) {
  show_memory_use(1);
  // Held so that it is released also when the run ends in the middle.
  std::unique_ptr<Column, BlockRelease> table(static_cast<Column*>(qalloc(sizeof(Column) * (MAX_COLUMNS + 1))));
  Column* columns = table.get();
  if (columns == nullptr) {
    place_proportionally();
    return;
  }
  int count = 0;
  for_each_note_of_measure(m, [&](Note* note) { count = add_to_columns(columns, count, note); });
  columns[count].time = measure_start(MeasureIndex(m + 1));
  int32_t width = size_columns(columns, count);
  if (Measure* measure = MIDI_GetMeasure(m)) measure->Width = width;
  for_each_note_of_measure(m, [&](Note* note) { note->XOffset = column_offset(columns, count, note); });
  show_memory_use(1);
}
