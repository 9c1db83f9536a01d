#include "main/midimain.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input/midifile.h"
#include "input/miditext.h"
#include "main/display.h"
#include "main/frame.h"
#include "run/exit.h"
#include "run/progress.h"
#include "run/workfiles.h"
#include "ui/event.h"
#include "notation/adjust.h"
#include "notation/beams.h"
#include "notation/chord.h"
#include "notation/clefs.h"
#include "notation/divide.h"
#include "notation/drums.h"
#include "notation/flags.h"
#include "notation/grid.h"
#include "notation/rolled.h"
#include "notation/values.h"
#include "notation/voices.h"
#include "score/layout.h"
#include "score/rests.h"
#include "score/spacing.h"
#include "song/bars.h"
#include "song/notes.h"
#include "song/remedies.h"
#include "ui/twindow.h"
#include "util/endian.h"
#include "util/fileio.h"
#include "util/qalloc.h"
#include "util/sjis.h"
#include "util/timecount.h"

namespace {

constexpr int16_t FIRST_TRACK_ROW = 11;
constexpr int16_t MEASURES_PER_DAN = 13;

RefreshLimit measure_window_shown;

// The loaded staff system: its last measure, and the last one divided into
// printable values so far.
struct LoadedSystem {
  int32_t last = -1;
  int32_t divided = -1;
};
LoadedSystem loaded;

Song* song() { return gSystem->Song; }

// A text in the main window (none while it is closed).
void put_status(uint8_t column, int32_t row, uint8_t attribute, const char* text) {
  if (twptr != nullptr && row <= UINT8_MAX) PutTW(twptr, column, uint8_t(row), attribute, text);
}

// A progress mark right of the track table, on the row of track i.
void put_track_mark(int32_t i, uint8_t column, uint8_t attribute, const char* text) {
  put_status(column, FIRST_TRACK_ROW + i, attribute, text);
}

// The step's new work file replaces the old one. The name of the step's work
// file is made again at once (empty), so that it stays reserved for the next
// step and is removed at exit like the others.
void replace_master_with_tmp() {
  if (FNoteTmp[0] == '\0' || FNoteMaster[0] == '\0') return;
  if (std::rename(FNoteTmp, FNoteMaster) != 0) return;
  int fd = open(FNoteTmp, O_CREAT | O_EXCL | O_WRONLY, 0600);
  if (fd >= 0) close(fd);
}

void add_default_signatures() {
  if (song()->RhythmList == nullptr) {
    Rhythm rhythm{};
    rhythm.MeasureTicks = int16_t(4 * MIDI_GetDiv(4));
    rhythm.BeatTicks = MIDI_GetDiv(4);
    rhythm.Numerator = 4;
    rhythm.Denominator = 4;
    MIDI_AddRhythm(&rhythm);
  }
  if (song()->KeyList == nullptr) {
    Key key{};
    key.KeyNo = 5;
    MIDI_AddKey(&key);
  }
}

// Every track with a tablature staff keeps the staff right below its own free:
// the tracks on later staves move down by one.
void shift_staves_for_tablature() {
  for (Track* tab = gSystem->TrackList; tab != nullptr; tab = tab->Next) {
    if (tab->DanNo == -1 || tab->TabStrings == 0) continue;
    for (Track* other = gSystem->TrackList; other != nullptr; other = other->Next)
      if (other != tab && other->DanNo > tab->DanNo) other->DanNo = int8_t(other->DanNo + 1);
  }
}

int16_t staves_in_use() {
  int16_t largest = 0;
  for (const Track* track = gSystem->TrackList; track != nullptr; track = track->Next) {
    int16_t last = int16_t(track->DanNo + (track->TabStrings != 0 ? 1 : 0));
    largest = std::max(largest, last);
  }
  return int16_t(largest + 1);
}

bool same_names(const Dan& a, const Dan& b) {
  return std::strncmp(a.Name1, b.Name1, sizeof a.Name1) == 0 && std::strncmp(a.Name2, b.Name2, sizeof a.Name2) == 0;
}

void copy_name_if_empty(char (&staff_name)[sizeof Dan::Name1], const char (&track_name)[sizeof Track::Name1]) {
  if (staff_name[0] == '\0') std::memcpy(staff_name, track_name, sizeof staff_name);
}

void name_staves_of(Track* track) {
  Dan* dan = MIDI_GetDan(track->DanNo);
  if (dan == nullptr) return;
  if (remedy_on(REMEDY_TWO_LINE_NAMES) && (track->TrackFlags & TRACK_NAMED) == 0) set_long_name_on_two_lines(track);
  copy_name_if_empty(dan->Name1, track->Name1);
  copy_name_if_empty(dan->Name2, track->Name2);
  if (track->TabStrings == 0) return;
  if (Dan* below = MIDI_GetDan(track->DanNo + 1)) {
    std::memcpy(below->Name1, dan->Name1, sizeof below->Name1);
    std::memcpy(below->Name2, dan->Name2, sizeof below->Name2);
  }
}

int32_t latest_note_end(const Track* track, int32_t latest) {
  // The end is computed in 32 bits with explicit wrap-around.
  for (const Note* note = track->NoteList; note != nullptr; note = note->Next)
    latest = std::max(latest, int32_t(uint32_t(note->Time) + uint32_t(note->Length)));
  return latest;
}

// Writes the track at the next free place of the step's work file.
void write_track_at(Track* track, int32_t* offset) {
  track->NoteOffset = *offset;
  *offset += NOTE_RECORD_SIZE * track->NoteCount;
  MIDI_WriteNote(FNoteTmp, track);
}

// Moves every note of `from` into `into` by time. The relative links inside
// `from` are turned into links inside `into`, so continuations survive.
void move_notes(Track* into, Track* from) {
  int32_t count = from->NoteCount;
  std::vector<int32_t> target(size_t(count), -1);
  int32_t k = 0;
  for (const Note* note = from->NoteList; note != nullptr && k < count; note = note->Next, ++k)
    if (note->Link < 0 && k + note->Link >= 0) target[size_t(k)] = k + note->Link;
  std::vector<int32_t> landed(size_t(count), 0);
  int32_t position = 0;
  for (k = 0; k < count && from->NoteCount > 0 && from->NoteList != nullptr; ++k) {
    Note copy = *from->NoteList;
    copy.Next = nullptr;
    copy.Prev = nullptr;
    copy.Link = 0;
    position = insert_note(into, position, &copy);
    landed[size_t(k)] = position;
    if (target[size_t(k)] >= 0)
      if (Note* moved = MIDI_GetNote(into, position))
        moved->Link = int16_t(landed[size_t(target[size_t(k)])] - position);
    delete_note(from, 0, from->NoteList);
  }
}

// Tablature values of a note: the string as a staff step, the fret as Bend;
// tied and bent continuations share the fret of their first part.
void set_tablature_values(Track* track, Note* note) {
  note->Step = int8_t(10 - 2 * int8_t(note->Channel - track->TabChannel));
  if (track->TabStrings == 4) note->Step = int8_t(note->Step - 2);
  note->Bend = int8_t(note->Pitch - track->Capo);
  // Links always point backwards; following only those cannot loop.
  for (Note* p = note; p->Link < 0;) {
    Note* q = MIDI_GetNextNote(p, p->Link);
    if (q == nullptr) break;
    if (q->Pitch == p->Pitch) {
      p->Bend = q->Bend;
    } else if ((p->Flags & FLAG_BEND_BETWEEN) == 0) {
      break;
    } else if (q->Pitch < p->Pitch) {
      p->Bend = q->Bend;
    } else {
      q->Bend = p->Bend;
    }
    p = q;
  }
}

void prepare_notes(Track* track) {
  if (remedy_on(REMEDY_ROLLED_CHORDS)) merge_rolled_chords(track);
  if (remedy_on(REMEDY_NOTE_GRID)) unswing_track(track);
  // Spelling by the key marks the notes once all are snapped, so that the
  // members of a chord played a few ticks apart meet as one chord. Either
  // way one walk marks them.
  const bool spell_after_snapping = remedy_on(REMEDY_SPELL_BY_KEY);
  SpellingWalk walk;
  int32_t k = 0;
  for (Note* note = track->NoteList; note != nullptr; note = note->Next, ++k) {
    convert_drums_note_length(note);
    adjust_time_and_length(k, note);
    if (track->TabStrings != 0)
      set_tablature_values(track, note);
    else if (!spell_after_snapping)
      set_flag(note, &walk);
  }
  if (spell_after_snapping && track->TabStrings == 0)
    for (Note* note = track->NoteList; note != nullptr; note = note->Next) set_flag(note, &walk);
}

// Byte position of the index entry of track t and measure m.
int32_t index_position(int32_t t, int32_t m) { return ((int32_t(MIDI_GetMeasureCount()) + 1) * t + m) * 4; }

// The track's measure index: for each measure the offset of its first note in
// the work file, then the offset just past the track's last note.
void write_measure_index(int32_t t, const Track* track) {
  int32_t measures = MIDI_GetMeasureCount();
  std::vector<uint8_t> entries(size_t(measures + 1) * 4);
  int32_t k = 0;
  const Note* note = track->NoteList;
  for (int32_t m = 0; m < measures; ++m) {
    while (k < track->NoteCount && note != nullptr && note->Measure < m) {
      note = note->Next;
      ++k;
    }
    endian::write32le(&entries[size_t(m) * 4], uint32_t(track->NoteOffset + NOTE_RECORD_SIZE * k));
  }
  endian::write32le(&entries[size_t(measures) * 4], uint32_t(track->NoteOffset + NOTE_RECORD_SIZE * track->NoteCount));
  // An index that cannot be stored would lose the track's measures later.
  if (ocwrite(FNoteMasterIndex, index_position(t, 0), entries.data(), uint32_t(entries.size())) != 0)
    qexit_status("\nMaybe DISK FULL\n", 1);
}

void make_printed_tracks_current() {
  int16_t t = 0;
  for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next, ++t)
    if (track->DanNo != -1) MIDI_SetCurrentTrackNo(t);
}

