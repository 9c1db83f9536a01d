#include "notation/divide.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "song/bars.h"
#include "util/workcount.h"

namespace {

// Gaps in 96ths that a short note may be stretched to: 32nd, 16th triplet,
// 16th, 8th triplet, dotted 16th, 8th, quarter triplet, dotted 8th, quarter,
// dotted quarter.
constexpr int32_t kStretchGaps96[] = {
    3,
    4,
    6,
    8,
    9,
    12,
    16,
    18,
    24,
    36,
};

bool is_stretch_gap(int32_t gap96) {
  for (int32_t g : kStretchGaps96)
    if (g == gap96) return true;
  return false;
}

// First note after `note` that sounds and starts at `from` or later.
Note* next_onset_from(Note* note, int32_t from) {
  for (Note* r = note->Next; r != nullptr; r = r->Next) {
    ++work_count.steps;
    if (r->Length > 0 && r->Time >= from) return r;
  }
  return nullptr;
}

// Staff step of a rest that ends at `ending_at` (null: at the end of the
// list). On a shared staff rests stand on the middle line, except that a drum
// staff's upper voice puts them high and its lower voice low.
int8_t rest_step(const Track* track, const Note* ending_at) {
  if (ending_at != nullptr && ending_at->Channel != gSystem->DrumsCh) return 6;
  if (track->DanPosition == 1) return 10;
  if (track->DanPosition == -1) return 2;
  return 6;
}

}  // namespace

namespace {

// The splitting of a track's notes at the bar lines. The links are held by a
// note batch meanwhile, and each part's place is searched from a note known to
// lie before it, so that a note held over thousands of bars costs time in
// proportion to its parts.
struct BarSplit {
  Track* track;
  NoteBatch batch;
  bool sorted;             // the list is in time order (inserting keeps it so)
  int32_t latest_start;    // the latest start of the notes walked so far
  Note* last_part;         // the part inserted last
};

// Where the search for the place of a part starting at `time` may begin: in a
// list in time order, from the later of the split note and the last part when
// that starts at or before `time`; otherwise from the split note when no note
// walked so far starts after `time`, else from the list's start.
Note* search_start(const BarSplit& split, Note* note, int32_t time) {
  if (split.sorted) {
    const Note* last = split.last_part;
    return last != nullptr && last->Time > note->Time && last->Time <= time ? split.last_part : note;
  }
  return split.latest_start <= time ? note : nullptr;
}

// True when `source`, a note after `first`, lies after `part`, which was just
// placed at or after `first`.
bool lies_after(const BarSplit& split, const Note* first, const Note* part, const Note* source) {
  if (split.sorted) return source->Time > part->Time;
  for (const Note* note = first->Next; note != part; note = note->Next) {
    ++work_count.steps;
    if (note == source) return false;
  }
  return true;
}

// Splits `note` `at` ticks after its start; the part is tied to it, and later
// parts that continued it now continue the part. Returns false when the part
// went in front of the note.
bool split_at_bar_line(BarSplit* split, Note* note, int16_t at) {
  Note second = split_note(note, at);
  Note* from = search_start(*split, note, second.Time);
  const int32_t part_slot = insert_in_batch(&split->batch, from, &second);
  Note* part = split->batch.notes[size_t(part_slot)];
  split->last_part = part;
  if ((note->Flags & FLAG_REST) == 0) {
    const int32_t split_slot = slot_of(&split->batch, note);
    for (int32_t source : continuing(&split->batch, split_slot))
      if (from == nullptr || lies_after(*split, note, part, split->batch.notes[size_t(source)]))
        link_to(&split->batch, source, part_slot);
    link_to(&split->batch, part_slot, split_slot);
  }
  return from != nullptr;
}

}  // namespace

int divide_measure(Track* track) {
  const int32_t piece_end = measure_start(MeasureIndex(MIDI_GetMeasureCount()));
  BarSplit split{track, open_batch(track), notes_in_time_order(track), INT32_MIN, nullptr};
  int32_t index = 0;
  for (Note* note = track->NoteList; note != nullptr; note = note->Next, ++index) {
    ++work_count.steps;
    split.latest_start = std::max(split.latest_start, note->Time);
    if (note->Length <= 0) continue;
    // Split at the next bar line itself: a time signature that arrived off a
    // bar line makes the bar arithmetic count a tick just before it in the
    // next measure, and a note ending there must not leave an empty part.
    // Parts that lie wholly past the piece's last measure are never drawn: a
    // note held far beyond it is not split at every bar line out there.
    int32_t first = measure_start(MeasureIndex(note->Measure + 1)) - note->Time;
    bool within_piece = note->Time < piece_end;
    if (within_piece && first > 0 && first < note->Length && !split_at_bar_line(&split, note, int16_t(first))) ++index;
    set_staccato(track, index, note);
  }
  close_batch(&split.batch);
  return 0;
}

