/*
 * Draws one staff system into the page image, from a given first measure. draw_score lays down the
 * left edge and runs draw_staff for each staff, which selects the current track and the bar height
 * that the helpers read, draws the clef, key and time signature, and lets draw_track walk the
 * measures. The key, time and bar helpers return the width they take, and x moves right by it.
 * These widths come from the measure and not from the staff, so bar lines stay in one column down
 * the system.
 */
#include "score/draw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/glyphs.h"
#include "ui/event.h"
#include "notation/clefs.h"
#include "notation/flags.h"
#include "run/progress.h"
#include "score/drawnote.h"

namespace {

constexpr int16_t BAR_WIDTH = 5;
constexpr int KEY_SIGNS_MAX = 7;
constexpr int16_t BASS_KEY_SHIFT = 20;
// A clef change before a bar line is the clef at three quarters of its size.
constexpr int16_t SMALL_CLEF_WIDTH = 48;
constexpr int16_t SMALL_TREBLE_HEIGHT = 93;
constexpr int16_t SMALL_BASS_HEIGHT = 60;
// Rows of the small clefs' tops above the reference y: the G line (step 4)
// meets row 61 of the small G clef, the F line (step 8) row 15 of the small F clef.
constexpr int16_t SMALL_TREBLE_TOP = 101;
constexpr int16_t SMALL_BASS_TOP = 95;
constexpr int16_t PERCUSSION_CLEF_INDENT = 10;

// Length of the bar lines drawn next. draw_staff sets it through draw_bar before it draws anything
// on the staff; double_bar and the final thick bar depend on it too.
int16_t bar_height = 0;

ImageHandle* page() { return gSystem->PageImage; }

// Key and time signs are left out on a tablature staff; their room stays.
ImageHandle* sign_page() {
  const Track* track = MIDI_GetCurrentTrack();
  return track != nullptr && track->TabStrings != 0 ? nullptr : page();
}

// A percussion staff shows no key either.
ImageHandle* key_page(int32_t measure) {
  const Track* track = MIDI_GetCurrentTrack();
  if (track != nullptr && staff_clef(track->DanNo, measure) == CLEF_PERCUSSION) return nullptr;
  return sign_page();
}

const GlyphBox* glyph(int16_t index) { return get_font_ptr(0, 0, index); }

void fill(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  draw_zoom_ih(page(), x0, y0, x1, y1, 1, 0, 0, GLYPH_SOLID);
}

int16_t double_bar(int16_t x, int16_t y) {
  draw_bar(x, y, 0);
  draw_bar(int16_t(x + BAR_WIDTH), y, 0);
  return 2 * BAR_WIDTH;
}

int16_t staff_bottom(const Dan& dan, int16_t top) { return int16_t(top + (dan.Lines - 1) * LINE_GAP_DOTS); }

bool same_key(const Key* a, const Key* b) {
  return a != nullptr && b != nullptr && a->Sharps == b->Sharps && a->Flats == b->Flats;
}

const Key* key_of(int32_t m) {
  const Measure* measure = MIDI_GetMeasure(m);
  return measure != nullptr ? measure->Key : nullptr;
}

const Rhythm* rhythm_of(int32_t m) {
  const Measure* measure = MIDI_GetMeasure(m);
  return measure != nullptr ? measure->Rhythm : nullptr;
}

// Draws `count` signs (at most the seven a sequence holds) at the steps of
// `sequence` onto `target`, returning the width they take.
int16_t key_signs(ImageHandle* target, const int8_t* sequence, int count, int16_t glyph_index, int16_t x,
                  int16_t y_base) {
  int16_t width = 0;
  for (int i = 0; i < std::min(count, KEY_SIGNS_MAX); ++i) {
    const GlyphBox* box = put_font_ih(target, 0, 0x2400, x + width,
                                      y_base + 5 * LINE_GAP_DOTS - STEP_DOTS * sequence[i] - 20, glyph_index);
    width = int16_t(width + box->w);
  }
  return width;
}

// The decimal digits of value as time-signature digit glyphs, left/middle at
// (x, y); returns their width.
int16_t digits(int value, int16_t x, int16_t y) {
  char text[12];
  int length = 0;
  // The digits come out lowest first: 12 is stored as 2, 1 and drawn from the end as 1, 2. The
  // body runs once even for 0. The value must not be negative, which draw_rhythm ensures.
  do {
    text[length++] = char('0' + value % 10);
    value /= 10;
  } while (value > 0);
  int16_t width = 0;
  for (int i = length - 1; i >= 0; --i) {
    const GlyphBox* box = put_font_ih(sign_page(), 0, 0x2800, x + width, y, int16_t(GLYPH_DIGIT_0 + text[i] - '0'));
    width = int16_t(width + box->w);
  }
  return width;
}

int16_t digits_width(int value) {
  int16_t width = 0;
  do {
    width = int16_t(width + glyph(GLYPH_DIGIT_0 + value % 10)->w);
    value /= 10;
  } while (value > 0);
  return width;
}

// Numerator above denominator, both centred in the wider of the two.
int16_t stacked_digits(int numerator, int denominator, int16_t x, int16_t top_line) {
  // With widths 40 and 20 the wider number starts at x, the narrower at x + 10, and 45 is
  // returned, 5 of it as space behind the signature.
  int16_t upper = digits_width(numerator);
  int16_t lower = digits_width(denominator);
  int16_t width = std::max(upper, lower);
  digits(numerator, int16_t(x + (width - upper) / 2), int16_t(top_line + 20));
  digits(denominator, int16_t(x + (width - lower) / 2), int16_t(top_line + 60));
  return int16_t(width + 5);
}

void draw_brace(int16_t x, int16_t top_line, int16_t middle) {
  const GlyphBox end = *glyph(GLYPH_BRACE_END);
  const GlyphBox centre = *glyph(GLYPH_BRACE_MIDDLE);
  int16_t upper = int16_t(top_line - 20);
  // The lower end mirrors the upper one about the middle: top_line 100 and middle 200 give upper
  // 80 and lower 320.
  int16_t lower = int16_t(middle + (middle - upper));
  put_font_ih(page(), 0, 0x2400, x, upper, GLYPH_BRACE_END);
  int16_t straight_top = int16_t(upper + end.h);
  int16_t straight_bottom = int16_t(middle - centre.h - 1);
  // The straight piece fills what the end and the middle leave open: in that example, an end 30
  // high and a middle 20 high leave rows 110 to 179. A small group has no room for it.
  if (straight_bottom >= straight_top)
    draw_zoom_ih(page(), x, straight_top, int16_t(x + centre.w - 1), straight_bottom, 1, 0, 0,
                 GLYPH_BRACE_STRAIGHT);
  put_font_ih(page(), 0, 0x3000, x, middle, GLYPH_BRACE_MIDDLE);
  put_font_ih(page(), 0, 0x2420, x, middle, GLYPH_BRACE_MIDDLE);
  straight_top = int16_t(middle + centre.h);
  straight_bottom = int16_t(lower - end.h - 1);
  if (straight_bottom >= straight_top)
    draw_zoom_ih(page(), x, straight_top, int16_t(x + centre.w - 1), straight_bottom, -1, 0, 0,
                 GLYPH_BRACE_STRAIGHT);
  put_font_ih(page(), 0, 0x3020, x, lower, GLYPH_BRACE_END);
}

bool is_blank_name(const char* name) { return name[0] == '\0' || std::strcmp(name, " ") == 0; }

void draw_names(const Dan& dan, int16_t middle) {
  if (is_blank_name(dan.Name2)) {
    printf_ih(page(), 0x40, 0x2800, 0, middle, dan.Name1);
  } else {
    printf_ih(page(), 0x40, 0x3000, 0, middle, dan.Name1);
    printf_ih(page(), 0x40, 0x2400, 0, middle, dan.Name2);
  }
}

// Staff i opens a group: names, brace.
void draw_group_start(int16_t i, int16_t system_top, int16_t x0, int32_t first) {
  const Dan* dans = gSystem->DanArray;
  int16_t top_line = int16_t(system_top + dans[i].Y);
  // Stands when no staff from here on carries DAN_GROUP_LAST; the group then counts as this staff
  // alone.
  int16_t group_bottom = int16_t(staff_bottom(dans[i], top_line) + 1);
  for (int16_t j = i; j < gSystem->DanCount; ++j) {
    if (dans[j].DanFlags & DAN_GROUP_LAST) {
      group_bottom = staff_bottom(dans[j], int16_t(system_top + dans[j].Y));
      break;
    }
  }
  int16_t middle = int16_t((top_line + group_bottom) / 2);
  // Names appear just on systems that start no later than CountBars, while the brace is drawn
  // either way.
  if (gSystem->Song->CountBars >= first) draw_names(dans[i], middle);
  draw_brace(int16_t(x0 - 10), top_line, middle);
}

int16_t key_shift(char clef) { return clef == CLEF_BASS ? BASS_KEY_SHIFT : 0; }

// Clef of the staff; returns the key shift (20 for the F clef).
int16_t draw_clef(const Dan& dan, char clef, int16_t x0, int16_t top_line) {
  int16_t reference = int16_t(top_line + dan.Lines * LINE_GAP_DOTS);
  if (clef == CLEF_TABLATURE) {
    // A third of the staff height, one letter in each. With t = 33 the letters are placed 16, 49
    // and 82 dots below the top line. The size goes by t / 8 rounded down: 20 gives 2 and size 2,
    // 26 gives 3 and size 4, 33 gives 4 and size 8.
    int16_t t = int16_t(((dan.Lines - 1) * LINE_GAP_DOTS) / 3);
    int16_t size = t / 8 == 2 ? 2 : t / 8 == 3 ? 4 : 8;
    put_font_ih(page(), size, 0x2850, x0 + 10, top_line + t / 2, text_glyph('T'));
    put_font_ih(page(), size, 0x2850, x0 + 10, top_line + t / 2 + t, text_glyph('A'));
    put_font_ih(page(), size, 0x2850, x0 + 10, top_line + t / 2 + 2 * t, text_glyph('B'));
    const Track* track = MIDI_GetCurrentTrack();
    if (track != nullptr && track->Capo != 0) {
      char text[16];
      std::snprintf(text, sizeof text, "Capo%d", track->Capo);
      printf_ih(page(), 8, 0x3000, x0 + 40, top_line, text);
    }
    return 0;
  }
  if (clef == CLEF_PERCUSSION) {
    put_font_ih(page(), 0, 0x2800, x0 + PERCUSSION_CLEF_INDENT, reference - 60, GLYPH_PERCUSSION_CLEF);
    return 0;
  }
  put_font_ih(page(), 0, 0x2800, x0, reference - 60, clef == CLEF_BASS ? GLYPH_F_CLEF : GLYPH_G_CLEF);
  return key_shift(clef);
}

// The clef that a staff changes to, small, before the bar line at x.
void draw_clef_change(const Dan& dan, char clef, int16_t x, int16_t top_line) {
  int16_t reference = int16_t(top_line + dan.Lines * LINE_GAP_DOTS);
  // A change to another clef draws nothing here, though draw_track still takes the room for it.
  if (clef == CLEF_BASS) {
    int16_t top = int16_t(reference - SMALL_BASS_TOP);
    draw_zoom_ih(page(), x, top, int16_t(x + SMALL_CLEF_WIDTH - 1), int16_t(top + SMALL_BASS_HEIGHT - 1), 1, 0, 0,
                 GLYPH_F_CLEF);
  } else if (clef == CLEF_TREBLE) {
    int16_t top = int16_t(reference - SMALL_TREBLE_TOP);
    draw_zoom_ih(page(), x, top, int16_t(x + SMALL_CLEF_WIDTH - 1), int16_t(top + SMALL_TREBLE_HEIGHT - 1), 1, 0, 0,
                 GLYPH_G_CLEF);
  }
}

void draw_octave_mark(const Track* track, const Dan& dan, int16_t x, int16_t top_line) {
  char text[16];
  std::snprintf(text, sizeof text, "%dva", std::abs(track->Octave));
  if (track->Octave > 0)
    printf_ih(page(), 8, 0x2400, x, staff_bottom(dan, top_line), text);
  else
    printf_ih(page(), 8, 0x3000, x, top_line, text);
}

// The measures of one track across the system; returns the x where it ends.
int16_t draw_track(int16_t i, Track* track, int16_t x, int16_t top_line, int16_t shift, int32_t first) {
  const Dan& dan = gSystem->DanArray[i];
  int16_t count = gSystem->DanMeasureCount;
  report_staff_begins(i, dan.Name1, count);
  if (first == 0 && track->Octave != 0) draw_octave_mark(track, dan, x, top_line);
  // The reference lies one gap below the bottom line. A six-string track takes one gap back, so
  // with six lines it is five gaps below the top line, as on a five-line staff.
  int16_t reference = int16_t(top_line + dan.Lines * LINE_GAP_DOTS - (track->TabStrings == 6 ? LINE_GAP_DOTS : 0));
  for (int16_t k = 0; k < count; ++k) {
    int32_t m = first + k;
    qgetch(0);
    x = int16_t(x + 20);
    if (const char* chord = MIDI_GetChordName(i, m)) printf_ih(page(), 0x20, 0x2400, x, top_line - dan.Above, chord);
    if (const char* words = MIDI_GetWords(i, m))
      printf_ih(page(), 0x10, 0x3000, x, top_line - dan.Above + dan.Below, words);
    draw_measure(x, reference, track, m);
    report_measure_drawn(i, k);
    const Measure* measure = MIDI_GetMeasure(m);
    x = int16_t(x + (measure != nullptr ? measure->Width : 0) + 20);
    // The song's last measure ends with a thin bar and a thick one: at x 500 the thin bar is at
    // 500 and the thick one covers 505 to 510. The returned x is then 505, where the staff lines
    // end.
    if (m >= gSystem->Song->MeasureCount - 1) {
      x = int16_t(x + draw_bar(x, top_line, 0));
      fill(x, top_line, int16_t(x + 5), int16_t(top_line + bar_height));
      break;
    }
    // The room is taken on each staff when any staff changes clef, so the bar lines stay aligned.
    // The new shift must be set before draw_key below, which places its signs by it.
    if (int16_t room = clef_change_width(m + 1)) {
      if (char clef = clef_change_at(i, m + 1)) {
        draw_clef_change(dan, clef, x, top_line);
        shift = key_shift(clef);
      }
      x = int16_t(x + room);
    }
    // The signs of measure m + 1 follow this measure even at the end of a system, where they
    // announce the next one. draw_key draws the double bar itself when the key changes, so
    // draw_rhythm is asked for it just when key is 0.
    int16_t key = draw_key(m + 1, x, top_line, shift, 1);
    int16_t w = int16_t(key + draw_rhythm(m + 1, int16_t(x + key), top_line, key == 0 ? 1 : 0));
    // Without new signs no bar has been drawn yet, so a single one goes here. After the system's
    // last measure x stays on it, so the staff lines end at the bar.
    if (w == 0) {
      draw_bar(x, top_line, 0);
      if (k != count - 1) x = int16_t(x + BAR_WIDTH);
    } else {
      x = int16_t(x + w);
    }
  }
  return x;
}

void draw_staff_lines(const Dan& dan, int16_t x0, int16_t x1, int16_t top_line) {
  for (int l = 0; l < dan.Lines; ++l)
    fill(x0, int16_t(top_line + LINE_GAP_DOTS * l), x1, int16_t(top_line + LINE_GAP_DOTS * l));
}

int32_t first_track_on(int16_t dan) {
  int32_t index = 0;
  for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next, ++index)
    if (track->DanNo == dan) return index;
  return -1;
}

