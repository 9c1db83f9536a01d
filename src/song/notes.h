// Notes and rests of a track: the Note record, allocation through the free
// list, list operations that keep every relative Link pointing at the same
// note, and the note work file (fixed-size little-endian records, one track
// after another) with its measure index file. Also the one definition of the
// codes a Note carries: the Flags bits, the Head codes and the Beam bits.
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

// The backward links of a list held by pointer, for a step that inserts many
// notes: inserting then renumbers no link, and the links are written back as
// relative Links at the end. Forward links stay in the notes as they are, as
// the list operations leave them.
struct HeldLink {
  const Note* target;  // null: the link reaches before the list's start
  int32_t index;       // without a target, the index it reaches, which stays
};
struct HeldLinks {
  std::unordered_map<const Note*, HeldLink> target_of;
  std::unordered_multimap<const Note*, const Note*> sources_of;
};
HeldLinks hold_links(const Track* track);
// `source` now continues `target`.
void hold_link(HeldLinks* links, const Note* source, const Note* target);
// Sets every held note's Link to reach its target.
void write_links_back(Track* track, const HeldLinks& links);

// A list held by index for a step that removes many notes: a removal costs
// the logarithm of the list's length, and the list and its Links are rebuilt
// once by finish_removals. Links behave as under delete_note: a backward
// link stays on its note, or when that note is removed moves to the note
// that followed it; a forward link keeps its distance. Indices are those of
// the list as it was held; the link functions take notes still kept.
struct ListLink {
  bool by_note;   // a backward link: value is the index it reaches (negative: before the list)
  int32_t value;  // otherwise the Link itself
};
struct RemovalList {
  std::vector<Note*> notes;
  std::vector<ListLink> links;
  PrefixCounts kept;               // 1 for each note still kept
  std::vector<int32_t> next_kept;  // path-halved pointers towards the first kept note at or after an index
  std::vector<int32_t> removed;    // in the order of removal
};
RemovalList hold_for_removal(const Track* track);
bool is_removed(const RemovalList& list, int32_t index);
// The note's Link in the list as it is now.
int32_t link_of(RemovalList* list, int32_t index);
// The index of the note the link reaches (the note itself for 0), -1 when
// it reaches outside the list, as MIDI_GetNextNote finds it.
int32_t linked_index(RemovalList* list, int32_t index);
void set_link(RemovalList* list, int32_t index, int16_t link);
void remove_from_list(RemovalList* list, int32_t index);
// Takes the removed notes out of the track's list, in the order of removal as
// delete_note would, and writes the Links of the kept notes.
void finish_removals(Track* track, RemovalList* list);

// A number that changes whenever a note list gains, loses or reloads notes.
uint32_t MIDI_ListGeneration();
// The number of notes on the System's free list.
int32_t MIDI_GetFreeNoteCount();
// The note inserted last (the append position); null when none is valid.
Note* MIDI_GetAppendPosition();
// True when every note of the track starts at or after the note before it.
bool notes_in_time_order(const Track* track);
// Index of a note within its track's list (-1 when not found).
int32_t MIDI_GetNoteIndex(Track* track, const Note* note);
// Forgets the append position of insert_note (tests, new run).
void reset_notes_state();
