/*
 * Draws one note at a time onto the page image held in gSystem, and afterwards the octave marks of
 * a measure. draw_note_at turns Step into a height, stores the place in DrawX and DrawY, and hands
 * the note on to the head, bracket, dot, accidental, stem, tie and ledger-line steps. Ties look
 * back at the stored place of their source and octave marks at those of the whole measure, so the
 * source and the measure's notes must be drawn first. Beams and triplet brackets reach forward to
 * notes not yet placed and work from Step, Stem and horizontal offsets instead. Y grows downwards;
 * a positive Stem points up.
 */
#include "score/drawnote.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/glyphs.h"
#include "notation/beams.h"
#include "notation/chord.h"
#include "notation/clefs.h"
#include "song/bars.h"
#include "song/remedies.h"

namespace {

constexpr int16_t HOOK_LENGTH = 15;
constexpr int16_t SHORTEST_TIE = 48;
constexpr int16_t TRIPLET_OFFSET = 24;

// Open-string pitches of the tablature rows (first string first).
constexpr int8_t OpenStrings[4][6] = {
    {76, 71, 67, 62, 57, 52},
    {55, 50, 45, 40, 0, 0},
    {55, 50, 45, 40, 35, 0},
    {64, 59, 55, 50, 45, 40},
};

ImageHandle* page() { return gSystem->PageImage; }

// The callers count both corners as part of the rectangle: a stem passes the same x twice for a
// line one dot wide.
void fill(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  draw_zoom_ih(page(), x0, y0, x1, y1, 1, 0, 0, GLYPH_SOLID);
}

void slur(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t direction, int16_t glyph) {
  if (page() != nullptr) draw_slur_ih(page(), x0, y0, x1, y1, direction, glyph);
}

// The note k places after (k > 0) or before (k < 0) the given one.
Note* note_at(Note* note, int32_t k) {
  // Running off either end of the list gives null, so a caller must test the result before using
  // it.
  for (; note != nullptr && k > 0; --k) note = note->Next;
  for (; note != nullptr && k < 0; ++k) note = note->Prev;
  return note;
}

bool on_tablature(const Track* track) { return track->TabStrings != 0; }

// The corner already carries the sideways shift of the head, while x and y are the unshifted
// centre. Heads and fret numbers follow the corner; rests, grace notes and the ring stay on x.
void draw_head(Track* track, Note* note, int16_t x, int16_t y, int16_t corner_x, int16_t corner_y) {
  bool tab = on_tablature(track);
  switch (note->Head) {
    case HEAD_GRACE:
      if (tab) {
        draw_note_tab(track, note, corner_x, corner_y);
        if (note->Stem > 0)
          put_font_ih(page(), 0, POS_CENTRE | POS_BOTTOM, x, y - 10, GLYPH_GRACE_TAB_UP);
        else
          put_font_ih(page(), 0, POS_CENTRE | POS_TOP, x, y + 10, GLYPH_GRACE_TAB_DOWN);
      } else if (note->Stem > 0) {
        put_font_ih(page(), 0, POS_CENTRE | POS_BOTTOM, x, y + 5, GLYPH_GRACE_UP);
      } else {
        put_font_ih(page(), 0, POS_CENTRE | POS_TOP, x, y - 5, GLYPH_GRACE_DOWN);
      }
      break;
    case HEAD_WHOLE:
    case HEAD_HALF:
      if (tab) {
        draw_note_tab(track, note, corner_x, corner_y);
        // A fret number looks the same for every length, so the ring is what sets a whole or half
        // note apart from a shorter one.
        put_font_ih(page(), 0, POS_CENTRE | POS_TOP | POS_DOUBLE_WIDTH, x, y - 9, GLYPH_RING);
      } else {
        put_font_ih(page(), 0, 0, corner_x, corner_y, note->Head == HEAD_WHOLE ? GLYPH_WHOLE_HEAD : GLYPH_HALF_HEAD);
      }
      break;
    case HEAD_FILLED:
      if (tab)
        draw_note_tab(track, note, corner_x, corner_y);
      else
        put_font_ih(page(), 0, 0, corner_x, corner_y, GLYPH_FILLED_HEAD);
      break;
    case HEAD_WHOLE_REST:
      fill(int16_t(x - 15), int16_t(y - 20), int16_t(x + 15), int16_t(y - 11));
      if (note->Step < 0 || note->Step >= 10) fill(int16_t(x - 25), int16_t(y - 20), int16_t(x + 25), int16_t(y - 20));
      break;
    case HEAD_HALF_REST:
      // The block stands on the line at y itself, so the limits for drawing a line of its own
      // differ from those of the whole rest.
      fill(int16_t(x - 15), int16_t(y - 10), int16_t(x + 15), int16_t(y - 1));
      if (note->Step <= 0 || note->Step > 10) fill(int16_t(x - 25), y, int16_t(x + 25), y);
      break;
    case HEAD_QUARTER_REST:
    case HEAD_EIGHTH_REST:
    case HEAD_SIXTEENTH_REST:
    case HEAD_THIRTY_SECOND_REST:
      // The glyph is found by distance from the quarter rest, so the rest heads and the rest
      // glyphs must stay in the same order.
      put_font_ih(page(), 0, POS_CENTRE | POS_MIDDLE, x, y,
                  int16_t(GLYPH_QUARTER_REST + note->Head - HEAD_QUARTER_REST));
      break;
    case HEAD_DRUM_CYMBAL_LONG:
      put_font_ih(page(), 0, 0, corner_x, corner_y, GLYPH_DRUM_CYMBAL_LONG);
      break;
    case HEAD_DRUM_CYMBAL:
      put_font_ih(page(), 0, 0, corner_x, corner_y, GLYPH_DRUM_CYMBAL);
      break;
    case HEAD_DRUM_OPEN:
      put_font_ih(page(), 0, 0, corner_x, corner_y, GLYPH_DRUM_OPEN);
      break;
    case HEAD_DRUM_CROSS:
      put_font_ih(page(), 0, 0, corner_x, corner_y, GLYPH_DRUM_CROSS);
      break;
    default:
      break;
  }
}

void draw_accidental(const Note* note, int16_t x, int16_t y) {
  // One sign at most is drawn: sharp wins over natural, and natural over flat, when several bits
  // are set.
  int16_t glyph = (note->Flags & FLAG_SHARP)     ? GLYPH_SHARP
                  : (note->Flags & FLAG_NATURAL) ? GLYPH_NATURAL
                  : (note->Flags & FLAG_FLAT)    ? GLYPH_FLAT
                                                 : -1;
  if (glyph >= 0) put_font_ih(page(), 0, POS_LEFT | POS_TOP, x - 36, y - 20, glyph);
}

// Where the stem starts for this head.
void stem_start(const Track* track, const Note* note, int16_t x, int16_t y, int16_t* sx, int16_t* sy) {
  bool up = note->Stem > 0;
  *sx = x;
  *sy = y;
  // This range test and the one in is_bracket_end depend on the order of the head values; a head
  // inserted between them would be taken in too.
  if (note->Head >= HEAD_DRUM_CYMBAL_LONG && note->Head <= HEAD_DRUM_OPEN) {
    *sy = int16_t(up ? y - 12 : y + 12);
  } else if (note->Head == HEAD_DRUM_CROSS) {
    // The stem of a cross starts at its centre, so the values set above stand.
    return;
  } else if (on_tablature(track)) {
    *sy = int16_t(up ? y - 12 : y + 12);
  } else {
    *sx = int16_t(up ? x + 12 : x - 12);
  }
}

// The staccato dot sits at the head, on the side away from the stem, in the
// nearest space clear of the head (for a head on a line, the outer part of the
// space next to it).
void draw_staccato(const Note* note, int16_t x, int16_t y, bool stem_up) {
  // Even steps are lines and odd steps are spaces. From a space, 20 dots lead to the middle of the
  // next space; from a line, 13 dots stay within the neighbouring one.
  int16_t away = (note->Step & 1) != 0 ? 20 : 13;
  put_font_ih(page(), 0, POS_CENTRE | POS_MIDDLE, x, stem_up ? y + away : y - away, GLYPH_DOT);
}

void draw_stem(const Track* track, Note* note, int16_t x, int16_t y) {
  // Leaving here also leaves out flags and beams, because draw_tail is reached only through the
  // stem.
  if (note->Stem == 0 || note->Head == HEAD_GRACE) return;
  bool up = note->Stem > 0;
  int16_t sx = 0, sy = 0;
  stem_start(track, note, x, y, &sx, &sy);
  int16_t end = int16_t(y - note->Stem);
  fill(sx, std::min(sy, end), sx, std::max(sy, end));
  if ((note->Flags & FLAG_STACCATO) && note->Channel != gSystem->DrumsCh) draw_staccato(note, x, y, up);
  // Tails of 2, 3 and 4 pick the first, second and third flag glyph in a row. Other values go to
  // draw_tail, which draws something only if the note has beam links.
  if (note->Tails >= 2 && note->Tails <= 4)
    put_font_ih(page(), 0, up ? (POS_LEFT | POS_TOP) : (POS_LEFT | POS_BOTTOM | POS_MIRRORED), sx, end,
                int16_t(GLYPH_ONE_FLAG + note->Tails - 2));
  else
    draw_tail(sx, end, note);
}

// The bend flag is tested before the slide flag, and the pitch direction decides between the
// letters of a pair. draw_tie has already returned for equal pitches, so falling is the only other
// case.
const char* technique_letter(const Note* note, const Note* from) {
  bool from_lower = from->Pitch < note->Pitch;
  if (note->Flags & FLAG_BEND_BETWEEN) return from_lower ? "U" : "D";
  if (note->Flags & FLAG_SLIDE) return "S";
  return from_lower ? "H" : "P";
}

void draw_tie(Track* track, int32_t index, Note* note) {
  // Link counts notes in the list and is negative for an earlier source. One that would pass the
  // start of the list leaves no source, and a short open arc is drawn instead.
  Note* from = index + note->Link < 0 ? nullptr : note_at(note, note->Link);
  // A direction of 1 puts the arc above the heads. A track with a fixed DanPosition uses that;
  // otherwise the arc goes on the side away from the stem.
  int16_t d = track->DanPosition != 0 ? track->DanPosition : int16_t(-tail_direction_of(track, note));
  int16_t y1 = int16_t(note->DrawY - 12 * d);
  int16_t x1 = int16_t(note->DrawX - 12);
  int16_t x0 = int16_t(note->DrawX - 88);
  int16_t y0 = y1;
  // A source further right on the page cannot be joined from the left, so such a note keeps the
  // 76-dot arc that leads into it.
  if (from != nullptr && from->DrawX <= note->DrawX) {
    x0 = int16_t(from->DrawX + 12);
    y0 = int16_t(from->DrawY - 12 * d);
    // Close notes get an arc widened equally at both ends. With the source at 100 and the note at
    // 130 the span is 112 to 118; the shortfall of 42 makes it 91 to 139, which is 48 dots.
    int16_t shortfall = int16_t(SHORTEST_TIE - (x1 - x0));
    if (shortfall > 0) {
      x0 = int16_t(x0 - shortfall / 2);
      x1 = int16_t(x1 + shortfall / 2);
    }
  }
  slur(x0, y0, x1, y1, d, GLYPH_TIE);
  // Equal pitches are a plain tie and carry no letter; an arc without a source has no pitch to
  // compare.
  if (from == nullptr || !(track->TrackFlags & TRACK_GUITAR_OR_BASS) || from->Pitch == note->Pitch) return;
  int16_t mx = int16_t((x0 + x1) / 2);
  int16_t my = int16_t((y0 + y1) / 2 - 12 * d);
  printf_ih(page(), height_flag(32), d == 1 ? (POS_CENTRE | POS_BOTTOM) : (POS_CENTRE | POS_TOP), mx, my,
            technique_letter(note, from));
}

// Lines stand on even steps, so an odd step first moves one step towards the staff and then draws
// a line at each even step up to the staff. Step -3 starts at -2 and also draws 0; steps 1 and 11
// touch the staff and need none.
void draw_ledger_lines(const Note* note, int16_t x, int16_t y) {
  bool odd = (note->Step & 1) != 0;
  if (note->Step <= 0) {
    int16_t ly = int16_t(odd ? y - STEP_DOTS : y);
    for (int step = note->Step + (odd ? 1 : 0); step <= 0; step += LINE_GAP_STEPS, ly = int16_t(ly - LINE_GAP_DOTS))
      fill(int16_t(x - 20), ly, int16_t(x + 20), ly);
  } else if (note->Step >= 12) {
    int16_t ly = int16_t(odd ? y + STEP_DOTS : y);
    for (int step = note->Step - (odd ? 1 : 0); step >= 12; step -= LINE_GAP_STEPS, ly = int16_t(ly + LINE_GAP_DOTS))
      fill(int16_t(x - 20), ly, int16_t(x + 20), ly);
  }
}

void draw_beam(int16_t x0, int16_t y0, int16_t x1, int16_t y1) { slur(x0, y0, x1, y1, -1, GLYPH_SOLID); }

// Height difference from the stem end of a to that of b, positive when b's end is lower on the
// page. It uses Step and Stem because b may not have been drawn yet.
int16_t fall(const Note* a, const Note* b) {
  return int16_t((a->Step - b->Step) * STEP_DOTS + a->Stem - b->Stem);
}

// The share of the beam's fall that belongs to a hook, so that the hook runs parallel to the beam:
// a fall of 20 over 60 dots gives 5 over 15. A run of 0 would divide by zero and counts as level.
int16_t hook_fall(int16_t dy, int16_t run) { return run == 0 ? 0 : int16_t(int16_t(dy * HOOK_LENGTH) / run); }

// The beat in which the note's sounding length ends.
uint8_t end_beat(const Note* note) {
  MeasureIndex measure = 0;
  uint8_t beat = 0, tick96 = 0;
  // The last sounding tick is looked up, not the one after it; otherwise a note that exactly fills
  // its beat would be said to end in the next.
  time2measure(note->Time + MIDI_GetNoteLength(note, 0) - 1, &measure, &beat, &tick96);
  return beat;
}

// The slanted bracket line, open for the 3 whose box starts at box_x (unless
// the bracket is too short to leave room on both sides).
void draw_bracket_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t box_x) {
  // The box is 24 dots wide, and this leaves a little air on each side. For a line from 100 to 180
  // the box starts at 128 and the pieces run from 100 to 126 and from 154 to 180.
  int16_t gap_left = int16_t(box_x - 2);
  int16_t gap_right = int16_t(box_x + 26);
  if (gap_left <= x0 || gap_right >= x1) {
    slur(x0, y0, x1, y1, -1, GLYPH_THIN);
    return;
  }
  // The early return above guarantees that x1 is greater than x0 here, so the division is by a
  // positive number. The 32-bit product keeps long slanted lines from overflowing.
  auto y_at = [&](int16_t x) { return int16_t(y0 + int32_t(x - x0) * (y1 - y0) / (x1 - x0)); };
  slur(x0, y0, gap_left, y_at(gap_left), -1, GLYPH_THIN);
  slur(gap_right, y_at(gap_right), x1, y1, -1, GLYPH_THIN);
}