// The grid the notes chose, beside the first bar line of the status.
void show_note_grid() {
  char text[TW_BUF_SIZE] = "Grid: ";
  describe_note_grid(text + 6, sizeof text - 6);
  if (text[6] != '\0') put_status(30, 9, 0x5A, text);
}

void put_work(uint8_t row, const char* text) {
  if (twptr2 != nullptr) PutTW(twptr2, 1, row, 0x0F, text);
}

// Prepares measure i of the staff system starting at a and hands it to the
// page layout; returns what score_main returns. Its progress window is shown
// for at most one measure per display interval.
int16_t prepare_measure(int32_t a, int32_t i) {
  uint8_t y = twptr != nullptr ? uint8_t(twptr->y + twptr->height - 9) : 255;
  twptr2 = refresh_due(&measure_window_shown, DISPLAY_REFRESH_MS) ? OpenTW(255, y, 40, 8) : nullptr;
  if (twptr2 != nullptr) {
    PutTW(twptr2, 1, 0, 0xF0, "Calcurating");
    PutTWf(twptr2, 1, 1, 0x0F, sj("%d小節目から%d小節目まで"), int(a + 1), int(i + 1));
  }
  put_work(2, "convert flag to dot");
  convert_flag_to_dot(i);
  put_work(3, "merge chord");
  merge_chord(i);
  put_work(4, "set X-offset");
  set_xoff(i);
  make_printed_tracks_current();
  put_work(5, "merge tail");
  merge_tail(i);
  clear_rests_of_voices(i);
  put_work(6, "set dan info");
  int16_t n = score_main(i);
  if (twptr2 != nullptr) CloseTW(twptr2);
  twptr2 = nullptr;
  return n;
}

}  // namespace

