/*
 * Moves rests vertically on staves shared by several non-tablature tracks. For one staff and
 * measure, everything the other tracks draw is turned into rectangles, and a rest's own rectangle
 * is tested against them, its Step changing until nothing touches or the move limit is reached.
 * Only Step is written; XOffset, Stem and the beam links are read as they stand, so they must be
 * set beforehand. Tracks are handled in list order, and each one sees the rests already moved by
 * those before it.
 */
#include "score/rests.h"

#include <algorithm>
#include <vector>

#include "image/glyphs.h"
#include "notation/beams.h"
#include "notation/clefs.h"
#include "song/notes.h"
#include "song/remedies.h"

namespace {

// Bounds the search where a rest finds no free place, and with it how far the int8_t Step can
// travel.
constexpr int MOST_MOVES = 12;
constexpr int16_t CLEARANCE = 2;
constexpr int16_t NOTE_HALF_WIDTH = 12;
constexpr int16_t NOTE_HALF_HEIGHT = 10;
constexpr int16_t SIDE_SHIFT = 24;
constexpr int16_t BEAMS_DEPTH = 25;  // three beams of 5 dots, 10 dots apart
constexpr int16_t TAIL_WIDTH = 32;
constexpr int16_t TAIL_HEIGHT = 60;
constexpr int16_t GRACE_HALF_WIDTH = 20;
constexpr int16_t GRACE_HEIGHT = 50;
// Both distances run leftward from the sign's reference x, so the sign's box ends where an
// unshifted head's box begins, 12 dots left of centre.
constexpr int16_t SIGN_LEFT = 36;
constexpr int16_t SIGN_RIGHT = 12;
constexpr int16_t SIGN_HALF_HEIGHT = 20;

// A rectangle in dots of the measure: x from the measure's start, y downward
// from step 0.
struct Box {
  int32_t x0, y0, x1, y1;
};

// Edges count as touching up to CLEARANCE: with a.x1 = 10, a box starting at x 12 still overlaps
// and one starting at 13 is clear. This margin also lets the zero-width stem boxes collide.
bool overlap(const Box& a, const Box& b) {
  return a.x0 <= b.x1 + CLEARANCE && b.x0 <= a.x1 + CLEARANCE && a.y0 <= b.y1 + CLEARANCE &&
         b.y0 <= a.y1 + CLEARANCE;
}

// Step grows upward while y grows downward, hence the minus sign.
int32_t head_y(const Note* note) { return -int32_t(note->Step) * STEP_DOTS; }

// The rest's ink as the note drawing places it.
Box rest_box(const Note* rest) {
  const int32_t x = rest->XOffset;
  const int32_t y = head_y(rest);
  if (rest->Head == HEAD_WHOLE_REST) return {x - 25, y - 20, x + 25, y - 11};
  if (rest->Head == HEAD_HALF_REST) return {x - 25, y - 10, x + 25, y};
  // Relies on the rest heads from HEAD_QUARTER_REST on having the same order as their glyphs.
  const GlyphBox* glyph = get_font_ptr(0, 0, int16_t(GLYPH_QUARTER_REST + rest->Head - HEAD_QUARTER_REST));
  return {x - glyph->w / 2, y - glyph->h / 2, x + glyph->w / 2, y + glyph->h / 2};
}

// The parts of a note drawn around it: head, accidental, stem and flags.
void add_note_boxes(const Note* note, std::vector<Box>* boxes) {
  const int32_t x = note->XOffset;
  const int32_t y = head_y(note);
  if (note->Head == HEAD_GRACE) {
    boxes->push_back(note->Stem > 0 ? Box{x - GRACE_HALF_WIDTH, y + 5 - GRACE_HEIGHT, x + GRACE_HALF_WIDTH, y + 5}
                                    : Box{x - GRACE_HALF_WIDTH, y - 5, x + GRACE_HALF_WIDTH, y - 5 + GRACE_HEIGHT});
    return;
  }
  // The shift moves the head and, when to the left, its accidental; the stem stays at the place
  // given by XOffset.
  const int32_t shift = (note->Flags & FLAG_HEAD_LEFT) ? -SIDE_SHIFT : (note->Flags & FLAG_HEAD_RIGHT) ? SIDE_SHIFT : 0;
  boxes->push_back({x + shift - NOTE_HALF_WIDTH, y - NOTE_HALF_HEIGHT, x + shift + NOTE_HALF_WIDTH, y + NOTE_HALF_HEIGHT});
  if (note->Flags & FLAG_ACCIDENTALS) {
    // The two left shifts add up: with x = 100 and both flags set, a is 52 and the sign covers 16
    // to 40, left of the shifted head at 64 to 88.
    const int32_t a = x + ((note->Flags & FLAG_SIGN_LEFT) ? -SIDE_SHIFT : 0) + (shift < 0 ? -SIDE_SHIFT : 0);
    boxes->push_back({a - SIGN_LEFT, y - SIGN_HALF_HEIGHT, a - SIGN_RIGHT, y + SIGN_HALF_HEIGHT});
  }
  if (note->Stem == 0) return;
  const bool drum = is_drum_head(note->Head);
  const int32_t stem_x = drum ? x : note->Stem > 0 ? x + NOTE_HALF_WIDTH : x - NOTE_HALF_WIDTH;
  // Stem is a signed length, positive upward: y = -40 with Stem 70 ends at -110. The box below
  // therefore sorts the two ends.
  const int32_t stem_end = y - note->Stem;
  boxes->push_back({stem_x, std::min(y, stem_end), stem_x, std::max(y, stem_end)});
  // Flags hang from the stem's end back toward the head, and lie to the right of the stem in both
  // directions.
  if (note->Tails >= 2 && note->Tails <= 4)
    boxes->push_back(note->Stem > 0 ? Box{stem_x, stem_end, stem_x + TAIL_WIDTH, stem_end + TAIL_HEIGHT}
                                    : Box{stem_x, stem_end - TAIL_HEIGHT, stem_x + TAIL_WIDTH, stem_end});
}

int32_t stem_x_of(const Note* note) {
  const bool drum = is_drum_head(note->Head);
  return drum ? note->XOffset : note->Stem > 0 ? note->XOffset + NOTE_HALF_WIDTH : note->XOffset - NOTE_HALF_WIDTH;
}

// The beams from `note` to the next note of its beam, as a band along their
// line: the boxes of the band over each few dots of its run.
void add_beam_boxes(const Note* note, std::vector<Box>* boxes) {
  if (note->BeamNext == 0 || note->Stem == 0) return;
  // BeamNext is a number of notes to step along the list, not an index.
  const Note* next = MIDI_GetNextNote(const_cast<Note*>(note), note->BeamNext);
  if (next == nullptr) return;
  const int32_t x0 = stem_x_of(note), x1 = x0 + MIDI_GetXDuration(note, next);
  const int32_t y0 = head_y(note) - note->Stem, y1 = head_y(next) - next->Stem;
  const bool up = note->Stem > 0;
  constexpr int32_t PIECE = 8;
  // A single box around a slanted beam would also block the empty corners. For a beam falling 40
  // dots over 80, each 8-dot piece spans only 4 dots of slope.
  for (int32_t x = std::min(x0, x1); x < std::max(x0, x1); x += PIECE) {
    const int32_t xe = std::min(x + PIECE, std::max(x0, x1));
    auto line_y = [&](int32_t at) { return x1 == x0 ? y0 : y0 + (at - x0) * (y1 - y0) / (x1 - x0); };
    const int32_t top = std::min(line_y(x), line_y(xe));
    const int32_t bottom = std::max(line_y(x), line_y(xe));
    // Further beams stack from the line toward the heads, so the depth goes below it for upward
    // stems and above it for downward ones. Room for three is taken whatever the note's value.
    boxes->push_back(up ? Box{x, top, xe, bottom + BEAMS_DEPTH} : Box{x, top - BEAMS_DEPTH, xe, bottom + 1});
  }
}

bool clear_of(const Box& box, const std::vector<Box>& boxes) {
  for (const Box& other : boxes)
    if (overlap(box, other)) return false;
  return true;
}

// The stem side of a voice: 1 upper, -1 lower. A track at the staff's middle
// position takes the side the other tracks leave.
int8_t voice_side(const Track* track, const std::vector<Track*>& staff_tracks) {
  if (track->DanPosition != 0) return track->DanPosition > 0 ? 1 : -1;
  for (const Track* other : staff_tracks)
    if (other != track && other->DanPosition > 0) return -1;
  return 1;
}

bool in_measure(const Note* note, int32_t measure) { return note->Measure == measure && note->Length > 0; }

// Everything of the other tracks that a rest of `track` must clear.
std::vector<Box> other_voices(const Track* track, const std::vector<Track*>& staff_tracks, int32_t measure) {
  std::vector<Box> boxes;
  for (const Track* other : staff_tracks) {
    if (other == track) continue;
    // Notes without length still count as obstacles here; only rests need a positive Length.
    for (const Note* note = other->NoteList; note != nullptr; note = note->Next) {
      if (note->Measure != measure) continue;
      if (is_rest_head(note->Head)) {
        if (note->Length > 0) boxes.push_back(rest_box(note));
        continue;
      }
      add_note_boxes(note, &boxes);
      add_beam_boxes(note, &boxes);
    }
  }
  return boxes;
}

void clear_rests_of(Track* track, const std::vector<Track*>& staff_tracks, int32_t measure) {
  const int8_t side = voice_side(track, staff_tracks);
  // Computed once per track, since moving this track's own rests changes none of these boxes.
  const std::vector<Box> obstacles = other_voices(track, staff_tracks, measure);
  for (Note* note = track->NoteList; note != nullptr; note = note->Next) {
    if (!in_measure(note, measure) || !is_rest_head(note->Head)) continue;
    // The test comes before each move, so a clear rest keeps its Step. After the last permitted
    // move the rest stays where it is, even if it still touches something.
    for (int moves = 0; moves < MOST_MOVES && !clear_of(rest_box(note), obstacles); ++moves)
      note->Step = int8_t(note->Step + side * LINE_GAP_STEPS);
  }
}

}  // namespace

void clear_rests_of_voices(int32_t measure) {
  if (!remedy_on(REMEDY_CLEAR_RESTS)) return;
  for (int16_t dan = 0; dan < MIDI_GetDanCount(); ++dan) {
    std::vector<Track*> staff_tracks;
    for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next)
      if (track->DanNo == dan && track->TabStrings == 0) staff_tracks.push_back(track);
    if (staff_tracks.size() < 2) continue;
    // The obstacles are gathered anew for each track, so when two rests collide the first moves
    // and the second is tested against its new place.
    for (Track* track : staff_tracks) clear_rests_of(track, staff_tracks, measure);
  }
}
