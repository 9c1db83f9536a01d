/*
 * Breaks a song into staff systems and pages, taking one measure per call of score_main, in order.
 * set_dan adds the measure to the open system and says when it is complete; output_system then
 * finds room on the page, stretches the system, has it drawn and sends it to the page sink. The
 * static state carries the open system's first measure and the page position from call to call, so
 * reset_layout_state must come before another song. Widths are measured with the drawing functions
 * themselves, with drawing switched off.
 */
#include "score/layout.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "image/band.h"
#include "image/glyphs.h"
#include "notation/chord.h"
#include "notation/clefs.h"
#include "print/attributes.h"
#include "run/exit.h"
#include "run/output.h"
#include "run/progress.h"
#include "score/draw.h"
#include "score/drawnote.h"
#include "song/notes.h"
#include "util/sjis.h"

namespace {

constexpr int16_t NAME_CHAR_WIDTH = 28;
constexpr int16_t MEASURE_GAP = 40;
constexpr int16_t CLOSING_BAR_WIDTH = 5 + 6;
// An octave mark beyond the note: its 32-dot text and a gap.
constexpr int16_t OCTAVE_MARK_ROOM = 32 + 12;
// The title line: centred, double high and underlined, and double wide when
// it holds at most 40 bytes; the credit lines: at the right.
constexpr uint32_t TITLE_ATTRIBUTES =
    text_attribute::TEXT_MODE | text_attribute::CENTRE | text_attribute::DOUBLE_HEIGHT | text_attribute::UNDERLINE;
constexpr uint32_t CREDIT_ATTRIBUTES = text_attribute::TEXT_MODE | text_attribute::RIGHT;

// A first_measure of -1 means that nothing has been laid out, and makes score_main open the first
// page. page_y is where the next system's top goes.
struct LayoutState {
  int16_t first_measure = -1;
  int16_t name_width = 0;
  int16_t page_y = PAGE_TOP;
  int16_t page_number = 0;
  int16_t system_number = 0;
};
LayoutState state;

bool is_last_measure(int32_t m) { return m >= gSystem->Song->MeasureCount - 1; }

int16_t glyph_width(int16_t glyph) { return get_font_ptr(0, 0, glyph)->w; }
int16_t glyph_height(int16_t glyph) { return get_font_ptr(0, 0, glyph)->h; }

bool is_printed(const Track* track) { return track->DanNo != -1; }

// Width of what stands after measure m: the closing bar, or the key and time
// changes into the next measure, or a plain bar line.
int16_t measure_end_width(int32_t m) {
  if (is_last_measure(m)) return CLOSING_BAR_WIDTH;
  int16_t key = draw_key(m + 1, 0, 0, 0, 1);
  // The plain bar is added only if both changes measure 0, so a change has to bring its own bar.
  // The time signature is asked for the double bar only when no key change stands before it.
  int16_t k = int16_t(key + draw_rhythm(m + 1, 0, 0, key == 0 ? 1 : 0));
  return int16_t(clef_change_width(m + 1) + (k != 0 ? k : draw_bar(0, 0, 0)));
}

// Room a note needs above the top line (first) and below the bottom line.
void note_room(Track* track, const Note* note, int16_t* up, int16_t* down) {
  // Heights are counted from the staff's zero height, with the top line at 100 and the bottom line
  // at 20. A head inside the staff gives negative room: at s = 60 it is -40 on both sides before
  // stems and signs are added.
  int16_t s = int16_t(note->Step * STEP_DOTS);
  *up = int16_t(s - 100);
  *down = int16_t(20 - s);
  bool triplet = awaits_triplet_bracket(note);
  bool staccato = (note->Flags & FLAG_STACCATO) != 0;
  bool accidental = (note->Flags & FLAG_ACCIDENTALS) != 0;
  // A bracket line lies 24 dots beyond the stem end, and half of its 24-dot number box reaches 12
  // further, which makes 36.
  int16_t beyond_stem = triplet ? 36 : staccato ? 10 : 0;
  if (tail_direction_of(track, const_cast<Note*>(note)) > 0) {
    *up = int16_t(*up + note->Stem + beyond_stem);
    *down = int16_t(*down + (note->Link != 0 ? glyph_height(GLYPH_TIE) + 12
                             : accidental    ? glyph_height(GLYPH_NATURAL) / 2 + 12
                                             : 10));
  } else {
    *up = int16_t(*up + (note->Link != 0 ? 25 + 12 : accidental ? 20 + 12 : 10));
    *down = int16_t(*down - note->Stem + beyond_stem);
  }
  if (note->Flags & FLAG_OTTAVA_ABOVE) *up = int16_t(*up + OCTAVE_MARK_ROOM);
  if (note->Flags & FLAG_OTTAVA_BELOW) *down = int16_t(*down + OCTAVE_MARK_ROOM);
}

void set_staff_rooms(int32_t first, int32_t count) {
  for (int16_t i = 0; i < gSystem->DanCount; ++i) {
    // The rooms start afresh for each system, which set_staff_heights needs because it overwrites
    // Below with another meaning.
    gSystem->DanArray[i].Above = 20;
    gSystem->DanArray[i].Below = 20;
  }
  for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next) {
    if (!is_printed(track) || track->DanNo >= gSystem->DanCount) continue;
    Dan* dan = &gSystem->DanArray[track->DanNo];
    int32_t index = 0;
    for (Note* note = track->NoteList; note != nullptr; note = note->Next, ++index) {
      if (note->Measure < first || note->Measure >= first + count) continue;
      int16_t up = 0, down = 0;
      note_room(track, note, &up, &down);
      dan->Above = std::max(dan->Above, up);
      dan->Below = std::max(dan->Below, down);
    }
  }
}