void draw_staff(int16_t i, int16_t system_top, int16_t x0, int32_t first) {
  const Dan& dan = gSystem->DanArray[i];
  int32_t first_track = first_track_on(i);
  // The clef, key and time helpers ask for the current track, so it is selected before they run.
  // For a staff without tracks the track count is passed, one past the last number.
  MIDI_SetCurrentTrackNo(int16_t(first_track < 0 ? MIDI_GetTrackCount() : first_track));
  int16_t top_line = int16_t(system_top + dan.Y);
  bool last_of_group = (dan.DanFlags & DAN_GROUP_LAST) != 0 || i + 1 >= gSystem->DanCount;
  // A nonzero height sets the bar length and draws nothing. Inside a group the bars reach the next
  // staff's top line: Y values of 0 and 200 give 200. On the group's last staff they stop at its
  // own lowest line.
  draw_bar(0, 0, int16_t(last_of_group ? (dan.Lines - 1) * LINE_GAP_DOTS : gSystem->DanArray[i + 1].Y - dan.Y));
  if (dan.DanFlags & DAN_GROUP_FIRST) draw_group_start(i, system_top, x0, first);

  int16_t shift = draw_clef(dan, staff_clef(i, first), x0, top_line);
  // The G clef's width is used whatever the clef, so the key signs start in the same column on
  // each staff.
  int16_t x = int16_t(x0 + glyph(GLYPH_G_CLEF)->w);
  x = int16_t(x + draw_key(first, x, top_line, shift, 0));
  x = int16_t(x + draw_rhythm(first, x, top_line, 0));

  int16_t end = x;
  int16_t index = 0;
  for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next, ++index) {
    if (track->DanNo != i) continue;
    MIDI_SetCurrentTrackNo(index);
    end = draw_track(i, track, x, top_line, shift, first);
  }
  // Drawn last, since the right end is known only after the tracks; a staff without tracks gets
  // lines up to the end of its time signature.
  draw_staff_lines(dan, x0, end, top_line);
}

}  // namespace