void reset_midimain_state() {
  measure_window_shown = RefreshLimit{};
  loaded = LoadedSystem{};
}

void set_staff_lines() {
  for (const Track* track = gSystem->TrackList; track != nullptr; track = track->Next) {
    if (track->DanNo < 0) continue;
    if (Dan* dan = MIDI_GetDan(track->DanNo))
      dan->Lines = track->TabStrings == 4 ? 4 : track->TabStrings == 6 ? 6 : 5;
  }
}

// Consecutive staves with equal names form one group; bar lines run through it.
void mark_staff_groups() {
  int16_t count = MIDI_GetDanCount();
  if (count <= 0) return;
  MIDI_GetDan(0)->DanFlags |= DAN_GROUP_FIRST;
  for (int16_t i = 0; i < count; ++i) {
    Dan* dan = MIDI_GetDan(i);
    Dan* next = MIDI_GetDan(i + 1);
    if (next != nullptr && same_names(*dan, *next)) continue;
    dan->DanFlags |= DAN_GROUP_LAST;
    if (next != nullptr) next->DanFlags |= DAN_GROUP_FIRST;
  }
}

// Loads the notes of the staff system that starts with measure a: for every
// printed track the notes of measures a to a + f - 2, to be divided into
// printable values for measures a to a + f - 1 as the layout reaches them.
void load_staff_system(int32_t a) {
  int32_t measures = MIDI_GetMeasureCount();
  int32_t per_dan = std::max<int16_t>(MIDI_GetMeasurePerDan(a), 1);
  int32_t f = std::min<int32_t>(measures - a + 1, per_dan);
  loaded = LoadedSystem{a + f - 1, a - 1};
  if (f < 1) return;
  uint8_t* entries = static_cast<uint8_t*>(qalloc(size_t(per_dan) * 4));
  if (entries == nullptr) qexit("Allocation failed");
  int32_t t = 0;
  for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next, ++t) {
    if (track->DanNo == -1) {
      track->NoteCount = 0;
      continue;
    }
    // Only the f entries of this track are read, never past its closing entry.
    if (ocread(FNoteMasterIndex, index_position(t, a), entries, uint32_t(f) * 4) != 0)
      std::memset(entries, 0, size_t(f) * 4);
    int32_t first = int32_t(endian::read32le(&entries[0]));
    int32_t end = int32_t(endian::read32le(&entries[size_t(f - 1) * 4]));
    track->NoteOffset = first;
    track->NoteCount = std::max<int32_t>((end - first) / NOTE_RECORD_SIZE, 0);
    MIDI_ReadNote(FNoteMaster, track);
  }
  qfree(entries);
}

