#include "song/notes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "run/progress.h"
#include "run/exit.h"
#include "song/bars.h"
#include "util/endian.h"
#include "util/fileio.h"
#include "util/prefixcounts.h"
#include "util/qalloc.h"
#include "util/workcount.h"

namespace {

// Records moved between the work file and memory at a time: at least 64 KB.
constexpr int32_t NOTE_BLOCK_RECORDS = (65536 + NOTE_RECORD_SIZE - 1) / NOTE_RECORD_SIZE;

// The fast append of insert_note: the track of the previous insertion and the
// note inserted last.
Track* last_insert_track = nullptr;
Note* append_position = nullptr;
// Counts every change of a list's membership, so that a property of a list
// computed once (its order) can be reused until the list changes. It only
// ever grows, also across runs.
uint32_t list_generation = 0;
// The number of notes on the free list, kept for the memory display.
int32_t free_notes = 0;
// The note blocks taken from the heap (on the free list or in a list).
int32_t notes_made = 0;

// Keeps links pointing at the same notes after a position changed: every note
// from `note` (at index `from`) to the end whose link reaches below `limit`
// (or to `limit` itself when `inclusive`) gets `step` added to its link. A
// link reaches at most 32768 notes back, so the walk ends where no link can
// reach `limit` any more.
void repair_links(Note* note, int32_t from, int32_t limit, bool inclusive, int16_t step) {
  for (int32_t j = from; note != nullptr && j + INT16_MIN <= limit; note = note->Next, ++j) {
    ++work_count.steps;
    int32_t target = j + note->Link;
    if (target < limit || (inclusive && target == limit)) note->Link = int16_t(note->Link + step);
  }
}

// Finds the place of a new note by time: after every note whose Time is at or
// before `time`, searching from `from` on (null: from the list's start).
// Returns the note it goes in front of (null: at the end), the note in front
// of it, and the number of notes skipped.
Note* place_by_time(Track* track, Note* from, int32_t time, Note** before, int32_t* skipped) {
  Note* prev = from != nullptr ? from->Prev : nullptr;
  Note* note = from != nullptr ? from : track->NoteList;
  int32_t count = 0;
  while (note != nullptr && note->Time <= time) {
    ++work_count.steps;
    prev = note;
    note = note->Next;
    ++count;
  }
  *before = prev;
  *skipped = count;
  return note;
}

// Puts a copy of `templ` into the list between `before` and `after` and makes
// it the append position.
Note* link_new_note(Track* track, Note* before, Note* after, const Note* templ) {
  Note* note = MIDI_AllocNote();
  *note = *templ;
  note->Next = after;
  // The first note of a list has no predecessor, whatever the template held.
  note->Prev = after != nullptr ? after->Prev : before;
  if (after != nullptr) after->Prev = note;
  if (before != nullptr)
    before->Next = note;
  else
    track->NoteList = note;
  append_position = note;
  track->NoteCount += 1;
  return note;
}

// Takes the note out of its track's list and frees it.
void unlink_note(Track* track, Note* note) {
  Note* next = note->Next;
  if (note->Prev != nullptr)
    note->Prev->Next = next;
  else
    track->NoteList = next;
  if (next != nullptr) next->Prev = note->Prev;
  // The next fast append goes where it would have gone behind this note.
  if (note == append_position) append_position = note->Prev;
  MIDI_FreeNote(note);
  track->NoteCount -= 1;
}

// The number of kept notes in front of `index`: its position in the list.
int32_t kept_before(const RemovalList& list, int32_t index) { return counts_below(list.kept, size_t(index)); }

// The index of the kept note at `position`; -1 when the list is shorter.
int32_t kept_at(const RemovalList& list, int32_t position) { return position_of_rank(list.kept, position); }

// The first kept note at or after `index` (the list's length when none is).
int32_t first_kept_from(RemovalList* list, int32_t index) {
  std::vector<int32_t>& next = list->next_kept;
  while (next[size_t(index)] != index) {
    ++work_count.steps;
    next[size_t(index)] = next[size_t(next[size_t(index)])];
    index = next[size_t(index)];
  }
  return index;
}

}  // namespace