int16_t draw_bar(int16_t x, int16_t y, int16_t height) {
  if (height != 0)
    bar_height = height;
  else
    fill(x, y, x, int16_t(y + bar_height));
  return BAR_WIDTH;
}

int16_t draw_key(int32_t measure, int16_t x, int16_t top_line, int16_t shift, int16_t change) {
  const Key* key = key_of(measure);
  int16_t width = 0;
  int16_t y_base = int16_t(top_line + shift);
  ImageHandle* target = key_page(measure);
  if (change == 1) {
    const Key* old = key_of(measure - 1);
    // Nothing is drawn when the keys match or either is missing, and the 0 tells draw_track that
    // the double bar is still to be drawn.
    if (key == nullptr || old == nullptr || same_key(key, old)) return 0;
    // From two sharps to one flat this gives two naturals, the double bar and then the flat.
    width = int16_t(width + key_signs(target, SharpSequence, old->Sharps, GLYPH_NATURAL, x, y_base));
    width = int16_t(width + key_signs(target, FlatSequence, old->Flats, GLYPH_NATURAL, int16_t(x + width), y_base));
    width = int16_t(width + double_bar(int16_t(x + width), top_line));
  }
  if (key == nullptr) return width;
  width = int16_t(width + key_signs(target, SharpSequence, key->Sharps, GLYPH_SHARP, int16_t(x + width), y_base));
  width = int16_t(width + key_signs(target, FlatSequence, key->Flats, GLYPH_FLAT, int16_t(x + width), y_base));
  return width;
}

