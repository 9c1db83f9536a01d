// Notes and rests of a track: the Note record, allocation through the free
// list, list edits that keep every relative Link reaching the same note (one
// at a time, or many as a NoteBatch), the note work file (fixed-size records,
// one track after another) with its measure index file, and the one
// definition of the codes a Note carries: Flags bits, Head codes, Beam bits.
#pragma once
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "song/store.h"
#include "util/prefixcounts.h"

// Bits of Note::Flags.
constexpr uint16_t FLAG_NATURAL = 0x0001;
constexpr uint16_t FLAG_FLAT = 0x0002;
constexpr uint16_t FLAG_SHARP = 0x0004;
constexpr uint16_t FLAG_ACCIDENTALS = 0x0007;
constexpr uint16_t FLAG_SIGN_LEFT = 0x0008;
constexpr uint16_t FLAG_STACCATO = 0x0010;
constexpr uint16_t FLAG_DOT = 0x0020;
constexpr uint16_t FLAG_HEAD_RIGHT = 0x0040;
constexpr uint16_t FLAG_HEAD_LEFT = 0x0080;
// A note written under an octave mark (notation/clefs).
constexpr uint16_t FLAG_OTTAVA_ABOVE = 0x0100;
constexpr uint16_t FLAG_OTTAVA_BELOW = 0x0200;
constexpr uint16_t FLAG_OTTAVA_TWO = 0x0400;
constexpr uint16_t FLAG_OTTAVA = FLAG_OTTAVA_ABOVE | FLAG_OTTAVA_BELOW | FLAG_OTTAVA_TWO;
constexpr uint16_t FLAG_TRIPLET = 0x0800;
constexpr uint16_t FLAG_BEND_BETWEEN = 0x2000;
constexpr uint16_t FLAG_SLIDE = 0x4000;
constexpr uint16_t FLAG_REST = 0x8000;

// Codes of Note::Head: the written value of a note or rest, from its length,
// or the drum head of a drum note; 0 until the value is written.
enum NoteHead : uint8_t {
  HEAD_NONE = 0,
  HEAD_GRACE = 1,
  HEAD_WHOLE = 2,
  HEAD_HALF = 3,
  HEAD_FILLED = 4,  // a quarter or shorter
  HEAD_WHOLE_REST = 7,
  HEAD_HALF_REST = 8,
  HEAD_QUARTER_REST = 9,
  HEAD_EIGHTH_REST = 10,
  HEAD_SIXTEENTH_REST = 11,
  HEAD_THIRTY_SECOND_REST = 12,
  HEAD_DRUM_CYMBAL_LONG = 13,  // a cymbal of a half note or longer
  HEAD_DRUM_CYMBAL = 14,
  HEAD_DRUM_OPEN = 15,
  HEAD_DRUM_CROSS = 16,
};
constexpr bool is_rest_head(uint8_t head) { return head >= HEAD_WHOLE_REST && head <= HEAD_THIRTY_SECOND_REST; }
constexpr bool is_drum_head(uint8_t head) { return head >= HEAD_DRUM_CYMBAL_LONG && head <= HEAD_DRUM_CROSS; }

// Bits of Note::Beam.
constexpr uint8_t BEAM_PRIMARY = 0x01;
constexpr uint8_t BEAM_HOOK2_FORWARD = 0x02;
constexpr uint8_t BEAM_SECOND = 0x04;
constexpr uint8_t BEAM_HOOK2_BACKWARD = 0x08;
constexpr uint8_t BEAM_HOOK3_FORWARD = 0x10;
constexpr uint8_t BEAM_THIRD = 0x20;
constexpr uint8_t BEAM_HOOK3_BACKWARD = 0x40;

struct Note {
  Note* Next;
  Note* Prev;
  int32_t Time;
  int32_t Length;
  uint8_t Channel;
  int8_t Pitch;
  uint8_t Velocity;
  int8_t Bend;
  MeasureIndex Measure;
  uint8_t Beat;
  uint8_t Tick96;
  uint8_t Slot;
  int8_t Step;
  uint8_t Head;    // a NoteHead code
  uint16_t Flags;  // FLAG_ bits
  int8_t BeamPrev;
  int8_t BeamNext;
  uint8_t Beam;  // BEAM_ bits
  int8_t Tails;
  int8_t TailDir;
  int16_t Stem;
  int16_t XOffset;
  int16_t Link;
  int16_t DrawX;
  int16_t DrawY;
  // Set by the drawing when a triplet bracket over the note is drawn; not
  // kept in the work file.
  uint8_t BracketDrawn;
};

// Size of one note record in the work file (the measure field takes 2 bytes).
constexpr int32_t NOTE_RECORD_SIZE = 44;

// The most notes in memory at once. Notes are the only records whose number
// the input decides (a chord held over thousands of bars makes a part per
// bar), so this bounds the memory of a run: a note beyond it ends the run as
// an exhausted heap does.
constexpr int32_t NOTE_CAPACITY = 1 << 20;

// Serialises a note into / from its work-file record of NOTE_RECORD_SIZE bytes.
void encode_note(const Note* note, uint8_t* record);
void decode_note(const uint8_t* record, Note* note);

