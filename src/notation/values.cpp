#include "notation/values.h"

#include "notation/divide.h"
#include "song/bars.h"

namespace {

// Printable values in 32nds, longest first; the last one is taken when none of
// the others fits.
constexpr int32_t kValues32[11] = {
    48,  // dotted whole
    32,  // whole
    24,  // dotted half
    16,  // half
    12,  // dotted quarter
    8,   // quarter
    6,   // dotted eighth
    4,   // eighth
    3,   // dotted sixteenth
    2,   // sixteenth
    1,   // thirty-second
};
constexpr int kSearchedValues = 10;

// Lengths in 96ths a part starting off the 32nd grid may take: sixteenth
// triplet, eighth triplet, eighth, quarter triplet.
constexpr int32_t kTripletSteps96[] = {4, 8, 12, 16};

// Triplet lengths in ticks (sixteenth, eighth, quarter, half triplet); zero
// until first used.
struct TripletLengths {
  int32_t t1;
  int32_t t2;
  int32_t t4;
  int32_t t8;
};
TripletLengths triplets{};

const TripletLengths& triplet_lengths() {
  if (triplets.t1 == 0) {
    int32_t t1 = MIDI_GetDiv(24);
    triplets = {t1, 2 * t1, 4 * t1, 8 * t1};
  }
  return triplets;
}

int32_t beat_start(const Note* note) {
  int32_t time = 0;
  measure2time(&time, note->Measure, note->Beat, 0);
  return time;
}

int32_t next_beat_start(const Note* note) {
  int32_t time = 0;
  measure2time(&time, note->Measure, uint8_t(note->Beat + 1), 0);
  return time;
}

bool is_multiple(int32_t value, int32_t unit) { return unit != 0 && value % unit == 0; }

bool is_triplet_step(int32_t k) {
  for (int32_t step : kTripletSteps96)
    if (step == k) return true;
  return false;
}

// End of the first part of a note that starts off the 32nd grid, or -1 when
// no triplet-sized part fits.
int32_t off_grid_end(const Note* note) {
  int32_t d96 = MIDI_GetDiv(96);
  int32_t room = next_beat_start(note) - note->Time;
  int32_t r = (note->Length < room ? note->Length : room) / d96;
  for (int32_t k = r; k >= 1; --k) {
    if (!is_triplet_step(k)) continue;
    if (k == 4 || (note->Tick96 + k) % 3 == 0) return note->Time + k * d96;
  }
  return -1;
}

bool is_dotted(int32_t v) { return v == 3 || v == 6 || v == 12 || v == 24 || v == 48; }

// A part starting at p (32nds into the beat) ends at e: the lowest of the bits
// 1, 2 and 4 that is set in p must be clear in e, so a part that starts off a
// 16th, 8th or quarter boundary ends on one.
bool ends_on_coarser_place(int32_t p, int32_t e) {
  if ((p & 1) != 0) return (e & 1) == 0;
  if ((p & 2) != 0) return (e & 2) == 0;
  if ((p & 4) != 0) return (e & 4) == 0;
  return true;
}

// Where the part would sit in a measure of quarter-note beats.
bool fits_quarter_beat(const Note* note, int32_t p, int32_t v, int32_t n, int32_t rem) {
  bool odd_beat = (note->Beat & 1) != 0;
  if (odd_beat && (v == 12 || (p > 0 && v == 8))) return false;
  if (v < 8 && p + v > 8) return false;
  if (v == n && rem == 0) return true;
  if (p == 0) return !is_dotted(v);
  return ends_on_coarser_place(p, p + v);
}

bool fits_other_beat(const Note* note, int32_t p, int32_t v, int32_t table_value) {
  if (v == 32 || v == 16) return false;
  if (p > 0 && table_value >= 16) return false;
  if (v == 24 && (note->Beat & 1) != 0) return false;
  return true;
}

bool accepts_value(const Note* note, int i, int32_t p, int32_t n, int32_t rem, int32_t beat32) {
  int32_t v = kValues32[i];
  int32_t e = p + v;
  for (int j = 0; j <= i; ++j) {
    if (kValues32[j] != e && v > 8 - p) continue;
    bool fits = beat32 == 8 ? fits_quarter_beat(note, p, v, n, rem) : fits_other_beat(note, p, v, kValues32[j]);
    if (fits) return true;
  }
  return beat32 == 12 && e == 10 && v == n;
}

// Slot of every sounding note of the measure (position in its beat in 32nds);
// triplet notes take their written length here.
void set_slots(Track* track, int32_t measure) {
  int32_t d32 = MIDI_GetDiv(32);
  int32_t quarter = MIDI_GetDiv(4);
  bool started = false;
  int32_t slot = 0;
  for (Note* note = track->NoteList; note != nullptr; note = note->Next) {
    if (note->Length <= 0 || note->Measure < measure) continue;
    if (note->Measure > measure) break;
    if (!started) {
      slot = note->Tick96 / 3;
      started = true;
    }
    if ((note->Flags & FLAG_TRIPLET) != 0) note->Length = note->Length * 3 / 2;
    note->Slot = uint8_t(slot);
    Note* next = note->Next;
    if (next == nullptr) break;
    if (note->Length < quarter && next->Measure == note->Measure && next->Beat == note->Beat) {
      if (next->Time != note->Time) slot += note->Length / d32;
    } else {
      slot = next->Tick96 / 3;
    }
  }
}

}  // namespace