// Notes without a stem of their own cannot hold an end of the bracket, apart from the rests from
// quarter to sixteenth.
bool is_bracket_end(const Note* note) { return note->Stem != 0 || (note->Head >= HEAD_QUARTER_REST && note->Head <= HEAD_SIXTEENTH_REST); }

constexpr int16_t OCTAVE_TEXT_SIZE = height_flag(32);
constexpr int16_t OCTAVE_TEXT_HEIGHT = 32;
constexpr int16_t OCTAVE_MARK_GAP = 8;
constexpr int16_t OCTAVE_DASH = 8;
constexpr int16_t OCTAVE_DASH_GAP = 6;
constexpr int16_t OCTAVE_HOOK = 12;

// The farthest point of the note from the staff on the mark's side: its head,
// or its stem end when the stem points that way.
int16_t outer_edge(const Note* note, bool above) {
  int16_t head = int16_t(above ? note->DrawY - 10 : note->DrawY + 10);
  int16_t stem_end = int16_t(note->DrawY - note->Stem);
  return above ? std::min(head, stem_end) : std::max(head, stem_end);
}

const char* octave_text(uint16_t mark) {
  const bool two = (mark & FLAG_OTTAVA_TWO) != 0;
  if (mark & FLAG_OTTAVA_ABOVE) return two ? "15ma" : "8va";
  return two ? "15mb" : "8vb";
}

