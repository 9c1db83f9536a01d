#include "notation/beams.h"

#include <algorithm>
#include <iterator>

#include "notation/flags.h"

namespace {

constexpr int SLOTS = 100;

// One beam group: the notes of one beat, by slot.
struct Group {
  Note* note[SLOTS];
  int32_t index[SLOTS];
};

bool beamable(const Note* note, int32_t measure) {
  return note->Length > 0 && note->Length < MIDI_GetDiv(4) && note->Stem != 0 && note->Measure == measure;
}

bool stem_up(const Note* note) { return note->Stem > 0; }

int16_t stem_end(const Note* note) { return int16_t(note->Step * 10 + note->Stem); }

// Height of the beam line above x distance `dx` from the first stem. The
// product is taken in 32 bits so that wide groups cannot wrap.
int16_t along_line(int16_t start, int16_t dx, int16_t rise, int16_t run) {
  if (run == 0 || rise == 0) return start;
  return int16_t(start + int32_t(dx) * rise / run);
}

// Enters every beamable note of the beat of `first` (a later note of the same
// slot replaces an earlier one). Returns the index of the last note entered.
int32_t collect(Group& group, Note* first, int32_t first_index) {
  std::fill(std::begin(group.note), std::end(group.note), nullptr);
  int32_t last_entered = first_index;
  int32_t index = first_index;
  for (Note* x = first; x != nullptr && x->Measure <= first->Measure; x = x->Next, ++index) {
    if (!beamable(x, first->Measure) || x->Beat != first->Beat || x->Slot >= SLOTS) continue;
    group.note[x->Slot] = x;
    group.index[x->Slot] = index;
    last_entered = index;
  }
  return last_entered;
}

// Drops every entry whose stem direction no other entry shares.
void filter_directions(Group& group) {
  int up = 0, down = 0;
  for (Note* note : group.note)
    if (note != nullptr) (stem_up(note) ? up : down) += 1;
  for (Note*& note : group.note)
    if (note != nullptr && (stem_up(note) ? up : down) < 2) note = nullptr;
}

// Puts every stem end of the group on one beam line.
void set_beam_line(Group& group, int first, int last) {
  Note* f = group.note[first];
  Note* l = group.note[last];
  bool up = stem_up(f);
  int16_t h_first = stem_end(f);
  int16_t rise = int16_t(stem_end(l) - h_first);
  int16_t run = MIDI_GetXDuration(f, l);
  int16_t dev = 0;
  for (int s = first + 1; s < last; ++s) {
    if (group.note[s] == nullptr) continue;
    int16_t d = int16_t(stem_end(group.note[s]) - along_line(h_first, MIDI_GetXDuration(f, group.note[s]), rise, run));
    dev = up ? std::max(dev, d) : std::min(dev, d);
  }
  int16_t start = int16_t(h_first + dev);
  bool flatten = start > 200 || start + dev > 180 || start < -80 || start + dev < -100 || run == 0;
  if (flatten) {
    rise = 0;
    start = 0;
    for (int s = first; s <= last; ++s) {
      if (group.note[s] == nullptr) continue;
      int16_t h = stem_end(group.note[s]);
      start = up ? std::max(start, h) : std::min(start, h);
    }
  }
  for (int s = first; s <= last; ++s) {
    Note* x = group.note[s];
    if (x == nullptr) continue;
    x->Stem = int16_t(along_line(start, MIDI_GetXDuration(f, x), rise, run) - x->Step * 10);
  }
}

// Bits added to the two notes of a beamed pair by their flag counts: rows by
// the first note's Tails (4, 3, other), columns by the second's.
struct LevelBits {
  uint8_t first;
  uint8_t second;
};
constexpr LevelBits LEVEL_BITS[3][3] = {
    {{BEAM_SECOND | BEAM_THIRD, 0}, {BEAM_SECOND | BEAM_HOOK3_FORWARD, 0}, {BEAM_HOOK2_FORWARD | BEAM_HOOK3_FORWARD, 0}},
    {{BEAM_SECOND, BEAM_HOOK3_BACKWARD}, {BEAM_SECOND, 0}, {BEAM_HOOK2_FORWARD, 0}},
    {{0, BEAM_HOOK2_BACKWARD | BEAM_HOOK3_BACKWARD}, {0, BEAM_HOOK2_BACKWARD}, {0, 0}},
};

int tails_row(const Note* note) { return note->Tails == 4 ? 0 : note->Tails == 3 ? 1 : 2; }

void add_level_bits(Note* a, Note* b) {
  const LevelBits& bits = LEVEL_BITS[tails_row(a)][tails_row(b)];
  a->Beam |= bits.first;
  b->Beam |= bits.second;
}

// Joins each entry to the next one: beam bits, list distances, and the rests
// between them moved to the height between the two heads.
void link_entries(Group& group, int first, int last) {
  group.note[first]->Beam = BEAM_PRIMARY;
  int a = first;
  for (int b = first + 1; b <= last; ++b) {
    if (group.note[b] == nullptr) continue;
    Note* na = group.note[a];
    Note* nb = group.note[b];
    nb->Beam = BEAM_PRIMARY;
    for (Note* r = na->Next; r != nullptr && r != nb; r = r->Next)
      if ((r->Flags & FLAG_REST) != 0) r->Step = int8_t((na->Step + nb->Step) / 2);
    na->BeamNext = int8_t(group.index[b] - group.index[a]);
    nb->BeamPrev = int8_t(group.index[a] - group.index[b]);
    add_level_bits(na, nb);
    a = b;
  }
}

// Removes hooks that a joining beam or the slot's position makes redundant.
void clean_up(Group& group, int first, int last) {
  for (int s = first; s <= last; ++s) {
    Note* a = group.note[s];
    if (a == nullptr) continue;
    a->Tails = 1;
    if (s == last) return;
    Note* p = MIDI_GetNextNote(a, a->BeamPrev);
    auto has = [](const Note* n, uint8_t bits) { return (n->Beam & bits) == bits; };
    auto clear = [](Note* n, uint8_t bits) { n->Beam = uint8_t(n->Beam & ~bits); };
    if (has(a, BEAM_SECOND) && has(a, BEAM_HOOK2_BACKWARD)) clear(a, BEAM_HOOK2_BACKWARD);
    if (has(p, BEAM_SECOND) && has(a, BEAM_HOOK2_FORWARD)) clear(a, BEAM_HOOK2_FORWARD);
    if (has(a, BEAM_HOOK2_FORWARD) && has(a, BEAM_HOOK2_BACKWARD))
      clear(a, (a->Slot & 2) != 0 ? BEAM_HOOK2_FORWARD : BEAM_HOOK2_BACKWARD);
    if (has(a, BEAM_THIRD) && has(a, BEAM_HOOK3_BACKWARD)) clear(a, BEAM_HOOK3_BACKWARD);
    if (has(p, BEAM_THIRD) && has(a, BEAM_HOOK3_FORWARD)) clear(a, BEAM_HOOK3_FORWARD);
    if (has(a, BEAM_HOOK3_FORWARD) && has(a, BEAM_HOOK3_BACKWARD))
      clear(a, (a->Slot & 1) != 0 ? BEAM_HOOK3_FORWARD : BEAM_HOOK3_BACKWARD);
  }
}

// Joins the entries from slot `first` to slot `last` under one beam.
void beam_entries(Group& group, int first, int last) {
  set_beam_line(group, first, last);
  link_entries(group, first, last);
  clean_up(group, first, last);
}

// The beam links are 8-bit list distances, so two entries can be joined only
// when the list distance between them fits in both directions.
bool within_link_reach(const Group& group, int a, int b) {
  const int32_t distance = group.index[b] - group.index[a];
  return distance >= -INT8_MAX && distance <= INT8_MAX;
}

// Beams the group that starts at `start`; returns the index of the last note
// entered into it. Many notes of a beat that cannot be beamed (chord members,
// zero-length notes) can lie between two entries: the group is divided where
// a link cannot reach, and each part of two or more entries gets its beam.
int32_t beam_group(Note* start, int32_t start_index) {
  Group group;
  int32_t last_entered = collect(group, start, start_index);
  if (last_entered == start_index) return start_index;
  filter_directions(group);
  int part_first = -1, previous = -1;
  for (int s = 0; s < SLOTS; ++s) {
    if (group.note[s] == nullptr) continue;
    if (previous < 0 || !within_link_reach(group, previous, s)) {
      if (previous > part_first) beam_entries(group, part_first, previous);
      part_first = s;
    }
    previous = s;
  }
  if (previous > part_first) beam_entries(group, part_first, previous);
  return last_entered;
}

void beam_track(Track* track, int32_t measure) {
  int32_t index = 0;
  for (Note* note = track->NoteList; note != nullptr;) {
    if (note->Measure > measure) return;
    if (!beamable(note, measure)) {
      note = note->Next;
      ++index;
      continue;
    }
    int32_t last = beam_group(note, index);
    note = MIDI_GetNextNote(note, last - index + 1);
    index = last + 1;
  }
}

}  // namespace

int merge_tail(int32_t measure) {
  for (int16_t t = 0; t < MIDI_GetTrackCount(); ++t) {
    Track* track = MIDI_GetTrack(t);
    if (track != nullptr && track->DanNo != -1) beam_track(track, measure);
  }
  return 0;
}

int16_t MIDI_CheckDrumsType2(uint8_t head) { return head >= 13 && head <= 16 ? 1 : 0; }

int16_t MIDI_GetXDuration(const Note* first, const Note* second) {
  int16_t d = int16_t(second->XOffset - first->XOffset);
  if (MIDI_CheckDrumsType2(second->Head)) d = int16_t(d + (second->Stem > 0 ? -12 : 12));
  if (MIDI_CheckDrumsType2(first->Head)) d = int16_t(d + (first->Stem > 0 ? 12 : -12));
  return d;
}