bool staff_has_text(int16_t dan, int32_t first, int32_t count, const char* (*lookup)(int16_t, int32_t)) {
  for (int32_t m = first; m < first + count; ++m)
    if (lookup(dan, m) != nullptr) return true;
  return false;
}

void set_staff_heights(int32_t first, int32_t count) {
  gSystem->DanHeight = 0;
  for (int16_t i = 0; i < gSystem->DanCount; ++i) {
    Dan* dan = &gSystem->DanArray[i];
    if (staff_has_text(i, first, count, MIDI_GetChordName)) dan->Above = int16_t(dan->Above + 48);
    if (staff_has_text(i, first, count, MIDI_GetWords)) dan->Below = int16_t(dan->Below + 40);
    // From here on Below is the staff's full height and no longer the room under it. Five lines
    // with 20 above and below give 20 + 20 + 80 = 120; the first top line is then at 40 and the
    // second staff starts at 140.
    dan->Below = int16_t(dan->Below + dan->Above + (dan->Lines - 1) * LINE_GAP_DOTS);
    dan->Y = int16_t(gSystem->DanHeight + dan->Above + 20);
    gSystem->DanHeight = int16_t(gSystem->DanHeight + dan->Below + 20);
  }
}

// Gap of staff i: its distance from the top, or from the staff above's lines.
int16_t staff_gap(int16_t i) {
  const Dan* dans = gSystem->DanArray;
  // Y is the top line and 80 dots the depth of five lines. With top lines at 40 and 180 the gaps
  // are 40 and 60.
  return i == 0 ? dans[0].Y : int16_t(dans[i].Y - (dans[i - 1].Y + 80));
}

int16_t smallest_gap_staff() {
  int16_t best = 0;
  for (int16_t i = 1; i < gSystem->DanCount; ++i)
    if (staff_gap(i) < staff_gap(best)) best = i;
  return best;
}

bool gaps_equal() {
  for (int16_t i = 1; i < gSystem->DanCount; ++i)
    if (staff_gap(i) != staff_gap(0)) return false;
  return true;
}

int16_t title_line_height(uint32_t attributes, const std::string& text) {
  page_sink().text_attributes(attributes);
  return page_sink().text_line(text.c_str());
}

void begin_page() {
  state.page_number = int16_t(state.page_number + 1);
  page_sink().begin_page(state.page_number);
}