// The marked notes of one octave mark, left to right.
struct OctaveRun {
  const Note* first = nullptr;
  const Note* last = nullptr;
  uint16_t mark = 0;
};

// "8va" (or "15ma") above the run, "8vb" (or "15mb") below it, clear of every
// note of the measure under it, with a dashed line to the last note and a
// hook at its end.
void draw_octave_mark(const Track* track, int32_t measure, const OctaveRun& run, int16_t staff_edge) {
  const bool above = (run.mark & FLAG_OTTAVA_ABOVE) != 0;
  const char* text = octave_text(run.mark);
  const int16_t text_width = int16_t(OCTAVE_TEXT_HEIGHT / 2 * int16_t(std::strlen(text)));
  const int16_t x0 = int16_t(run.first->DrawX - 12);
  const int16_t x1 = int16_t(run.last->DrawX + 12);
  // Starting from the staff's own edge keeps the mark outside the staff even when the notes lie
  // well inside it.
  int16_t edge = staff_edge;
  for (const Note* note = track->NoteList; note != nullptr; note = note->Next) {
    if (note->Measure != measure || (note->Flags & FLAG_REST) != 0) continue;
    // The text may be longer than the run, so notes standing under the text count as well as those
    // under the line.
    if (note->DrawX + 12 < x0 || note->DrawX - 12 > std::max<int>(x1, x0 + text_width)) continue;
    edge = above ? std::min(edge, outer_edge(note, true)) : std::max(edge, outer_edge(note, false));
  }
  const int16_t y = int16_t(above ? edge - OCTAVE_MARK_GAP : edge + OCTAVE_MARK_GAP);
  printf_ih(page(), OCTAVE_TEXT_SIZE, above ? (POS_LEFT | POS_BOTTOM) : (POS_LEFT | POS_TOP), x0, y, text);
  const int16_t line_y = int16_t(above ? y - OCTAVE_TEXT_HEIGHT / 2 : y + OCTAVE_TEXT_HEIGHT / 2);
  // The line starts after the text. For a single note at 100 the mark spans 88 to 112 while the
  // dashes after "8va" would start at 142, so only the text is printed, without line or hook.
  int16_t dash = int16_t(x0 + text_width + OCTAVE_DASH_GAP);
  if (dash >= x1) return;
  for (; dash < x1; dash = int16_t(dash + OCTAVE_DASH + OCTAVE_DASH_GAP))
    fill(dash, line_y, int16_t(std::min<int>(dash + OCTAVE_DASH - 1, x1)), line_y);
  // The hook turns back towards the staff: down from a mark above, up from a mark below.
  const int16_t hook_end = int16_t(above ? line_y + OCTAVE_HOOK : line_y - OCTAVE_HOOK);
  fill(x1, std::min(line_y, hook_end), x1, std::max(line_y, hook_end));
}

}  // namespace

