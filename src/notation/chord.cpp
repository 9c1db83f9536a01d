#include "notation/chord.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "notation/clefs.h"
#include "run/exit.h"
#include "song/bars.h"
#include "util/workcount.h"

namespace {

// Most notes one track may strike at one tick.
constexpr int kMaxGroup = 80;

bool is_printed(const Track* track) { return track->DanNo != -1; }

// True when the note's sounding end lies in the beat it starts in.
bool stays_in_beat(const Note* note) {
  MeasureIndex measure = 0;
  uint8_t beat = 0;
  uint8_t tick96 = 0;
  time2measure(note->Time + MIDI_GetNoteLength(note, 0) - 1, &measure, &beat, &tick96);
  return measure == note->Measure && beat == note->Beat;
}

bool starts_before(const Note* a, const Note* b) { return a->Time < b->Time; }

bool before_in_beat(const Note* a, const Note* b) {
  return a->Measure != b->Measure ? a->Measure < b->Measure : a->Beat < b->Beat;
}

// Steps and number of the notes of a set that count towards a stem.
struct StepSum {
  int32_t sum = 0;
  int32_t count = 0;
  void add(const Note* note) {
    sum += note->Step;
    ++count;
  }
};

// The notes of one beat that begin and end in it (rests aside), with the
// subtotal of each tick at which some of them start, in time order.
struct BeatSums {
  StepSum whole;
  std::vector<std::pair<int32_t, StepSum>> by_tick;
};

// The stem groups of one track: its notes ordered by start and by beat, so
// that the notes starting with a note or in its beat are found without
// walking the list, and the sums of each tick and each beat, made when a note
// of it first asks and kept until the list changes. A beat is asked for once
// its notes have their written values (the merge of its measure's chords), and
// what counts (steps, rests, lengths) does not change after that.
struct TrackStems {
  const Track* track = nullptr;
  std::vector<const Note*> by_time;
  std::vector<const Note*> by_beat;
  std::unordered_map<int32_t, StepSum> struck;  // the notes starting at a tick, rests aside
  std::unordered_map<uint32_t, BeatSums> beats;
};

uint32_t beat_key(const Note* note) { return (uint32_t(note->Measure) << 8) | note->Beat; }

TrackStems* stems_of(const Track* track) {
  static uint32_t generation = 0;
  static std::vector<std::unique_ptr<TrackStems>> known;
  if (generation != MIDI_ListGeneration()) {
    known.clear();
    generation = MIDI_ListGeneration();
  }
  for (const auto& stems : known)
    if (stems->track == track) return stems.get();
  auto stems = std::make_unique<TrackStems>();
  stems->track = track;
  for (const Note* n = track->NoteList; n != nullptr; n = n->Next) {
    ++work_count.steps;
    stems->by_time.push_back(n);
  }
  stems->by_beat = stems->by_time;
  if (!notes_in_time_order(track)) std::stable_sort(stems->by_time.begin(), stems->by_time.end(), starts_before);
  if (!std::is_sorted(stems->by_beat.begin(), stems->by_beat.end(), before_in_beat))
    std::stable_sort(stems->by_beat.begin(), stems->by_beat.end(), before_in_beat);
  known.push_back(std::move(stems));
  return known.back().get();
}

const StepSum& struck_with(TrackStems* stems, const Note* note) {
  auto found = stems->struck.find(note->Time);
  if (found != stems->struck.end()) return found->second;
  StepSum sum;
  auto together = std::equal_range(stems->by_time.begin(), stems->by_time.end(), note, starts_before);
  for (auto it = together.first; it != together.second; ++it) {
    ++work_count.steps;
    if (!is_rest_head((*it)->Head)) sum.add(*it);
  }
  return stems->struck.emplace(note->Time, sum).first->second;
}

const BeatSums& beat_of(TrackStems* stems, const Note* note) {
  auto found = stems->beats.find(beat_key(note));
  if (found != stems->beats.end()) return found->second;
  BeatSums beat;
  auto members = std::equal_range(stems->by_beat.begin(), stems->by_beat.end(), note, before_in_beat);
  std::vector<const Note*> counted;
  for (auto it = members.first; it != members.second; ++it) {
    ++work_count.steps;
    if (!is_rest_head((*it)->Head) && stays_in_beat(*it)) counted.push_back(*it);
  }
  std::stable_sort(counted.begin(), counted.end(), starts_before);
  for (const Note* r : counted) {
    beat.whole.add(r);
    if (beat.by_tick.empty() || beat.by_tick.back().first != r->Time) beat.by_tick.push_back({r->Time, StepSum{}});
    beat.by_tick.back().second.add(r);
  }
  return stems->beats.emplace(beat_key(note), std::move(beat)).first->second;
}

StepSum tick_subtotal(const BeatSums& beat, int32_t time) {
  auto at = std::lower_bound(beat.by_tick.begin(), beat.by_tick.end(), time,
                             [](const std::pair<int32_t, StepSum>& entry, int32_t t) { return entry.first < t; });
  return at != beat.by_tick.end() && at->first == time ? at->second : StepSum{};
}

// Stem direction from the mean step of the note, the other notes struck with
// it and, for a note inside one beat, the other notes inside that beat (rests
// aside). The notes struck with it that lie inside the beat are taken from
// the beat's sum by their tick's subtotal, so that none counts twice.
int8_t direction_from_steps(Track* track, const Note* note) {
  TrackStems* stems = stems_of(track);
  StepSum total;
  total.add(note);
  const StepSum& struck = struck_with(stems, note);
  total.sum += struck.sum;
  total.count += struck.count;
  if (!is_rest_head(note->Head)) {
    total.sum -= note->Step;
    --total.count;
  }
  if (stays_in_beat(note)) {
    const BeatSums& beat = beat_of(stems, note);
    const StepSum together = tick_subtotal(beat, note->Time);
    total.sum += beat.whole.sum - together.sum;
    total.count += beat.whole.count - together.count;
  }
  return total.sum / total.count < 6 ? 1 : -1;
}

// The notes that start at the tick of `first`, from `first` on in list order.
struct Group {
  Note* notes[kMaxGroup];
  int size;
};

// Fills the group; the run ends when more notes than a group holds start at
// one tick. Returns the first note after the group.
Note* gather_group(Note* first, Group* group) {
  group->size = 0;
  Note* note = first;
  for (; note != nullptr && note->Time == first->Time; note = note->Next) {
    if (group->size == kMaxGroup) qexit("Off Limit\n");
    group->notes[group->size++] = note;
  }
  return note;
}

bool has_shift(const Note* note) { return (note->Flags & (FLAG_HEAD_RIGHT | FLAG_HEAD_LEFT)) != 0; }

// Seconds: with an up stem the upper head of a second goes right of the stem,
// with a down stem the lower head goes left. Heads are taken from the stem's
// foot outwards, so a cluster alternates sides whatever the list order.
void shift_seconds(Group* group) {
  int8_t s = 1;
  for (int i = 0; i < group->size; ++i)
    if (group->notes[i]->Stem < 0) s = -1;
  std::stable_sort(group->notes, group->notes + group->size,
                   [s](const Note* a, const Note* b) { return s > 0 ? a->Step < b->Step : a->Step > b->Step; });
  uint16_t bit = s > 0 ? FLAG_HEAD_RIGHT : FLAG_HEAD_LEFT;
  for (int i = 0; i < group->size; ++i) {
    Note* x = group->notes[i];
    if (has_shift(x)) continue;
    for (int j = 0; j < group->size; ++j) {
      Note* y = group->notes[j];
      if (j == i || has_shift(y) || x->Step != y->Step + s) continue;
      x->Flags = uint16_t(x->Flags | bit);
      break;
    }
  }
}

// Accidentals from the top: each one within two steps of the one above moves
// to a second column, and the one after it is compared with the next.
void shift_signs(const Group* group) {
  Note* signed_notes[kMaxGroup];
  int count = 0;
  for (int i = 0; i < group->size; ++i)
    if ((group->notes[i]->Flags & FLAG_ACCIDENTALS) != 0) signed_notes[count++] = group->notes[i];
  std::stable_sort(signed_notes, signed_notes + count, [](const Note* a, const Note* b) { return a->Step > b->Step; });
  for (int i = 1; i < count;) {
    if (signed_notes[i - 1]->Step - signed_notes[i]->Step > 2) {
      ++i;
    } else {
      signed_notes[i]->Flags = uint16_t(signed_notes[i]->Flags | FLAG_SIGN_LEFT);
      i += 2;
    }
  }
}

// Calls fn for every group of notes of the measure in every printed track.
template <typename Fn>
void for_each_group(int32_t measure, Fn fn) {
  for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next) {
    if (!is_printed(track)) continue;
    Note* note = track->NoteList;
    while (note != nullptr) {
      if (note->Length <= 0 || note->Measure < measure) {
        note = note->Next;
        continue;
      }
      if (note->Measure > measure) break;
      Group group;
      note = gather_group(note, &group);
      if (group.size >= 2) fn(&group);
    }
  }
}

