#include "notation/beams.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "notation/clefs.h"
#include "song/remedies.h"

namespace {

constexpr int SLOTS = 100;

// Fitted beams: the steepest a beam may rise or fall over its run (two staff
// spaces, and no more than its run), and the most a stem may grow to reach
// it before the group is split.
constexpr int16_t STEEPEST_BEAM_RISE = 40;
constexpr int16_t LONGEST_STEM_GROWTH = 50;

// A note that shares a slot with the entry there: struck with it but of
// another length, or set on the same slot by the slot count.
struct SlotMate {
  int slot;
  Note* note;
};

// One beam group: the notes of one beat, by slot.
struct Group {
  Note* note[SLOTS];
  int32_t index[SLOTS];
  std::vector<SlotMate> mates;
};

bool beamable(const Note* note, int32_t measure) {
  return note->Length > 0 && note->Length < MIDI_GetDiv(4) && note->Stem != 0 && note->Measure == measure;
}

bool stem_up(const Note* note) { return note->Stem > 0; }

int16_t stem_end(const Note* note) { return int16_t(note->Step * STEP_DOTS + note->Stem); }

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
  group.mates.clear();
  for (Note* x = first; x != nullptr && x->Measure <= first->Measure; x = x->Next, ++index) {
    if (!beamable(x, first->Measure) || x->Beat != first->Beat || x->Slot >= SLOTS) continue;
    if (group.note[x->Slot] != nullptr) group.mates.push_back({x->Slot, group.note[x->Slot]});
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
    x->Stem = int16_t(along_line(start, MIDI_GetXDuration(f, x), rise, run) - x->Step * STEP_DOTS);
  }
}

// The fitted beam line: through the first and last stem ends as far as the
// steepest rise allows, then moved (up for up stems, down for down stems)
// until no stem of the group is shorter than it was. Its slope is kept
// however far from the staff it lies; notes at one place get a level beam.
struct BeamLine {
  int16_t start;
  int16_t rise;
  int16_t run;
};

BeamLine fitted_line(const Group& group, int first, int last) {
  const Note* f = group.note[first];
  const bool up = stem_up(f);
  const int16_t run = MIDI_GetXDuration(f, group.note[last]);
  const int16_t steepest = int16_t(std::min<int>(STEEPEST_BEAM_RISE, std::abs(run)));
  const int16_t rise = int16_t(std::clamp<int>(stem_end(group.note[last]) - stem_end(f), -steepest, steepest));
  bool any = false;
  int16_t start = 0;
  for (int s = first; s <= last; ++s) {
    const Note* x = group.note[s];
    if (x == nullptr) continue;
    const int16_t needed = int16_t(stem_end(x) - along_line(0, MIDI_GetXDuration(f, x), rise, run));
    start = !any ? needed : up ? std::max(start, needed) : std::min(start, needed);
    any = true;
  }
  return {start, rise, run};
}

// How much the longest-grown stem of the group grows to reach the line.
int16_t most_growth(const Group& group, int first, int last, const BeamLine& line) {
  const Note* f = group.note[first];
  int16_t most = 0;
  for (int s = first; s <= last; ++s) {
    const Note* x = group.note[s];
    if (x == nullptr) continue;
    const int16_t on_line = along_line(line.start, MIDI_GetXDuration(f, x), line.rise, line.run);
    most = std::max<int16_t>(most, int16_t(std::abs(on_line - stem_end(x))));
  }
  return most;
}

void set_fitted_beam_line(Group& group, int first, int last) {
  const BeamLine line = fitted_line(group, first, last);
  Note* f = group.note[first];
  const bool up = stem_up(f);
  for (int s = first; s <= last; ++s)
    if (Note* x = group.note[s])
      x->Stem = int16_t(along_line(line.start, MIDI_GetXDuration(f, x), line.rise, line.run) - x->Step * STEP_DOTS);
  // A note sharing a slot of the group takes a stem to the beam and no flag.
  const int first_slot = first, last_slot = last;
  for (const SlotMate& mate : group.mates) {
    Note* x = mate.note;
    if (mate.slot < first_slot || mate.slot > last_slot || stem_up(x) != up || x->Stem == 0) continue;
    x->Stem = int16_t(along_line(line.start, MIDI_GetXDuration(f, x), line.rise, line.run) - x->Step * STEP_DOTS);
    x->Tails = 1;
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
  if (remedy_on(REMEDY_FITTED_BEAMS))
    set_fitted_beam_line(group, first, last);
  else
    set_beam_line(group, first, last);
  link_entries(group, first, last);
  clean_up(group, first, last);
}

// The slot after which the entries from `first` to `last` are parted: the
// widest leap between neighbouring stem ends.
int widest_leap_before(const Group& group, int first, int last) {
  int split = -1, previous = -1;
  int16_t widest = -1;
  for (int s = first; s <= last; ++s) {
    if (group.note[s] == nullptr) continue;
    if (previous >= 0) {
      const int16_t leap = int16_t(std::abs(stem_end(group.note[s]) - stem_end(group.note[previous])));
      if (leap > widest) {
        widest = leap;
        split = previous;
      }
    }
    previous = s;
  }
  return split;
}

int next_entry(const Group& group, int after, int last) {
  for (int s = after + 1; s <= last; ++s)
    if (group.note[s] != nullptr) return s;
  return -1;
}

// Beams the entries from `first` to `last`, parted at their widest leap for
// as long as the fitted line would make some stem grow too much. A part of
// one note keeps its flags.
void beam_fitted_entries(Group& group, int first, int last) {
  if (first >= last) return;
  if (most_growth(group, first, last, fitted_line(group, first, last)) <= LONGEST_STEM_GROWTH) {
    beam_entries(group, first, last);
    return;
  }
  const int split = widest_leap_before(group, first, last);
  const int after = next_entry(group, split, last);
  if (split < 0 || after < 0) return;
  beam_fitted_entries(group, first, split);
  beam_fitted_entries(group, after, last);
}

void beam_part(Group& group, int first, int last) {
  if (remedy_on(REMEDY_FITTED_BEAMS))
    beam_fitted_entries(group, first, last);
  else
    beam_entries(group, first, last);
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
      if (previous > part_first) beam_part(group, part_first, previous);
      part_first = s;
    }
    previous = s;
  }
  if (previous > part_first) beam_part(group, part_first, previous);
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

int16_t MIDI_CheckDrumsType2(uint8_t head) { return is_drum_head(head) ? 1 : 0; }

int16_t MIDI_GetXDuration(const Note* first, const Note* second) {
  int16_t d = int16_t(second->XOffset - first->XOffset);
  if (MIDI_CheckDrumsType2(second->Head)) d = int16_t(d + (second->Stem > 0 ? -12 : 12));
  if (MIDI_CheckDrumsType2(first->Head)) d = int16_t(d + (first->Stem > 0 ? 12 : -12));
  return d;
}