void encode_note(const Note* note, uint8_t* record) {
  using namespace endian;
  // The list links mean nothing outside memory; their slots are left zero.
  write32le(record + 0, 0);
  write32le(record + 4, 0);
  write32le(record + 8, uint32_t(note->Time));
  write32le(record + 12, uint32_t(note->Length));
  record[16] = note->Channel;
  record[17] = uint8_t(note->Pitch);
  record[18] = note->Velocity;
  record[19] = uint8_t(note->Bend);
  write16le(record + 20, note->Measure);
  record[22] = note->Beat;
  record[23] = note->Tick96;
  record[24] = note->Slot;
  record[25] = uint8_t(note->Step);
  record[26] = note->Head;
  write16le(record + 27, note->Flags);
  record[29] = uint8_t(note->BeamPrev);
  record[30] = uint8_t(note->BeamNext);
  record[31] = note->Beam;
  record[32] = uint8_t(note->Tails);
  record[33] = uint8_t(note->TailDir);
  write16le(record + 34, uint16_t(note->Stem));
  write16le(record + 36, uint16_t(note->XOffset));
  write16le(record + 38, uint16_t(note->Link));
  write16le(record + 40, uint16_t(note->DrawX));
  write16le(record + 42, uint16_t(note->DrawY));
}

void decode_note(const uint8_t* record, Note* note) {
  using namespace endian;
  note->Next = nullptr;
  note->Prev = nullptr;
  note->Time = int32_t(read32le(record + 8));
  note->Length = int32_t(read32le(record + 12));
  note->Channel = record[16];
  note->Pitch = int8_t(record[17]);
  note->Velocity = record[18];
  note->Bend = int8_t(record[19]);
  note->Measure = read16le(record + 20);
  note->Beat = record[22];
  note->Tick96 = record[23];
  note->Slot = record[24];
  note->Step = int8_t(record[25]);
  note->Head = record[26];
  note->Flags = read16le(record + 27);
  note->BeamPrev = int8_t(record[29]);
  note->BeamNext = int8_t(record[30]);
  note->Beam = record[31];
  note->Tails = int8_t(record[32]);
  note->TailDir = int8_t(record[33]);
  note->Stem = int16_t(read16le(record + 34));
  note->XOffset = int16_t(read16le(record + 36));
  note->Link = int16_t(read16le(record + 38));
  note->DrawX = int16_t(read16le(record + 40));
  note->DrawY = int16_t(read16le(record + 42));
}

int init_note(Note* note) {
  std::memset(note, 0, sizeof *note);
  return 0;
}

Note* MIDI_AllocNote() {
  if (Note* note = gSystem->FreeNoteList) {
    gSystem->FreeNoteList = note->Next;
    --free_notes;
    init_note(note);
    return note;
  }
  Note* note = notes_made < NOTE_CAPACITY ? qalloc_record<Note>() : nullptr;
  if (note == nullptr) qexit("MIDI_AllocNote : allocation failed\n");
  ++notes_made;
  show_memory_use(1);
  return note;
}

void MIDI_FreeNote(Note* note) {
  if (note == append_position) append_position = nullptr;
  note->Prev = nullptr;
  note->Next = gSystem->FreeNoteList;
  gSystem->FreeNoteList = note;
  ++free_notes;
}

int32_t MIDI_GetFreeNoteCount() { return free_notes; }

bool notes_in_time_order(const Track* track) {
  for (const Note* note = track->NoteList; note != nullptr && note->Next != nullptr; note = note->Next) {
    ++work_count.steps;
    if (note->Next->Time < note->Time) return false;
  }
  return true;
}

std::vector<Note*> notes_of(const Track* track) {
  std::vector<Note*> notes;
  for (Note* note = track->NoteList; note != nullptr; note = note->Next) notes.push_back(note);
  return notes;
}

void move_note_to(Track* from, Track* to, Note* note, Note** tail) {
  if (note->Prev != nullptr) note->Prev->Next = note->Next; else from->NoteList = note->Next;
  if (note->Next != nullptr) note->Next->Prev = note->Prev;
  note->Prev = *tail;
  note->Next = nullptr;
  if (*tail != nullptr) (*tail)->Next = note; else to->NoteList = note;
  *tail = note;
  from->NoteCount -= 1;
  to->NoteCount += 1;
}

