// The main window's status: the memory table (MIDI_disp_alloc), the song
// summary with the signature list (MIDI_disp_system), and the track table
// (MIDI_disp_track). They only read the model. The free-memory figure, asked
// for after every new note, is refreshed at most once per display interval.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "song/store.h"

void MIDI_disp_alloc(int16_t only_memory);
void MIDI_disp_system();
void MIDI_disp_track(int16_t track);
// Forgets when the free-memory figure was last shown (tests, new run).
void reset_display_state();

// Bytes of the whole image rows of a page `page_width` dots wide that fit into
// the 65520-byte image area.
int32_t image_area_bytes(int16_t page_width);

// One row of the signature list: a tick at which a time signature, a key
// signature or both start (the other is null).
struct SignatureRow {
  int32_t Time;
  const ::Rhythm* Rhythm;
  const ::Key* Key;
};
// The rows of the signature list: the two sorted lists merged by tick.
std::vector<SignatureRow> signature_rows();

// A key's name as the signature list shows it ("Eb", "Bm"); empty when
// KeyNo + Minor lies outside the key-name table.
std::string key_display_name(const Key& key);

// Screen row of track j in the track table: from row 11 down, starting again
// at row 11 when the row before the screen's last is reached.
int16_t track_table_row(int16_t track);