// Joins R to the chord of the current carrier; returns the new carrier.
Note* join_chord(const Track* track, Note* carrier, Note* r, int8_t d) {
  Note* other = r;
  if (!((d > 0 && carrier->Step < r->Step) || (d < 0 && carrier->Step > r->Step))) std::swap(carrier, other);
  if (track->TabStrings != 0) std::swap(carrier, other);
  carrier->Stem = int16_t(std::abs(carrier->Stem));
  other->Stem = int16_t(std::abs(other->Stem));
  int32_t reach = other->Stem + (other->Step - carrier->Step) * d * STEP_DOTS;
  if (carrier->Stem < reach) carrier->Stem = int16_t(reach);
  carrier->Stem = int16_t(carrier->Stem * d);
  other->Tails = 0;
  other->Stem = 0;
  other->Flags = uint16_t(other->Flags & ~FLAG_STACCATO);
  return carrier;
}

// Turns the stem to the direction and makes it reach the middle line.
void fit_stem(Note* note, int8_t direction) {
  if ((note->Stem < 0 && direction > 0) || (note->Stem > 0 && direction < 0)) note->Stem = int16_t(-note->Stem);
  int16_t to_middle = int16_t((6 - note->Step) * STEP_DOTS);
  if ((note->Stem < 0 && note->Stem > to_middle) || (note->Stem > 0 && note->Stem < to_middle)) note->Stem = to_middle;
}

