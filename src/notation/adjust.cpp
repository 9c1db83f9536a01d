#include "notation/adjust.h"

#include <algorithm>
#include <cstdint>

#include "song/bars.h"

namespace {

// Rounds x to the nearest multiple of g (halves round up, as the notation
// grid expects; truncation toward zero for negative ticks). Taken in 64 bits:
// ticks near the end of the range round past it.
int64_t snap(int64_t x, int32_t g) { return ((x + g / 2) / g) * g; }

// A tick rounded to the grid; one that would round past the last tick rounds
// down instead.
int32_t snap_tick(int32_t tick, int32_t g) {
  const int64_t snapped = snap(tick, g);
  return int32_t(snapped > INT32_MAX ? snapped - g : snapped);
}

int64_t distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// The shortest note value in force; any value outside the eight the option
// file offers is read as the default 48.
int16_t shortest_value() {
  const int16_t m = gSystem->Song->Minimum;
  switch (m) {
    case 4: case 8: case 12: case 16: case 24: case 32: case 48: case 96:
      return m;
    default:
      return 48;
  }
}

// The grid a note starting at time is snapped to. Multiples of 3 mix a
// straight and a triplet grid; the triplet grid wins only when strictly
// nearer.
int32_t grid_for(int32_t time) {
  const int16_t m = shortest_value();
  if (m % 3 != 0) return MIDI_GetDiv(m);
  const int32_t straight = MIDI_GetDiv(int16_t(m / 3));
  const int32_t triplet = MIDI_GetDiv(m < 24 ? m : int16_t(24));
  const int64_t to_triplet = distance(time, snap(time, triplet));
  const int64_t to_straight = distance(time, snap(time, straight));
  return to_triplet < to_straight ? triplet : straight;
}

// The length of a note that snapped to less than a 32nd triplet: none (a
// grace note or staccato), except on a grid chosen from the notes, where only
// a note already that short as played loses its length and any other keeps
// one step of the grid.
int32_t shortened_length(const Note* note, int32_t grid) {
  if (gSystem->Song->MinimumChosen == 0 || note->Length < MIDI_GetDiv(48)) return 0;
  return grid;
}

// The first later note on the note's channel, when it can take over the
// too-short note's start: it starts within a 32nd triplet of the snapped
// start and is more than twice as long. Sets *partner_index on success.
Note* find_partner(int32_t index, Note* note, int32_t start, int32_t* partner_index) {
  int32_t k = index + 1;
  for (Note* next = MIDI_GetNextNote(note, 1); next != nullptr; next = MIDI_GetNextNote(next, 1), ++k) {
    if (next->Channel != note->Channel || next->Time <= note->Time) continue;
    if (next->Time < int64_t(start) + MIDI_GetDiv(48) && next->Length > 2 * int64_t(note->Length)) {
      *partner_index = k;
      return next;
    }
    return nullptr;
  }
  return nullptr;
}

}  // namespace

int adjust_time_and_length(int32_t index, Note* note) {
  const int32_t grid = grid_for(note->Time);
  const int32_t start = snap_tick(note->Time, grid);
  // A length that the rounding carries past the last tick ends there.
  int32_t length = int32_t(std::min<int64_t>(snap(int64_t(note->Time) + note->Length - start, grid), int64_t(INT32_MAX) - start));
  if (length < MIDI_GetDiv(48)) length = shortened_length(note, grid);

  if (length != 0) {
    note->Length = length;
  } else {
    int32_t partner_index = 0;
    Note* partner = find_partner(index, note, start, &partner_index);
    if (partner != nullptr) {
      partner->Length = int32_t(std::min<int64_t>(int64_t(partner->Length) + note->Time - start, INT32_MAX));
      partner->Time = start;
      partner->Link = int16_t(index - partner_index);
      note->Length = 0;
    } else {
      note->Length = grid;
      note->Flags |= FLAG_STACCATO;
    }
  }

  note->Time = start;
  time2measure(start, &note->Measure, &note->Beat, &note->Tick96);
  // A zero-length note sorts just before the partner that took its start.
  if (note->Length == 0) note->Time = start - 1;
  return 0;
}

int merge_slur() {
  Track* track = MIDI_GetCurrentTrack();
  if (track == nullptr || track->NoteCount <= 0) return 0;
  const int32_t short_step = MIDI_GetDiv(8);
  // Only notes that continue another are folded: a track without such notes
  // is left as it is, without a note batch as long as the track.
  bool continues = false;
  for (const Note* note = track->NoteList; note != nullptr && !continues; note = note->Next)
    continues = note->Link != 0;
  if (!continues) return 0;

  // The folded steps are taken out of the list once, at the end: removing
  // each at once renumbered the links of the whole rest of the list.
  NoteBatch batch = open_batch(track);
  auto at = [&batch](int32_t slot) { return batch.notes[size_t(slot)]; };
  for (int32_t index = int32_t(batch.notes.size()) - 1; index >= 0; --index) {
    if (is_removed(batch, index) || link_of(&batch, index) == 0) continue;
    int32_t from = linked_slot(&batch, index);
    if (from < 0) continue;
    Note* note = at(index);
    const int32_t step = note->Pitch - at(from)->Pitch;
    if (step != 1 && step != -1) continue;

    // Fold every short bend step of the same direction into the slide's
    // first note.
    while (link_of(&batch, from) != 0 && at(from)->Length < short_step) {
      const int32_t before = linked_slot(&batch, from);
      if (before < 0 || at(from)->Pitch - at(before)->Pitch != step) break;
      set_link(&batch, index, int16_t(link_of(&batch, index) + link_of(&batch, from)));
      note->Flags |= FLAG_SLIDE;
      if ((at(from)->Flags & FLAG_BEND_BETWEEN) != 0) note->Flags |= FLAG_BEND_BETWEEN;
      // A note held to the last tick cannot grow past it.
      at(before)->Length = int32_t(std::min<int64_t>(int64_t(at(before)->Length) + at(from)->Length, INT32_MAX));
      remove_in_batch(&batch, from);
      from = before;
    }
  }
  close_batch(&batch);
  return 0;
}
