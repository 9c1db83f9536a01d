/*
 * A table indexed by percussion key drives everything here: the staff step, the voice and the head
 * of a drum note are looked up by its pitch through one bounds-checked accessor. Track preparation
 * goes through divide_track, which writes the steps first and then, when both voices occur,
 * renumbers the links, clones the track record and moves the upper notes into the clone. A track
 * with tablature strings takes another path and only gains a second staff record. The length and
 * head functions work later on single notes and keep no state between calls.
 */
#include "notation/drums.h"

#include <vector>

// Staff position (before the bass clef raises it by 12), head type and voice
// (1 upper, 0 lower) of each General MIDI percussion key.
const DrumInfo DrumsInfo[120] = {
    {0, HEAD_FILLED, 0},        // 0
    {0, HEAD_FILLED, 0},        // 1
    {0, HEAD_FILLED, 0},        // 2
    {0, HEAD_FILLED, 0},        // 3
    {0, HEAD_FILLED, 0},        // 4
    {0, HEAD_FILLED, 0},        // 5
    {0, HEAD_FILLED, 0},        // 6
    {0, HEAD_FILLED, 0},        // 7
    {0, HEAD_FILLED, 0},        // 8
    {0, HEAD_FILLED, 0},        // 9
    {0, HEAD_FILLED, 0},        // 10
    {0, HEAD_FILLED, 0},        // 11
    {0, HEAD_FILLED, 0},        // 12
    {0, HEAD_FILLED, 0},        // 13
    {0, HEAD_FILLED, 0},        // 14
    {0, HEAD_FILLED, 0},        // 15
    {0, HEAD_FILLED, 0},        // 16
    {0, HEAD_FILLED, 0},        // 17
    {0, HEAD_FILLED, 0},        // 18
    {0, HEAD_FILLED, 0},        // 19
    {0, HEAD_FILLED, 0},        // 20
    {0, HEAD_FILLED, 0},        // 21
    {0, HEAD_FILLED, 0},        // 22
    {0, HEAD_FILLED, 0},        // 23
    {0, HEAD_FILLED, 0},        // 24
    {0, HEAD_FILLED, 0},        // 25
    {0, HEAD_FILLED, 0},        // 26
    {-6, HEAD_DRUM_CROSS, 0},   // 27
    {-6, HEAD_DRUM_CROSS, 0},   // 28
    {-6, HEAD_DRUM_CROSS, 0},   // 29
    {-6, HEAD_DRUM_CROSS, 0},   // 30
    {-6, HEAD_DRUM_CROSS, 0},   // 31
    {-6, HEAD_DRUM_CROSS, 0},   // 32
    {-6, HEAD_DRUM_CROSS, 0},   // 33
    {-6, HEAD_DRUM_CROSS, 0},   // 34
    {-9, HEAD_FILLED, 0},       // 35
    {-9, HEAD_FILLED, 0},       // 36
    {-5, HEAD_FILLED, 0},       // 37
    {-5, HEAD_FILLED, 0},       // 38
    {1, HEAD_DRUM_CROSS, 1},    // 39
    {-5, HEAD_FILLED, 0},       // 40
    {-7, HEAD_FILLED, 0},       // 41
    {-1, HEAD_DRUM_CROSS, 1},   // 42
    {-7, HEAD_FILLED, 0},       // 43
    {-1, HEAD_DRUM_CROSS, 1},   // 44
    {-4, HEAD_FILLED, 0},       // 45
    {-1, HEAD_DRUM_OPEN, 1},    // 46
    {-4, HEAD_FILLED, 0},       // 47
    {-3, HEAD_FILLED, 0},       // 48
    {1, HEAD_DRUM_CYMBAL, 1},   // 49
    {-3, HEAD_FILLED, 0},       // 50
    {1, HEAD_DRUM_CYMBAL, 1},   // 51
    {1, HEAD_DRUM_CYMBAL, 1},   // 52
    {1, HEAD_DRUM_CYMBAL, 1},   // 53
    {-1, HEAD_DRUM_CROSS, 1},   // 54
    {1, HEAD_DRUM_CYMBAL, 1},   // 55
    {-1, HEAD_DRUM_CROSS, 1},   // 56
    {1, HEAD_DRUM_CYMBAL, 1},   // 57
    {-2, HEAD_DRUM_CROSS, 1},   // 58
    {1, HEAD_DRUM_CYMBAL, 1},   // 59
    {-8, HEAD_FILLED, 0},       // 60
    {-9, HEAD_FILLED, 0},       // 61
    {-6, HEAD_DRUM_CYMBAL, 0},  // 62
    {-6, HEAD_FILLED, 0},       // 63
    {-7, HEAD_FILLED, 0},       // 64
    {-4, HEAD_DRUM_CROSS, 1},   // 65
    {-5, HEAD_DRUM_CROSS, 1},   // 66
    {-2, HEAD_FILLED, 0},       // 67
    {-3, HEAD_FILLED, 0},       // 68
    {0, HEAD_DRUM_CROSS, 1},    // 69
    {-1, HEAD_DRUM_CROSS, 1},   // 70
    {2, HEAD_FILLED, 0},        // 71
    {1, HEAD_FILLED, 0},        // 72
    {2, HEAD_DRUM_CROSS, 1},    // 73
    {1, HEAD_DRUM_CROSS, 1},    // 74
    {-10, HEAD_FILLED, 0},      // 75
    {-4, HEAD_FILLED, 0},       // 76
    {-5, HEAD_FILLED, 0},       // 77
    {-1, HEAD_DRUM_CROSS, 1},   // 78
    {-1, HEAD_DRUM_CROSS, 1},   // 79
    {0, HEAD_DRUM_CROSS, 1},    // 80
    {0, HEAD_DRUM_CROSS, 1},    // 81
    {-2, HEAD_DRUM_CROSS, 1},   // 82
    {-3, HEAD_DRUM_CROSS, 1},   // 83
    {-4, HEAD_DRUM_CROSS, 1},   // 84
    {-5, HEAD_DRUM_CROSS, 1},   // 85
    {-6, HEAD_DRUM_CROSS, 1},   // 86
    {-7, HEAD_DRUM_CROSS, 1},   // 87
    {0, HEAD_FILLED, 0},        // 88
    {0, HEAD_FILLED, 0},        // 89
    {0, HEAD_FILLED, 0},        // 90
    {0, HEAD_FILLED, 0},        // 91
    {0, HEAD_FILLED, 0},        // 92
    {0, HEAD_FILLED, 0},        // 93
    {0, HEAD_FILLED, 0},        // 94
    {0, HEAD_FILLED, 0},        // 95
    {0, HEAD_FILLED, 0},        // 96
    {0, HEAD_FILLED, 0},        // 97
    {0, HEAD_FILLED, 0},        // 98
    {0, HEAD_FILLED, 0},        // 99
    {0, HEAD_FILLED, 0},        // 100
    {0, HEAD_FILLED, 0},        // 101
    {0, HEAD_FILLED, 0},        // 102
    {0, HEAD_FILLED, 0},        // 103
    {0, HEAD_FILLED, 0},        // 104
    {0, HEAD_FILLED, 0},        // 105
    {0, HEAD_FILLED, 0},        // 106
    {0, HEAD_FILLED, 0},        // 107
    {0, HEAD_FILLED, 0},        // 108
    {0, HEAD_FILLED, 0},        // 109
    {0, HEAD_FILLED, 0},        // 110
    {0, HEAD_FILLED, 0},        // 111
    {0, HEAD_FILLED, 0},        // 112
    {0, HEAD_FILLED, 0},        // 113
    {0, HEAD_FILLED, 0},        // 114
    {0, HEAD_FILLED, 0},        // 115
    {0, HEAD_FILLED, 0},        // 116
    {0, HEAD_FILLED, 0},        // 117
    {0, HEAD_FILLED, 0},        // 118
    {0, HEAD_FILLED, 0},        // 119
};