int64_t note_end(const Note* note) { return int64_t(note->Time) + note->Length; }

std::vector<bool> linked_notes(const std::vector<Note*>& notes) {
  std::vector<bool> linked(notes.size(), false);
  for (size_t k = 0; k < notes.size(); ++k) {
    if (notes[k]->Link == 0) continue;
    linked[k] = true;
    const int64_t target = int64_t(k) + notes[k]->Link;
    if (target >= 0 && target < int64_t(notes.size())) linked[size_t(target)] = true;
  }
  return linked;
}

void MIDI_FreeAllNotes(Track* track) {
  ++list_generation;
  Note* note = track->NoteList;
  while (note != nullptr) {
    Note* next = note->Next;
    MIDI_FreeNote(note);
    note = next;
  }
  track->NoteList = nullptr;
}

Note* MIDI_GetNote(Track* track, int32_t index) {
  Note* note = track->NoteList;
  for (int32_t i = 0; i < index && note != nullptr; ++i) {
    ++work_count.steps;
    note = note->Next;
  }
  return note;
}

Note* MIDI_GetNextNote(Note* note, int32_t k) {
  for (; k > 0 && note != nullptr; --k) {
    ++work_count.steps;
    note = note->Next;
  }
  for (; k < 0 && note != nullptr; ++k) {
    ++work_count.steps;
    note = note->Prev;
  }
  return note;
}

int16_t MIDI_GetNoteCount() {
  Track* track = MIDI_GetCurrentTrack();
  return track == nullptr ? 0 : int16_t(track->NoteCount);
}

int32_t MIDI_GetNoteLength(const Note* note, int16_t raw) {
  if (raw == 0 && (note->Flags & FLAG_TRIPLET) != 0) return int32_t(int64_t(note->Length) * 2 / 3);
  return note->Length;
}

int32_t insert_note(Track* track, int32_t index, const Note* templ) {
  ++list_generation;
  Note* before = nullptr;
  Note* after = nullptr;
  int32_t position = 0;
  // The fast append needs the note inserted last; once that note has left the
  // list the place is found by time instead.
  if (index < 0 && track == last_insert_track && append_position != nullptr) {
    before = append_position;
    after = before->Next;
    position = track->NoteCount;
  } else {
    after = place_by_time(track, nullptr, templ->Time, &before, &position);
    last_insert_track = track;
  }
  link_new_note(track, before, after, templ);

  // Links of later notes that reach back past the new note are one longer now.
  if (after != nullptr) repair_links(after, position + 1, position, true, -1);
  return position;
}

Note* insert_note_from(Track* track, Note* from, const Note* templ) {
  ++list_generation;
  Note* before = nullptr;
  int32_t skipped = 0;
  Note* after = place_by_time(track, from, templ->Time, &before, &skipped);
  last_insert_track = track;
  return link_new_note(track, before, after, templ);
}

int delete_note(Track* track, int32_t index, Note* note) {
  ++list_generation;
  if (note == nullptr) note = MIDI_GetNote(track, index);
  if (note == nullptr) return 0;
  Note* next = note->Next;
  unlink_note(track, note);
  // Links that reached back past the removed note are one shorter now.
  repair_links(next, index, index, false, 1);
  return 0;
}

RemovalList hold_for_removal(const Track* track) {
  RemovalList list;
  for (Note* note = track->NoteList; note != nullptr; note = note->Next) {
    const int32_t index = int32_t(list.notes.size());
    list.notes.push_back(note);
    list.links.push_back(note->Link < 0 ? ListLink{true, index + note->Link} : ListLink{false, note->Link});
  }
  const size_t count = list.notes.size();
  for (size_t k = 0; k < count; ++k) append_count(&list.kept, 1);
  list.next_kept.resize(count + 1);
  for (size_t k = 0; k <= count; ++k) list.next_kept[k] = int32_t(k);
  return list;
}

bool is_removed(const RemovalList& list, int32_t index) { return list.next_kept[size_t(index)] != index; }

int32_t link_of(RemovalList* list, int32_t index) {
  const ListLink& link = list->links[size_t(index)];
  if (!link.by_note) return link.value;
  const int32_t target = link.value < 0 ? link.value : kept_before(*list, first_kept_from(list, link.value));
  return target - kept_before(*list, index);
}