int16_t draw_note(int16_t x, int16_t reference_y, Track* track, int32_t index) {
  Note* note = MIDI_GetNote(track, index);
  if (note == nullptr) return 0;
  return draw_note_at(x, reference_y, track, index, note);
}

int16_t draw_note_at(int16_t x, int16_t reference_y, Track* track, int32_t index, Note* note) {
  // The accidental has its own shift and also follows a head moved left, so both flags together
  // put it 48 dots further left. A head moved right leaves the accidental where it was.
  int16_t a = (note->Flags & FLAG_SIGN_LEFT) ? -24 : 0;
  int16_t h = 0;
  if (note->Flags & FLAG_HEAD_LEFT) {
    h = -24;
    a = int16_t(a - 24);
  } else if (note->Flags & FLAG_HEAD_RIGHT) {
    h = 24;
  }
  int16_t y = int16_t(reference_y - note->Step * STEP_DOTS);
  // These must be set before the steps below: the bracket and the tie read them from the note, not
  // from the arguments.
  note->DrawX = x;
  note->DrawY = y;
  draw_head(track, note, x, y, int16_t(x + h - 12), int16_t(y - 9));
  // The first waiting note draws the bracket for its whole group and marks the others, which then
  // skip this.
  if (awaits_triplet_bracket(note)) MIDI_DrawTriplet(note);
  // On a line the dot is raised by 9 so that it does not sit on the line.
  if (note->Flags & FLAG_DOT)
    put_font_ih(page(), 0, POS_LEFT | POS_TOP, x + h + 18, (note->Step & 1) == 0 ? y - 9 : y, GLYPH_DOT);
  draw_accidental(note, int16_t(x + a), y);
  draw_stem(track, note, x, y);
  if (note->Link != 0) draw_tie(track, index, note);
  // A rest moved off the staff stands free: whole and half rests draw their
  // one line with the head.
  if (!(is_rest_head(note->Head) && remedy_on(REMEDY_CLEAR_RESTS))) draw_ledger_lines(note, x, y);
  return 0;
}