void make_image_area() {
  const ImageAreaReport area{state.page_y, gSystem->DanHeight, gSystem->PageHeight, gSystem->PageWidth,
                             int32_t(gSystem->PageWidth / 8) * gSystem->DanHeight};
  report_image_area_begins(area);
  clear_imagefile();
  report_image_area_ends(area);
}

void draw_and_output() {
  if (system_image().rows == nullptr) return;
  draw_score(state.name_width, 0, state.first_measure);
  MIDI_WriteImage(gSystem->PageImage);
  page_sink().system_image(state.page_y);
}

// Places, stretches, draws and outputs the completed system, then moves the
// run state on to the next system. Returns its measure count.
int16_t output_system(int16_t available) {
  int16_t count = gSystem->DanMeasureCount;
  // The test uses the unstretched height. A system too tall even for a fresh page stops the run,
  // since moving it on would not help.
  if (state.page_y + gSystem->DanHeight > gSystem->PageHeight) {
    if (gSystem->DanHeight + PAGE_TOP > gSystem->PageHeight) qexit(sj("段数が多過ぎて用紙をはみ出ます。\n"));
    page_sink().end_page();
    begin_page();
    state.page_y = PAGE_TOP;
  }
  report_system_begins(state.first_measure, count, gSystem->DanCount);
  // Both stretches come before the image area is made, because its size is taken from DanHeight.
  MIDI_StretchWidth(int16_t(available - gSystem->DanWidth), state.first_measure);
  MIDI_StretchHeight(int16_t(gSystem->PageHeight - state.page_y));
  make_image_area();
  draw_and_output();
  state.system_number = int16_t(state.system_number + 1);
  notation_staff_system(state.system_number, state.first_measure, count);
  report_system_ends();
  // Only the first system leaves a column for the track names; later ones get the full width.
  state.name_width = 0;
  state.page_y = int16_t(state.page_y + gSystem->DanHeight);
  state.first_measure = int16_t(state.first_measure + count);
  return count;
}

int16_t available_width() { return int16_t(gSystem->PageWidth - 15 - state.name_width); }

}  // namespace

void reset_layout_state() { state = LayoutState{}; }

// Returns 1 when the system is complete and 0 while it may take more. A complete system need not
// include this measure: DanMeasureCount tells, and score_main then opens the next system with it.
int16_t set_dan(int32_t first, int32_t measure, int16_t available) {
  MIDI_DrawingStatus(0);
  if (measure == first)
    gSystem->DanWidth =
        int16_t(glyph_width(GLYPH_G_CLEF) + draw_key(measure, 0, 0, 0, 0) + draw_rhythm(measure, 0, 0, 0));
  Measure* record = MIDI_GetMeasure(measure);
  int32_t natural = record != nullptr ? record->Width : 0;
  int32_t e = natural + MEASURE_GAP + measure_end_width(measure);
  MIDI_DrawingStatus(1);

  int32_t limit = first + MIDI_GetMeasurePerDan(first) - 1;
  // A measure that opens a system always goes into it, even when it is wider
  // than the system (it is then clipped at the page's edge).
  if (measure == first || (gSystem->DanWidth + e <= available && measure < limit)) {
    gSystem->DanWidth = int16_t(std::min<int32_t>(gSystem->DanWidth + e, INT16_MAX));
    gSystem->DanMeasureCount = int16_t(measure - first + 1);
  }
  // After joining, the same width is tried once more as a guess at the next measure. With 1000
  // available, 500 used and a measure of 300, it joins at 800, and the system closes because 1100
  // would not fit. A measure that did not join fails this test as well.
  if (gSystem->DanWidth + e <= available && measure < limit && !is_last_measure(measure)) return 0;

  set_staff_rooms(first, gSystem->DanMeasureCount);
  set_staff_heights(first, gSystem->DanMeasureCount);
  return 1;
}