int16_t clef_change_width(int32_t measure) { return any_clef_change_at(measure) ? SMALL_CLEF_WIDTH : 0; }

int16_t draw_rhythm(int32_t measure, int16_t x, int16_t top_line, int16_t double_bar_flag) {
  const Rhythm* rhythm = rhythm_of(measure);
  if (rhythm == nullptr) return 0;
  const Rhythm* previous = rhythm_of(measure - 1);
  bool changed = previous == nullptr || previous->Numerator != rhythm->Numerator ||
                 previous->Denominator != rhythm->Denominator;
  // Up to CountBars the signature is repeated at each measure; after that it appears only when it
  // differs from the one before or the measure before has none.
  if (measure > gSystem->Song->CountBars && !changed) return 0;
  int16_t width = 0;
  if (double_bar_flag != 0) width = double_bar(x, top_line);
  int16_t start = int16_t(x + width);
  int numerator = std::max<int>(rhythm->Numerator, 0);
  int denominator = std::max<int>(rhythm->Denominator, 0);
  if (numerator == 4 && denominator == 4)
    return int16_t(width + put_font_ih(sign_page(), 0, 0x2800, start, top_line + 40, GLYPH_COMMON_TIME)->w);
  if (numerator == 2 && denominator == 4)
    return int16_t(width + put_font_ih(sign_page(), 0, 0x2800, start, top_line + 40, GLYPH_TWO_FOUR)->w);
  return int16_t(width + stacked_digits(numerator, denominator, start, top_line));
}

int16_t draw_measure(int16_t x, int16_t reference_y, Track* track, int32_t measure) {
  int32_t index = 0;
  // The index counts all notes of the track, not just those of this measure, since draw_note_at is
  // given the position in the whole list.
  for (Note* note = track->NoteList; note != nullptr; note = note->Next, ++index)
    if (note->Measure == measure) draw_note_at(int16_t(x + note->XOffset), reference_y, track, index, note);
  draw_octave_marks(track, measure, reference_y);
  return 0;
}

int16_t draw_score(int16_t name_width, int16_t top, int32_t first) {
  if (gSystem->DanCount <= 0) return 0;
  int16_t x0 = int16_t(name_width + 10);
  const Dan& first_dan = gSystem->DanArray[0];
  const Dan& last_dan = gSystem->DanArray[gSystem->DanCount - 1];
  fill(x0, int16_t(top + first_dan.Y), x0, staff_bottom(last_dan, int16_t(top + last_dan.Y)));
  for (int16_t i = 0; i < gSystem->DanCount; ++i) draw_staff(i, top, x0, first);
  return 0;
}