// Each note draws the full beams towards its next note only; the link backwards adds just the
// hooks, so no beam is drawn twice. Second and third beams are stacked from the stem end towards
// the head, downwards for stems up and upwards for stems down.
int16_t draw_tail(int16_t stem_x, int16_t stem_end_y, Note* note) {
  bool down = note->Stem < 0;
  if (note->BeamNext != 0) {
    if (const Note* next = note_at(note, note->BeamNext)) {
      int16_t run = MIDI_GetXDuration(note, next);
      int16_t dy = fall(note, next);
      if (note->Beam & BEAM_PRIMARY) {
        int16_t y0 = int16_t(down ? stem_end_y - 4 : stem_end_y);
        draw_beam(stem_x, y0, int16_t(stem_x + run), int16_t(y0 + dy));
      }
      int16_t y0 = int16_t(down ? stem_end_y - 14 : stem_end_y + 10);
      // A full second beam excludes its forward hook, and the third beam below follows the same
      // rule.
      if (note->Beam & BEAM_SECOND)
        draw_beam(stem_x, y0, int16_t(stem_x + run), int16_t(y0 + dy));
      else if (note->Beam & BEAM_HOOK2_FORWARD)
        draw_beam(stem_x, y0, int16_t(stem_x + HOOK_LENGTH), int16_t(y0 + hook_fall(dy, run)));
      y0 = int16_t(down ? stem_end_y - 24 : stem_end_y + 20);
      if (note->Beam & BEAM_THIRD)
        draw_beam(stem_x, y0, int16_t(stem_x + run), int16_t(y0 + dy));
      else if (note->Beam & BEAM_HOOK3_FORWARD)
        draw_beam(stem_x, y0, int16_t(stem_x + HOOK_LENGTH), int16_t(y0 + hook_fall(dy, run)));
    }
  }
  if (note->BeamPrev != 0) {
    if (const Note* previous = note_at(note, note->BeamPrev)) {
      int16_t run = MIDI_GetXDuration(note, previous);
      // The fall is taken from this note to the previous one, in the same direction as the run.
      // Turning only one of them round would tilt the hook against the beam.
      int16_t dy = fall(note, previous);
      if (note->Beam & BEAM_HOOK2_BACKWARD) {
        int16_t y1 = int16_t(down ? stem_end_y - 14 : stem_end_y + 10);
        draw_beam(int16_t(stem_x - HOOK_LENGTH), int16_t(y1 - hook_fall(dy, run)), stem_x, y1);
      }
      if (note->Beam & BEAM_HOOK3_BACKWARD) {
        int16_t y1 = int16_t(down ? stem_end_y - 24 : stem_end_y + 20);
        draw_beam(int16_t(stem_x - HOOK_LENGTH), int16_t(y1 - hook_fall(dy, run)), stem_x, y1);
      }
    }
  }
  return 0;
}

