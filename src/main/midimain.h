// The conversion driver: reads the MIDI and option files, numbers the staves
// and runs the four steps over the note work files (FNoteTmp, FNoteMaster) and
// the measure index (FNoteMasterIndex), then prepares and lays out the score
// measure by measure, showing each measure's progress window at most once per
// display interval.
#pragma once
#include <cstdint>

void MIDI_main();
int32_t MIDI_step1();
void MIDI_step2();
void MIDI_step3();
void MIDI_step4();

// Stages of MIDI_main and MIDI_step4 on their own.
// Staff numbers with room for every tablature staff, and the staff array.
void number_staves();
// Staff lines: 4 or 6 for a tablature staff, else 5.
void set_staff_lines();
// Group bits of consecutive staves with equal names.
void mark_staff_groups();
// Loads through the measure index the notes of the staff system that starts
// with the given measure.
void load_staff_system(int32_t first_measure);
// Divides the loaded measures not yet divided, up to the given one (at most
// the system's last), into printable values on the clef of their measure.
void divide_loaded_measures(int32_t last_measure);
// Forgets when a measure's progress window was last shown (tests, new run).
void reset_midimain_state();