int set_staccato(Track*, int32_t, Note* note) {
  int32_t end = note->Time + note->Length;
  MeasureIndex measure = 0;
  uint8_t beat = 0;
  uint8_t tick96 = 0;
  time2measure(end, &measure, &beat, &tick96);
  if (tick96 == 0) return 0;

  Note* next = next_onset_from(note, end);
  if (next != nullptr && next->Time == end) return 0;

  int32_t limit = 0;
  measure2time(&limit, measure, uint8_t(beat + 1), 0);
  if (next != nullptr && next->Time < limit) limit = next->Time;
  // Near the end of the tick range the gap is taken in 64 bits; a gap that a
  // length cannot hold leaves the note as it is.
  int64_t wide_gap = int64_t(limit) - note->Time;
  if (wide_gap <= 0 || wide_gap > INT32_MAX) return 0;
  int32_t gap = int32_t(wide_gap);
  int32_t legato = int32_t(wide_gap * 7 / 10);
  int32_t quarter = MIDI_GetDiv(4);

  if (note->Length > quarter && note->Length >= legato) {
    note->Length = gap;
    return 0;
  }
  if (!is_stretch_gap(gap / MIDI_GetDiv(96))) return 0;
  if (note->Length <= quarter && note->Length < legato) {
    note->Flags = uint16_t(note->Flags | FLAG_STACCATO);
    note->Flags = uint16_t(note->Flags & ~FLAG_TRIPLET);
  }
  note->Length = gap;
  return 0;
}

namespace {

// The sounding notes at `time` that a scan from the list's start meets before
// the first sounding note that starts later: each starts no earlier than any
// sounding note before it in the list.
struct StruckTogether {
  int32_t time;
  int32_t shortest;  // the shortest length among them, kept up to date
  Note* first;       // the first of them in the list
  int32_t first_index;
};

// The groups of notes struck together, in list order (and so in time order),
// found by one walk along the list that goes only as far as it is asked to.
struct Onsets {
  std::vector<StruckTogether> groups;
  Note* next;  // the note the walk looks at next
  int32_t next_index;
};

// Walks on until a group starts after `time` or the list ends; every group
// before the last is then complete.
void walk_past(Onsets* onsets, int32_t time) {
  std::vector<StruckTogether>& groups = onsets->groups;
  while (onsets->next != nullptr && (groups.empty() || groups.back().time <= time)) {
    ++work_count.steps;
    Note* note = onsets->next;
    if (note->Length > 0) {
      if (groups.empty() || note->Time > groups.back().time)
        groups.push_back({note->Time, note->Length, note, onsets->next_index});
      else if (note->Time == groups.back().time)
        groups.back().shortest = std::min(groups.back().shortest, note->Length);
    }
    onsets->next = note->Next;
    ++onsets->next_index;
  }
}

// The first group that starts after `time`: its first note is the first
// sounding note in the list that does.
size_t first_group_after(const Onsets& onsets, int32_t time) {
  auto later = std::upper_bound(onsets.groups.begin(), onsets.groups.end(), time,
                                [](int32_t t, const StruckTogether& group) { return t < group.time; });
  return size_t(later - onsets.groups.begin());
}

}  // namespace