void reset_values_state() { triplets = {}; }

int divide_note(int32_t measure, Track* track) {
  divide_note2(track, measure);
  if ((track->TrackFlags & TRACK_NO_RESTS) == 0) insert_rest(track, measure);
  divide_note1(track, measure);
  set_slots(track, measure);
  return 0;
}

int divide_note1(Track* track, int32_t measure) {
  int32_t index = 0;
  for (Note* note = track->NoteList; note != nullptr; note = note->Next, ++index) {
    if (note->Length <= 0 || note->Measure < measure) continue;
    if (note->Measure > measure) break;
    if (MIDI_IsTriplet(note) != 0) continue;
    int32_t end = MIDI_GetDivideLength(note);
    if (end > note->Time && end < note->Time + note->Length) {
      MIDI_DivideNote(track, index, int16_t(end - note->Time));
      MIDI_IsTriplet(note);
    }
  }
  return 0;
}

int32_t MIDI_GetDivideLength(Note* note) {
  if (note->Tick96 % 3 != 0) {
    int32_t end = off_grid_end(note);
    if (end >= 0) return end;
  }
  int32_t d32 = MIDI_GetDiv(32);
  int32_t start = beat_start(note);
  int32_t p = (note->Time - start) / d32;
  int32_t to_bar = measure_start(MeasureIndex(note->Measure + 1)) - note->Time;
  int32_t avail = note->Length < to_bar ? note->Length : to_bar;
  int32_t n = avail / d32;
  int32_t rem = avail % d32;
  int32_t beat32 = (next_beat_start(note) - note->Time) / d32 + p;

  for (int i = 0; i < kSearchedValues; ++i) {
    if (kValues32[i] > n) continue;
    if (accepts_value(note, i, p, n, rem, beat32)) return note->Time + kValues32[i] * d32;
  }
  return note->Time + kValues32[kSearchedValues] * d32;
}

int16_t MIDI_IsTriplet(Note* note) {
  const TripletLengths& t = triplet_lengths();
  int32_t off = note->Time - beat_start(note);
  int32_t length = note->Length;
  if ((note->Flags & FLAG_REST) != 0 && length == t.t8) return 0;
  bool triplet = (length == t.t1 && is_multiple(off, t.t1)) || (length == t.t2 && is_multiple(off, t.t1)) ||
                 (length == t.t4 && is_multiple(off, t.t2)) || (length == t.t8 && is_multiple(off, t.t2));
  if (!triplet) return 0;
  note->Flags = uint16_t(note->Flags | FLAG_TRIPLET);
  return 1;
}