// Walks forward from the first note to find the group, then draws a slanted bracket with a 3
// between its outer stem ends. The first note must already have DrawX and DrawY; a group with
// fewer than two possible ends is marked but gets no bracket.
void MIDI_DrawTriplet(Note* first_note) {
  uint8_t current_beat = first_note->Beat;
  uint8_t last_beat = end_beat(first_note);
  // The starting x of the measure and the staff's zero height are worked back from the drawn first
  // note, since the others have no place on the page yet.
  int16_t origin = int16_t(first_note->DrawX - first_note->XOffset);
  int16_t reference = int16_t(first_note->DrawY + first_note->Step * STEP_DOTS);
  const Note* first = nullptr;
  const Note* last = nullptr;
  // These are y values, so lowest is the point highest on the page.
  int16_t lowest = 0, highest = 0;
  int direction = 0;
  for (Note* note = first_note; note != nullptr; note = note->Next) {
    // Notes of no length stand inside the group without ending it.
    if (note->Length == 0) continue;
    // A note belongs if it begins in the beat where the one before began or stopped sounding.
    // Three triplet quarters hold together this way: the second starts in beat 0 and ends in beat
    // 1, where the third starts. Triplet eighths stop at the beat, because the third one ends in
    // its own beat.
    if (!awaits_triplet_bracket(note) || (note->Beat != current_beat && note->Beat != last_beat)) break;
    if (is_bracket_end(note)) {
      int16_t e = int16_t(reference - note->Step * STEP_DOTS - note->Stem);
      if (first == nullptr) {
        first = note;
        lowest = highest = e;
      } else {
        last = note;
        lowest = std::min(lowest, e);
        highest = std::max(highest, e);
      }
      // With mixed stems the last one in the group decides the side.
      if (note->Stem > 0) direction = 1;
      if (note->Stem < 0) direction = -1;
    }
    current_beat = note->Beat;
    last_beat = end_beat(note);
    // The note keeps its triplet flag (the dump and the sounding length read
    // it); the mark keeps it from starting a bracket of its own.
    note->BracketDrawn = 1;
  }
  if (first == nullptr || last == nullptr) return;
  // Rests alone give no direction: the bracket goes above, clear of the staff.
  if (direction == 0) {
    direction = 1;
    // 100 dots above the zero height is the top line of a five-line staff, so a bracket over low
    // rests still clears it.
    lowest = std::min(lowest, int16_t(reference - 100));
  }
  bool up = direction > 0;
  int16_t offset = up ? -TRIPLET_OFFSET : TRIPLET_OFFSET;
  int16_t common = up ? lowest : highest;
  // An end takes its note's own stem end when that stem points the bracket's
  // way; a stem the other way would pull the bracket through the heads.
  auto end_height = [&](const Note* note) {
    bool along = up ? note->Stem > 0 : note->Stem < 0;
    return along ? int16_t(reference - note->Step * STEP_DOTS - note->Stem) : common;
  };
  // Up stems stand 12 dots right of the note's x and down stems 12 dots left. These ends therefore
  // reach 12 dots past the outer stems on either side.
  int16_t left_x = int16_t(origin + first->XOffset - (up ? 0 : TRIPLET_OFFSET));
  int16_t left_y = int16_t(end_height(first) + offset);
  int16_t right_x = int16_t(origin + last->XOffset + (up ? TRIPLET_OFFSET : 0));
  int16_t right_y = int16_t(end_height(last) + offset);
  int16_t box_x = int16_t((left_x + right_x - 24) / 2);
  int16_t box_y = int16_t((left_y + right_y - 24) / 2);
  draw_bracket_line(left_x, left_y, right_x, right_y, box_x);
  // Half the offset with its sign turned: 12 dots back towards the notes.
  int16_t hook = int16_t(-offset / 2);
  fill(left_x, std::min(left_y, int16_t(left_y + hook)), left_x, std::max(left_y, int16_t(left_y + hook)));
  fill(right_x, std::min(right_y, int16_t(right_y + hook)), right_x, std::max(right_y, int16_t(right_y + hook)));
  draw_zoom_ih(page(), box_x, box_y, int16_t(box_x + 23), int16_t(box_y + 23), 1, 0, 0, text_glyph('3'));
}