namespace {

// Voice 0 here means that a key outside the table counts as lower voice, so it can cause a split
// when upper notes are present.
constexpr DrumInfo kOrdinaryDrum = {0, HEAD_FILLED, 0};

// Keys past the table behave like its ordinary rows.
const DrumInfo& drum_info(int32_t key) {
  if (key < 0 || key >= 120) return kOrdinaryDrum;
  return DrumsInfo[key];
}

bool is_upper_voice(const Note* note) { return drum_info(note->Pitch).voice == 1; }

// Rewrites every Link so that it still reaches the same note once the notes
// of the upper voice form their own list; a link between the two voices
// cannot be kept and is dropped.
void relink_for_split(Track* track) {
  // Link is a relative distance in list positions, so removing notes between two linked ones
  // changes it. Links may point forward, so a first pass numbers every note within its own voice
  // before the second pass rewrites any link.
  std::vector<int32_t> new_index;
  std::vector<bool> upper;
  int32_t upper_count = 0;
  int32_t lower_count = 0;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next) {
    const bool up = is_upper_voice(n);
    upper.push_back(up);
    new_index.push_back(up ? upper_count++ : lower_count++);
  }
  int32_t i = 0;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next, ++i) {
    if (n->Link == 0) continue;
    const int32_t target = i + n->Link;
    // Voices must match because each list is counted from zero on its own; a distance across two
    // lists has no meaning. The range test comes first so that neither vector is read out of
    // bounds.
    if (target < 0 || target >= int32_t(upper.size()) || upper[target] != upper[i]) {
      n->Link = 0;
    } else {
      // With notes upper, lower, upper and a Link of 2 on the first, the targets' new indexes are
      // 1 and 0, so the Link becomes 1. Two different notes of one voice never share an index, so
      // the result cannot turn into 0, which means no link.
      n->Link = int16_t(new_index[target] - new_index[i]);
    }
  }
}