int32_t linked_index(RemovalList* list, int32_t index) {
  const ListLink& link = list->links[size_t(index)];
  if (link.by_note) return link.value < 0 ? -1 : first_kept_from(list, link.value);
  return kept_at(*list, kept_before(*list, index) + link.value);
}

void set_link(RemovalList* list, int32_t index, int16_t link) {
  if (link >= 0) {
    list->links[size_t(index)] = ListLink{false, link};
    return;
  }
  const int32_t target = kept_before(*list, index) + link;
  list->links[size_t(index)] = ListLink{true, target < 0 ? target : kept_at(*list, target)};
}

void remove_from_list(RemovalList* list, int32_t index) {
  add_count(&list->kept, size_t(index), -1);
  list->next_kept[size_t(index)] = index + 1;
  list->removed.push_back(index);
}

void finish_removals(Track* track, RemovalList* list) {
  for (int32_t index = 0; index < int32_t(list->notes.size()); ++index)
    if (!is_removed(*list, index)) list->notes[size_t(index)]->Link = int16_t(link_of(list, index));
  for (int32_t index : list->removed) {
    ++list_generation;
    unlink_note(track, list->notes[size_t(index)]);
  }
}

Note split_note(Note* first, int16_t at) {
  Note second = *first;
  first->Length = at;
  second.Time = int32_t(int64_t(first->Time) + at);
  second.Length = int32_t(int64_t(second.Length) - at);
  time2measure(second.Time, &second.Measure, &second.Beat, &second.Tick96);
  second.Flags = uint16_t(second.Flags & ~FLAG_ACCIDENTALS);
  first->Flags = uint16_t(first->Flags & ~FLAG_STACCATO);
  // A rest is not tied: its second part continues nothing.
  if ((first->Flags & FLAG_REST) != 0) second.Link = 0;
  return second;
}

void MIDI_DivideNote(Track* track, int32_t index, int16_t at) {
  Note* first = MIDI_GetNote(track, index);
  if (first == nullptr) return;
  Note second = split_note(first, at);
  int32_t r = insert_note(track, index + 1, &second);
  if ((first->Flags & FLAG_REST) != 0) return;
  Note* inserted = MIDI_GetAppendPosition();
  inserted->Link = int16_t(index - r);
  // Later parts that continued the first part now continue the second.
  int32_t j = r + 1;
  for (Note* note = inserted->Next; note != nullptr; note = note->Next, ++j) {
    ++work_count.steps;
    if (note->Link != 0 && j + note->Link == index) note->Link = int16_t(r - j);
  }
}

HeldLinks hold_links(const Track* track) {
  HeldLinks links;
  std::vector<const Note*> by_index;
  for (const Note* note = track->NoteList; note != nullptr; note = note->Next) {
    const int32_t j = int32_t(by_index.size());
    by_index.push_back(note);
    if (note->Link >= 0) continue;
    const int32_t target = j + note->Link;
    if (target >= 0)
      hold_link(&links, note, by_index[size_t(target)]);
    else
      links.target_of[note] = HeldLink{nullptr, target};
  }
  return links;
}

void hold_link(HeldLinks* links, const Note* source, const Note* target) {
  auto held = links->target_of.find(source);
  if (held != links->target_of.end() && held->second.target != nullptr) {
    auto [begin, end] = links->sources_of.equal_range(held->second.target);
    for (auto it = begin; it != end; ++it) {
      if (it->second != source) continue;
      links->sources_of.erase(it);
      break;
    }
  }
  links->target_of[source] = HeldLink{target, 0};
  links->sources_of.emplace(target, source);
}

void write_links_back(Track* track, const HeldLinks& links) {
  if (links.target_of.empty()) return;
  std::unordered_map<const Note*, int32_t> target_index;
  int32_t j = 0;
  for (const Note* note = track->NoteList; note != nullptr; note = note->Next, ++j)
    if (links.sources_of.count(note) != 0) target_index[note] = j;
  j = 0;
  for (Note* note = track->NoteList; note != nullptr; note = note->Next, ++j) {
    auto held = links.target_of.find(note);
    if (held == links.target_of.end()) continue;
    const HeldLink& link = held->second;
    const int32_t target = link.target != nullptr ? target_index.at(link.target) : link.index;
    note->Link = int16_t(target - j);
  }
}