// The layout asks this too when it reserves room, so it must measure a system before that system's
// brackets are drawn.
bool awaits_triplet_bracket(const Note* note) {
  return (note->Flags & FLAG_TRIPLET) != 0 && note->BracketDrawn == 0;
}

// Gathers neighbouring notes with the same mark into runs and draws each run when it ends. Runs
// stop at the measure's end, so a mark that goes on is printed anew in the next measure.
void draw_octave_marks(const Track* track, int32_t measure, int16_t reference_y) {
  const Dan* dan = MIDI_GetDan(track->DanNo);
  const int16_t top_line = int16_t(reference_y - (dan != nullptr ? dan->Lines : 5) * LINE_GAP_DOTS);
  const int16_t bottom_line = int16_t(reference_y - 20);
  const int16_t middle_line = int16_t((top_line + bottom_line) / 2);
  OctaveRun run;
  auto finish = [&] {
    if (run.first != nullptr)
      draw_octave_mark(track, measure, run, (run.mark & FLAG_OTTAVA_ABOVE) ? top_line : bottom_line);
    run = OctaveRun{};
  };
  for (const Note* note = track->NoteList; note != nullptr; note = note->Next) {
    if (note->Measure != measure || (note->Flags & FLAG_REST) != 0) continue;
    const uint16_t mark = uint16_t(note->Flags & FLAG_OTTAVA);
    if (mark == 0) {
      // A note on the far side of the staff (the other hand) leaves the run open.
      const bool beside = run.first != nullptr &&
                          ((run.mark & FLAG_OTTAVA_ABOVE) ? note->DrawY > middle_line : note->DrawY < middle_line);
      if (!beside) finish();
      continue;
    }
    if (run.first != nullptr && mark != run.mark) finish();
    if (run.first == nullptr) run = OctaveRun{note, note, mark};
    // The end is the rightmost note, not the latest in the list, so a note listed later but placed
    // further left does not shorten the line.
    if (note->DrawX > run.last->DrawX) run.last = note;
  }
  // A run still open at the last note has not been drawn yet.
  finish();
}

