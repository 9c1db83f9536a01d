#include "notation/drums.h"

#include <vector>

// Staff position (before the bass clef raises it by 12), head type and voice
// (1 upper, 0 lower) of each General MIDI percussion key.
const DrumInfo DrumsInfo[120] = {
    {0, 4, 0},  // 0
    {0, 4, 0},  // 1
    {0, 4, 0},  // 2
    {0, 4, 0},  // 3
    {0, 4, 0},  // 4
    {0, 4, 0},  // 5
    {0, 4, 0},  // 6
    {0, 4, 0},  // 7
    {0, 4, 0},  // 8
    {0, 4, 0},  // 9
    {0, 4, 0},  // 10
    {0, 4, 0},  // 11
    {0, 4, 0},  // 12
    {0, 4, 0},  // 13
    {0, 4, 0},  // 14
    {0, 4, 0},  // 15
    {0, 4, 0},  // 16
    {0, 4, 0},  // 17
    {0, 4, 0},  // 18
    {0, 4, 0},  // 19
    {0, 4, 0},  // 20
    {0, 4, 0},  // 21
    {0, 4, 0},  // 22
    {0, 4, 0},  // 23
    {0, 4, 0},  // 24
    {0, 4, 0},  // 25
    {0, 4, 0},  // 26
    {-6, 16, 0},  // 27
    {-6, 16, 0},  // 28
    {-6, 16, 0},  // 29
    {-6, 16, 0},  // 30
    {-6, 16, 0},  // 31
    {-6, 16, 0},  // 32
    {-6, 16, 0},  // 33
    {-6, 16, 0},  // 34
    {-9, 4, 0},  // 35
    {-9, 4, 0},  // 36
    {-5, 4, 0},  // 37
    {-5, 4, 0},  // 38
    {1, 16, 1},  // 39
    {-5, 4, 0},  // 40
    {-7, 4, 0},  // 41
    {-1, 16, 1},  // 42
    {-7, 4, 0},  // 43
    {-1, 16, 1},  // 44
    {-4, 4, 0},  // 45
    {-1, 15, 1},  // 46
    {-4, 4, 0},  // 47
    {-3, 4, 0},  // 48
    {1, 14, 1},  // 49
    {-3, 4, 0},  // 50
    {1, 14, 1},  // 51
    {1, 14, 1},  // 52
    {1, 14, 1},  // 53
    {-1, 16, 1},  // 54
    {1, 14, 1},  // 55
    {-1, 16, 1},  // 56
    {1, 14, 1},  // 57
    {-2, 16, 1},  // 58
    {1, 14, 1},  // 59
    {-8, 4, 0},  // 60
    {-9, 4, 0},  // 61
    {-6, 14, 0},  // 62
    {-6, 4, 0},  // 63
    {-7, 4, 0},  // 64
    {-4, 16, 1},  // 65
    {-5, 16, 1},  // 66
    {-2, 4, 0},  // 67
    {-3, 4, 0},  // 68
    {0, 16, 1},  // 69
    {-1, 16, 1},  // 70
    {2, 4, 0},  // 71
    {1, 4, 0},  // 72
    {2, 16, 1},  // 73
    {1, 16, 1},  // 74
    {-10, 4, 0},  // 75
    {-4, 4, 0},  // 76
    {-5, 4, 0},  // 77
    {-1, 16, 1},  // 78
    {-1, 16, 1},  // 79
    {0, 16, 1},  // 80
    {0, 16, 1},  // 81
    {-2, 16, 1},  // 82
    {-3, 16, 1},  // 83
    {-4, 16, 1},  // 84
    {-5, 16, 1},  // 85
    {-6, 16, 1},  // 86
    {-7, 16, 1},  // 87
    {0, 4, 0},  // 88
    {0, 4, 0},  // 89
    {0, 4, 0},  // 90
    {0, 4, 0},  // 91
    {0, 4, 0},  // 92
    {0, 4, 0},  // 93
    {0, 4, 0},  // 94
    {0, 4, 0},  // 95
    {0, 4, 0},  // 96
    {0, 4, 0},  // 97
    {0, 4, 0},  // 98
    {0, 4, 0},  // 99
    {0, 4, 0},  // 100
    {0, 4, 0},  // 101
    {0, 4, 0},  // 102
    {0, 4, 0},  // 103
    {0, 4, 0},  // 104
    {0, 4, 0},  // 105
    {0, 4, 0},  // 106
    {0, 4, 0},  // 107
    {0, 4, 0},  // 108
    {0, 4, 0},  // 109
    {0, 4, 0},  // 110
    {0, 4, 0},  // 111
    {0, 4, 0},  // 112
    {0, 4, 0},  // 113
    {0, 4, 0},  // 114
    {0, 4, 0},  // 115
    {0, 4, 0},  // 116
    {0, 4, 0},  // 117
    {0, 4, 0},  // 118
    {0, 4, 0},  // 119
};

namespace {

constexpr DrumInfo kOrdinaryDrum = {0, 4, 0};
// Head types of the table, which are also the drum heads they select; a
// cymbal of a half note or longer gets its long head.
constexpr uint8_t HEAD_CYMBAL = 14;
constexpr uint8_t HEAD_OPEN = 15;
constexpr uint8_t HEAD_CROSS = 16;
constexpr uint8_t HEAD_CYMBAL_LONG = 13;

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
    if (target < 0 || target >= int32_t(upper.size()) || upper[target] != upper[i]) {
      n->Link = 0;
    } else {
      n->Link = int16_t(new_index[target] - new_index[i]);
    }
  }
}

// Moves every upper-voice note of source to the end of the list of copy.
void move_upper_voice(Track* source, Track* copy) {
  Note* tail = nullptr;
  Note* n = source->NoteList;
  while (n != nullptr) {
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
      copy->NoteOffset -= NOTE_RECORD_SIZE;
    }
    n = next;
  }
}

int32_t split_drum_voices(Track* track) {
  relink_for_split(track);
  Track* copy = MIDI_AddTrack(1);
  *copy = *track;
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
  copy->NoteList = nullptr;
  track->TabStrings = 0;
}

}  // namespace

int16_t MIDI_CheckDrumsType(int16_t key) { return drum_info(key).voice == 1 ? 1 : -1; }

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
  if (has_upper && has_lower) return split_drum_voices(track);
  if (has_upper) track->DanPosition = 1;
  if (has_lower) track->DanPosition = -1;
  return 0;
}

int convert_drums_note_length(Note* note) {
  if (note->Channel != gSystem->DrumsCh) return 0;
  Note* next = note->Next;
  while (next != nullptr && next->Time <= note->Time) next = next->Next;
  if (next == nullptr) return 0;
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

void check_drums_note_type_of(Note* note) {
  switch (drum_info(note->Pitch).head_type) {
    case HEAD_CYMBAL:
      note->Head = note->Length < 2 * MIDI_GetDiv(4) ? HEAD_CYMBAL : HEAD_CYMBAL_LONG;
      break;
    case HEAD_OPEN:
    case HEAD_CROSS:
      note->Head = drum_info(note->Pitch).head_type;
      break;
    default:
      break;
  }
}