// Moves every upper-voice note of source to the end of the list of copy.
void move_upper_voice(Track* source, Track* copy) {
  Note* tail = nullptr;
  Note* n = source->NoteList;
  while (n != nullptr) {
    // Taken before unlinking, since a moved note's Next is cleared below and the walk would
    // otherwise end there.
    Note* next = n->Next;
    if (is_upper_voice(n)) {
      if (n->Prev != nullptr) n->Prev->Next = n->Next; else source->NoteList = n->Next;
      if (n->Next != nullptr) n->Next->Prev = n->Prev;
      n->Prev = tail;
      n->Next = nullptr;
      if (tail != nullptr) tail->Next = n; else copy->NoteList = n;
      tail = n;
      source->NoteCount -= 1;
      copy->NoteCount += 1;
      // The offset began just past all the records of the undivided track. Each moved note pulls
      // it back by one record, so with 5 notes of which 2 are upper it ends 3 records after the
      // track's own offset, right behind the lower voice.
      copy->NoteOffset -= NOTE_RECORD_SIZE;
    }
    n = next;
  }
}

int32_t split_drum_voices(Track* track) {
  // Must run while both voices are still in one list, because the old links count positions in
  // that list.
  relink_for_split(track);
  Track* copy = MIDI_AddTrack(1);
  *copy = *track;
  // The struct copy also brought over the source's Next and NoteList; both are cleared so that the
  // new record neither links on to the source's successor nor shares its notes. DanNo is kept, so
  // both voices stay on one staff.
  copy->Next = nullptr;
  copy->DanPosition = 1;
  copy->NoteCount = 0;
  copy->NoteList = nullptr;
  copy->NoteOffset = track->NoteOffset + NOTE_RECORD_SIZE * track->NoteCount;
  track->DanPosition = -1;
  move_upper_voice(track, copy);
  return copy->NoteCount;
}

// Adds the tablature staff below the track: a copy that shows the same notes
// of the work file; the track itself becomes an ordinary staff.
void add_tablature_copy(Track* track) {
  Track* copy = MIDI_AddTrack(1);
  *copy = *track;
  copy->Clef = 'T';
  copy->Next = nullptr;
  copy->DanNo = int8_t(track->DanNo + 1);
  // NoteCount and NoteOffset stay as copied, which is how both tracks refer to the same stored
  // notes. No note in memory is shared.
  copy->NoteList = nullptr;
  // Cleared only after the struct copy, so the copy keeps its string count while this track no
  // longer gets the tablature clef from check_G_or_F.
  track->TabStrings = 0;
}

}  // namespace

// The values match DanPosition: 1 for upper, -1 for lower.
int16_t MIDI_CheckDrumsType(int16_t key) { return drum_info(key).voice == 1 ? 1 : -1; }

// Returns how many notes went to the new upper-voice track, or 0 when no voice split took place.
int32_t divide_track(Track* track) {
  if (track->TabStrings != 0) {
    add_tablature_copy(track);
    return 0;
  }
  bool has_upper = false;
  bool has_lower = false;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next) {
    if (n->Channel != gSystem->DrumsCh) continue;
    n->Step = drum_info(n->Pitch).position;
    if (MIDI_CheckDrumsType(n->Pitch) == 1) has_upper = true; else has_lower = true;
  }
  // With a single voice the list stays whole and only DanPosition is set, which also decides how
  // high rests are placed. Without drum notes DanPosition is left alone.
  if (has_upper && has_lower) return split_drum_voices(track);
  if (has_upper) track->DanPosition = 1;
  if (has_lower) track->DanPosition = -1;
  return 0;
}

int convert_drums_note_length(Note* note) {
  if (note->Channel != gSystem->DrumsCh) return 0;
  Note* next = note->Next;
  while (next != nullptr && next->Time <= note->Time) next = next->Next;
  // The last onset has nothing to measure against and keeps its length.
  if (next == nullptr) return 0;
  // Both a very short note and one that overlaps end exactly at the next later onset: a note at
  // 480 of length 300 with the next at 600 becomes 120 long. Chord partners with the same start
  // were skipped above, so the new length is above zero.
  if (note->Length < MIDI_GetDiv(32) || note->Time + note->Length > next->Time) {
    note->Length = next->Time - note->Time;
  }
  return 0;
}

int check_drums_note_type(Track* track, int32_t index) {
  Note* note = MIDI_GetNote(track, index);
  if (note != nullptr) check_drums_note_type_of(note);
  return 0;
}

// A cymbal of a half note or longer gets its long head.
void check_drums_note_type_of(Note* note) {
  switch (drum_info(note->Pitch).head_type) {
    case HEAD_DRUM_CYMBAL:
      note->Head = note->Length < 2 * MIDI_GetDiv(4) ? HEAD_DRUM_CYMBAL : HEAD_DRUM_CYMBAL_LONG;
      break;
    case HEAD_DRUM_OPEN:
    case HEAD_DRUM_CROSS:
      note->Head = drum_info(note->Pitch).head_type;
      break;
    // Filled-head drums keep the head already chosen from their length, so mark_values_of_measure
    // must set Head before calling this.
    default:
      break;
  }
}
