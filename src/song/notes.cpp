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

// Puts a copy of `templ` into the list by time as insert_note_from does while
// removed notes of a batch are still in the list: they are passed over, and
// the new note goes in front of those at its place, so that a link held by
// one of them still reaches the note that followed it at its removal.
Note* insert_among_kept(NoteBatch* batch, Note* from, const Note* templ) {
  ++list_generation;
  Note* before = from != nullptr ? from->Prev : nullptr;
  while (before != nullptr && is_removed(*batch, slot_of(batch, before))) {
    ++work_count.steps;
    before = before->Prev;
  }
  for (Note* note = from != nullptr ? from : batch->track->NoteList; note != nullptr; note = note->Next) {
    const bool kept = !is_removed(*batch, slot_of(batch, note));
    if (kept && note->Time > templ->Time) break;
    ++work_count.steps;
    if (kept) before = note;
  }
  last_insert_track = batch->track;
  return link_new_note(batch->track, before, before != nullptr ? before->Next : batch->track->NoteList, templ);
}

// Numbers the batch's slots in list order again after insertions.
void number_in_list_order(NoteBatch* batch) {
  if (batch->numbered) return;
  batch->slot_at.clear();
  batch->kept = {};
  for (Note* note = batch->track->NoteList; note != nullptr; note = note->Next) {
    const int32_t slot = slot_of(batch, note);
    batch->rank_of[size_t(slot)] = int32_t(batch->slot_at.size());
    batch->slot_at.push_back(slot);
    append_count(&batch->kept, batch->marked[size_t(slot)] ? 0 : 1);
  }
  const size_t count = batch->slot_at.size();
  batch->next_kept.resize(count + 1);
  for (size_t rank = 0; rank <= count; ++rank)
    batch->next_kept[rank] = int32_t(rank < count && batch->marked[size_t(batch->slot_at[rank])] ? rank + 1 : rank);
  batch->numbered = true;
}

// The number of kept notes in front of the slot: its position in the list.
int32_t kept_before(const NoteBatch& batch, int32_t slot) {
  return counts_below(batch.kept, size_t(batch.rank_of[size_t(slot)]));
}

// The slot of the kept note at `position`; -1 when the list is shorter.
int32_t kept_at(const NoteBatch& batch, int32_t position) {
  const int32_t rank = position_of_rank(batch.kept, position);
  return rank < 0 ? -1 : batch.slot_at[size_t(rank)];
}