void MIDI_StretchWidth(int16_t extra, int32_t first) {
  int16_t count = gSystem->DanMeasureCount;
  if (extra <= 0 || count <= 0) return;
  // A short last system stays at its natural width: three measures over 900 dots are not stretched
  // if more than 300 are left over.
  if (is_last_measure(first + count - 1) && extra > gSystem->DanWidth / count) return;
  // Clefs, signatures and bars are left out of the sum, so only the space for notes grows. With a
  // sum of 800 and 200 extra, an offset of 100 becomes 125 and a width of 400 becomes 500.
  int32_t sum = 0;
  for (int32_t m = first; m < first + count; ++m)
    if (Measure* record = MIDI_GetMeasure(m)) sum += record->Width;
  if (sum <= 0) return;
  for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next) {
    if (!is_printed(track)) continue;
    for (Note* note = track->NoteList; note != nullptr; note = note->Next)
      if (note->Measure >= first && note->Measure < first + count)
        note->XOffset = int16_t(note->XOffset + int32_t(note->XOffset) * extra / sum);
  }
  for (int32_t m = first; m < first + count; ++m)
    if (Measure* record = MIDI_GetMeasure(m)) record->Width += record->Width * extra / sum;
}

void MIDI_StretchHeight(int16_t room) {
  if (gSystem->DanHeight <= 0 || gSystem->DanCount <= 0) return;
  // The room is shared by as many systems of this height as fit: 3000 dots hold three of 900, so
  // each may grow by up to 100.
  int16_t fits = std::max<int16_t>(int16_t(room / gSystem->DanHeight), 1);
  int16_t extra = int16_t(room / fits - gSystem->DanHeight);
  int16_t moved = 0;
  // Each round moves the staff with the smallest gap, and those below it, down by one dot. Gaps of
  // 40 and 60 become equal after 20 rounds, and the rest of the extra room is left unused.
  for (; extra > 0 && !gaps_equal(); --extra, ++moved) {
    for (int16_t i = smallest_gap_staff(); i < gSystem->DanCount; ++i)
      gSystem->DanArray[i].Y = int16_t(gSystem->DanArray[i].Y + 1);
  }
  gSystem->DanHeight = int16_t(gSystem->DanHeight + moved);
}

int16_t MIDI_PrintTitle() {
  const Song* song = gSystem->Song;
  int16_t height = 0;
  if (song->Title[0] != '\0') {
    uint32_t attributes =
        std::strlen(song->Title) <= 40 ? TITLE_ATTRIBUTES | text_attribute::DOUBLE_WIDTH : TITLE_ATTRIBUTES;
    height = int16_t(height + title_line_height(attributes, std::string(song->Title) + "\r\n\r\n"));
  }
  for (const char* credit : {song->Credit1, song->Credit2, song->Credit3})
    if (credit[0] != '\0')
      height = int16_t(height + title_line_height(CREDIT_ATTRIBUTES, std::string(credit) + "\r\n"));
  return height;
}

// Returns how many measures were output by this call, 0 while the system is still open.
int16_t score_main(int32_t measure) {
  if (state.first_measure < 0) {
    state.first_measure = int16_t(measure);
    begin_page();
    if (measure <= gSystem->Song->CountBars) {
      state.name_width = int16_t((MIDI_MaxNameLength() + 1) * NAME_CHAR_WIDTH);
      state.page_y = int16_t(MIDI_PrintTitle() + PAGE_TOP);
      page_sink().text_attributes(text_attribute::RESET_WORD);
    }
  }
  if (set_dan(state.first_measure, measure, available_width()) == 0) return 0;
  int16_t count = output_system(available_width());
  // output_system has moved first_measure past what it printed, so equality means that this
  // measure was not part of it.
  if (state.first_measure == measure) {
    // The measure did not fit and opens the next system; the last measure of
    // the song is output alone at once.
    int16_t completed = set_dan(measure, measure, available_width());
    // No later call would output the last measure, while any other measure can wait for the next
    // one.
    if (is_last_measure(measure) && completed != 0) count = int16_t(count + output_system(available_width()));
  }
  if (is_last_measure(measure) && state.first_measure > measure) page_sink().end_page();
  return count;
}
