// Page layout: staff systems filled measure by measure, the room of every
// staff, stretching to the page, page placement with page breaks, the title
// block, and the hand-over of each drawn system to the run's page sink and
// notation sinks (run/output.h).
#pragma once
#include <cstdint>

// The first page row of the staff systems (below the title block on the first
// page).
constexpr int16_t PAGE_TOP = 216;

int16_t score_main(int32_t measure);
int16_t set_dan(int32_t first, int32_t measure, int16_t available);
void MIDI_StretchWidth(int16_t extra, int32_t first);
void MIDI_StretchHeight(int16_t room);
int16_t MIDI_PrintTitle();
// Back to the state before the first measure (tests, new run).
void reset_layout_state();