// The rank of the first kept note at or after the rank `index` (the list's
// length when none is).
int32_t first_kept_from(NoteBatch* batch, int32_t index) {
  std::vector<int32_t>& next = batch->next_kept;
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

namespace {

// Holds the slot's link as `link`, keeping the sources of every held note
// once they are known.
void hold(NoteBatch* batch, int32_t slot, BatchLink link) {
  const BatchLink held = batch->links[size_t(slot)];
  batch->links[size_t(slot)] = link;
  if (!batch->sources_known) return;
  if (held.by_note && held.value >= 0) {
    auto [begin, end] = batch->sources_of.equal_range(held.value);
    for (auto it = begin; it != end; ++it) {
      if (it->second != slot) continue;
      batch->sources_of.erase(it);
      break;
    }
  }
  if (link.by_note && link.value >= 0) batch->sources_of.emplace(link.value, slot);
}

// The position a link held by note reaches (negative: before the list).
int32_t reached_position(NoteBatch* batch, int32_t value) {
  if (value < 0) return value;
  return counts_below(batch->kept, size_t(first_kept_from(batch, batch->rank_of[size_t(value)])));
}

}  // namespace

NoteBatch open_batch(Track* track) {
  NoteBatch batch;
  batch.track = track;
  for (Note* note = track->NoteList; note != nullptr; note = note->Next) {
    const int32_t slot = int32_t(batch.notes.size());
    batch.notes.push_back(note);
    batch.links.push_back(note->Link < 0 ? BatchLink{true, slot + note->Link} : BatchLink{false, note->Link});
    batch.rank_of.push_back(slot);
    batch.slot_at.push_back(slot);
    append_count(&batch.kept, 1);
  }
  const size_t count = batch.notes.size();
  batch.marked.assign(count, false);
  batch.next_kept.resize(count + 1);
  for (size_t rank = 0; rank <= count; ++rank) batch.next_kept[rank] = int32_t(rank);
  return batch;
}

int32_t slot_of(NoteBatch* batch, const Note* note) {
  if (batch->slot_by_note.empty())
    for (size_t slot = 0; slot < batch->notes.size(); ++slot) batch->slot_by_note.emplace(batch->notes[slot], int32_t(slot));
  return batch->slot_by_note.at(note);
}

bool is_removed(const NoteBatch& batch, int32_t slot) { return batch.marked[size_t(slot)]; }

int32_t link_of(NoteBatch* batch, int32_t slot) {
  number_in_list_order(batch);
  const BatchLink& link = batch->links[size_t(slot)];
  if (!link.by_note) return link.value;
  return reached_position(batch, link.value) - kept_before(*batch, slot);
}

int32_t linked_slot(NoteBatch* batch, int32_t slot) {
  number_in_list_order(batch);
  const BatchLink& link = batch->links[size_t(slot)];
  if (!link.by_note) return kept_at(*batch, kept_before(*batch, slot) + link.value);
  if (link.value < 0) return -1;
  const int32_t rank = first_kept_from(batch, batch->rank_of[size_t(link.value)]);
  return rank < int32_t(batch->slot_at.size()) ? batch->slot_at[size_t(rank)] : -1;
}

void set_link(NoteBatch* batch, int32_t slot, int16_t link) {
  if (link >= 0) {
    hold(batch, slot, BatchLink{false, link});
    return;
  }
  number_in_list_order(batch);
  const int32_t target = kept_before(*batch, slot) + link;
  hold(batch, slot, BatchLink{true, target < 0 ? target : kept_at(*batch, target)});
}

void link_to(NoteBatch* batch, int32_t source, int32_t target) { hold(batch, source, BatchLink{true, target}); }

std::vector<int32_t> continuing(NoteBatch* batch, int32_t slot) {
  if (!batch->sources_known) {
    for (size_t source = 0; source < batch->links.size(); ++source) {
      const BatchLink& link = batch->links[source];
      if (link.by_note && link.value >= 0) batch->sources_of.emplace(link.value, int32_t(source));
    }
    batch->sources_known = true;
  }
  std::vector<int32_t> sources;
  auto [begin, end] = batch->sources_of.equal_range(slot);
  for (auto it = begin; it != end; ++it) sources.push_back(it->second);
  return sources;
}

int32_t insert_in_batch(NoteBatch* batch, Note* from, const Note* templ) {
  Note* note = batch->removed.empty() ? insert_note_from(batch->track, from, templ) : insert_among_kept(batch, from, templ);
  const int32_t slot = int32_t(batch->notes.size());
  batch->notes.push_back(note);
  batch->links.push_back(BatchLink{false, 0});
  batch->marked.push_back(false);
  batch->rank_of.push_back(-1);
  if (!batch->slot_by_note.empty()) batch->slot_by_note.emplace(note, slot);
  batch->numbered = false;
  return slot;
}

void remove_in_batch(NoteBatch* batch, int32_t slot) {
  number_in_list_order(batch);
  const int32_t rank = batch->rank_of[size_t(slot)];
  add_count(&batch->kept, size_t(rank), -1);
  batch->next_kept[size_t(rank)] = rank + 1;
  batch->marked[size_t(slot)] = true;
  batch->removed.push_back(slot);
}

void close_batch(NoteBatch* batch) {
  number_in_list_order(batch);
  for (int32_t slot = 0; slot < int32_t(batch->notes.size()); ++slot)
    if (!is_removed(*batch, slot)) batch->notes[size_t(slot)]->Link = int16_t(link_of(batch, slot));
  for (int32_t slot : batch->removed) {
    ++list_generation;
    unlink_note(batch->track, batch->notes[size_t(slot)]);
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
