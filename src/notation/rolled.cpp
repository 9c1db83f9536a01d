#include "notation/rolled.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "song/bars.h"

namespace {

bool is_pitched(const Note* note) { return note->Length > 0 && note->Channel != gSystem->DrumsCh; }

// The shortest pitched note starting in the beat of `time` that is not one of
// the members; INT32_MAX when there is none.
int32_t shortest_other_in_beat(const std::vector<Note*>& notes, size_t first, size_t end,
                               const std::vector<bool>& member, int32_t time) {
  MeasureIndex measure = 0;
  uint8_t beat = 0;
  uint8_t tick96 = 0;
  time2measure(time, &measure, &beat, &tick96);
  int32_t beat_start = 0;
  int32_t beat_end = 0;
  measure2time(&beat_start, measure, beat, 0);
  measure2time(&beat_end, measure, uint8_t(beat + 1), 0);
  int32_t shortest = INT32_MAX;
  for (size_t k = first; k-- > 0 && notes[k]->Time >= beat_start;)
    if (is_pitched(notes[k])) shortest = std::min(shortest, notes[k]->Length);
  for (size_t k = first; k < notes.size() && notes[k]->Time < beat_end; ++k)
    if (k >= end || !member[k - first])
      if (is_pitched(notes[k])) shortest = std::min(shortest, notes[k]->Length);
  return shortest;
}

// Puts notes[first .. end) back into the list in the order of `order`.
void relink(Track* track, std::vector<Note*>* notes, size_t first, size_t end, const std::vector<Note*>& order) {
  Note* before = first > 0 ? (*notes)[first - 1] : nullptr;
  Note* after = end < notes->size() ? (*notes)[end] : nullptr;
  for (size_t k = 0; k < order.size(); ++k) {
    Note* note = order[k];
    note->Prev = k == 0 ? before : order[k - 1];
    note->Next = k + 1 == order.size() ? after : order[k + 1];
    (*notes)[first + k] = note;
  }
  if (before != nullptr) before->Next = order.front(); else track->NoteList = order.front();
  if (after != nullptr) after->Prev = order.back();
}

// Merges the roll that starts with notes[first], if there is one: the notes
// starting within a 32nd of it whose ends lie within a 32nd of its end, when
// both spreads are also below a tenth of the shortest other note of the beat.
// Returns the number of notes moved to the earliest start.
int32_t merge_roll_at(Track* track, std::vector<Note*>* notes, const std::vector<bool>& linked, size_t first) {
  const Note* head = (*notes)[first];
  const int32_t window = MIDI_GetDiv(32);
  size_t end = first + 1;
  while (end < notes->size() && (*notes)[end]->Time - head->Time <= window) ++end;
  std::vector<bool> member(end - first, false);
  int64_t latest_start = head->Time, earliest_end = note_end(head), latest_end = note_end(head);
  int32_t members = 0;
  for (size_t k = first; k < end; ++k) {
    const Note* note = (*notes)[k];
    if (linked[k]) return 0;
    if (!is_pitched(note) || note_end(note) - note_end(head) > window || note_end(head) - note_end(note) > window) continue;
    member[k - first] = true;
    ++members;
    latest_start = std::max<int64_t>(latest_start, note->Time);
    earliest_end = std::min(earliest_end, note_end(note));
    latest_end = std::max(latest_end, note_end(note));
  }
  const int64_t spread = latest_start - head->Time;
  if (members < 2 || spread == 0) return 0;
  const int64_t shortest = shortest_other_in_beat(*notes, first, end, member, head->Time);
  if (spread * 10 >= shortest || (latest_end - earliest_end) * 10 >= shortest) return 0;

  std::vector<Note*> order;
  std::vector<Note*> others;
  int32_t moved = 0;
  for (size_t k = first; k < end; ++k) {
    Note* note = (*notes)[k];
    if (!member[k - first]) {
      others.push_back(note);
      continue;
    }
    if (note->Time != head->Time) {
      note->Length = int32_t(note_end(note) - head->Time);
      note->Time = head->Time;
      ++moved;
    }
    order.push_back(note);
  }
  order.insert(order.end(), others.begin(), others.end());
  relink(track, notes, first, end, order);
  return moved;
}

}  // namespace

int32_t merge_rolled_chords(Track* track) {
  if (track->NoteCount <= 0 || !notes_in_time_order(track)) return 0;
  std::vector<Note*> notes = notes_of(track);
  const std::vector<bool> linked = linked_notes(notes);
  int32_t moved = 0;
  for (size_t first = 0; first < notes.size(); ++first) {
    if (!is_pitched(notes[first]) || merge_roll_at(track, &notes, linked, first) == 0) continue;
    ++moved;
    // The merged chord is not the head of another roll.
    while (first + 1 < notes.size() && notes[first + 1]->Time == notes[first]->Time) ++first;
  }
  return moved;
}