void merge_track_chords(Track* track, int32_t measure) {
  Note* note = track->NoteList;
  while (note != nullptr) {
    if (note->Length <= 0 || note->Stem == 0 || note->Measure < measure) {
      note = note->Next;
      continue;
    }
    if (note->Measure > measure) break;

    int8_t d = tail_direction_of(track, note);
    Note* continued = MIDI_GetNextNote(note, note->Link);
    if (continued != nullptr && continued->Length == 0) continued->Stem = d;
    fit_stem(note, d);

    Note* carrier = note;
    for (Note* r = note->Next; r != nullptr && r->Time == note->Time; r = r->Next)
      if (r->Length == note->Length) carrier = join_chord(track, carrier, r, d);

    int32_t time = note->Time;
    while (note != nullptr && note->Time == time) note = note->Next;
  }
}

}  // namespace

int merge_chord(int32_t measure) {
  for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next)
    if (is_printed(track)) merge_track_chords(track, measure);
  MIDI_ShiftNote(measure);
  MIDI_ShiftSign(measure);
  return 0;
}

int8_t tail_direction(Track* track, int32_t index) {
  Note* note = MIDI_GetNote(track, index);
  return note == nullptr ? 0 : tail_direction_of(track, note);
}

int8_t tail_direction_of(Track* track, Note* note) {
  if (note->TailDir != 0) return note->TailDir;
  int8_t d = 0;
  if (track->DanPosition != 0)
    d = track->DanPosition > 0 ? 1 : -1;
  else
    d = direction_from_steps(track, note);
  note->TailDir = d;
  return d;
}

void check_tail_len(Track* track, int32_t index, int8_t direction) {
  Note* note = MIDI_GetNote(track, index);
  if (note != nullptr) fit_stem(note, direction);
}

int MIDI_ShiftNote(int32_t measure) {
  for_each_group(measure, shift_seconds);
  return 0;
}

int MIDI_ShiftSign(int32_t measure) {
  for_each_group(measure, shift_signs);
  return 0;
}
