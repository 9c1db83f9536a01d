// The clefs of every staff measure by measure: clef changes where the notes
// of a measure lie beyond three ledger lines of the staff's own clef, octave
// marks for notes that the clef in force cannot reach within four ledger
// lines, and the percussion clef of drum staves. The conversion driver
// gathers each track's notes at the end of its third step, plans once all
// are gathered, and writes the clefs into the notes of every staff system it
// loads; score drawing and page layout ask which clef a measure has.
//
// What a writer of the notation reads: staff_clef (dan, m) is the clef of
// staff dan in measure m ('G', 'F', 'T' tablature, 'P' percussion); a
// note's Step is its place under that clef; a note with FLAG_OTTAVA_ABOVE
// (or FLAG_OTTAVA_BELOW) is written one octave, with FLAG_OTTAVA_TWO two
// octaves, below (above) where it sounds, under an "8va" ("8vb") or
// "15ma" ("15mb") mark. Without a plan every measure has the staff's own
// clef and no note is marked.
#pragma once
#include <cstdint>

#include "song/notes.h"

constexpr char CLEF_TREBLE = 'G';
constexpr char CLEF_BASS = 'F';
constexpr char CLEF_TABLATURE = 'T';
constexpr char CLEF_PERCUSSION = 'P';

// Steps a clef shows within four ledger lines: the bottom line is step 2
// and the top line step 10 under either clef.
constexpr int8_t LOWEST_REACHED_STEP = -7;
constexpr int8_t HIGHEST_REACHED_STEP = 19;
// Steps beyond the third ledger line: below the treble staff, above the bass staff.
constexpr int8_t LOW_ON_TREBLE_STEP = -5;
constexpr int8_t HIGH_ON_BASS_STEP = 17;
// A bass-clef step is the treble-clef step of the same note plus 12.
constexpr int8_t BASS_CLEF_STEPS = 12;

// The staff on the page: a step is STEP_DOTS dots high and the lines lie
// LINE_GAP_STEPS steps, LINE_GAP_DOTS dots, apart.
constexpr int16_t STEP_DOTS = 10;
constexpr int8_t LINE_GAP_STEPS = 2;
constexpr int16_t LINE_GAP_DOTS = LINE_GAP_STEPS * STEP_DOTS;

// Adds the notes of a track, once its third conversion step is done, to the
// measures of its staff.
void gather_staff_clefs(const Track* track);
// Chooses the clef of every staff in every measure from the notes gathered.
void plan_staff_clefs();
// The clef of the staff in the measure.
char staff_clef(int16_t dan, int32_t measure);
// The clef the staff changes to at the bar line before the measure, or 0.
char clef_change_at(int16_t dan, int32_t measure);
// True when some staff changes its clef at the bar line before the measure.
bool any_clef_change_at(int32_t measure);
// Puts the loaded notes of the track's measure on the clef of that measure,
// octave marks included.
void write_staff_clefs(Track* track, int32_t measure);
// The step the note would stand on without its octave mark.
int unmarked_step(const Note& note);
// Forgets the plan (tests, new run).
void reset_staff_clefs();
