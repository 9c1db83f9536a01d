// Note drawing: heads, rests, drum heads, grace notes, fret numbers, dots,
// accidentals, stems, staccato, flags, beams, ties and slurs with technique
// letters, triplet brackets, ledger lines and octave marks.
// Called by score drawing for the notes of every track.
#pragma once
#include <cstdint>

#include "song/notes.h"

int16_t draw_note(int16_t x, int16_t reference_y, Track* track, int32_t index);
// The same for the note at `index` already in hand: a measure's walk draws
// its notes without finding each again from the list's start.
int16_t draw_note_at(int16_t x, int16_t reference_y, Track* track, int32_t index, Note* note);
int16_t draw_tail(int16_t stem_x, int16_t stem_end_y, Note* note);
void MIDI_DrawTriplet(Note* note);
// True for a triplet note that no bracket drawn so far covers.
bool awaits_triplet_bracket(const Note* note);
void draw_note_tab(Track* track, Note* note, int16_t x, int16_t y);
// The octave marks over the drawn notes of the track's measure.
void draw_octave_marks(const Track* track, int32_t measure, int16_t reference_y);
// The tablature a fret number is read from: the open-string pitch of string
// `string_index` (0 the first string) of the track's tablature, the string a
// note is on, and the fret number printed for it.
int8_t open_string_pitch(const Track* track, int string_index);
int tab_string_index(const Track* track, const Note* note);
int tab_fret(const Track* track, const Note* note);