void divide_loaded_measures(int32_t last) {
  last = std::min(last, loaded.last);
  for (int32_t m = loaded.divided + 1; m <= last; ++m) {
    for (Track* track = gSystem->TrackList; track != nullptr; track = track->Next) {
      if (track->DanNo == -1) continue;
      divide_note(m, track);
      write_staff_clefs(track, m);
    }
  }
  loaded.divided = std::max(loaded.divided, last);
}

void number_staves() {
  shift_staves_for_tablature();
  MIDI_InitDan(staves_in_use());
}

void MIDI_main() {
  read_midifile(0);
  add_default_signatures();
  read_miditext();
  number_staves();
  MIDI_disp_alloc(0);
  MIDI_disp_system();
  MIDI_disp_track(-1);

  int32_t end = MIDI_step1();
  put_status(80, 10, 0xA5, "step1");
  report_progress("step 1: " + std::to_string(MIDI_GetTrackCount()) + " tracks read");
  MIDI_disp_alloc(0);
  MIDI_disp_track(-1);
  qgetch(0);

  MIDI_step2();
  put_status(86, 10, 0xA5, "step2");
  report_progress("step 2: the tracks of each staff merged");
  MIDI_disp_alloc(0);
  MIDI_disp_track(-1);
  set_measure(end);
  qgetch(0);

  MIDI_step3();
  put_status(92, 10, 0xA5, "step3");
  report_progress("step 3: " + std::to_string(MIDI_GetMeasureCount()) + " bars prepared");
  MIDI_disp_alloc(0);
  MIDI_disp_track(-1);

  for (int32_t m = 0; m < MIDI_GetMeasureCount(); ++m) MIDI_SetMeasurePerDan(m, MEASURES_PER_DAN);
  set_staff_lines();
  mark_staff_groups();
  qgetch(0);
  MIDI_step4();
}

int32_t MIDI_step1() {
  int32_t offset = 0;
  int32_t latest = 0;
  for (int16_t i = 0; i < MIDI_GetTrackCount(); ++i) {
    Track* track = MIDI_GetTrack(i);
    put_track_mark(i, 80, 0x0F, "file");
    if (i != 0) {
      track->NoteList = nullptr;
      read_midifile(i);
    }
    if (track->DanNo == -1) {
      // A track taken off the score after it was read keeps no notes.
      MIDI_FreeAllNotes(track);
      continue;
    }
    qgetch(0);
    name_staves_of(track);
    char count[TW_BUF_SIZE];
    std::snprintf(count, sizeof count, "NC=%d", int(track->NoteCount));
    put_track_mark(i, 81, 0x0F, count);
    MIDI_SetCurrentTrackNo(i);
    merge_slur();
    if (remedy_on(REMEDY_NOTE_GRID)) collect_note_grid(track);
    put_track_mark(i, 85, 0x0F, "A");
    latest = latest_note_end(track, latest);
    put_track_mark(i, 86, 0x0F, "B");
    write_track_at(track, &offset);
    put_track_mark(i, 87, 0x0F, "C");
    MIDI_disp_track(i);
  }
  replace_master_with_tmp();
  if (remedy_on(REMEDY_NOTE_GRID)) {
    choose_note_grid();
    show_note_grid();
  }
  return latest;
}