int divide_note2(Track* track, int32_t measure) {
  // Each note P of the measure is cut at the first sounding note in the list
  // that starts after it (the next onset; in a list out of time order it may
  // lie before P) and to the shortest of the notes that start with P and lie
  // before that onset. Those notes are the group at P's time: its shortest
  // length is kept, and lowered whenever one of its notes is cut.
  Onsets onsets{{}, track->NoteList, 0};
  int32_t index = 0;
  for (Note* p = track->NoteList; p != nullptr; p = p->Next, ++index) {
    ++work_count.steps;
    if (p->Length <= 0 || p->Measure < measure) continue;
    if (p->Measure > measure) break;
    walk_past(&onsets, p->Time);
    size_t later = first_group_after(onsets, p->Time);
    StruckTogether* with_p = nullptr;
    if (later > 0 && onsets.groups[later - 1].time == p->Time) with_p = &onsets.groups[later - 1];
    const StruckTogether* onset = later < onsets.groups.size() ? &onsets.groups[later] : nullptr;

    int32_t length = p->Length;
    if (with_p != nullptr) length = std::min(length, with_p->shortest);
    if (onset != nullptr) length = std::min(length, onset->first->Time - p->Time);
    if (p->Length <= length) continue;

    p->Length = length;
    // P belongs to the group when it lies before the onset.
    if (with_p != nullptr && (onset == nullptr || index < onset->first_index)) with_p->shortest = length;
    if ((track->TrackFlags & TRACK_SLURS) != 0 && onset != nullptr && onset->first->Link == 0)
      onset->first->Link = int16_t(index - onset->first_index);
  }
  return 0;
}

namespace {

// Inserts a rest at the index (moving the index past it), unless it begins
// after the measure: then false, and the filling of the measure ends.
bool insert_rest_at(Track* track, int32_t* index, int32_t time, int32_t length, const Note* ending_at,
                    int32_t measure) {
  Note rest;
  init_note(&rest);
  rest.Time = time;
  rest.Length = length;
  rest.Flags = FLAG_REST;
  rest.Step = rest_step(track, ending_at);
  time2measure(time, &rest.Measure, &rest.Beat, &rest.Tick96);
  if (rest.Measure > measure) return false;
  insert_note(track, *index, &rest);
  ++*index;
  return true;
}

struct Span {
  int32_t from, to;
};

int32_t beat_start_of(int32_t time) {
  MeasureIndex measure = 0;
  uint8_t beat = 0;
  uint8_t tick96 = 0;
  time2measure(time, &measure, &beat, &tick96);
  int32_t start = 0;
  measure2time(&start, measure, beat, 0);
  return start;
}

int32_t beat_end_of(int32_t time) {
  MeasureIndex measure = 0;
  uint8_t beat = 0;
  uint8_t tick96 = 0;
  time2measure(time, &measure, &beat, &tick96);
  int32_t end = 0;
  measure2time(&end, measure, uint8_t(beat + 1), 0);
  return end;
}

// The rests a second voice shows in its silence from `from` to `to`: only in
// a beat that holds a note of it, that is the rest of the beat in which its
// last note ended (when that was inside the beat) and the start of the beat
// in which its next note begins (when that is inside the beat).
std::vector<Span> second_voice_rests(int32_t from, int32_t to, bool note_follows) {
  std::vector<Span> spans;
  if (beat_start_of(from) < from) spans.push_back({from, std::min(to, beat_end_of(from))});
  const int32_t last_beat = beat_start_of(to);
  if (note_follows && last_beat < to) {
    const int32_t start = std::max(from, last_beat);
    if (!spans.empty() && start <= spans.back().to)
      spans.back().to = to;
    else
      spans.push_back({start, to});
  }
  return spans;
}

}  // namespace

int insert_rest(Track* track, int32_t measure) {
  int32_t cursor = measure_start(MeasureIndex(measure));
  int32_t piece_end = measure_start(MeasureIndex(MIDI_GetMeasureCount() + 1));
  int32_t index = 0;
  Note* note = track->NoteList;
  for (;;) {
    ++work_count.steps;
    int32_t gap = 0;
    int32_t note_end = cursor;
    if (note != nullptr) {
      int32_t length = MIDI_GetNoteLength(note, 0);
      if (length <= 0) {
        note = note->Next;
        ++index;
        continue;
      }
      if (note->Time > cursor) gap = note->Time - cursor;
      note_end = note->Time + length;
    } else if (cursor < piece_end) {
      gap = piece_end - cursor;
    }

    if (gap > 0) {
      if ((track->TrackFlags & TRACK_SECOND_VOICE) == 0) {
        if (!insert_rest_at(track, &index, cursor, gap, note, measure)) return 0;
      } else {
        for (const Span& span : second_voice_rests(cursor, cursor + gap, note != nullptr))
          if (!insert_rest_at(track, &index, span.from, span.to - span.from, note, measure)) return 0;
      }
      cursor += gap;
    }
    if (cursor < note_end) cursor = note_end;
    if (note == nullptr) return 0;
    note = note->Next;
    ++index;
  }
}