void MIDI_ReadNote(const char* path, Track* track) {
  report_transfer_begins("Reading notes from Workfile", track->Name1, track->NoteCount);
  const int fd = open(path, O_RDONLY);
  if (fd < 0) {
    report_transfer_ends();
    return;
  }
  MIDI_FreeAllNotes(track);
  ++list_generation;
  // The track's records lie one after another and are read a block at a time.
  // When the file is shorter, the block that fails is read record by record
  // up to the first record that fails.
  std::vector<uint8_t> block(size_t(std::clamp(track->NoteCount, 0, NOTE_BLOCK_RECORDS)) * NOTE_RECORD_SIZE);
  bool readable = track->NoteOffset >= 0;
  Note* last = nullptr;
  for (int32_t first = 0; readable && first < track->NoteCount; first += NOTE_BLOCK_RECORDS) {
    const int32_t records = std::min(NOTE_BLOCK_RECORDS, track->NoteCount - first);
    const int64_t at = int64_t(track->NoteOffset) + int64_t(NOTE_RECORD_SIZE) * first;
    const bool whole = read_at(fd, at, block.data(), size_t(records) * NOTE_RECORD_SIZE) == 0;
    for (int32_t i = 0; i < records; ++i) {
      uint8_t* record = block.data() + size_t(i) * NOTE_RECORD_SIZE;
      if (!whole && read_at(fd, at + int64_t(NOTE_RECORD_SIZE) * i, record, NOTE_RECORD_SIZE) != 0) {
        readable = false;
        break;
      }
      Note* note = MIDI_AllocNote();
      decode_note(record, note);
      note->Prev = last;
      if (last != nullptr)
        last->Next = note;
      else
        track->NoteList = note;
      last = note;
    }
  }
  close(fd);
  report_transfer_ends();
}

void MIDI_WriteNote(const char* path, Track* track) {
  report_transfer_begins("Writing notes to Workfile", track->Name1, track->NoteCount);
  const int fd = open(path, O_RDWR | O_CREAT, 0666);
  if (fd >= 0) {
    // The records are gathered and written a block at a time from the track's
    // offset. Notes that cannot be stored would be lost for the later steps.
    std::vector<uint8_t> block(size_t(std::clamp(track->NoteCount, 0, NOTE_BLOCK_RECORDS)) * NOTE_RECORD_SIZE);
    bool written = track->NoteCount <= 0 || track->NoteOffset >= 0;
    Note* note = track->NoteList;
    for (int32_t first = 0; written && first < track->NoteCount; first += NOTE_BLOCK_RECORDS) {
      const int32_t records = std::min(NOTE_BLOCK_RECORDS, track->NoteCount - first);
      for (int32_t i = 0; i < records; ++i, note = note->Next) {
        if (note == nullptr) {
          close(fd);
          report_transfer_ends();
          qexit("MIDI_WriteNote : Notes and NoteCount mismatch. \n");
        }
        encode_note(note, block.data() + size_t(i) * NOTE_RECORD_SIZE);
      }
      const int64_t at = int64_t(track->NoteOffset) + int64_t(NOTE_RECORD_SIZE) * first;
      written = write_at(fd, at, block.data(), size_t(records) * NOTE_RECORD_SIZE) == 0;
    }
    if (close(fd) != 0 || !written) {
      report_transfer_ends();
      qexit_status("\nMaybe DISK FULL\n", 1);
    }
  }
  MIDI_FreeAllNotes(track);
  report_transfer_ends();
}

Note* MIDI_GetAppendPosition() { return append_position; }

uint32_t MIDI_ListGeneration() { return list_generation; }

int32_t MIDI_GetNoteIndex(Track* track, const Note* note) {
  int32_t index = 0;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next, ++index) {
    ++work_count.steps;
    if (n == note) return index;
  }
  return -1;
}

void reset_notes_state() {
  free_notes = 0;
  notes_made = 0;
  last_insert_track = nullptr;
  append_position = nullptr;
}