namespace {

// The row of the open-string table: by the clef of the staff above the
// tablature and the number of strings.
int open_strings_row(const Track* track) {
  // The first staff has none above it, and an unprinted track has DanNo -1; both fall through to
  // the choice by string count.
  const Dan* above = track->DanNo >= 1 ? MIDI_GetDan(track->DanNo - 1) : nullptr;
  if (above != nullptr && above->Clef == 'G') return 0;
  if (track->TabStrings == 4) return 1;
  if (track->TabStrings == 5) return 2;
  return 3;
}

}  // namespace

int8_t open_string_pitch(const Track* track, int string_index) {
  // The clamp keeps the index within the six columns. Rows with fewer strings are filled up with
  // 0, which is not a real pitch.
  return OpenStrings[open_strings_row(track)][std::clamp(string_index, 0, 5)];
}

int tab_string_index(const Track* track, const Note* note) {
  // Each string has its own channel, counted from TabChannel: with TabChannel 10, channel 12 is
  // index 2, the third string. Channels outside the range go to the nearest end.
  return std::clamp(int(note->Channel) - int(track->TabChannel), 0, 5);
}

int tab_fret(const Track* track, const Note* note) {
  // Bend is read as a pitch on the same scale as the open strings: 69 on a string tuned to 67 is
  // fret 2.
  return note->Bend - open_string_pitch(track, tab_string_index(track, note));
}

void draw_note_tab(Track* track, Note* note, int16_t x, int16_t y) {
  char text[8];
  std::snprintf(text, sizeof text, "%d", tab_fret(track, note));
  // One digit is printed double wide so that it fills the same width as two and stays centred on
  // the stem.
  printf_ih(page(), height_flag(24),
            std::strlen(text) == 1 ? (POS_LEFT | POS_TOP | POS_DOUBLE_WIDTH) : (POS_LEFT | POS_TOP), x, y, text);
}