int init_note(Note* note);
Note* MIDI_AllocNote();
void MIDI_FreeNote(Note* note);
void MIDI_FreeAllNotes(Track* track);
Note* MIDI_GetNote(Track* track, int32_t index);
Note* MIDI_GetNextNote(Note* note, int32_t k);
int16_t MIDI_GetNoteCount();
int32_t MIDI_GetNoteLength(const Note* note, int16_t raw);
// How Links move when a list changes: a backward Link keeps reaching the same
// note (when that note is deleted, the note that followed it), one reaching
// before the list's start keeps the index it reaches, and a forward Link
// keeps its distance. insert_note (by time, or with a negative index behind
// the note inserted last into the same track) and delete_note write the Links
// after the edit at once; a NoteBatch holds them until it closes.
int32_t insert_note(Track* track, int32_t index, const Note* templ);
int delete_note(Track* track, int32_t index, Note* note);
void MIDI_DivideNote(Track* track, int32_t index, int16_t at);
// Cuts `first` to `at` ticks and returns the part after them, to be inserted:
// it starts `at` ticks later with no accidental; a rest's part is not tied.
Note split_note(Note* first, int16_t at);
// Inserts a copy of `templ` by time, searching for its place from `from` on
// (null: from the list's start), which gives the place insert_note finds when
// no note before `from` starts after `templ`. Links are left as they are.
// Returns the new note.
Note* insert_note_from(Track* track, Note* from, const Note* templ);
void MIDI_ReadNote(const char* path, Track* track);
void MIDI_WriteNote(const char* path, Track* track);

// A batch of edits to one track's note list, for a step that inserts or
// removes many notes: an edit renumbers no link, and the Links are written
// once, when the batch closes. Notes are named by slot: the
// notes of the list at opening have slots 0, 1, ... in list order, and each
// inserted note takes the next slot.
// The rule: while a batch is open it holds every link, and the notes' Link
// fields are neither read nor written. A link is held by the note it reaches
// (or, before the list's start, by the index it reaches) or by its distance:
// links found at opening and links set by set_link are held by note when
// backward and by distance when forward, so that they move as under
// insert_note and delete_note; link_to holds by note in either direction. Inserted notes
// join the list at once and start unlinked. Removed notes stay in the list,
// marked and not counted, until the batch closes; a link held by a note that
// is removed reaches the first kept note after it. Positions count the kept
// notes in the list as it is now; the first position asked (or removal)
// after an insertion numbers the list again with one walk. Closing writes
// every kept note's Link and takes the removed notes out in the order of
// removal: the list and its Links are those that insert_note, delete_note and
// Links set one by one would leave, links made by link_to reaching their notes.
struct BatchLink {
  bool by_note;   // value is the slot reached (negative: the index before the list's start)
  int32_t value;  // otherwise the Link itself
};
struct NoteBatch {
  Track* track = nullptr;
  std::vector<Note*> notes;       // by slot
  std::vector<BatchLink> links;   // by slot
  std::vector<bool> marked;       // by slot: removed
  std::vector<int32_t> removed;   // slots in the order of removal
  // Built when first asked: the slots holding each slot by note, the slot of each note.
  bool sources_known = false;
  std::unordered_multimap<int32_t, int32_t> sources_of;
  std::unordered_map<const Note*, int32_t> slot_by_note;
  // The slots in list order, for positions; numbered again after insertions.
  bool numbered = true;
  std::vector<int32_t> rank_of;    // by slot
  std::vector<int32_t> slot_at;    // by rank
  PrefixCounts kept;               // by rank: 1 for each kept note
  std::vector<int32_t> next_kept;  // by rank: path-halved pointers towards the first kept note at or after it
};
NoteBatch open_batch(Track* track);
int32_t slot_of(NoteBatch* batch, const Note* note);
bool is_removed(const NoteBatch& batch, int32_t slot);
// The note's Link as it would be written now.
int32_t link_of(NoteBatch* batch, int32_t slot);
// The slot of the note the link reaches (the note itself for 0), -1 when it
// reaches outside the list, as MIDI_GetNextNote finds it.
int32_t linked_slot(NoteBatch* batch, int32_t slot);
// Sets a link counted in the list as it is now.
void set_link(NoteBatch* batch, int32_t slot, int16_t link);
// `source` now continues `target`, wherever either goes.
void link_to(NoteBatch* batch, int32_t source, int32_t target);
// The slots whose links are held by the note at `slot`.
std::vector<int32_t> continuing(NoteBatch* batch, int32_t slot);
// Inserts a copy of `templ` by time as insert_note_from does, counting only
// kept notes: searching from the kept note `from` on (null: from the list's
// start), it goes after every kept note whose Time is at or before templ's,
// in front of the removed notes there. Returns its slot.
int32_t insert_in_batch(NoteBatch* batch, Note* from, const Note* templ);
void remove_in_batch(NoteBatch* batch, int32_t slot);
void close_batch(NoteBatch* batch);

// A number that changes whenever a note list gains, loses or reloads notes.
uint32_t MIDI_ListGeneration();
// The number of notes on the System's free list.
int32_t MIDI_GetFreeNoteCount();
// The note inserted last (the append position); null when none is valid.
Note* MIDI_GetAppendPosition();
// True when every note of the track starts at or after the note before it.
bool notes_in_time_order(const Track* track);
// The track's notes in list order.
std::vector<Note*> notes_of(const Track* track);
// The tick at which the note ends, in 64 bits.
int64_t note_end(const Note* note);
// For each of the notes, in list order: whether it continues another note or
// is continued by one (its Link is set, or a Link reaches it).
std::vector<bool> linked_notes(const std::vector<Note*>& notes);
// Unlinks the note from the list of `from` and puts it after *tail in the
// list of `to` (first when *tail is null); *tail becomes the note. Links are
// left as they are: the caller sets them for the new lists.
void move_note_to(Track* from, Track* to, Note* note, Note** tail);
// Index of a note within its track's list (-1 when not found).
int32_t MIDI_GetNoteIndex(Track* track, const Note* note);
// Forgets the append position of insert_note (tests, new run).
void reset_notes_state();
