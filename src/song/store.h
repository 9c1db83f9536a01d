// The song model: the run's System record, the Song, its tracks, key and time
// signatures, measures and staves (Dan), with the operations that create, find
// and change them. Notes are in song/notes.h, tick and bar conversions in
// song/bars.h. Every record comes zero-filled from qalloc and lives until exit.
#pragma once
#include <cstdint>

#include "util/fileio.h"

struct Note;
struct ImageHandle;

// Measure indices are 16 bits wide throughout the model.
using MeasureIndex = uint16_t;

// Time and key signatures, in lists sorted by Time. The lists and their
// records change only through MIDI_AddRhythm, MIDI_AddKey and
// MIDI_FreeSongLists, which keep the lists' search index in step.
struct Rhythm {
  Rhythm* Next;
  int32_t Time;
  int16_t MeasureTicks;
  int16_t BeatTicks;
  MeasureIndex StartMeasure;
  int8_t Numerator;
  int8_t Denominator;
};

struct Key {
  Key* Next;
  int32_t Time;
  int8_t KeyNo;
  int8_t Minor;
  uint8_t Sharps;
  uint8_t Flats;
};

// A chord name or a lyric of one staff in one measure.
struct ChordNameEntry {
  int16_t DanNo;
  char* Text;
  ChordNameEntry* Next;
};

struct Measure {
  Measure* Next;
  int32_t Time;
  int16_t Lead;
  int32_t Width;
  ::Rhythm* Rhythm;
  ::Key* Key;
  ChordNameEntry* ChordNames;
  ChordNameEntry* Words;
  int16_t MeasurePerDan;
};

// Bytes of a track name kept whole when it is longer than a name field.
constexpr size_t LONG_NAME_SIZE = 65;

struct Track {
  Track* Next;
  char Name1[17];
  char Name2[17];
  // The whole track name that Name1 holds cut to 16 bytes; empty when it fits.
  char LongName[LONG_NAME_SIZE];
  char Clef;
  int8_t DanNo;
  int8_t DanPosition;
  int8_t Octave;
  uint8_t TrackFlags;
  uint8_t TabStrings;
  uint8_t TabChannel;
  uint8_t Capo;
  Note* NoteList;
  int32_t NoteCount;
  int32_t NoteOffset;
};

// Bits of Track::TrackFlags.
constexpr uint8_t TRACK_NO_RESTS = 0x01;
constexpr uint8_t TRACK_SLURS = 0x02;
constexpr uint8_t TRACK_GUITAR_OR_BASS = 0x04;
// The held notes of another track, split off into the lower voice of its
// staff: already prepared, and rests only inside beats that hold its notes.
constexpr uint8_t TRACK_SECOND_VOICE = 0x08;
// The option file gave the track a name of its own.
constexpr uint8_t TRACK_NAMED = 0x10;
// The track's LongName stands on its two name lines.
constexpr uint8_t TRACK_NAME_ON_TWO_LINES = 0x20;

struct Dan {
  int16_t Y;
  int16_t Below;
  int16_t Above;
  char Clef;
  uint8_t DanFlags;
  uint8_t Lines;
  char Name1[17];
  char Name2[17];
};

constexpr uint8_t DAN_GROUP_FIRST = 0x01;
constexpr uint8_t DAN_GROUP_LAST = 0x02;

struct Song {
  int16_t RhythmCount;
  int16_t KeyCount;
  int16_t MeasureCount;
  ::Rhythm* RhythmList;
  ::Key* KeyList;
  ::Measure* MeasureList;
  int16_t Format;
  int16_t TrackCount;
  int16_t Tempo;
  int16_t Division;
  int16_t Minimum;
  int8_t MinimumGiven;   // 1 when the option file named the shortest value
  int8_t MinimumChosen;  // 1 when the notes chose it (the note grid)
  int16_t Swing;         // swung off-beat eighths: their place in 1/1000 of a quarter, 0 for none
  int16_t WheelRange;
  int16_t StartBar;
  int16_t CountBars;
  char Title[81];
  char Credit1[81];
  char Credit2[81];
  char Credit3[81];
};

struct System {
  ::Song* Song;
  Track* TrackList;
  int16_t DanWidth;
  int16_t DanHeight;
  int16_t DanCount;
  int16_t DanMeasureCount;
  Dan* DanArray;
  Note* FreeNoteList;
  char MidiFileName[PATH_CAPACITY];
  ImageHandle* PageImage;
  int16_t PageWidth;
  int16_t PageHeight;
  uint8_t DrumsCh;
  int16_t QuarterWidth;
  int16_t CurrentTrackNo;
  Track* CurrentTrack;
};

// The run's central record; null until pre_qmain allocates it.
extern System* gSystem;

// Record sizes that the memory display prints.
constexpr int SYSTEM_DISPLAY_SIZE = 171;
constexpr int SONG_DISPLAY_SIZE = 358;
constexpr int TRACK_DISPLAY_SIZE = 58;
constexpr int DAN_DISPLAY_SIZE = 43;
constexpr int MEASURE_DISPLAY_SIZE = 32;
constexpr int KEY_DISPLAY_SIZE = 12;
constexpr int RHYTHM_DISPLAY_SIZE = 15;

int16_t MIDI_GetTrackCount();
int16_t MIDI_GetKeyCount();
int16_t MIDI_GetRhythmCount();
int16_t MIDI_GetMeasureCount();
int16_t MIDI_GetDanCount();
int16_t MIDI_GetDanWidth();
int16_t MIDI_GetDanHeight();
int16_t MIDI_GetDanMeasureCount();
void MIDI_SetDanWidth(int16_t w);
void MIDI_SetDanHeight(int16_t h);
void MIDI_SetDanMeasureCount(int16_t n);
void MIDI_AddDanWidth(int16_t w);
void MIDI_AddDanHeight(int16_t h);
int16_t MIDI_GetCurrentTrackNo();
Track* MIDI_GetCurrentTrack();
int16_t MIDI_GetMeasurePerDan(int32_t m);
void MIDI_SetMeasurePerDan(int32_t m, int16_t n);
int16_t MIDI_GetDiv(int16_t n);

Track* MIDI_GetTrack(int32_t n);
Key* MIDI_GetKey(int32_t n);
Rhythm* MIDI_GetRhythm(int32_t n);
// The last key or time signature starting at or before the tick (or, by its
// first bar, the measure) on the walk from the list's head; null when the
// first one starts later. A binary search of the lists' index.
Key* MIDI_KeyStartedBy(int32_t time);
Rhythm* MIDI_RhythmStartedBy(int32_t time);
Rhythm* MIDI_RhythmStartedByBar(MeasureIndex measure);
Measure* MIDI_GetMeasure(int32_t n);
Dan* MIDI_GetDan(int32_t n);
Track* MIDI_SetCurrentTrackNo(int16_t n);
const char* MIDI_GetChordName(int16_t dan, int32_t m);
const char* MIDI_GetWords(int16_t dan, int32_t m);
int16_t MIDI_MaxNameLength();

Track* MIDI_AddTrack(int16_t count);
void MIDI_FreeAllTracks();
void MIDI_AddKey(const Key* key);
void MIDI_AddRhythm(const Rhythm* rhythm);
void MIDI_SetMeasureCount(int32_t count);
void MIDI_InitDan(int16_t count);
void MIDI_DrawingStatus(int16_t on);

// Releases the song's key, rhythm and measure lists (with their chord-name
// and lyric entries); part of the clean-up at exit.
void MIDI_FreeSongLists();
// Forgets the saved image pointer of MIDI_DrawingStatus (tests, exit).
void reset_store_state();