void MIDI_step2() {
  int32_t offset = 0;
  for (int16_t i = 0; i < MIDI_GetTrackCount(); ++i) {
    Track* track = MIDI_GetTrack(i);
    if (track->DanNo == -1) continue;
    std::vector<Track*> merged;
    for (Track* other = track->Next; other != nullptr; other = other->Next) {
      if (other->DanNo != track->DanNo || other->DanPosition != track->DanPosition) continue;
      other->DanNo = -1;
      merged.push_back(other);
    }
    MIDI_ReadNote(FNoteMaster, track);
    for (Track* other : merged) {
      MIDI_ReadNote(FNoteMaster, other);
      move_notes(track, other);
    }
    MIDI_SetCurrentTrackNo(i);
    write_track_at(track, &offset);
    MIDI_disp_track(i);
  }
  replace_master_with_tmp();
}

void MIDI_step3() {
  int16_t starting_count = MIDI_GetTrackCount();
  int32_t offset = 0;
  for (int16_t i = 0; i < MIDI_GetTrackCount(); ++i) {
    Track* track = MIDI_SetCurrentTrackNo(i);
    if (track->DanNo == -1) {
      put_track_mark(i, 90, 0xF0, "SKIP");
      track->NoteCount = 0;
    } else {
      put_track_mark(i, 90, 0xF0, "Check1");
      MIDI_ReadNote(FNoteMaster, track);
      // A second voice was prepared with the track it was split from.
      if ((track->TrackFlags & TRACK_SECOND_VOICE) == 0) {
        if (i < starting_count && divide_track(track) != 0) {
          put_track_mark(i, 100, 0xF0, "divide");
          MIDI_WriteNote(FNoteMaster, MIDI_GetTrack(MIDI_GetTrackCount() - 1));
        }
        put_track_mark(i, 91, 0xF0, "Check2");
        prepare_notes(track);
        put_track_mark(i, 92, 0xF0, "CheckG/F");
        check_G_or_F(track);
        if (i < starting_count && remedy_on(REMEDY_SECOND_VOICES) && split_second_voice(track) != 0) {
          put_track_mark(i, 100, 0xF0, "voice2");
          MIDI_WriteNote(FNoteMaster, MIDI_GetTrack(MIDI_GetTrackCount() - 1));
        }
      }
      put_track_mark(i, 93, 0xF0, "DivMeas");
      divide_measure(track);
      gather_staff_clefs(track);
      track->NoteOffset = offset;
      offset += NOTE_RECORD_SIZE * track->NoteCount;
    }
    write_measure_index(i, track);
    if (track->DanNo != -1) MIDI_WriteNote(FNoteTmp, track);
    MIDI_disp_track(i);
  }
  plan_staff_clefs();
  replace_master_with_tmp();
}

void MIDI_step4() {
  int32_t a = song()->StartBar;
  int32_t previous = -1;
  char line[TW_BUF_SIZE];
  std::snprintf(line, sizeof line, "Start Bar:%d to %d", song()->StartBar + 1, int(song()->MeasureCount));
  put_status(1, 9, 0x5A, line);
  for (int32_t i = 0; i < MIDI_GetMeasureCount(); ++i) {
    qgetch(0);
    if (a != previous) {
      // A first bar past the end of the piece leaves nothing to print.
      if (a < 0 || a >= MIDI_GetMeasureCount()) break;
      previous = a;
      load_staff_system(a);
      i = a;
    }
    // A measure is prepared while the next one is divided, as if the whole
    // system had been divided at once: the layout of a measure looks no
    // further ahead than that.
    divide_loaded_measures(i + 1);
    int16_t completed = prepare_measure(a, i);
    if (completed > 0)
      report_progress("step 4: bars " + std::to_string(a + 1) + " to " + std::to_string(a + completed) + " drawn");
    a += completed;
  }
}
